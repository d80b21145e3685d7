// Loads the module as the host does and calls hex and unhex on an example.
#include <cstdio>
#include <exception>

#include "hostsim/module.h"

int main(int argc, char** argv) {
  using vyx::hostsim::Host;
  try {
    const vyx::hostsim::Module module(argc > 1 ? argv[1] : vyx::hostsim::Module::DefaultPath());
    std::printf("registered:");
    for (const auto& entry : module.Functions()) std::printf(" %s", entry.name);
    std::printf("\n");
    Host host;
    const auto hexed = module.Call(host, "hex", {host.Str("Hello, VYX!")});
    std::printf("hex(\"Hello, VYX!\") = \"%s\"\n", Host::Text(hexed.result).c_str());
    const auto back = module.Call(host, "unhex", {hexed.result});
    std::printf("unhex(\"%s\") = \"%s\"\n", Host::Text(hexed.result).c_str(),
                Host::Text(back.result).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hostsim_demo: %s\n", error.what());
    return 2;
  }
  return 0;
}
