// lumoctl's subcommands. Each receives the words after its name (global
// options removed) and returns an exit status (Console.h).
#ifndef TOOLS_LUMOCTL_COMMANDS_H
#define TOOLS_LUMOCTL_COMMANDS_H

#include <string>
#include <vector>

namespace lumoctl {

struct Invocation {
  std::string device; // --device PATH, empty when not given
  std::vector<std::string> words;
};

int RunList(const Invocation &call);
int RunInfo(const Invocation &call);
int RunMode(const Invocation &call);
int RunWatch(const Invocation &call);
int RunParams(const Invocation &call);
int RunCalibrate(const Invocation &call);

// Reads a whole file; false with a reason.
bool ReadTextFile(const std::string &path, std::string &text,
                  std::string &error);

} // namespace lumoctl

#endif
