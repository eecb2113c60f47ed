// The commands of kvt. Each returns the program's exit status; bad input is
// thrown as BadInput and shown by main as one line.
#pragma once

#include <string>
#include <vector>

namespace kvt::tool {

int listCommand(const std::vector<std::string> &args);
int callCommand(const std::vector<std::string> &args);
int demoCommand(const std::vector<std::string> &args);
int convertCommand(const std::vector<std::string> &args);
// The whole program: args without the program name.
int runKvt(const std::vector<std::string> &args);

extern const char *const kUsage;

}  // namespace kvt::tool
