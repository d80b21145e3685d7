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

OutputCapture::~OutputCapture() { current = previous_; }

void OutputCapture::Record(const char* text, std::int32_t length) {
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

int OutputCapture::Writes() const {
  int n = 0;
  for (const auto& e : events_) n += e.flush ? 0 : 1;
  return n;
}

int OutputCapture::Flushes() const { return static_cast<int>(events_.size()) - Writes(); }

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
