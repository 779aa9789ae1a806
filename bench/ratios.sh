#!/usr/bin/env bash
# The whole-process figures as ratios against baselines timed in the same run (bench/proc_ratio
# alternates the two commands call by call): `check --json` and a resumed `plan` against
# `git rev-parse --abbrev-ref HEAD` in the same repository, and `--help` against the smallest
# dynamically linked program. Each figure is the median ratio with its spread over ROUNDS rounds.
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
"$timer" "$rounds" "$runs" git rev-parse --abbrev-ref HEAD -- "$exe" check --json | tail -1

# plan: resumed at stage 3 from a state file put back before each call.
new_repo "$work/plan" main
"$exe" create-feature 'Add login' > /dev/null
"$exe" plan > /dev/null
"$exe" plan > /dev/null
cp specs/001-add-login/.state/state.json "$work/state.json"
echo "== plan (resumed) / git rev-parse --abbrev-ref HEAD"
"$timer" "$rounds" "$runs" --prepare "cp '$work/state.json' specs/001-add-login/.state/state.json" \
  git rev-parse --abbrev-ref HEAD -- "$exe" plan | tail -1

echo "== --help / minimal dynamically linked program"
"$timer" "$rounds" "$runs" "$minimal" -- "$exe" --help | tail -1
