// Host tables in array notation.
#include <cstdint>

#include "host/host_services.h"
#include "host/records.h"
#include "render/quote_vector.h"
#include "render/render_state.h"
#include "render/scalar_text.h"

namespace vyx {
namespace {

// The cell inside the host's record: services are handed the host's own cell.
const ValueCell& CellIn(const unsigned char* entry, std::size_t offset) {
  return *reinterpret_cast<const ValueCell*>(entry + offset);
}

enum TablePhase : std::uint8_t { kGapFree, kHashed, kStringKeyed, kClose };

// Points the frame at the string-keyed entries, the phase every table ends with.
void StartStringKeyed(RenderFrame& frame) {
  using namespace records;
  frame.phase = kStringKeyed;
  frame.items = ReadAt<const unsigned char*>(frame.record, kTableStringEntries);
  frame.count = frame.items != nullptr ? ReadAt<std::int32_t>(frame.record, kTableStringCount) : 0;
  frame.index = 0;
}

// Where a run of elements written in place stopped: at n, or at the element `stopped`
// (null: the host gave no cell) that is no number or string or did not fit the room.
struct ScalarRun {
  std::int32_t index;
  char* out;
  const ValueCell* stopped;
};

// The elements from i on, each a number or a string written at out with its comma while
// it fits before limit.
template <typename Texts>
VYX_ALWAYS_INLINE ScalarRun WriteScalarRun(void* record, std::int32_t i, std::int32_t n,
                                           char* out, const char* limit, const Texts& texts) {
  const char* const stop = ElementStop(out, limit);
  if constexpr (Texts::kIntPairs) {
    // A run of Int values at the start goes two at a time, which share their arithmetic
    // and their room check: the room of one element holds two Int texts. Each cell is
    // asked for once, the next only when the one before is sure to be written. The
    // first element of another kind ends it, so that the loop after keeps the layout
    // that strings want.
    static_assert(kScalarRoom >= 12 + 16);  // "-2147483648,", then a 16-byte store
    const ValueCell* value = nullptr;
    for (; i + 1 < n; i += 2) {
      value = VYX_HashGetInt(record, i);
      if (value == nullptr) return {i, out, nullptr};
      if (out >= stop || KindOf(*value) != ValueKind::Int) break;
      const ValueCell* next = VYX_HashGetInt(record, i + 1);
      if (next == nullptr || KindOf(*next) != ValueKind::Int) {
        out = texts.IntThenComma(out, IntOf(*value));
        ++i;
        if (next == nullptr) return {i, out, nullptr};
        value = next;
        break;
      }
      out = texts.IntsThenCommas(out, IntOf(*value), IntOf(*next));
      value = nullptr;
    }
    if (value != nullptr) {  // the element at i, asked for already
      char* end = WriteElementInRoom(out, stop, *value, texts);
      if (end == nullptr) return {i, out, value};
      out = end;
      ++i;
    }
  }
  for (; i < n; ++i) {
    const ValueCell* value = VYX_HashGetInt(record, i);
    if (value == nullptr) return {i, out, nullptr};
    char* end = WriteElementInRoom(out, stop, *value, texts);
    if (end == nullptr) return {i, out, value};
    out = end;
  }
  return {n, out, nullptr};
}

// Out of line, so that the walk of a large table holds its few values in registers.
__attribute__((noinline)) ScalarRun WriteScalars(void* record, std::int32_t i, std::int32_t n,
                                                 char* out, const char* limit) {
  return WriteScalarRun(record, i, n, out, limit, PortableTexts{});
}

#if VYX_SSSE3_PROBE
// With SSSE3 a short string is quoted inline, with nothing saved around it, and an Int's
// sign, digits and comma are placed by one shuffle.
struct Ssse3Texts {
  __attribute__((target("ssse3"))) static char* QuotedThenComma(char* out, const char* bytes,
                                                                std::size_t n) {
    return ssse3::WriteQuotedSsse3(out, bytes, n, true);
  }
  __attribute__((target("ssse3"))) static char* IntThenComma(char* out, std::int32_t value) {
    return WriteInt32ThenCommaSsse3(out, value);
  }
  static constexpr bool kIntPairs = true;
  __attribute__((target("ssse3"))) static char* IntsThenCommas(char* out, std::int32_t first,
                                                               std::int32_t second) {
    return WriteInt32PairThenCommasSsse3(out, first, second);
  }
};

__attribute__((target("ssse3"), noinline)) ScalarRun WriteScalarsSsse3(
    void* record, std::int32_t i, std::int32_t n, char* out, const char* limit) {
  return WriteScalarRun(record, i, n, out, limit, Ssse3Texts{});
}
#endif

using ScalarWriter = ScalarRun (*)(void*, std::int32_t, std::int32_t, char*, const char*);

ScalarWriter TableScalarWriter() {
#if VYX_SSSE3_PROBE
  if (HasSsse3()) return WriteScalarsSsse3;
#endif
  return WriteScalars;
}

}  // namespace

template <typename Out>
bool Renderer<Out>::Table(const void* table, bool withKeyword, int depth) {
  using namespace records;
  const auto* record = static_cast<const unsigned char*>(table);
  if (record != nullptr && Settled(record, RenderFrame::Kind::Table, withKeyword, depth)) {
    return false;
  }
  buffer_.Append(withKeyword ? kKeywordTableOpen : kTableOpen);
  if (record == nullptr) {  // no record: an empty table
    buffer_.PutChar(')');
    return false;
  }
  RenderFrame& frame = Push(RenderFrame::Kind::Table, record, depth);
  frame.start = buffer_.length();
  std::int32_t first = 0, second = 0;
  const std::int32_t n = VYX_HashGetIntIndex(const_cast<unsigned char*>(record), &first, &second, -1);
  if (n > 0 && first == 0 && std::int64_t{n} == std::int64_t{second} + 1) {
    frame.phase = kGapFree;
    frame.count = n;
  } else if (n > 0) {
    frame.phase = kHashed;
    frame.items = ReadAt<const unsigned char*>(record, kTableHashedEntries);
    frame.count = frame.items != nullptr ? ReadAt<std::int32_t>(record, kTableHashedCount) : 0;
  } else {
    StartStringKeyed(frame);
  }
  return true;
}

// Every element is followed by a comma; the last one is taken back at the end.
template <typename Out>
void Renderer<Out>::StepTable() {
  using namespace records;
  const std::size_t at = frames_.size() - 1;
  Out& buffer = buffer_;
  RenderFrame* frame = &frames_[at];
  if (frame->commaDue) {
    buffer.PutChar(',');
    frame->commaDue = false;
  }
  const int depth = frame->depth;
  if (frame->phase == kGapFree) {
    // Numbers and strings, the bulk of large tables, skip the dispatch unless the depth
    // limit would cut them, and are written at a cursor that is checked for room once
    // an element.
    void* record = const_cast<unsigned char*>(frame->record);
    const bool scalarsDirect = depth < kMaxRenderDepth;
    const std::int32_t n = static_cast<std::int32_t>(frame->count);
    const ScalarWriter writeScalars = TableScalarWriter();
    for (auto i = static_cast<std::int32_t>(frame->index); i < n; ++i) {
      const ValueCell* value;
      if (scalarsDirect) {
        const auto room = buffer.Claim(0);
        // Without room (the measure has none) each value takes the counted way.
        const ScalarRun run = room.begin != room.limit
                                  ? writeScalars(record, i, n, room.begin, room.limit)
                                  : ScalarRun{i, room.begin, VYX_HashGetInt(record, i)};
        buffer.Commit(run.out);
        i = run.index;
        if (i == n) break;
        value = run.stopped;
      } else {
        value = VYX_HashGetInt(record, i);
      }
      // The host promises every key of a gap-free table; a missing one shows as nil.
      if (value == nullptr) {
        buffer.Append("NIL");
      } else if (!scalarsDirect || !AppendScalar(*value, buffer)) {
        frame->index = i + 1;
        frame->commaDue = true;
        if (Value(*value, false, depth)) return;
        frame->commaDue = false;
      }
      buffer.PutChar(',');
    }
    frame->index = n;
    StartStringKeyed(*frame);
  }
  while (frame->phase == kHashed || frame->phase == kStringKeyed) {
    const bool hashed = frame->phase == kHashed;
    for (std::int64_t i = frame->index; i < frame->count; ++i) {
      const unsigned char* entry =
          hashed ? frame->items + std::size_t(i) * kHashedEntryStride
                 : ReadAt<const unsigned char*>(frame->items, std::size_t(i) * 8);
      const ValueKind keyKind = hashed ? ValueKind::Int : ValueKind::BoxedString;
      if (entry == nullptr || ReadAt<ValueKind>(entry, 0) != keyKind) continue;
      Value(CellIn(entry, 0), true, depth);  // a number or a string: never a frame
      buffer.PutChar(':');
      frame->index = i + 1;
      frame->commaDue = true;
      if (Value(CellIn(entry, kEntryValue), false, depth)) return;
      frame->commaDue = false;
      buffer.PutChar(',');
    }
    if (hashed) {
      StartStringKeyed(*frame);
    } else {
      frame->phase = kClose;
    }
  }
  if (buffer.length() > frame->start) buffer.StepBack();
  buffer.PutChar(')');
  Pop();
}

template bool Renderer<TextBuffer>::Table(const void*, bool, int);
template bool Renderer<NotationMeasure>::Table(const void*, bool, int);
template void Renderer<TextBuffer>::StepTable();
template void Renderer<NotationMeasure>::StepTable();

}  // namespace vyx
