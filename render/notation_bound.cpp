// A lower bound on the length of a value's notation, found without writing it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "host/host_services.h"
#include "host/records.h"
#include "render/render_state.h"

namespace vyx {
namespace {

using Kind = RenderFrame::Kind;
// Being the largest size_t, this value is replaced by any frame index under std::min, and it
// always passes the memo test in Close.
constexpr std::size_t kNoCycle = std::numeric_limits<std::size_t>::max();

// One open composite on the explicit stack; phase and index tell Step where to resume, and items
// and count describe the entries still to walk.
struct BoundFrame {
  Kind kind;
  // For tables: 0 is the dense integer run, 1 the hashed integer entries, 2 the string-keyed
  // entries, 3 done. For graphs it counts the two tables, and for field references it marks the
  // target as visited.
  std::uint8_t phase = 0;
  std::int32_t depth = 0;
  const unsigned char* record = nullptr;
  const unsigned char* items = nullptr;
  // bodyCount is used only by matrices: the cells that follow the count header cells.
  std::int64_t index = 0, count = 0, bodyCount = 0;
  std::uint64_t sum = 0;  // the bound of this composite's text so far
  // The outermost open composite that a cycle inside this one led back to.
  std::size_t cycleTo = kNoCycle;
};

// The same record at the same depth and kind gives the same bound, because depth-limit cuts depend
// on depth.
struct Key {
  const void* record;
  std::int32_t depth;
  Kind kind;
  bool operator==(const Key& other) const {
    return record == other.record && depth == other.depth && kind == other.kind;
  }
};
struct KeyHash {
  std::size_t operator()(const Key& key) const {
    // Collisions only cost extra comparisons, since operator== checks all three fields.
    return std::hash<const void*>()(key.record) ^ (std::size_t(key.depth) << 3) ^
           std::size_t(key.kind);
  }
};

// Every text counts at least one byte a leaf, its fixed words and its separators. A
// composite met again at the same depth costs what it cost the first time, unless a
// cycle inside it led outside it: its text then depends on the path to it.
class Bound {
 public:
  // Stops once total_ passes enough; a partial count is still a lower bound. With enough 10, a
  // step that brings the total to 14 ends the loop and returns 14.
  std::uint64_t Run(const ValueCell& cell, std::uint64_t enough) {
    Value(cell, 0);
    while (!frames_.empty() && total_ <= enough) Step();
    return total_;
  }

 private:
  // Each byte goes to the grand total and to the innermost frame's sum; Close passes a child's sum
  // up, so a frame's sum covers everything inside it.
  void Add(std::uint64_t n) {
    total_ += n;
    if (!frames_.empty()) frames_.back().sum += n;
  }

  // True when a frame was opened.
  bool Open(Kind kind, const unsigned char* record, int depth, std::uint64_t words) {
    // A null record costs 2 bytes for a table and 3 otherwise, and opens nothing.
    if (record == nullptr) {  // "()" or "NIL"
      Add(kind == Kind::Table ? 2 : 3);
      return false;
    }
    // A record already open above is a cycle. The innermost frame keeps the lowest stack index
    // reached, so it knows the outermost frame its text depends on.
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (frames_[i].record == record) {
        Add(kCycleText.size());
        frames_.back().cycleTo = std::min(frames_.back().cycleTo, i);
        return false;
      }
    }
    // A memo hit adds the stored sum without walking the record again.
    const auto known = memo_.find(Key{record, depth, kind});
    if (known != memo_.end()) {
      Add(known->second);
      return false;
    }
    // emplace_back may reallocate frames_, so callers take frames_.back() only after Open returns
    // true.
    BoundFrame& frame = frames_.emplace_back();
    frame.kind = kind;
    frame.record = record;
    frame.depth = depth;
    // The fixed words are added after the push, so they count in the new frame's sum and in its
    // memo entry.
    Add(words);
    return true;
  }

  bool Table(const void* table, int depth) {
    using namespace records;
    const auto* record = static_cast<const unsigned char*>(table);
    if (!Open(Kind::Table, record, depth, 1)) return false;
    BoundFrame& frame = frames_.back();
    std::int32_t first = 0, second = 0;
    // The entries are dense when n is positive, first is 0 and second is n-1. For example, n 4,
    // first 0 and second 3 give phase 0 with count 4.
    const std::int32_t n =
        VYX_HashGetIntIndex(const_cast<unsigned char*>(record), &first, &second, -1);
    if (n > 0 && first == 0 && std::int64_t{n} == std::int64_t{second} + 1) {
      frame.phase = 0;
      frame.count = n;
    } else if (n > 0) {
      // Hashed entries are walked by stride; a null entry array gives count 0.
      frame.phase = 1;
      frame.items = ReadAt<const unsigned char*>(record, kTableHashedEntries);
      frame.count = frame.items != nullptr ? ReadAt<std::int32_t>(record, kTableHashedCount) : 0;
    } else {
      StringKeyed(frame);
    }
    return true;
  }

  // Step calls this again after phase 0 or 1 ends, so index is reset here.
  static void StringKeyed(BoundFrame& frame) {
    using namespace records;
    frame.phase = 2;
    frame.index = 0;
    frame.items = ReadAt<const unsigned char*>(frame.record, kTableStringEntries);
    frame.count = frame.items != nullptr ? ReadAt<std::int32_t>(frame.record, kTableStringCount) : 0;
  }

  // Returns true only when a frame was opened; the caller must then return and let Step work on
  // the new innermost frame.
  bool Value(const ValueCell& cell, int depth) {
    using namespace records;
    // At the limit any value costs the 5 bytes of "<...>", whatever its kind.
    if (depth >= kMaxRenderDepth) {
      Add(5);  // <...>
      return false;
    }
    const unsigned char* record = PointerOf(cell);
    switch (KindOf(cell)) {
      case ValueKind::Table:
        return Table(record, depth + 1);
      case ValueKind::Graph:
        return Open(Kind::Graph, record, depth + 1, 12);  // encodeGraph(
      case ValueKind::GraphGroup:
        return Open(Kind::GraphGroup, record, depth + 1, 17);  // encodeGraphGroup(
      case ValueKind::Matrix: {
        if (!Open(Kind::Matrix, record, depth + 1, 13)) return false;  // CreateMatrix(
        BoundFrame& frame = frames_.back();
        const std::int32_t header = ReadAt<std::int32_t>(record, kMatrixHeader);
        const std::int32_t second = ReadAt<std::int32_t>(record, kMatrixSecond);
        frame.items = ReadAt<const unsigned char*>(record, kMatrixCells);
        // Header cells are walked only when items is non-null and header is positive.
        frame.count = frame.items != nullptr && header > 0 ? header : 0;
        // The product is formed in 64 bits. A body past the int32 range is not counted, which
        // leaves the bound lower. For example, header 3 and second 4 give bodyCount 12, so Step
        // walks 15 cells.
        const std::int64_t product = frame.count * std::int64_t{second};
        frame.bodyCount = product <= std::numeric_limits<std::int32_t>::max() ? product : 0;
        return true;
      }
      case ValueKind::ClassFieldRef: {
        const auto* target = reinterpret_cast<const unsigned char*>(FieldRefOf(cell));
        if (target == nullptr) {
          Add(17);  // <ClassFieldRef:/>
          return false;
        }
        return Open(Kind::FieldRef, target, depth + 1, 17);  // <ClassFieldRef: and />
      }
      default:
        Add(LeafBound(cell));
        return false;
    }
  }

  // The shortest text of a leaf: exact for integers, the quotes and bytes of a string.
  static std::uint64_t LeafBound(const ValueCell& cell) {
    switch (KindOf(cell)) {
      case ValueKind::Int:
        return IntegerLength(IntOf(cell));
      case ValueKind::Int64:
        return IntegerLength(Int64Of(cell)) + 1;
      case ValueKind::String:
      case ValueKind::BoxedString: {
        // Two quotes plus the length, with a negative length taken as 0: a 5-byte string gives 7.
        const std::int32_t n = PointerOf(cell) != nullptr ? VYX_StringLen(&cell) : 0;
        return 2 + static_cast<std::uint64_t>(std::max(n, 0));
      }
      case ValueKind::Double:  // 1.0, NAN
      case ValueKind::Nil:
      case ValueKind::WideString:  // L""
        return 3;
      case ValueKind::Binary:
        return 10;  // binary("")
      case ValueKind::Self:
        return 6;
      case ValueKind::Closure:
      case ValueKind::FuncPtr:
        return 9;
      case ValueKind::Object:
        return 13;  // <object:null>, <object:#0x0>
      default:
        return 5;  // "N/A"
    }
  }

  // Counts one digit per division, plus one for a minus sign. For -120: start at 2, rest -12 gives
  // 3, rest -1 gives 4, rest 0 stops, so 4. Zero gives 1.
  static std::uint64_t IntegerLength(std::int64_t value) {
    std::uint64_t length = value < 0 ? 2 : 1;
    for (std::int64_t rest = value / 10; rest != 0; rest /= 10) ++length;
    return length;
  }

  // The frame is copied before pop_back destroys it. After the pop, frames_.size() is done's own
  // index, so the memo entry is kept only when no cycle inside reached a frame above done.
  void Close() {
    const BoundFrame done = frames_.back();
    frames_.pop_back();
    if (done.cycleTo >= frames_.size()) memo_[Key{done.record, done.depth, done.kind}] = done.sum;
    if (!frames_.empty()) {
      frames_.back().sum += done.sum;
      frames_.back().cycleTo = std::min(frames_.back().cycleTo, done.cycleTo);
    }
  }

  // Counts on in the innermost frame until it opens a frame or closes.
  void Step() {
    using namespace records;
    // The pointer stays valid because Value pushes a frame only when it returns true, and Step
    // then returns at once.
    BoundFrame* frame = &frames_.back();
    const int depth = frame->depth;
    switch (frame->kind) {
      case Kind::Table:
        while (frame->phase != 3) {
          if (frame->index >= frame->count) {
            if (frame->phase == 2) {
              frame->phase = 3;
            } else {
              StringKeyed(*frame);
            }
            continue;
          }
          // index is advanced before Value, so when the child closes the walk resumes at the next
          // entry.
          const std::int64_t i = frame->index++;
          const ValueCell* value = nullptr;
          if (frame->phase == 0) {
            value = VYX_HashGetInt(const_cast<unsigned char*>(frame->record),
                                   static_cast<std::int32_t>(i));
            Add(1);  // the comma, or the closing parenthesis in the last one's place
          } else {
            const unsigned char* entry =
                frame->phase == 1 ? frame->items + std::size_t(i) * kHashedEntryStride
                                  : ReadAt<const unsigned char*>(frame->items, std::size_t(i) * 8);
            const ValueKind keyKind = frame->phase == 1 ? ValueKind::Int : ValueKind::BoxedString;
            // Entries with a missing or mismatched key kind are skipped at no cost.
            if (entry == nullptr || ReadAt<ValueKind>(entry, 0) != keyKind) continue;
            Add(3);  // key, colon, comma
            value = reinterpret_cast<const ValueCell*>(entry + kEntryValue);
          }
          if (value == nullptr) {
            Add(3);  // NIL
          } else if (Value(*value, depth)) {
            return;
          }
        }
        break;
      case Kind::Graph:
      case Kind::GraphGroup: {
        const bool graph = frame->kind == Kind::Graph;
        // Both tables sit at the graph's own depth. phase advances before Table opens one, so the
        // next step takes the other table or closes.
        if (frame->phase < 2) {
          const std::size_t offset = frame->phase == 0
                                         ? (graph ? kGraphFirstTable : kGroupFirstTable)
                                         : (graph ? kGraphLastTable : kGroupLastTable);
          ++frame->phase;
          if (Table(ReadAt<const void*>(frame->record, offset), depth)) return;
          return;  // the next step takes the other table or closes
        }
        break;
      }
      case Kind::Matrix:
        while (frame->index < frame->count + frame->bodyCount) {
          const std::int64_t i = frame->index++;
          // Each cell costs one separator byte plus its value.
          Add(1);
          const auto* cell =
              reinterpret_cast<const ValueCell*>(frame->items + i * std::int64_t{sizeof(ValueCell)});
          if (Value(*cell, depth)) return;
        }
        break;
      case Kind::FieldRef:
        // phase is set before visiting the target, so the next step closes the frame.
        if (frame->phase == 0) {
          frame->phase = 1;
          if (Value(*reinterpret_cast<const ValueCell*>(frame->record), depth)) return;
        }
        break;
    }
    // Reached only when the innermost frame has no entries left.
    Close();
  }

  std::vector<BoundFrame> frames_;
  std::unordered_map<Key, std::uint64_t, KeyHash> memo_;
  std::uint64_t total_ = 0;
};

}  // namespace

// A fresh Bound per call keeps memo entries from carrying over between values.
std::uint64_t NotationLowerBound(const ValueCell& cell, std::uint64_t enough) {
  return Bound().Run(cell, enough);
}

}  // namespace vyx
