#!/usr/bin/env bash
# The large-parse figures of json_bench as ratios with their spread: runs json_bench_before (the
# library's ordered parse behind parse_json_strict) and json_bench (the fast parse) in turns,
# ROUNDS times, and prints for each ratio its median and its range over the rounds.
# Needs python3 (its paging client is one of the figures). Usage:
#   bench/json_bench.sh [BIN_DIR] [ROUNDS]     (defaults: build/bin 5)
set -euo pipefail
bin_dir=${1:-build/bin}
rounds=${2:-5}
for exe in json_bench json_bench_before; do
  [[ -x $bin_dir/$exe ]] || { echo "no $exe in $bin_dir: build the bench targets first" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vuz-json-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for ((round = 1; round <= rounds; round++)); do
  for exe in json_bench_before json_bench; do
    "$bin_dir/$exe" --benchmark_min_time=1 --benchmark_format=json > "$work/$exe.$round.json" 2> /dev/null
  done
  echo "round $round of $rounds done" >&2
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])

def times(exe, r):
    data = json.load(open(f"{work}/{exe}.{r}.json"))
    return {b["name"].split("/")[0]: b["real_time"] for b in data["benchmarks"]}

figures = {
    "10 MB list, library ordered parse / parse_json_strict": lambda b, a: a["BM_ParseFileList_Library"] / a["BM_ParseFileList_Strict"],
    "10 MB state file load, before / after": lambda b, a: b["BM_LoadStateFile"] / a["BM_LoadStateFile"],
    "decoding 500 reply pages of 200 files, before / after": lambda b, a: b["BM_DecodeReplies"] / a["BM_DecodeReplies"],
    "client paging 100,000 files by 200, before / after": lambda b, a: b["BM_ClientPaging"] / a["BM_ClientPaging"],
    "python3 paging / client paging after": lambda b, a: a["BM_PythonPaging"] / a["BM_ClientPaging"],
    "python3 paging / client paging before": lambda b, a: b["BM_PythonPaging"] / b["BM_ClientPaging"],
}
rows = [(times("json_bench_before", r), times("json_bench", r)) for r in range(1, rounds + 1)]
print(f"{'figure':58} {'median':>7}  range over {rounds} rounds")
for name, ratio in figures.items():
    values = sorted(ratio(b, a) for b, a in rows)
    print(f"{name:58} {statistics.median(values):6.2f}x  {values[0]:.2f}x - {values[-1]:.2f}x")
print()
print("median milliseconds (before, after):")
for key in ["BM_ParseFileList_Library", "BM_ParseFileList_Strict", "BM_LoadStateFile", "BM_DecodeReplies", "BM_ClientPaging", "BM_PythonPaging"]:
    before = statistics.median(b[key] for b, _ in rows)
    after = statistics.median(a[key] for _, a in rows)
    print(f"  {key:26} {before:8.1f} {after:8.1f}")
PY
