// The notation's lower bound: each record counted once, then the counts added up over the
// references between records, as often as the writer would write each record.
//
// The writer writes a record in full wherever it meets it, except where the record is
// still open above (it writes "<cycle>") or nested too deep (it writes "<...>"). So a
// record held twice is written twice, and the text can be exponential in the records.
// Whether a reference is a cycle depends on the path the writer took, but only within the
// reference's strongly connected part: a part is entered from outside with none of its
// records open. A part entered at one record only (its header) always has the header
// open below it, so a reference to the header is "<cycle>", and the rest of the part, the
// header taken away, splits into parts of its own by the same argument. A part entered at
// several records is counted as if every reference inside it were a cycle: each of its
// records holds another one or a marker, so its text is never shorter than "<cycle>".
// The references left are never cycles and form no loop: the bound adds them up with
// multiplicity, once per record, and once per record and depth near the depth limit.
#include "render/notation_measure.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/render_state.h"

namespace vyx {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kUncounted = std::numeric_limits<std::uint64_t>::max();
// Records are counted with their frame at this depth, where none of their values is cut.
constexpr int kCountedDepth = 1;

class LowerBound {
 public:
  LowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t cap);
  std::uint64_t Total();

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
    bool cycle;                 // at least "<cycle>" wherever the writer meets it
  };

  std::uint32_t NodeOf(const RecordReference& reference);
  Edge EdgeTo(const RecordReference& reference, int fromDepth);
  void Split();
  void StrongParts(const std::vector<std::uint32_t>& members,
                   std::vector<std::vector<std::uint32_t>>& parts);
  void AddUp();
  std::uint64_t At(std::uint32_t node, int depth);
  std::uint64_t CutLength(std::uint32_t node);
  std::uint64_t Sum(std::uint64_t a, std::uint64_t b) const { return std::min(a + b, cap_); }
  std::uint64_t Through(const Edge& edge, std::uint64_t target) const {
    return edge.cycle ? kCycleText.size() : Sum(edge.keywordBytes, target);
  }

  const std::uint64_t cap_;
  NotationMeasure measure_;
  Renderer<NotationMeasure> renderer_{measure_};
  std::uint64_t rootLength_ = 0;
  std::vector<Edge> rootEdges_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::unordered_map<const unsigned char*, std::uint32_t> index_;
  std::vector<bool> entered_;  // the root refers to it: its part may be entered there

  // Splitting: the part each node is in, and Tarjan's state.
  std::vector<std::uint32_t> group_, order_, low_, cursor_;
  std::vector<bool> onStack_;

  std::vector<std::uint64_t> full_;    // the bound of a node out of the depth limit's reach
  std::vector<std::uint32_t> height_;  // how much deeper than its own frame that reaches
  std::vector<std::uint64_t> cut_;     // its text with its frame at the depth limit
  std::unordered_map<std::uint64_t, std::uint64_t> near_;  // by node and depth
};

LowerBound::LowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t cap) : cap_(cap) {
  renderer_.Run(cell, withKeyword);
  rootLength_ = std::min(measure_.length(), cap_);
  const std::vector<RecordReference> root = measure_.references();
  for (const RecordReference& reference : root) rootEdges_.push_back(EdgeTo(reference, 0));
  // Nodes are appended as they are found; each is counted once, its edges kept together.
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    measure_.Clear();
    renderer_.RunRecord(nodes_[i].kind, nodes_[i].record, kCountedDepth);
    nodes_[i].length = std::min(measure_.length(), cap_);
    nodes_[i].firstEdge = static_cast<std::uint32_t>(edges_.size());
    for (const RecordReference& reference : measure_.references()) {
      Edge edge = EdgeTo(reference, kCountedDepth);
      edge.cycle = edge.to == i;  // a record holding itself: it is open there
      edges_.push_back(edge);
    }
    nodes_[i].endEdge = static_cast<std::uint32_t>(edges_.size());
  }
  entered_.assign(nodes_.size(), false);
  for (const Edge& edge : rootEdges_) entered_[edge.to] = true;
}

std::uint32_t LowerBound::NodeOf(const RecordReference& reference) {
  const auto [at, added] =
      index_.emplace(reference.record, static_cast<std::uint32_t>(nodes_.size()));
  if (added) nodes_.push_back({reference.record, reference.kind, 0, 0, 0});
  return at->second;
}

LowerBound::Edge LowerBound::EdgeTo(const RecordReference& reference, int fromDepth) {
  const bool keyword = reference.kind == RecordKind::Table && reference.keyword;
  return {NodeOf(reference),
          static_cast<std::uint8_t>(keyword ? kKeywordTableOpen.size() - kTableOpen.size() : 0),
          static_cast<std::uint8_t>(reference.depth - fromDepth), false};
}

// Tarjan's walk over the members, by references between nodes of their group; the parts
// of more than one node are appended to `parts`.
void LowerBound::StrongParts(const std::vector<std::uint32_t>& members,
                             std::vector<std::vector<std::uint32_t>>& parts) {
  for (std::uint32_t v : members) order_[v] = kNone;
  std::vector<std::uint32_t> open, walk;
  std::uint32_t counter = 0;
  const auto enter = [&](std::uint32_t v) {
    order_[v] = low_[v] = counter++;
    cursor_[v] = nodes_[v].firstEdge;
    open.push_back(v);
    onStack_[v] = true;
    walk.push_back(v);
  };
  for (std::uint32_t start : members) {
    if (order_[start] != kNone) continue;
    enter(start);
    while (!walk.empty()) {
      const std::uint32_t v = walk.back();
      if (cursor_[v] < nodes_[v].endEdge) {
        const std::uint32_t w = edges_[cursor_[v]++].to;
        if (w == v || group_[w] != group_[v]) continue;
        if (order_[w] == kNone) {
          enter(w);
        } else if (onStack_[w]) {
          low_[v] = std::min(low_[v], order_[w]);
        }
        continue;
      }
      walk.pop_back();
      if (!walk.empty()) low_[walk.back()] = std::min(low_[walk.back()], low_[v]);
      if (low_[v] != order_[v]) continue;
      std::vector<std::uint32_t> part;
      std::uint32_t w;
      do {
        w = open.back();
        open.pop_back();
        onStack_[w] = false;
        part.push_back(w);
      } while (w != v);
      if (part.size() > 1) parts.push_back(std::move(part));
    }
  }
}

// Marks the edges that may be cycles, as the header above is taken out part by part.
void LowerBound::Split() {
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  // Who refers to each node.
  std::vector<std::uint32_t> referrersStart(n + 1, 0), referrers(edges_.size());
  for (const Edge& edge : edges_) ++referrersStart[edge.to + 1];
  std::partial_sum(referrersStart.begin(), referrersStart.end(), referrersStart.begin());
  std::vector<std::uint32_t> fill(referrersStart.begin(), referrersStart.end() - 1);
  for (std::uint32_t v = 0; v < n; ++v) {
    for (std::uint32_t e = nodes_[v].firstEdge; e < nodes_[v].endEdge; ++e) {
      referrers[fill[edges_[e].to]++] = v;
    }
  }
  group_.assign(n, 0);
  order_.resize(n);
  low_.resize(n);
  cursor_.resize(n);
  onStack_.assign(n, false);
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> regions;
  regions.emplace_back(0, std::vector<std::uint32_t>(n));
  std::iota(regions.back().second.begin(), regions.back().second.end(), 0u);
  std::uint32_t nextGroup = 1;
  // Each split walks the part again; past this much work a part is taken whole, which
  // keeps the work linear, and the bound true if less tight.
  std::uint64_t budget = 8 * (std::uint64_t{n} + edges_.size()) + 1024;
  std::vector<std::vector<std::uint32_t>> parts;
  while (!regions.empty()) {
    const std::vector<std::uint32_t> members = std::move(regions.back().second);
    regions.pop_back();
    parts.clear();
    StrongParts(members, parts);
    for (const std::vector<std::uint32_t>& part : parts) {
      const std::uint32_t id = nextGroup++;
      for (std::uint32_t v : part) group_[v] = id;
      std::uint32_t header = kNone;
      int entries = 0;
      std::uint64_t work = part.size();
      for (std::uint32_t v : part) {
        bool entry = entered_[v];
        for (std::uint32_t r = referrersStart[v]; r < referrersStart[v + 1] && !entry; ++r) {
          entry = group_[referrers[r]] != id;
        }
        if (entry) {
          header = v;
          ++entries;
        }
        work += referrersStart[v + 1] - referrersStart[v] + nodes_[v].endEdge - nodes_[v].firstEdge;
      }
      const bool split = entries == 1 && work <= budget;
      if (split) budget -= work;
      const std::uint32_t rest = nextGroup++;
      std::vector<std::uint32_t> inner;
      for (std::uint32_t v : part) {
        for (std::uint32_t e = nodes_[v].firstEdge; e < nodes_[v].endEdge; ++e) {
          Edge& edge = edges_[e];
          if (split ? edge.to == header : group_[edge.to] == id) edge.cycle = true;
        }
      }
      if (!split) continue;
      for (std::uint32_t v : part) {
        if (v == header) continue;
        group_[v] = rest;
        inner.push_back(v);
      }
      regions.emplace_back(rest, std::move(inner));
    }
  }
}

// The bound of each node below the depth limit's reach, targets before referrers.
void LowerBound::AddUp() {
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  full_.assign(n, 0);
  height_.assign(n, 0);
  cut_.assign(n, kUncounted);
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(n, kNew);
  std::vector<std::uint32_t> walk;
  for (std::uint32_t start = 0; start < n; ++start) {
    if (state[start] != kNew) continue;
    state[start] = kOpen;
    cursor_[start] = nodes_[start].firstEdge;
    walk.assign(1, start);
    while (!walk.empty()) {
      const std::uint32_t v = walk.back();
      if (cursor_[v] < nodes_[v].endEdge) {
        const Edge& edge = edges_[cursor_[v]++];
        if (edge.cycle || state[edge.to] == kDone) continue;
        assert(state[edge.to] == kNew);  // what is left of the references forms no loop
        state[edge.to] = kOpen;
        cursor_[edge.to] = nodes_[edge.to].firstEdge;
        walk.push_back(edge.to);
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

std::uint64_t LowerBound::Total() {
  Split();
  AddUp();
  std::uint64_t total = rootLength_;
  for (const Edge& edge : rootEdges_) total = Sum(total, Sum(edge.keywordBytes, At(edge.to, edge.step)));
  return total;
}

}  // namespace

std::uint64_t NotationLowerBound(const ValueCell& cell, bool withKeyword, std::uint64_t enough) {
  const std::uint64_t cap = std::min<std::uint64_t>(enough, std::uint64_t{1} << 62) + 1;
  return LowerBound(cell, withKeyword, cap).Total();
}

}  // namespace vyx
