#!/usr/bin/env bash
# The whole-process figures as ratios against baselines timed in the same run (bench/proc_ratio
# alternates the two commands call by call): `check --json` (with its peak memory), a resumed
# `plan` and a `scan` against the fake code-index program, each against
# `git rev-parse --abbrev-ref HEAD` in the same repository, and `--help` against the smallest
# dynamically linked program and against git. Each figure is the median ratio with its spread over
# ROUNDS rounds.
# Usage: bench/ratios.sh [BIN_DIR (default build/bin)] [RUNS per round (default 100)] [ROUNDS (default 5)]
set -euo pipefail
bin_dir=$(cd "${1:-build/bin}" && pwd)
runs=${2:-100}
rounds=${3:-5}
exe="$bin_dir/vuzadureda"
timer="$bin_dir/proc_ratio"
minimal="$bin_dir/minimal_program"
for f in "$exe" "$timer" "$minimal"; do [[ -x $f ]] || { echo "not built: $f" >&2; exit 2; }; done
work=$(mktemp -d "${TMPDIR:-/tmp}/vuz-ratios-XXXXXX")
trap 'rm -rf "$work"' EXIT

new_repo() {
  mkdir -p "$1" && cd "$1"
  git init -q -b "$2"
  git -c user.name=Bench -c user.email=bench@example.invalid -c commit.gpgsign=false commit -q --allow-empty -m start
}

# check: a feature branch with its folder, documents and a state file.
new_repo "$work/check" feature/001-login
mkdir -p specs/001-login/.state memory
printf '# Spec\n' > specs/001-login/spec.md
printf -- '- [X] [T001] first\n- [ ] [T002] second\n' > specs/001-login/tasks.md
printf '# Constitution\n' > memory/constitution.md
printf '{"feature": {"short_name": "login"}, "implement": {"status": "in_progress"}}\n' \
  > specs/001-login/.state/state.json
"$exe" check --json > /dev/null
echo "== check --json / git rev-parse --abbrev-ref HEAD"
"$timer" "$rounds" "$runs" git rev-parse --abbrev-ref HEAD -- "$exe" check --json | grep -E "^(ratio|peak memory):"

# plan: resumed at stage 3 from a state file put back before each call.
new_repo "$work/plan" main
"$exe" create-feature 'Add login' > /dev/null
"$exe" plan > /dev/null
"$exe" plan > /dev/null
grep -q '"current_stage": "02-setup"' specs/001-add-login/.state/state.json ||
  { echo "plan did not resume in the bench repository" >&2; exit 1; }
cp specs/001-add-login/.state/state.json "$work/state.json"
"$exe" plan | grep -q '03-research' || { echo "the resumed plan did not run stage 3" >&2; exit 1; }
echo "== plan (resumed) / git rev-parse --abbrev-ref HEAD"
"$timer" "$rounds" "$runs" --prepare "cp '$work/state.json' specs/001-add-login/.state/state.json" \
  git rev-parse --abbrev-ref HEAD -- "$exe" plan | grep "^ratio:"

echo "== --help / minimal dynamically linked program"
"$timer" "$rounds" "$runs" "$minimal" -- "$exe" --help | grep "^ratio:"
echo "== --help / git rev-parse --abbrev-ref HEAD"
"$timer" "$rounds" "$runs" git rev-parse --abbrev-ref HEAD -- "$exe" --help | grep "^ratio:"

# scan: the sondex scan against the fake code-index program, when the tests' fakes are built.
fake_dir="$bin_dir/../fake-sondex-bin"
if [[ -x $fake_dir/bramor-sondex ]]; then
  cd "$work/check"
  PATH="$(cd "$fake_dir" && pwd):$PATH" "$exe" scan sondex --data-dir="$work/scan" > /dev/null
  echo "== scan sondex (fake program) / git rev-parse --abbrev-ref HEAD"
  PATH="$(cd "$fake_dir" && pwd):$PATH" "$timer" "$rounds" "$runs" git rev-parse --abbrev-ref HEAD -- \
    "$exe" scan sondex --data-dir="$work/scan" | grep "^ratio:"
fi
