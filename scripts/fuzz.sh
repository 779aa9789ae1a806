#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang with the address and undefined-behaviour
# sanitizers) and runs each for a bounded time on a copy of its seed corpus in fuzz/corpus/.
# Exit status 0 when no target found anything; the inputs of findings stay in the run folder.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(state_load reply_decode)

cmake --preset fuzz > /dev/null
cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d "${TMPDIR:-/tmp}/vuz-fuzz-XXXXXX")
# The state target writes each input to a file: memory-backed storage keeps that cheap.
scratch=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
status=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "== $target: ${seconds}s"
  if ! TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/bin/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/json.dict \
    -print_final_stats=1 -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" \
    > "$work/$target/log" 2>&1; then
    status=1
    tail -n 40 "$work/$target/log"
    echo "== $target: FINDING, inputs in $work/$target/findings" >&2
  else
    grep -aE '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target/log" || true
    echo "== $target: no findings"
  fi
done
if ((status == 0)); then rm -rf "$work"; fi
exit $status
