#!/usr/bin/env bash
# Whole-process cost of a resumed staged command: `vuzadureda plan` on a feature branch whose
# state file records plan at stage 2 (the call runs stage 3 and records it), against
# `git rev-parse --abbrev-ref HEAD` in the same repository: medians over RUNS calls and their
# ratio. The state file is put back before each timed call, outside the timed span.
# Usage: bench/stages_bench.sh [BIN_DIR (default build/bin)] [RUNS (default 200)]
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/timing.sh"

bench_setup main "$@"
"$exe" create-feature 'Add login' > /dev/null
state=specs/001-add-login/.state/state.json
"$exe" plan > /dev/null
"$exe" plan > /dev/null
grep -q '"current_stage": "02-setup"' "$state" || { echo "plan did not resume in the bench repository" >&2; exit 1; }
cp "$state" "$work/state.json"

restore_state() { cp "$work/state.json" "$state"; }

git_us=$(median_us true git rev-parse --abbrev-ref HEAD)
plan_us=$(median_us restore_state "$exe" plan)
restore_state
"$exe" plan | grep -q '03-research' || { echo "the timed call did not run stage 3" >&2; exit 1; }

echo "runs per command:                        $runs"
echo "git rev-parse --abbrev-ref HEAD median:  ${git_us} us"
echo "vuzadureda plan (resumed) median:        ${plan_us} us"
awk -v p="$plan_us" -v g="$git_us" 'BEGIN {printf "ratio plan / git:                        %.2fx (target <= 5x)\n", p / g}'
