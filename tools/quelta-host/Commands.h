#pragma once
// The quelta-host subcommands; each returns the process exit code.

#include <string>
#include <vector>

namespace quelta::tool {

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runCompare(const std::vector<std::string>& args);

extern const char* const kInfoHelp;
extern const char* const kRenderHelp;
extern const char* const kCompareHelp;

}  // namespace quelta::tool
