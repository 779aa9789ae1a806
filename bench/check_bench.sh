#!/usr/bin/env bash
# Whole-process cost of `vuzadureda check --json` in a repository with a feature folder, against
# `git rev-parse --abbrev-ref HEAD` in the same repository: medians over RUNS calls, their ratio,
# and the peak resident memory of one check.
# Usage: bench/check_bench.sh [BIN_DIR (default build/bin)] [RUNS (default 200)]
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/timing.sh"

bench_setup feature/001-login "$@"
mkdir -p specs/001-login/.state memory
printf '# Spec\n' > specs/001-login/spec.md
printf '# Plan\n' > specs/001-login/plan.md
printf -- '- [X] [T001] first\n- [ ] [T002] second\n' > specs/001-login/tasks.md
printf '# Constitution\nEvery change is reviewed.\n' > memory/constitution.md
cat > specs/001-login/.state/state.json <<'JSON'
{"schema_version": "1.0", "feature": {"short_name": "login", "description": "Add login"},
 "specify": {"status": "completed"}, "plan": {"status": "completed"}, "tasks": {"status": "completed"},
 "implement": {"status": "in_progress", "current_stage": "02-implement"}}
JSON
"$exe" check --json > /dev/null || { echo "check failed in the bench repository" >&2; exit 1; }

# Peak resident set size in KiB of one call.
peak_kib() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
    return
  fi
  # Without GNU time: a tiny wrapper that reports the child's getrusage maximum.
  local wrapper="$work/peak_rss"
  if [[ ! -x $wrapper ]]; then
    cat > "$work/peak_rss.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
  pid_t pid = fork();
  if (pid == 0) { execvp(argv[1], argv + 1); _exit(127); }
  int status; waitpid(pid, &status, 0);
  struct rusage ru; getrusage(RUSAGE_CHILDREN, &ru);
  fprintf(stderr, "%ld\n", ru.ru_maxrss);
  return 0;
}
C
    cc -O2 -o "$wrapper" "$work/peak_rss.c"
  fi
  "$wrapper" "$@" 2>&1 > /dev/null | tail -1
}

git_us=$(median_us true git rev-parse --abbrev-ref HEAD)
check_us=$(median_us true "$exe" check --json)
check_kib=$(peak_kib "$exe" check --json)
git_kib=$(peak_kib git rev-parse --abbrev-ref HEAD)

echo "runs per command:                        $runs"
echo "git rev-parse --abbrev-ref HEAD median:  ${git_us} us   (peak ${git_kib} KiB)"
echo "vuzadureda check --json median:          ${check_us} us   (peak ${check_kib} KiB)"
awk -v c="$check_us" -v g="$git_us" 'BEGIN {printf "ratio check / git:                       %.2fx (target <= 4x)\n", c / g}'
awk -v k="$check_kib" 'BEGIN {printf "check peak memory:                       %.1f MB (target < 10 MB)\n", k / 1024}'
