// What one render carries: where the text goes and the composites still being written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/value_cell.h"
#include "render/notation_measure.h"
#include "render/text_buffer.h"

namespace vyx {

// Deeper values are written as kDepthCutText.
constexpr int kMaxRenderDepth = 1000;

constexpr std::string_view kCycleText = "<cycle>";
constexpr std::string_view kDepthCutText = "<...>";
constexpr std::string_view kTableOpen = "(";
constexpr std::string_view kKeywordTableOpen = "array(";

// A composite being written and where its walk stands. Frames live on the heap, so how
// deep a value nests costs the calling thread no stack.
struct RenderFrame {
  using Kind = RecordKind;
  Kind kind;
  std::uint8_t phase = 0;
  bool commaDue = false;  // a table element was open; its comma follows it
  std::int32_t depth = 0;  // the depth at which this composite's values are entered
  // The record (for a field reference, the target cell): while it is here, meeting it
  // again is a cycle.
  const unsigned char* record = nullptr;
  const unsigned char* items = nullptr;  // table entries of the phase, matrix cells
  std::int64_t index = 0;
  std::int64_t count = 0;
  std::int64_t bodyCount = 0;  // matrix
  std::uint64_t start = 0;     // table: text length after the opening parenthesis
};

// Writes one value with an explicit stack of open composites: each step writes the
// next element of the innermost one, opening a frame for a nested composite.
//
// Out is the TextBuffer, or a NotationMeasure, which counts the text of one record (or
// of the value around the outermost record) and takes each record met inside it as a
// reference instead of entering it: that is the measure's one rule in the walk, in
// Settled. The measure adds the counts up over the references (notation_measure.cpp).
template <typename Out>
class Renderer {
 public:
  explicit Renderer(Out& buffer);

  // Writes the value; a table with "array" if withKeyword.
  void Run(const ValueCell& cell, bool withKeyword);
  // Writes the record, opened without the keyword, its frame at `depth`: the measure
  // counts the records of a value one at a time.
  void RunRecord(RecordKind kind, const unsigned char* record, int depth);

 private:
  static constexpr bool kMeasuring = std::is_same_v<Out, NotationMeasure>;

  // Writes the frames opened until none is left.
  void Steps();
  // Writes the cell entered at `depth`: a leaf whole, a composite its opening and a
  // frame. True when a frame was opened, whose rest the steps write.
  bool Value(const ValueCell& cell, bool withKeyword, int depth);
  // The same for a table record met directly (graphs hold tables, not cells); its
  // values are entered at `depth`.
  bool Table(const void* table, bool withKeyword, int depth);
  bool Graph(const unsigned char* record, int depth);
  bool GraphGroup(const unsigned char* record, int depth);
  bool Matrix(const unsigned char* record, int depth);
  bool FieldRef(const unsigned char* target, int depth);

  // Each writes on in the innermost frame until it opens a frame or closes its own.
  void StepTable();
  void StepGraph();
  void StepMatrix();
  void StepFieldRef();

  // True when the record's text is settled without a frame, and written: "<cycle>" for
  // a record that is open; measuring, a reference to every record but the one counted.
  bool Settled(const unsigned char* record, RenderFrame::Kind kind, bool keyword, int depth);
  // The same for a graph, group or matrix, whose null record is written as nil.
  bool NilOrSettled(const unsigned char* record, RenderFrame::Kind kind, int depth);
  // Opens a frame; the reference holds until the next Push.
  RenderFrame& Push(RenderFrame::Kind kind, const unsigned char* record, int depth);
  void Pop();
  void CheckLength();

  Out& buffer_;
  std::vector<RenderFrame> frames_;  // innermost last
  // The records of the frames past the first kScannedFrames, by frame: in a deep chain
  // each composite would otherwise look through up to a thousand open frames.
  static constexpr std::size_t kScannedFrames = 32;
  std::unordered_map<const unsigned char*, std::size_t> deepOpen_;
  std::uint64_t startLength_;
  std::uint64_t nextBound_;  // the text length at which the bound is taken next
  const ValueCell* root_ = nullptr;
  bool rootKeyword_ = true;
  const unsigned char* counted_ = nullptr;  // measuring: the record RunRecord opens
};

template <typename Out>
bool Renderer<Out>::Settled(const unsigned char* record, RenderFrame::Kind kind, bool keyword,
                            int depth) {
  if constexpr (kMeasuring) {
    if (frames_.empty() && record == counted_) return false;
    buffer_.Refer({record, kind, keyword, depth});
    return true;
  }
  std::size_t open = frames_.size();
  const std::size_t scanned = std::min(frames_.size(), kScannedFrames);
  for (std::size_t i = 0; i < scanned; ++i) {
    if (frames_[i].record == record) {
      open = i;
      break;
    }
  }
  if (open == frames_.size() && frames_.size() > kScannedFrames) {
    const auto deep = deepOpen_.find(record);
    if (deep != deepOpen_.end()) open = deep->second;
  }
  if (open == frames_.size()) return false;
  buffer_.Append(kCycleText);
  return true;
}

template <typename Out>
RenderFrame& Renderer<Out>::Push(RenderFrame::Kind kind, const unsigned char* record, int depth) {
  CheckLength();
  if (frames_.size() >= kScannedFrames) deepOpen_.emplace(record, frames_.size());
  RenderFrame& frame = frames_.emplace_back();
  frame.kind = kind;
  frame.record = record;
  frame.depth = depth;
  return frame;
}

template <typename Out>
void Renderer<Out>::Pop() {
  if (frames_.size() > kScannedFrames) deepOpen_.erase(frames_.back().record);
  frames_.pop_back();
}

// The text of a number or string cell (Int, Int64, Double, String, BoxedString), as the
// renderer writes it; false for any other kind, with nothing written.
bool AppendScalar(const ValueCell& cell, TextBuffer& buffer);
// "<object:Class#0x...>", or "<object:null>" for a null record.
void AppendObjectTag(TextBuffer& buffer, const unsigned char* record);

}  // namespace vyx
