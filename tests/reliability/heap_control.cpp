// Replaced global operator new: a size header for live-byte accounting, per-thread
// counting and failure injection, and an optional cap on live bytes.
#include "tests/reliability/heap_control.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vyx::reliability {
namespace {

struct ThreadCounter {
  bool counting = false;
  // -1 means no failure is armed. Otherwise each counted allocation lowers the value by one, and
  // the allocation that finds 0 fails. For example, FailHeapAllocation(2) goes 2 to 1, then 1 to
  // 0, and fails the third counted allocation, which resets the value to -1.
  std::int64_t failIn = -1;
  std::uint64_t count = 0;
};
// Trivially constructed: touching it from operator new allocates nothing.
thread_local ThreadCounter counter;

// Sum of the sizes stored in the headers of live blocks, over all threads.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
// A value of 0 or below means no cap; HeapCap sets it and clears it.
std::atomic<std::int64_t> cap{0};
std::atomic<std::uint64_t> capRefusals{0};

// 16 bytes keep the alignment malloc gives.
constexpr std::size_t kHeader = 16;

// Out of line, so a debugger can stop where an injected failure is thrown.
[[noreturn]] __attribute__((noinline)) void InjectedFailure() { throw std::bad_alloc(); }

// Counts an allocation of the armed thread; true when it is the one to fail.
bool CountAndFail() {
  if (!counter.counting) return false;
  ++counter.count;
  if (counter.failIn == 0) {
    counter.failIn = -1;
    return true;
  }
  if (counter.failIn > 0) --counter.failIn;
  return false;
}

void* Allocate(std::size_t size) {
  if (CountAndFail()) InjectedFailure();
  const auto bytes = static_cast<std::int64_t>(size);
  const std::int64_t limit = cap.load(std::memory_order_relaxed);
  // The unsigned comparison comes first because a size past INT64_MAX turns negative as bytes and
  // would slip under the sum test. For example, with a limit of 1000 and 900 live, a request of
  // 200 makes 1100 and is refused.
  if (limit > 0 && (size > static_cast<std::size_t>(limit) ||
                    live.load(std::memory_order_relaxed) + bytes > limit)) {
    capRefusals.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // The first word of the 16-byte header holds the requested size, which Deallocate reads back to
  // subtract it from live.
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  // now comes from the value fetch_add returned, so it is this thread's own total including its
  // block, whatever other threads add meanwhile.
  const std::int64_t now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // On failure, compare_exchange_weak reloads seen, so the loop retries until peak is at least
  // now, whether this thread or another raised it.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return block + kHeader;
}

void Deallocate(void* pointer) noexcept {
  if (pointer == nullptr) return;
  // Only pointers from Allocate carry the header; aligned blocks reach the aligned deletes, which
  // free them as they are.
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  live.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)),
                 std::memory_order_relaxed);
  std::free(block);
}

// Over-aligned requests are rare (none in the module); they are counted and failed but
// not measured.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (CountAndFail()) InjectedFailure();
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc takes a size that is a multiple of the alignment, so 100 bytes at alignment 64
  // round up to (100 + 63) / 64 * 64 = 128.
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void StartCounting() {
  // failIn is left alone, so FailHeapAllocation may come before or after this call; the failure
  // fires only while counting.
  counter.count = 0;
  counter.counting = true;
}

std::uint64_t StopCounting() {
  counter.counting = false;
  // An armed failure that has not fired is dropped, so it cannot hit a later counting run.
  counter.failIn = -1;
  return counter.count;
}

void FailHeapAllocation(std::int64_t n) { counter.failIn = n; }

std::int64_t LiveHeapBytes() { return live.load(); }
std::int64_t PeakHeapBytes() { return peak.load(); }
// The peak restarts from the present live level, not from zero.
void ResetPeak() { peak.store(live.load()); }
std::uint64_t HeapCapRefusals() { return capRefusals.load(); }

HeapCap::HeapCap(std::int64_t limit) { cap.store(limit); }
// Leaves no cap, whatever limit was in force before this object.
HeapCap::~HeapCap() { cap.store(0); }

}  // namespace vyx::reliability

using vyx::reliability::Allocate;
using vyx::reliability::AllocateAligned;
using vyx::reliability::Deallocate;

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Every failure of Allocate, whether injected, refused by the cap or from malloc, becomes nullptr
// here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* pointer) noexcept { Deallocate(pointer); }
void operator delete[](void* pointer) noexcept { Deallocate(pointer); }
// The size argument is ignored because the header holds it.
void operator delete(void* pointer, std::size_t) noexcept { Deallocate(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Deallocate(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Deallocate(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Deallocate(pointer); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return operator new(size, alignment, std::nothrow);
}
// Aligned blocks have no header, so they go straight to free.
void operator delete(void* pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
