// Process-heap controls of the reliability tests, backed by a replaced global operator new.
#pragma once

#include <cstdint>

namespace vyx::reliability {

// Counting and failing are per thread: only the thread that armed them is affected, so
// the test framework and other threads allocate as usual.
void StartCounting();
// Allocations counted on this thread since StartCounting.
std::uint64_t StopCounting();
// The counted allocation n calls from now (0: the next one) throws std::bad_alloc, once.
void FailHeapAllocation(std::int64_t n);

// Bytes handed out by operator new and not yet deleted, over all threads.
std::int64_t LiveHeapBytes();
// The highest LiveHeapBytes since the last ResetPeak.
std::int64_t PeakHeapBytes();
void ResetPeak();

// Allocations the cap has refused since the process started.
std::uint64_t HeapCapRefusals();

// While alive, operator new throws std::bad_alloc rather than take live bytes past
// `limit`: the process heap is that small.
class HeapCap {
 public:
  explicit HeapCap(std::int64_t limit);
  ~HeapCap();
  HeapCap(const HeapCap&) = delete;
  HeapCap& operator=(const HeapCap&) = delete;
};

}  // namespace vyx::reliability
