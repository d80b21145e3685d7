// What the fast paths may use on this compiler and processor. Each has a portable
// twin that writes the same bytes; VYX_SCALAR_ONLY takes the twins everywhere, so they
// are tested on any machine.
#pragma once

#include <cstdint>

// SSE2 is part of every x86-64 processor.
#if !defined(VYX_SCALAR_ONLY) && (defined(__SSE2__) || defined(_M_X64))
#define VYX_SSE2 1
#else
#define VYX_SSE2 0
#endif

// SSSE3 is chosen at run time: that takes GCC's or Clang's target attribute and probe.
#if VYX_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VYX_SSSE3_PROBE 1
#else
#define VYX_SSSE3_PROBE 0
#endif
#define VYX_AVX2_PROBE VYX_SSSE3_PROBE  // AVX2 and AVX-512 the same way

// NEON is part of every 64-bit ARM processor.
#if !defined(VYX_SCALAR_ONLY) && defined(__aarch64__) && defined(__ARM_NEON)
#define VYX_NEON 1
#else
#define VYX_NEON 0
#endif

#if !defined(VYX_SCALAR_ONLY) && defined(__SIZEOF_INT128__)
#define VYX_INT128 1
#else
#define VYX_INT128 0
#endif

#if !defined(VYX_SCALAR_ONLY) && defined(__GNUC__)
#define VYX_BIT_BUILTINS 1
#define VYX_ALWAYS_INLINE inline __attribute__((always_inline))
#define VYX_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define VYX_BIT_BUILTINS 0
#define VYX_ALWAYS_INLINE inline
#define VYX_LIKELY(condition) (condition)
#endif

namespace vyx {

#if VYX_SSSE3_PROBE
// Whether this processor has SSSE3; asked on first use, not at load: loading the module
// runs none of its code.
inline bool HasSsse3() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return has;
}
#endif

#if VYX_AVX2_PROBE
// The probe also asks whether the system saves the 256-bit registers.
inline bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// AVX-512 with byte operations and the byte permutes.
inline bool HasAvx512Vbmi() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") &&
                                                     __builtin_cpu_supports("avx512vbmi"));
  return has;
}
#endif

// Index of the lowest set bit; v must not be 0.
inline int LowestBit(std::uint32_t v) {
#if VYX_BIT_BUILTINS
  return __builtin_ctz(v);
#else
  int n = 0;
  while ((v & 1) == 0) {
    v >>= 1;
    ++n;
  }
  return n;
#endif
}

// Number of significant bits; v must not be 0.
inline int BitWidth(std::uint64_t v) {
#if VYX_BIT_BUILTINS
  return 64 - __builtin_clzll(v);
#else
  int n = 0;
  for (int step = 32; step > 0; step /= 2) {
    if ((v >> step) != 0) {
      v >>= step;
      n += step;
    }
  }
  return n + 1;
#endif
}

}  // namespace vyx
