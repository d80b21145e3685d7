// The README's vyx examples, run as shown: the documentation says what the tool does.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Example {
  std::string command;  // a shell command line, as after "$ "
  std::string shown;    // what follows it up to the next command
};

// The examples of the block that follows "**Examples**" in the section on vyx.
std::vector<Example> ReadmeExamples() {
  std::ifstream in(VYX_README_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::size_t section = readme.find("## The command-line host vyx");
  const std::size_t heading = readme.find("**Examples**", section);
  const std::size_t open = readme.find("```sh\n", heading);
  const std::size_t close = readme.find("```\n", open + 6);
  if (section == std::string::npos || heading == std::string::npos ||
      open == std::string::npos || close == std::string::npos) {
    return {};
  }
  std::vector<Example> examples;
  std::istringstream lines(readme.substr(open + 6, close - open - 6));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), ""});
    } else if (!examples.empty()) {
      examples.back().shown += line + "\n";
    }
  }
  return examples;
}

std::string Shell(std::string command) {
  const std::string vyx = VYX_CLI_PATH, shown = "build/vyx";
  for (std::size_t at = 0; (at = command.find(shown, at)) != std::string::npos; at += vyx.size()) {
    command.replace(at, shown.size(), vyx);
  }
  std::FILE* pipe = popen(("{ " + command + "\n} 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

TEST(ReadmeExamples, RunAsShown) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::vector<Example> examples = ReadmeExamples();
  ASSERT_GE(examples.size(), 10u) << "the examples block was not found";
  for (const Example& example : examples) {
    SCOPED_TRACE(example.command);
    EXPECT_EQ(Shell(example.command), example.shown);
  }
}

}  // namespace
