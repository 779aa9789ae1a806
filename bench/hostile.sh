#!/usr/bin/env bash
# Long runs of the reliability tests that CI runs short, with their figures:
# - kill test: VUZ_KILL_RUNS (1000) staged commands and create-feature runs killed at random in
#   their first 12 ms; torn or invalid state files, folders without state, leftovers;
# - concurrency: 8 processes x VUZ_STRESS_ROUNDS (200) rounds on one feature and one wiki; lost
#   updates and failures;
# each REPEAT times (3), so the spread shows. With VUZ_BASELINE_BIN_DIR set to another build (the
# code before a change), the kill test runs against that build too, in the same run. Then how long a command takes to refuse a FIFO or a
# /dev/zero symlink, as medians against the same command on a healthy repository (same run).
# Usage: bench/hostile.sh [BIN_DIR (default build/bin)] [REPEAT (default 3)] [RUNS of the timing (default 50)]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/timing.sh"
bin_dir=$(cd "${1:-build/bin}" && pwd)
repeat=${2:-3}
export VUZ_BIN_DIR=$bin_dir
: "${VUZ_KILL_RUNS:=1000}" "${VUZ_STRESS_ROUNDS:=200}"
export VUZ_KILL_RUNS VUZ_STRESS_ROUNDS

for ((i = 1; i <= repeat; i++)); do
  "$bin_dir/hostile_test" --gtest_filter='KilledCommands.*' | grep '^kills:' || echo "kill test run $i FAILED"
  if [[ -n ${VUZ_BASELINE_BIN_DIR:-} ]]; then
    VUZ_BIN_DIR=$(cd "$VUZ_BASELINE_BIN_DIR" && pwd) "$bin_dir/hostile_test" --gtest_filter='KilledCommands.*' |
      sed -n 's/^kills:/baseline kills:/p' || true  # the baseline is expected to fail the test
  fi
  "$bin_dir/state_test" --gtest_filter='Concurrency.*' | grep '^concurrency:' || echo "concurrency run $i FAILED"
done

bench_setup 001-base "$bin_dir" "${3:-50}"
mkdir -p specs/001-base/.state memory
echo '{}' > specs/001-base/.state/state.json
healthy=$(median_us true "$exe" check --json)
mkfifo memory/constitution.md
fifo=$(median_us true timeout 10 "$exe" check --json)
rm memory/constitution.md
ln -s /dev/zero memory/constitution.md
zero=$(median_us true timeout 10 "$exe" check --json)
awk -v n="$runs" -v h="$healthy" -v f="$fifo" -v z="$zero" 'BEGIN {
  printf "check --json, medians of %d: healthy %d us; constitution a FIFO %d us (%.2fx); a /dev/zero symlink %d us (%.2fx)\n", n, h, f, f / h, z, z / h
}'
