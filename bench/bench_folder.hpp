// The scratch folder of a benchmark program: made on first use under $VUZ_BENCH_DIR (default: the
// system's temporary folder) and removed when the program exits.
#pragma once

#include <filesystem>

namespace bench {

std::filesystem::path bench_folder();

}  // namespace bench
