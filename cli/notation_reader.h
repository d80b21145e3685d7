// Reader of the host's literal notation: call text into value cells.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/value_cell.h"
#include "hostsim/host.h"

namespace vyx::cli {

// Text that is not the notation; offset is the byte where reading stopped.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(std::size_t offset, const std::string& message)
      : std::runtime_error(message), offset_(offset) {}
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

struct CallText {
  std::string name;
  std::size_t nameOffset = 0;
  std::vector<ValueCell> arguments;
};

// Nesting beyond this is refused rather than risking the stack; the module writes "<...>"
// well before it.
constexpr int kMaxReadDepth = 4096;

// Both read host text (GB18030) and build every cell and record in host, where they live
// as long as it does. Blanks and line breaks may stand between tokens. Throw SyntaxError.
CallText ReadCall(std::string_view text, hostsim::Host& host);
ValueCell ReadValue(std::string_view text, hostsim::Host& host);

}  // namespace vyx::cli
