// The loops of hex and unhex, one for each instruction set a processor may offer; the
// script functions take the fastest this processor runs. Named here so that tests can
// run every path the test machine has, not only the one chosen.
#pragma once

#include <cstddef>
#include <vector>

namespace vyx::plugin {

enum class HexPath { Portable, Sse2, Avx2, Avx512, Neon };

// The paths this build can run on this processor, the chosen one first.
std::vector<HexPath> HexPaths();

// Two digits for each byte of p[0, n) up to its first zero byte, into out; returns the
// number of bytes encoded. The AVX-512 path encodes as the AVX2 one does.
std::size_t EncodeHex(HexPath path, const unsigned char* p, std::size_t n, char* out);

// The bytes that the n / 2 digit pairs of p[0, n) spell, n even, into out; false if a
// character is not a digit, with out then written in part. Sets zero when it decodes a
// zero byte and returns true.
bool DecodeHex(HexPath path, const unsigned char* p, std::size_t n, char* out, bool& zero);

}  // namespace vyx::plugin
