// The module's place in the build tree, compiled only into what runs from there (tests,
// tools, benchmarks): never into an installed program.
#include "hostsim/module.h"

namespace vyx::hostsim {

std::string Module::DefaultPath() { return VYX_MODULE_PATH; }

}  // namespace vyx::hostsim
