#!/usr/bin/env bash
# Long runs of the reliability tests that CI runs short, with their figures:
# - kill test: VUZ_KILL_RUNS (1000) staged commands and create-feature runs killed at random in
#   their first 12 ms; torn or invalid state files, folders without state, leftovers;
# - concurrency: 8 processes x VUZ_STRESS_ROUNDS (200) rounds on one feature and one wiki; lost
#   updates and failures;
# each REPEAT times (3), so the spread shows. With VUZ_BASELINE_BIN_DIR set to another build (the
# code before a change), the kill test runs against that build too, in the same run. Then how long a command takes to refuse a FIFO or a
# /dev/zero symlink, as ratios against the same command on a healthy repository (same run).
# Usage: bench/hostile.sh [BIN_DIR (default build/bin)] [REPEAT (default 3)] [RUNS of the timing (default 50)]
set -euo pipefail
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

# check --json on a repository whose constitution is a FIFO, then a /dev/zero symlink, each against
# the same command on a healthy repository, alternated call by call (bench/proc_ratio).
runs=${3:-50}
work=$(mktemp -d "${TMPDIR:-/tmp}/vuz-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
for repo in healthy fifo zero; do
  mkdir -p "$work/$repo/specs/001-base/.state" "$work/$repo/memory"
  git -C "$work/$repo" init -q -b 001-base
  git -C "$work/$repo" -c user.name=Bench -c user.email=bench@example.invalid -c commit.gpgsign=false \
    commit -q --allow-empty -m start
  echo '{}' > "$work/$repo/specs/001-base/.state/state.json"
done
mkfifo "$work/fifo/memory/constitution.md"
ln -s /dev/zero "$work/zero/memory/constitution.md"
for repo in fifo zero; do
  echo "== check --json, constitution a $([[ $repo == fifo ]] && echo FIFO || echo /dev/zero symlink) / healthy"
  "$bin_dir/proc_ratio" 1 "$runs" env -C "$work/healthy" "$bin_dir/vuzadureda" check --json -- \
    env -C "$work/$repo" timeout 10 "$bin_dir/vuzadureda" check --json | grep "^ratio:"
done
