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
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  SyntaxError(std::size_t offset, const std::string& message)
      : std::runtime_error(message), offset_(offset), before_(message) {}
  // A message that names the character at quotedAt: what() shows it as host text
  // (hostShown); a caller that knows how it was typed can show it that way instead.
  SyntaxError(std::size_t offset, const std::string& before, std::size_t quotedAt,
              const std::string& hostShown, const std::string& after)
      : std::runtime_error(before + hostShown + after),
        offset_(offset),
        quotedAt_(quotedAt),
        before_(before),
        after_(after) {}

  std::size_t offset() const { return offset_; }
  std::size_t quotedAt() const { return quotedAt_; }  // kNone when no character is named
  // The message with the named character as show(quotedAt) gives it.
  template <typename Show>
  std::string Message(Show show) const {
    return quotedAt_ == kNone ? before_ : before_ + show(quotedAt_) + after_;
  }

 private:
  std::size_t offset_;
  std::size_t quotedAt_ = kNone;
  std::string before_, after_;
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
