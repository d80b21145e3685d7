// Stand-in host allocator: counts live blocks, logs sizes, fails on request.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "host/host_services.h"
#include "hostsim/control.h"

namespace vyx::hostsim {
namespace {

// The books live on malloc, apart from the process heap: an operator new that fails
// (as tests make it) must not throw out of a C service and strand a block it just made.
template <typename T>
struct BookAllocator {
  using value_type = T;
  BookAllocator() = default;
  template <typename U>
  BookAllocator(const BookAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <typename U>
  bool operator==(const BookAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const BookAllocator<U>&) const noexcept { return false; }
};

struct State {
  std::mutex mutex;
  std::unordered_map<void*, std::uint64_t, std::hash<void*>, std::equal_to<void*>,
                     BookAllocator<std::pair<void* const, std::uint64_t>>>
      live;
  AllocatorStats stats;
  std::vector<std::uint64_t, BookAllocator<std::uint64_t>> sizes;
  std::int64_t failIn = -1;
  std::uint64_t largest = ~std::uint64_t{0};
  bool recordSizes = true;
};

State& Shared() {
  static State* state = new State;  // outlives every static that might free at exit
  return *state;
}

void ReportBadFree(State& s, void* block) {
  ++s.stats.badFrees;
  std::fprintf(stderr, "hostsim: block %p was never handed out by VYX_ReallocNoLeak\n", block);
}

}  // namespace

AllocatorStats Allocator() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.stats;
}

std::vector<std::uint64_t> RequestedSizes() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  return std::vector<std::uint64_t>(s.sizes.begin(), s.sizes.end());
}

void ResetAllocatorLog() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  s.sizes.clear();
  s.stats.allocations = s.stats.frees = s.stats.badFrees = 0;
  s.failIn = -1;
}

void FailAllocation(std::int64_t n) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  s.failIn = n;
}

void LimitBlockSize(std::uint64_t largest) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  s.largest = largest;
}

void RecordSizes(bool on) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  s.recordSizes = on;
}

}  // namespace vyx::hostsim

using vyx::hostsim::Shared;

extern "C" {

void* VYX_ReallocNoLeak(void* block, std::uint64_t size) {
  auto& s = Shared();
  std::lock_guard lock(s.mutex);
  ++s.stats.allocations;
  if (s.recordSizes) s.sizes.push_back(size);
  if (block != nullptr) {
    const auto found = s.live.find(block);
    if (found == s.live.end()) {
      ReportBadFree(s, block);
      return nullptr;
    }
    // The old block is gone either way, grown into a new one or freed: it leaves the books
    // before realloc or free, after which its address may no longer be used, even as a key.
    s.stats.liveBytes -= found->second;
    s.live.erase(found);
  }
  bool fail = s.failIn == 0;
  if (fail) ++s.stats.injected;
  if (s.failIn >= 0) --s.failIn;
  if (size > s.largest) {
    fail = true;
    ++s.stats.refused;
  }
  void* grown = fail ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) {
    // The service promises that a failed grow leaves no block behind.
    if (block != nullptr) {
      std::free(block);
      --s.stats.liveBlocks;
      ++s.stats.frees;
    }
    return nullptr;
  }
  if (block == nullptr) ++s.stats.liveBlocks;
  s.live[grown] = size;
  s.stats.liveBytes += size;
  return grown;
}

void VYX_Free(void* block) {
  if (block == nullptr) return;
  auto& s = Shared();
  std::lock_guard lock(s.mutex);
  const auto found = s.live.find(block);
  if (found == s.live.end()) {
    ReportBadFree(s, block);
    return;
  }
  s.stats.liveBytes -= found->second;
  --s.stats.liveBlocks;
  ++s.stats.frees;
  s.live.erase(found);
  std::free(block);
}

}  // extern "C"
