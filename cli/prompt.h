// The session at a terminal: line editing, history, Ctrl-C, calls over several lines.
#pragma once

#include "cli/call_runner.h"
#include "cli/text_encoding.h"

namespace vyx::cli {

// Prompts on the terminal of standard input until Ctrl-D, quit or exit, or until standard
// output fails; returns the worst outcome of the calls run.
Outcome RunPrompt(CallRunner& runner, TextCodec& codec);

}  // namespace vyx::cli
