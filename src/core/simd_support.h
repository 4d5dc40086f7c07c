// Vector instructions of x86 (32- and 64-bit) for the conversions of raw printing: each kernel
// is compiled for its instruction set alone and chosen at run time by what the processor has,
// so one binary runs everywhere and the scalar loop stays the fallback.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TESSARINE_X86_SIMD 1
#include <immintrin.h>
#define TESSARINE_TARGET(isa) __attribute__((target(isa)))
#else
#define TESSARINE_X86_SIMD 0
#define TESSARINE_TARGET(isa)
#endif

namespace tessarine::core::simd {

#if TESSARINE_X86_SIMD
// Asked once per process (a thread-safe static); the answer never changes.
inline bool HasSse2() noexcept {
#if defined(__x86_64__) || defined(__SSE2__)
  return true;
#else
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
#endif
}
inline bool HasAvx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
// AVX-512 with byte and word operations and the byte permutations (VBMI).
inline bool HasAvx512Vbmi() noexcept {
  static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

}  // namespace tessarine::core::simd
