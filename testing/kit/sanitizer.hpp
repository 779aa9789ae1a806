// Whether this test binary runs under a sanitizer: tests that cap the address space (ulimit -v,
// setrlimit) skip that cap there, since the sanitizer's own shadow mappings need far more room.
#pragma once

namespace quorvel::testing {

inline constexpr bool UNDER_SANITIZER =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace quorvel::testing
