// The notation's lower bound: each record counted once, then the counts added up over the
// references between records, as often as the writer would write each record.
//
// The writer writes a record in full wherever it meets it, except where the record is
// still open above (it writes "<cycle>") or nested too deep (it writes "<...>"). So a
// record held twice is written twice, and the text can be exponential in the records.
// A depth-first walk from the value takes the references that lead back to a record it
// has open as cycles; what is left forms no loop, so every path along it is a path the
// writer writes in full, each record counted once per path. A cycle reference counts as
// "<cycle>": the writer writes there either the marker or a record that lies on a loop,
// whose text holds a nested record or marker and so is never shorter. Where a loop is
// entered at one record only, the references the walk takes as cycles lead to a record
// that every path to them passes, and are exactly the writer's "<cycle>"s.
#include "render/notation_measure.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/render_state.h"

namespace vyx {
namespace {

constexpr std::uint64_t kUncounted = std::numeric_limits<std::uint64_t>::max();
// Records are counted with their frame at this depth, where none of their values is cut.
constexpr int kCountedDepth = 1;

// Node numbers by record, in open addressing: a value may hold millions of records, and
// a node per allocation would cost more than counting the record.
class RecordIndex {
 public:
  // The record's number, or `next` for a record not met before, and whether it was new.
  std::pair<std::uint32_t, bool> Find(const unsigned char* record, std::uint32_t next) {
    if (2 * (count_ + 1) > keys_.size()) Grow();
    std::size_t at = Slot(record);
    while (keys_[at] != nullptr) {
      if (keys_[at] == record) return {numbers_[at], false};
      at = (at + 1) & (keys_.size() - 1);
    }
    keys_[at] = record;
    numbers_[at] = next;
    ++count_;
    return {next, true};
  }

 private:
  std::size_t Slot(const unsigned char* record) const {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 32) & (keys_.size() - 1);
  }
  void Grow() {
    std::vector<const unsigned char*> keys(std::max<std::size_t>(64, 2 * keys_.size()), nullptr);
    std::vector<std::uint32_t> numbers(keys.size());
    keys.swap(keys_);
    numbers.swap(numbers_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == nullptr) continue;
      std::size_t at = Slot(keys[i]);
      while (keys_[at] != nullptr) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[i];
      numbers_[at] = numbers[i];
    }
  }

  std::vector<const unsigned char*> keys_;
  std::vector<std::uint32_t> numbers_;
  std::size_t count_ = 0;
};

class LowerBound {
 public:
  LowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t cap, std::uint64_t work);
  // Nothing when the records took more work to count than allowed.
  std::optional<std::uint64_t> Total();

 private:
  struct Node {
    const unsigned char* record;
    RecordKind kind;
    std::uint64_t length;  // its own text, opened without the keyword, references aside
    std::uint32_t firstEdge;
    std::uint32_t endEdge;
  };
  struct Edge {
    std::uint32_t to;
    std::uint8_t keywordBytes;  // "array" before a table's parenthesis
    std::uint8_t step;          // how much deeper the target's frame is
    bool cycle;                 // back to a record the walk had open: counts as "<cycle>"
  };

  std::uint32_t NodeOf(const NestedRecord& reference);
  Edge EdgeTo(const NestedRecord& reference, int fromDepth);
  void AddUp();
  std::uint64_t At(std::uint32_t node, int depth);
  std::uint64_t CutLength(std::uint32_t node);
  std::uint64_t Sum(std::uint64_t a, std::uint64_t b) const { return std::min(a + b, cap_); }
  std::uint64_t Through(const Edge& edge, std::uint64_t target) const {
    return edge.cycle ? kCycleText.size() : Sum(edge.keywordBytes, target);
  }

  const std::uint64_t cap_;
  bool counted_ = true;
  NotationMeasure measure_;
  Renderer<NotationMeasure> renderer_{measure_};
  std::uint64_t rootLength_ = 0;
  std::vector<Edge> rootEdges_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  RecordIndex index_;

  std::vector<std::uint64_t> full_;    // the bound of a node out of the depth limit's reach
  std::vector<std::uint32_t> height_;  // how much deeper than its own frame that reaches
  std::vector<std::uint64_t> cut_;     // its text with its frame at the depth limit
  std::unordered_map<std::uint64_t, std::uint64_t> near_;  // by node and depth
  std::size_t nearRoom_ = 0;
};

LowerBound::LowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t cap,
                       std::uint64_t work)
    : cap_(cap) {
  renderer_.Run(cell, withKeyword);
  rootLength_ = std::min(measure_.length(), cap_);
  const std::vector<NestedRecord> root = measure_.references();
  for (const NestedRecord& reference : root) rootEdges_.push_back(EdgeTo(reference, 0));
  // Nodes are appended as they are found; each is counted once, its edges kept together.
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    measure_.Clear();
    renderer_.RunRecord(nodes_[i].kind, nodes_[i].record, kCountedDepth);
    if (measure_.pieces() > work) {  // before its references are numbered
      counted_ = false;
      return;
    }
    nodes_[i].length = std::min(measure_.length(), cap_);
    nodes_[i].firstEdge = static_cast<std::uint32_t>(edges_.size());
    for (const NestedRecord& reference : measure_.references()) {
      edges_.push_back(EdgeTo(reference, kCountedDepth));
    }
    nodes_[i].endEdge = static_cast<std::uint32_t>(edges_.size());
  }
}

std::uint32_t LowerBound::NodeOf(const NestedRecord& reference) {
  const auto [number, added] =
      index_.Find(reference.record, static_cast<std::uint32_t>(nodes_.size()));
  if (added) nodes_.push_back({reference.record, reference.kind, 0, 0, 0});
  return number;
}

LowerBound::Edge LowerBound::EdgeTo(const NestedRecord& reference, int fromDepth) {
  const bool keyword = reference.kind == RecordKind::Table && reference.keyword;
  return {NodeOf(reference),
          static_cast<std::uint8_t>(keyword ? kKeywordTableOpen.size() - kTableOpen.size() : 0),
          static_cast<std::uint8_t>(reference.depth - fromDepth), false};
}

// Walks depth first from the value's references in the writer's order, taking the
// references back to an open node as cycles, and adds each node up once its targets are.
void LowerBound::AddUp() {
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  full_.assign(n, 0);
  height_.assign(n, 0);
  cut_.assign(n, kUncounted);
  nearRoom_ = 8 * (std::size_t{n} + edges_.size()) + 4096;
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(n, kNew);
  std::vector<std::uint32_t> cursor(n);
  std::vector<std::uint32_t> walk;
  const auto enter = [&](std::uint32_t v) {
    state[v] = kOpen;
    cursor[v] = nodes_[v].firstEdge;
    walk.push_back(v);
  };
  for (const Edge& root : rootEdges_) {
    if (state[root.to] == kNew) enter(root.to);
    while (!walk.empty()) {
      const std::uint32_t v = walk.back();
      if (cursor[v] < nodes_[v].endEdge) {
        Edge& edge = edges_[cursor[v]++];
        if (state[edge.to] == kOpen) {
          edge.cycle = true;
        } else if (state[edge.to] == kNew) {
          enter(edge.to);
        }
        continue;
      }
      walk.pop_back();
      std::uint64_t sum = nodes_[v].length;
      std::uint32_t height = 0;
      for (std::uint32_t e = nodes_[v].firstEdge; e < nodes_[v].endEdge; ++e) {
        const Edge& edge = edges_[e];
        sum = Sum(sum, Through(edge, full_[edge.to]));
        if (!edge.cycle) height = std::max(height, edge.step + height_[edge.to]);
      }
      full_[v] = sum;
      height_[v] = std::min<std::uint32_t>(height, kMaxRenderDepth + 1);
      state[v] = kDone;
    }
  }
}

std::uint64_t LowerBound::CutLength(std::uint32_t node) {
  if (cut_[node] == kUncounted) {
    measure_.Clear();
    renderer_.RunRecord(nodes_[node].kind, nodes_[node].record, kMaxRenderDepth);
    cut_[node] = std::min(measure_.length(), cap_);
  }
  return cut_[node];
}

// The bound of a node with its frame at `depth`. At the limit its values are "<...>" but
// for the tables of a graph, which are no values and stay at the graph's depth.
std::uint64_t LowerBound::At(std::uint32_t node, int depth) {
  depth = std::min(depth, kMaxRenderDepth);
  if (depth + height_[node] < kMaxRenderDepth) return full_[node];
  struct Pending {
    std::uint32_t node;
    int depth;
    std::uint32_t edge;
    std::uint64_t sum;
    std::uint8_t keywordBytes;  // of the edge to the node being added up above it
  };
  const auto key = [](std::uint32_t v, int d) {
    return std::uint64_t{v} * (kMaxRenderDepth + 1) + static_cast<std::uint64_t>(d);
  };
  std::vector<Pending> walk;
  const auto open = [&](std::uint32_t v, int d) {
    const std::uint64_t own = d >= kMaxRenderDepth ? CutLength(v) : nodes_[v].length;
    walk.push_back({v, d, nodes_[v].firstEdge, own, 0});
  };
  open(node, depth);
  std::uint64_t total = 0;
  while (!walk.empty()) {
    Pending& top = walk.back();
    if (top.edge < nodes_[top.node].endEdge) {
      const Edge& edge = edges_[top.edge++];
      if (top.depth >= kMaxRenderDepth && edge.step != 0) continue;  // "<...>", counted
      const int d = std::min(top.depth + edge.step, kMaxRenderDepth);
      if (edge.cycle || d + height_[edge.to] < kMaxRenderDepth) {
        top.sum = Sum(top.sum, Through(edge, full_[edge.to]));
        continue;
      }
      const auto known = near_.find(key(edge.to, d));
      if (known != near_.end()) {
        top.sum = Sum(top.sum, Through(edge, known->second));
        continue;
      }
      // A node met at more depths than the value has nodes and edges, eight times over,
      // counts nothing more: the bound stays true and its work linear.
      if (near_.size() >= nearRoom_) continue;
      top.keywordBytes = edge.keywordBytes;
      open(edge.to, d);
      continue;
    }
    const Pending done = top;
    walk.pop_back();
    near_.emplace(key(done.node, done.depth), done.sum);
    if (walk.empty()) {
      total = done.sum;
    } else {
      walk.back().sum = Sum(walk.back().sum, Sum(walk.back().keywordBytes, done.sum));
    }
  }
  return total;
}

std::optional<std::uint64_t> LowerBound::Total() {
  if (!counted_) return std::nullopt;
  AddUp();
  std::uint64_t total = rootLength_;
  for (const Edge& edge : rootEdges_) {
    total = Sum(total, Sum(edge.keywordBytes, At(edge.to, edge.step)));
  }
  return total;
}

}  // namespace

std::optional<std::uint64_t> NotationLowerBoundWithin(const ValueCell& cell, bool withKeyword,
                                                      std::uint64_t enough, std::uint64_t work) {
  const std::uint64_t cap = std::min<std::uint64_t>(enough, std::uint64_t{1} << 62) + 1;
  return LowerBound(cell, withKeyword, cap, work).Total();
}

std::uint64_t NotationLowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t enough) {
  return *NotationLowerBoundWithin(cell, withKeyword, enough,
                                   std::numeric_limits<std::uint64_t>::max());
}

}  // namespace vyx
