# Shared helpers of the whole-process timing scripts.

# median_us PREPARE CMD...: median wall time in microseconds of `runs` calls of CMD. PREPARE (a
# command, or `true`) runs before each call, outside the timed span.
median_us() {
  local prepare=$1 samples=() start end i
  shift
  for ((i = 0; i < runs; i++)); do
    $prepare
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    samples+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'
}

# bench_setup BRANCH [BIN_DIR] [RUNS]: sets `exe` and `runs` from the script's arguments, makes a
# temporary `work` folder (removed on exit) with a git repository `repo` on BRANCH holding one
# commit, and changes into it.
bench_setup() {
  local branch=$1
  local bin_dir
  bin_dir=$(cd "${2:-build/bin}" && pwd)
  runs=${3:-200}
  exe="$bin_dir/vuzadureda"
  [[ -x $exe ]] || { echo "no executable at $exe: build first" >&2; exit 2; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/vuz-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  repo="$work/repo"
  mkdir -p "$repo"
  cd "$repo"
  git init -q -b "$branch"
  git -c user.name=Bench -c user.email=bench@example.invalid -c commit.gpgsign=false commit -q --allow-empty -m start
}
