#!/usr/bin/env bash
# Whole-process start-up cost: `vuzadureda --help` against `git rev-parse --abbrev-ref HEAD` in
# the same repository: medians and their ratio. Uses hyperfine when it is installed, else a plain loop.
# Usage: bench/startup.sh [path/to/vuzadureda] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-build/bin/vuzadureda}"
runs="${2:-200}"
[ -x "$exe" ] || { echo "not built: $exe (run cmake --build --preset default)" >&2; exit 1; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 20 --runs "$runs" -N "$exe --help" "git rev-parse --abbrev-ref HEAD"
  exit 0
fi

source bench/timing.sh

help_us=$(median_us true "$exe" --help)
git_us=$(median_us true git rev-parse --abbrev-ref HEAD)
printf '%-36s %8d us\n' "vuzadureda --help" "$help_us" "git rev-parse --abbrev-ref HEAD" "$git_us"
awk -v a="$help_us" -v b="$git_us" 'BEGIN { printf "ratio: %.2f\n", a / b }'
