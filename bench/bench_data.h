// The data every benchmark writes, made once per process, and the heap
// settings they run under.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>

#include "bench/peers.h"
#include "hostsim/host.h"

namespace vyx::bench {

// The process keeps freed memory for reuse instead of mapping fresh pages for every
// large block: on the virtual machines we measure on, the first touch of a page costs
// microseconds, which would time the kernel rather than the work. The peers' buffers
// are reused the same way.
inline void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// The codecs' work at one size: hex of `bytes` bytes, unhex of 2 * bytes digits.
struct CodecInput {
  std::size_t bytes = 0;
  std::string_view hexInput, unhexInput;  // prefixes of Data's texts
  ValueCell hexCell{}, unhexCell{};
};

// Random tables of Int, Double and 16-byte printable strings, and the codecs' input.
struct Data {
  hostsim::Host host;
  std::vector<std::int32_t> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  ValueCell intTable{}, doubleTable{}, stringTable{};
  std::string hexInput, unhexInput;
  std::vector<CodecInput> codecs;  // 1 MiB and 16 MiB
};

inline const Data& TheData() {
  static const Data* data = [] {
    auto* d = new Data;
    std::mt19937_64 random(2024);
    std::uniform_int_distribution<std::int32_t> anyInt(INT32_MIN, INT32_MAX);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    std::vector<ValueCell> cells;
    for (int i = 0; i < 1'000'000; ++i) d->ints.push_back(anyInt(random));
    for (int i = 0; i < 1'000'000; ++i) d->doubles.push_back(std::pow(10.0, exponent(random)));
    for (int i = 0; i < 200'000; ++i) {
      std::string s(16, ' ');
      for (char& c : s) c = static_cast<char>(0x20 + random() % 95);  // printable ASCII
      d->strings.push_back(std::move(s));
    }
    for (std::int32_t v : d->ints) cells.push_back(hostsim::Host::Int(v));
    d->intTable = d->host.Array(cells);
    cells.clear();
    for (double v : d->doubles) cells.push_back(hostsim::Host::Double(v));
    d->doubleTable = d->host.Array(cells);
    cells.clear();
    for (const std::string& s : d->strings) cells.push_back(d->host.Str(s));
    d->stringTable = d->host.Array(cells);

    constexpr std::size_t kSizes[] = {std::size_t{1} << 20, std::size_t{16} << 20};
    d->hexInput.resize(kSizes[1]);
    for (char& c : d->hexInput) c = static_cast<char>(1 + random() % 255);  // no zero byte
    d->unhexInput = LutHex().Hex(d->hexInput);
    for (std::size_t bytes : kSizes) {
      CodecInput codec;
      codec.bytes = bytes;
      codec.hexInput = std::string_view(d->hexInput).substr(0, bytes);
      codec.unhexInput = std::string_view(d->unhexInput).substr(0, 2 * bytes);
      codec.hexCell = d->host.Str(codec.hexInput);
      codec.unhexCell = d->host.Str(codec.unhexInput);
      d->codecs.push_back(codec);
    }
    return d;
  }();
  return *data;
}

}  // namespace vyx::bench
