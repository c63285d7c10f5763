#pragma once

namespace platform::vector {
#if defined(__x86_64__)
/// Whether the processor has AVX2. Settled once before main, so that hot loops test a plain flag
/// and no guard of a local static.
inline const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
inline constexpr bool kHasAvx2 = false;
#endif
}  // namespace platform::vector
