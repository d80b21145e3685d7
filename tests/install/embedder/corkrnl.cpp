// The script output: collected for the embedder to show.
#include <string>

#include "host/host_services.h"

std::string& ScriptOutput() {
  static std::string output;
  return output;
}

extern "C" void VyxCgiWrite(const char* text, std::int32_t length) {
  if (text != nullptr) ScriptOutput().append(text, static_cast<std::size_t>(length));
}
