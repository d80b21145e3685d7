// The script output: straight to standard output. The host program calls nothing here,
// so only a link that keeps this library has it loaded when the module needs it.
#include <cstdio>

#include "host/host_services.h"

extern "C" void VyxCgiWrite(const char* text, std::int32_t length) {
  if (text == nullptr) {
    std::fflush(stdout);  // (NULL, 0) flushes
  } else {
    std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
  }
}
