# Shared helper of the whole-process timing scripts; source it after setting `runs`.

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
