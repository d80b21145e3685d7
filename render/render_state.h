// What one render carries: the buffer and the composites still being written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/value_cell.h"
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
struct Renderer {
  explicit Renderer(TextBuffer& buffer) : buffer_(buffer), startLength_(buffer.length()) {}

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

  bool IsOpen(const void* record) const;
  // Opens a frame; the reference holds until the next Push.
  RenderFrame& Push(RenderFrame::Kind kind, const unsigned char* record, int depth);
  void CheckLength();

  TextBuffer& buffer_;
  std::vector<RenderFrame> frames_;  // innermost last
  std::uint64_t startLength_;
  bool measured_ = false;
  const ValueCell* root_ = nullptr;
};

// The text of a number or string cell (Int, Int64, Double, String, BoxedString), as the
// renderer writes it; false for any other kind, with nothing written.
bool AppendScalar(const ValueCell& cell, TextBuffer& buffer);

// A lower bound on the length of the notation of `cell`, walking each record once where
// its text cannot depend on where it stands; stops as soon as the bound passes `enough`.
std::uint64_t NotationLowerBound(const ValueCell& cell, std::uint64_t enough);

}  // namespace vyx
