// What one render carries: where the text goes and the composites still being written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/value_cell.h"
#include "render/notation_measure.h"
#include "render/text_buffer.h"

namespace vyx {

// Deeper values are written as "<...>".
constexpr int kMaxRenderDepth = 1000;

constexpr std::string_view kCycleText = "<cycle>";

// A composite being written and where its walk stands. Frames live on the heap, so how
// deep a value nests costs the calling thread no stack.
struct RenderFrame {
  enum class Kind : std::uint8_t { Table, Graph, GraphGroup, Matrix, FieldRef };
  Kind kind;
  std::uint8_t phase = 0;
  bool commaDue = false;  // a table element was open; its comma follows it
  bool keyword = false;   // table: written with "array"
  std::int32_t depth = 0;  // the depth at which this composite's values are entered
  // The record (for a field reference, the target cell): while it is here, meeting it
  // again is a cycle.
  const unsigned char* record = nullptr;
  const unsigned char* items = nullptr;  // table entries of the phase, matrix cells
  std::int64_t index = 0;
  std::int64_t count = 0;
  std::int64_t bodyCount = 0;  // matrix
  std::uint64_t start = 0;     // table: text length after the opening parenthesis
  std::uint64_t begin = 0;     // text length before the composite's first word
  // Measuring: the outermost frame that a cycle met inside this composite led back to.
  std::size_t cycleTo = std::numeric_limits<std::size_t>::max();
};

// Writes one value with an explicit stack of open composites: each step writes the
// next element of the innermost one, opening a frame for a nested composite.
//
// Out is the TextBuffer, or a NotationMeasure: the same walk then adds up a lower bound
// on the length instead. A record met again at the same depth and in the same role
// costs what it cost the first time, unless the walk inside it met a record open at or
// above it: then it lies on a cycle, and where the walk enters it decides which records
// are written as "<cycle>". A value cut at the depth limit hides where it leads, so it
// counts as such a cycle too.
template <typename Out>
struct Renderer {
  static constexpr bool kMeasuring = std::is_same_v<Out, NotationMeasure>;

  explicit Renderer(Out& buffer) : buffer_(buffer), startLength_(buffer.length()) {}

  void Run(const ValueCell& cell, bool withKeyword);

  // Writes the cell entered at `depth`: a leaf whole, a composite its opening and a
  // frame. True when a frame was opened, whose rest the steps write.
  bool Value(const ValueCell& cell, bool withKeyword, int depth);
  // The same for a table record met directly (graphs hold tables, not cells); its
  // values are entered at `depth`.
  bool Table(const void* table, bool withKeyword, int depth);
  bool Graph(const unsigned char* record, int depth);
  bool GraphGroup(const unsigned char* record, int depth);
  bool Matrix(const unsigned char* record, int depth);
  bool FieldRef(const ValueCell& cell, int depth);
  void Object(const unsigned char* record);

  // Each writes on in the innermost frame until it opens a frame or closes its own.
  void StepTable();
  void StepGraph();
  void StepMatrix();
  void StepFieldRef();

  // True when the record's text is settled without a frame, and written: "<cycle>" for
  // a record that is open, or (measuring) the length it had before.
  bool Settled(const unsigned char* record, RenderFrame::Kind kind, bool keyword, int depth);
  // Opens a frame; the reference holds until the next Push. begin: the text length
  // before the composite's first word.
  RenderFrame& Push(RenderFrame::Kind kind, const unsigned char* record, int depth,
                    std::uint64_t begin);
  // Closes the innermost frame; measuring, keeps its length where it may be reused.
  void Pop();
  void CheckLength();

  Out& buffer_;
  std::vector<RenderFrame> frames_;  // innermost last
  // The records of the frames past the first kScannedFrames, by frame: in a deep chain
  // each composite would otherwise look through up to a thousand open frames.
  static constexpr std::size_t kScannedFrames = 32;
  std::unordered_map<const unsigned char*, std::size_t> deepOpen_;
  std::uint64_t startLength_;
  bool measured_ = false;
  const ValueCell* root_ = nullptr;
  bool rootKeyword_ = true;

  // Measuring only.
  struct Place {
    const void* record;
    std::int32_t depth;
    std::uint8_t role;  // kind, and the keyword of a table
    bool operator==(const Place& other) const {
      return record == other.record && depth == other.depth && role == other.role;
    }
  };
  struct PlaceHash {
    std::size_t operator()(const Place& place) const {
      return std::hash<const void*>()(place.record) ^ (std::size_t(place.depth) << 4) ^ place.role;
    }
  };
  std::unordered_map<Place, std::uint64_t, PlaceHash> known_;
  std::uint64_t enough_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t framesLeft_ = 0;
};

template <typename Out>
bool Renderer<Out>::Settled(const unsigned char* record, RenderFrame::Kind kind, bool keyword,
                            int depth) {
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
  if (open != frames_.size()) {
    buffer_.Append(kCycleText);
    if constexpr (kMeasuring) frames_.back().cycleTo = std::min(frames_.back().cycleTo, open);
    return true;
  }
  if constexpr (kMeasuring) {
    const auto known = known_.find(Place{record, depth, std::uint8_t(unsigned(kind) * 2 + keyword)});
    if (known != known_.end()) {
      buffer_.Add(known->second);
      return true;
    }
  }
  return false;
}

template <typename Out>
RenderFrame& Renderer<Out>::Push(RenderFrame::Kind kind, const unsigned char* record, int depth,
                                 std::uint64_t begin) {
  if constexpr (kMeasuring) {
    if (framesLeft_ > 0) --framesLeft_;
  } else {
    CheckLength();
  }
  if (frames_.size() >= kScannedFrames) deepOpen_.emplace(record, frames_.size());
  RenderFrame& frame = frames_.emplace_back();
  frame.kind = kind;
  frame.record = record;
  frame.depth = depth;
  frame.begin = begin;
  return frame;
}

template <typename Out>
void Renderer<Out>::Pop() {
  if constexpr (kMeasuring) {
    const RenderFrame& done = frames_.back();
    const std::size_t at = frames_.size() - 1;
    if (done.cycleTo > at) {
      known_[Place{done.record, done.depth, std::uint8_t(unsigned(done.kind) * 2 + done.keyword)}] =
          buffer_.length() - done.begin;
    }
    if (at > 0) frames_[at - 1].cycleTo = std::min(frames_[at - 1].cycleTo, done.cycleTo);
  }
  if (frames_.size() > kScannedFrames) deepOpen_.erase(frames_.back().record);
  frames_.pop_back();
}

// The text of a number or string cell (Int, Int64, Double, String, BoxedString), as the
// renderer writes it; false for any other kind, with nothing written.
bool AppendScalar(const ValueCell& cell, TextBuffer& buffer);

// A lower bound on the length of the notation of `cell`, from the renderer's own walk;
// it stops once the bound passes `enough`, or after `frames` composites (a value whose
// cycles defeat the reuse of lengths can take that long), with the bound so far.
std::uint64_t NotationLowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t enough,
                                 std::uint64_t frames);

}  // namespace vyx
