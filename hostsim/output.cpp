// Stand-in libcorkrnl: the script output, to standard output or to a capture.
#include <cstdio>

#include "host/host_services.h"
#include "hostsim/control.h"

namespace vyx::hostsim {
namespace {
thread_local OutputCapture* current = nullptr;
}

OutputCapture::OutputCapture(std::function<void(const OutputEvent&)> onEvent)
    : onEvent_(std::move(onEvent)), previous_(current) {
  current = this;
}

OutputCapture::OutputCapture(CountOnly) : previous_(current), keep_(false) { current = this; }

OutputCapture::~OutputCapture() { current = previous_; }

void OutputCapture::Record(const char* text, std::int32_t length) {
  if (text == nullptr) {
    ++flushes_;
  } else {
    ++writes_;
    bytes_ += length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  if (!keep_) return;
  OutputEvent event;
  event.flush = text == nullptr;
  if (text != nullptr && length > 0) event.text.assign(text, static_cast<std::size_t>(length));
  events_.push_back(std::move(event));
  if (onEvent_) onEvent_(events_.back());
}

std::string OutputCapture::Text() const {
  std::string all;
  for (const auto& e : events_) all += e.text;
  return all;
}

}  // namespace vyx::hostsim

extern "C" void VyxCgiWrite(const char* text, std::int32_t length) {
  if (auto* capture = vyx::hostsim::current) {
    capture->Record(text, length);
  } else if (text == nullptr) {
    std::fflush(stdout);
  } else if (length > 0) {
    std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
  }
}
