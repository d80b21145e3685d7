// Test controls of the stand-in host: the counting allocator and the output capture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyx::hostsim {

struct AllocatorStats {
  std::uint64_t liveBlocks = 0;
  std::uint64_t liveBytes = 0;
  std::uint64_t allocations = 0;  // calls that asked for a new or grown block
  std::uint64_t frees = 0;
  std::uint64_t badFrees = 0;     // frees or reallocs of blocks never handed out
  std::uint64_t refused = 0;      // blocks failed for their size (LimitBlockSize)
  std::uint64_t injected = 0;     // allocations failed by FailAllocation
};

AllocatorStats Allocator();
// Sizes asked of VYX_ReallocNoLeak since the last reset, in order.
std::vector<std::uint64_t> RequestedSizes();
// Clears the counters and the size log; live blocks stay counted.
void ResetAllocatorLog();
// The allocation `n` calls from now (0: the next one) returns null and releases the old
// block; a negative n disarms.
void FailAllocation(std::int64_t n);
// Blocks larger than `largest` bytes are failed as FailAllocation fails one, as a host
// with that much memory would.
void LimitBlockSize(std::uint64_t largest);
// Stops recording sizes (benchmarks make millions of calls).
void RecordSizes(bool on);

struct OutputEvent {
  std::string text;
  bool flush = false;
};

// While alive, VyxCgiWrite on this thread lands here instead of standard output.
class OutputCapture {
 public:
  // onEvent, if set, sees each write or flush as it happens.
  explicit OutputCapture(std::function<void(const OutputEvent&)> onEvent = {});
  // Counts writes, flushes and bytes but keeps no events, so the output allocates
  // nothing: for callers that fail operator new on purpose.
  struct CountOnly {};
  explicit OutputCapture(CountOnly);
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  const std::vector<OutputEvent>& Events() const { return events_; }
  std::string Text() const;  // all written bytes
  int Writes() const { return writes_; }
  int Flushes() const { return flushes_; }
  std::uint64_t Bytes() const { return bytes_; }
  void Clear() {
    events_.clear();
    writes_ = flushes_ = 0;
    bytes_ = 0;
  }
  void Record(const char* text, std::int32_t length);

 private:
  std::vector<OutputEvent> events_;
  std::function<void(const OutputEvent&)> onEvent_;
  OutputCapture* previous_;
  bool keep_ = true;
  int writes_ = 0;
  int flushes_ = 0;
  std::uint64_t bytes_ = 0;
};

// While alive, the addresses of the cells that VYX_StringLen and VYX_WStringLen receive
// are noted, from every thread: a test compares them with the cells the host holds.
class CellLog {
 public:
  CellLog();
  ~CellLog();
  CellLog(const CellLog&) = delete;
  CellLog& operator=(const CellLog&) = delete;

  std::vector<const void*> Cells() const;
  void Note(const void* cell);

 private:
  std::vector<const void*> cells_;
  CellLog* previous_;
};

}  // namespace vyx::hostsim
