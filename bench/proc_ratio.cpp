// Whole-process timing as a ratio against a baseline command measured in the same run: the two
// commands alternate call by call, so that a noisy machine slows both alike. Each round gives the
// median of each and their ratio; the summary gives the median ratio and its spread over rounds,
// and the median peak resident memory of each command.
// Usage: proc_ratio ROUNDS RUNS [--prepare SHELL_COMMAND] BASELINE... -- COMMAND...
// The prepare command (run through /bin/sh, untimed) runs before each call of COMMAND.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Argv = std::vector<std::string>;

struct Run {
  double us;      // wall time
  long peak_kib;  // peak resident set size
};

// Runs argv with its output discarded.
Run run(const Argv& argv) {
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", cargv[0]);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double, std::micro>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ROUNDS RUNS [--prepare CMD] BASELINE... -- COMMAND...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int runs = std::atoi(argv[2]);
  int i = 3;
  Argv prepare;
  if (std::string(argv[i]) == "--prepare") {
    prepare = {"/bin/sh", "-c", argv[i + 1]};
    i += 2;
  }
  Argv base, command;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) base.emplace_back(argv[i]);
  for (++i; i < argc; ++i) command.emplace_back(argv[i]);
  if (base.empty() || command.empty() || rounds < 1 || runs < 1) return 2;

  std::vector<double> ratios, base_kib, command_kib;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> base_us, command_us;
    for (int k = 0; k < runs; ++k) {
      const Run b = run(base);
      if (!prepare.empty()) run(prepare);
      const Run c = run(command);
      base_us.push_back(b.us);
      command_us.push_back(c.us);
      base_kib.push_back(static_cast<double>(b.peak_kib));
      command_kib.push_back(static_cast<double>(c.peak_kib));
    }
    const double b = median(base_us), c = median(command_us);
    ratios.push_back(c / b);
    std::printf("round %d: baseline %.0f us, command %.0f us, ratio %.2f\n", r + 1, b, c, c / b);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("ratio: median %.2f, min %.2f, max %.2f over %d rounds of %d runs\n", median(ratios), *lo, *hi, rounds,
              runs);
  std::printf("peak memory: median baseline %.0f KiB, command %.0f KiB\n", median(base_kib), median(command_kib));
  return 0;
}
