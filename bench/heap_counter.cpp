// Replaces the global operator new and delete with counting ones; see heap_counter.hpp.
#include "bench/heap_counter.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace bench {

// Counts each block by malloc_usable_size of the pointer rather than the requested size, so
// counted_free can subtract exactly the same amount knowing only the pointer.
std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

namespace {

void* counted_alloc(std::size_t size) {
  // A zero-byte request is raised to one byte so that a null pointer here can only mean the
  // allocation failed.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long now = live_bytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peak_bytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak with the current value, so the loop stops once peak is already
  // at least now; racing allocations leave the largest total they saw.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) noexcept {
  // Deleting null must do nothing, and malloc_usable_size is not called on it.
  if (p == nullptr) return;
  live_bytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace
}  // namespace bench

void* operator new(std::size_t size) { return bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return bench::counted_alloc(size); }
void operator delete(void* p) noexcept { bench::counted_free(p); }
void operator delete[](void* p) noexcept { bench::counted_free(p); }
// The sized forms ignore the size and re-read the usable size, so they subtract the same amount
// that was added.
void operator delete(void* p, std::size_t) noexcept { bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::counted_free(p); }
