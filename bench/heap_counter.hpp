// Peak-heap counting for the benchmarks: a program that links heap_counter.cpp has every
// operator new and delete counted, so a benchmark can reset the peak to the live size before a
// span and read how far the heap grew during it.
#pragma once

#include <atomic>

namespace bench {

// Bytes currently allocated through operator new (as malloc_usable_size counts them).
extern std::atomic<long long> live_bytes;
// The highest value live_bytes has reached since it was last reset.
extern std::atomic<long long> peak_bytes;

}  // namespace bench
