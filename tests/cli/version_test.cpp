// vyx --version: its own version and that of the module it would load.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// popen runs the command through the shell, so it can carry a redirection such as 2>&1; status
// gets pclose's wait status, which is 0 only for a normal exit with status 0.
std::string RunShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[256];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  *status = pclose(pipe);
  return out;
}

TEST(VyxVersion, ShowsVyxModuleAndFmtVersions) {
  int status = -1;
  const std::string out = RunShell(std::string(VYX_CLI_PATH) + " --version", &status);
  EXPECT_EQ(status, 0);
  // Only the first line, up to the first newline, must be the tool's name and version.
  EXPECT_EQ(out.substr(0, out.find('\n')), "vyx " VYX_VERSION);
  EXPECT_NE(out.find("fmt_corkrnl_plugin.so " VYX_VERSION ", {fmt} "), std::string::npos) << out;
}

TEST(VyxVersion, AModuleThatCannotBeLoadedIsAnError) {
  int status = -1;
  const std::string out =
      RunShell(std::string(VYX_CLI_PATH) + " --module /nonexistent.so --version 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("cannot load the module: /nonexistent.so"), std::string::npos) << out;
}

}  // namespace
