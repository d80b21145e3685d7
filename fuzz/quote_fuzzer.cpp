// Quoting of arbitrary bytes and UTF-16 units: the vector path, in place and through a
// buffer, must write what the rule alone writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "hostsim/control.h"
#include "render/quote.h"
#include "render/text_buffer.h"
#include "tests/render/quote_rule.h"

namespace {

// What the count rules take of the input: 0 measures up to the first zero.
template <typename Text>
Text Taken(const Text& all, std::int32_t count) {
  if (count < 0) return Text();
  if (count == 0) return all.substr(0, all.find(typename Text::value_type(0)));
  return all.substr(0, static_cast<std::size_t>(count));
}

}  // namespace

// The stand-in allocator logs every size it is asked for; over an hour of inputs the log
// held a gigabyte and halved the rate.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vyx::hostsim::RecordSizes(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vyx::fuzz::ByteReader in(data, size);
  const auto mode = in.Read<std::uint8_t>();
  // The count: every unit, 0 (measure to the first zero), or negative.
  const int countMode = (mode >> 1) % 3;

  if ((mode & 1) == 0) {
    std::string bytes = in.Rest();
    const auto count = countMode == 0 ? static_cast<std::int32_t>(bytes.size())
                                      : countMode == 1 ? 0 : -1;
    bytes.push_back('\0');  // a count of 0 needs a zero to stop at
    const std::string taken = Taken(bytes, count);
    const std::string quoted = vyx::testing::QuotedByRule(taken.data(), taken.size());
    vyx::TextBuffer buffer;
    vyx::AppendQuotedBytes(buffer, bytes.data(), count);
    if (buffer.view() != quoted) std::abort();
    std::string room(vyx::QuotedRoom(taken.size()), '#');
    const char* end = vyx::WriteQuoted(room.data(), taken.data(), taken.size());
    if (std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) != quoted) {
      std::abort();
    }
    return 0;
  }

  const std::string raw = in.Rest();
  std::u16string units(raw.size() / 2 + 1, u'\0');  // ends in a zero unit
  if (raw.size() >= 2) std::memcpy(units.data(), raw.data(), raw.size() / 2 * 2);
  const auto count = countMode == 0 ? static_cast<std::int32_t>(units.size() - 1)
                                    : countMode == 1 ? 0 : -1;
  const std::string converted = vyx::WideToMultiByte(units.data(), count);
  // GB18030 needs at most 4 bytes a unit, "?" one.
  if (converted.size() > 4 * Taken(units, count).size()) std::abort();
  const std::string quoted = "L" + vyx::testing::QuotedByRule(converted.data(), converted.size());
  vyx::TextBuffer buffer;
  vyx::AppendQuotedWide(buffer, units.data(), count);
  if (buffer.view() != quoted) std::abort();
  return 0;
}
