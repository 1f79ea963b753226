// quelta-host: a command-line VST 2.4 host for probing, rendering through and
// timing plug-ins.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "ToolSupport.h"

namespace {

// Picks a command by the first argument and hands the rest to it. Commands report errors by
// throwing, and main turns those into one message on stderr and exit code 2, so their return
// values pass straight through as the exit code.
const char* const kUsage =
    "usage: quelta-host COMMAND [arguments]\n"
    "\n"
    "commands:\n"
    "  info PLUGIN.so                       identity and parameter table\n"
    "  render PLUGIN.so -i IN -o OUT [...]  process an audio file (or --demo)\n"
    "  compare A.so B.so [...]              CPU time of two plug-ins side by side\n"
    "  help [COMMAND]                       this text, or a command's options\n"
    "\n"
    "Every failure prints a message and exits with code 2.\n";

// An empty or unknown name falls back to the general usage and still returns 0.
int help(const std::string& command) {
  if (command == "info") std::fputs(quelta::tool::kInfoHelp, stdout);
  else if (command == "render") std::fputs(quelta::tool::kRenderHelp, stdout);
  else if (command == "compare") std::fputs(quelta::tool::kCompareHelp, stdout);
  else std::fputs(kUsage, stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelta::tool;
  // Also guarantees that argv + 2 below doesn't go past argv + argc; with a command and nothing
  // else the range is simply empty.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitFailure;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  // Catches std::exception rather than just Failure, so standard library errors such as a failed
  // allocation end the same way.
  try {
    if (command == "-h" || command == "--help") return help("");
    if (command == "help") return help(args.empty() ? "" : args[0]);
    if (command == "info") return runInfo(args);
    if (command == "render") return runRender(args);
    if (command == "compare") return runCompare(args);
    std::fprintf(stderr, "quelta-host: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
    return kExitFailure;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "quelta-host: %s\n", failure.what());
    return kExitFailure;
  }
}
