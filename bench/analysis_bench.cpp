// File statistics and pattern counting of the analysis state manager on a 100 MB text file,
// against reading the same file into one buffer. The file is made once in a fresh temporary
// folder and read warm (from the page cache) by every benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "quorvel/core/state/analysis_state_manager.hpp"

namespace {
namespace fs = std::filesystem;
using quorvel::core::state::AnalysisStateManager;

fs::path g_folder;
fs::path g_file;
constexpr std::size_t FILE_SIZE = 100u * 1024 * 1024;

// Source-like lines: indentation, a tab now and then, a non-ASCII letter in one line of 64 and the
// literal "TODO" in one line of 16.
void make_file() {
  std::string pattern = (fs::temp_directory_path() / "analysis-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  g_file = g_folder / "big.txt";
  std::ofstream out(g_file, std::ios::binary);
  std::string block;
  std::size_t written = 0;
  for (std::size_t line = 0; written < FILE_SIZE; ++line) {
    block.clear();
    block += (line % 3 == 0) ? "\t" : "    ";
    block += "value_" + std::to_string(line) + " = compute(item, index + " + std::to_string(line % 97) + ");";
    if (line % 16 == 0) block += "  // TODO: tidy this";
    if (line % 64 == 0) block += "  // caf\xC3\xA9";
    block += '\n';
    const std::size_t take = std::min(block.size(), FILE_SIZE - written);
    out.write(block.data(), static_cast<std::streamsize>(take));
    written += take;
  }
}

void BM_ReadIntoOneBuffer(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = ::open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string buffer;
    buffer.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FILE_SIZE));
}

void BM_GetFileStats(benchmark::State& state) {
  const AnalysisStateManager manager(g_folder);
  for (auto _ : state) benchmark::DoNotOptimize(manager.get_file_stats(g_file));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FILE_SIZE));
}

void BM_CountPatternMatchesLiteral(benchmark::State& state) {
  const AnalysisStateManager manager(g_folder);
  for (auto _ : state) benchmark::DoNotOptimize(manager.count_pattern_matches(g_file, "TODO"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FILE_SIZE));
}

BENCHMARK(BM_ReadIntoOneBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountPatternMatchesLiteral)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  make_file();
  {
    // Warm the page cache before the first measurement.
    std::ifstream warm(g_file, std::ios::binary);
    std::string sink((std::istreambuf_iterator<char>(warm)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(sink.data());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_folder, ec);
  return 0;
}
