// What one render carries down the nesting: the buffer, the depth, the open composites.
#pragma once

#include <algorithm>

#include <boost/container/small_vector.hpp>

#include "host/value_cell.h"
#include "render/text_buffer.h"

namespace vyx {

// Deeper values are written as "<...>", so no host value can exhaust the stack.
constexpr int kMaxRenderDepth = 1000;

struct RenderState {
  explicit RenderState(TextBuffer& target) : buffer(target) {}
  TextBuffer& buffer;
  int depth = 0;
  // Records (and field-reference targets) still being written on the current path.
  boost::container::small_vector<const void*, 16> open;

  bool IsOpen(const void* record) const {
    return std::find(open.begin(), open.end(), record) != open.end();
  }
};

// Marks a composite as open for the length of its render; a record met again while
// open is a cycle.
class OpenComposite {
 public:
  OpenComposite(RenderState& state, const void* record) : state_(state) {
    state_.open.push_back(record);
  }
  ~OpenComposite() { state_.open.pop_back(); }
  OpenComposite(const OpenComposite&) = delete;
  OpenComposite& operator=(const OpenComposite&) = delete;

 private:
  RenderState& state_;
};

constexpr std::string_view kCycleText = "<cycle>";

void RenderValueIn(const ValueCell& cell, bool withKeyword, RenderState& state);
// The text of a number or string cell (Int, Int64, Double, String, BoxedString), as
// RenderValueIn writes it; false for any other kind, with nothing written.
bool AppendScalar(const ValueCell& cell, TextBuffer& buffer);
void RenderTable(const void* table, bool withKeyword, RenderState& state);
void RenderGraph(const unsigned char* record, RenderState& state);
void RenderGraphGroup(const unsigned char* record, RenderState& state);
void RenderMatrix(const unsigned char* record, RenderState& state);
void RenderObject(const unsigned char* record, RenderState& state);
void RenderFieldRef(const ValueCell& cell, RenderState& state);

}  // namespace vyx
