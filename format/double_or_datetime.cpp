// The precision of a hexadecimal real's format spec.
#include "format/double_or_datetime.h"

#include <climits>

#include "format/spec_shape.h"

namespace vyx {
namespace {

// A nested field's argument index, automatic ones taken from probe as the library took
// them; -1 for a name.
int ArgumentOf(const SpecAmount& amount, fmt::format_parse_context& probe) {
  if (amount.kind == SpecAmount::Kind::Automatic) return probe.next_arg_id();
  if (amount.kind == SpecAmount::Kind::Index) return amount.value > INT_MAX ? INT_MAX : static_cast<int>(amount.value);
  return -1;
}

}  // namespace

int HexPrecision(fmt::string_view spec, fmt::format_parse_context probe, int* argument) {
  const char* p = spec.data();
  const char* end = p + spec.size();
  const SpecShape shape = ReadSpecShape(p, end, p != end ? Utf8Length(*p) : 1);
  ArgumentOf(shape.width, probe);  // takes the automatic index of a width first
  switch (shape.precision.kind) {
    case SpecAmount::Kind::Digits:
      return shape.precision.value > INT_MAX ? INT_MAX : static_cast<int>(shape.precision.value);
    case SpecAmount::Kind::None:
      return -1;
    default:
      *argument = ArgumentOf(shape.precision, probe);
      return -1;
  }
}

}  // namespace vyx
