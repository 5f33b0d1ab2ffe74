// lumoctl: libLumo on the command line, for technicians and integrators.
#include "Commands.h"
#include "Console.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lumoctl;

// General usage text: printed to Console::Out with status 0 when help is asked for without a known
// command, and to stderr with status 2 when no command is given.
const char kUsage[] =
    "usage: lumoctl [--device PATH] [--verbose] COMMAND [ARGS]\n"
    "\n"
    "Talks to the optical touch screens through libLumo.\n"
    "\n"
    "commands:\n"
    "  list                    every touch screen (also those in boot mode)\n"
    "  info                    identifiers, versions and serial records\n"
    "  mode N                  set the data mode (0 to 4)\n"
    "  watch [KINDS]           print reports as they arrive, until Ctrl-C\n"
    "  params dump [FILE]      save the main controller's parameter sections\n"
    "  params restore FILE     write them back\n"
    "  calibrate POINTS-FILE   fit a calibration and preview it\n"
    "  calibrate --apply | --cancel | --reset\n"
    "\n"
    "options:\n"
    "  --device PATH   the touch screen to use (/dev/hidrawN or its sysfs\n"
    "                  path, as list shows); needed when several are present\n"
    "  --verbose       show libLumo's own log lines on standard error\n"
    "  --help          this text; COMMAND --help explains a command\n"
    "\n"
    "exit status: 0 success, 1 failed operation, 2 bad usage\n";

// Pairs a command word with its full help text; PrintHelp looks entries up by exact,
// case-sensitive match on command.
struct Help {
  const char *command;
  const char *text;
};

// One entry per command dispatched in main; a command missing here falls back to the general usage
// text when its help is requested.
const Help kHelp[] = {
    {"list", "usage: lumoctl list\n"
             "\n"
             "Lists every touch screen: its hidraw node, normal or boot mode,\n"
             "its USB serial number and its sysfs path.\n"},
    {"info", "usage: lumoctl [--device PATH] info\n"
             "\n"
             "Prints the touch screen's node, sysfs path and serial, and what\n"
             "its main controller reports: device id, device and driver\n"
             "versions, chip information, device status and mode, data mode,\n"
             "slave modules, board and product serial numbers and product\n"
             "type. Records the controller does not answer show as '-' and\n"
             "make the exit status 1.\n"},
    {"mode", "usage: lumoctl [--device PATH] mode N\n"
             "\n"
             "Sets the touch screen's data mode N (0 to 4; driver working\n"
             "modes 0xf0, 0xf1, 0xf2, 0xfe, 0xff). The driver daemon uses\n"
             "mode 2 (raw touch reports).\n"},
    {"watch",
     "usage: lumoctl [--device PATH] watch [--raw] [--touch] [--keys] "
     "[--diag]\n"
     "\n"
     "Prints each decoded report as it arrives, one line per contact, key\n"
     "or diagnosis block, with the number of records of its kind in the\n"
     "last second. Without options every kind is shown. What the screen\n"
     "sends depends on its data mode (lumoctl mode). Ctrl-C stops.\n"},
    {"params",
     "usage: lumoctl [--device PATH] params dump [FILE]\n"
     "       lumoctl [--device PATH] params restore FILE\n"
     "\n"
     "dump reads the main controller's nine parameter sections and writes\n"
     "them, one line each (name, size, bytes in hex, or 'empty'), to FILE\n"
     "or to standard output.\n"
     "restore checks the whole file first (every section once, each with\n"
     "its exact size) and writes nothing when anything is wrong. A file\n"
     "with every section present is written as one set that the controller\n"
     "stores at once; sections marked empty are left as they are.\n"},
    {"calibrate",
     "usage: lumoctl [--device PATH] calibrate POINTS-FILE [--apply | "
     "--cancel]\n"
     "       lumoctl [--device PATH] calibrate --apply | --cancel | --reset\n"
     "\n"
     "With a points file: reads and fits the points (3 to 5 give a linear\n"
     "calibration, 6 to 9 degree 2, 10 or more degree 3), prints the fit\n"
     "and makes the controller work with it as a preview; --apply then\n"
     "stores it, --cancel drops it (also later, as commands of their own).\n"
     "--reset removes the stored calibration.\n"
     "\n"
     "Points file: '#' starts a comment line;\n"
     "  xrange X0 X1        span of the target x coordinates (the screen)\n"
     "  yrange Y0 Y1        span of the target y coordinates\n"
     "  RAWX RAWY TX TY     one point: where the controller measured the\n"
     "                      touch, and where it should be\n"},
};

// Any of these three spellings counts as a help request, whether it stands before the command or
// among its arguments.
bool IsHelp(const std::string &word) {
  return word == "--help" || word == "-h" || word == "help";
}

// Linear search over kHelp. An empty or unknown command matches nothing and prints kUsage instead.
// Both paths return kExitOk, so "lumoctl frob --help" succeeds rather than reporting an unknown
// command.
int PrintHelp(const std::string &command) {
  for (const Help &h : kHelp)
    if (command == h.command) {
      std::fputs(h.text, Console::Out());
      return kExitOk;
    }
  std::fputs(kUsage, Console::Out());
  return kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  // Drops the program name; all parsing below works on the remaining words.
  std::vector<std::string> words(argv + 1, argv + argc);
  Invocation call;
  bool verbose = false;
  std::string command;
  // Global options may stand anywhere; the first other word is the command.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    // rfind with position 0 is a prefix test, so both "--device PATH" and "--device=PATH" are
    // accepted. A repeated option overwrites the earlier one, so the last one wins.
    if (word == "--device" || word.rfind("--device=", 0) == 0) {
      std::string value;
      if (word == "--device") {
        // --device as the very last word has no path to take.
        if (i + 1 == words.size()) {
          // Console is prepared before reporting the error, with verbose off even if --verbose was
          // already seen.
          Console::Setup(false);
          return Console::Fail("", "--device needs a path", kExitUsage);
        }
        // Consumes the next word as the path, so a path such as "list" is never mistaken for the
        // command.
        value = words[++i];
      } else {
        // "--device=/dev/hidraw3" yields "/dev/hidraw3".
        value = word.substr(std::strlen("--device="));
      }
      call.device = value;
    } else if (word == "--verbose" || word == "-v") {
      verbose = true;
    } else if (command.empty() && !IsHelp(word)) {
      command = word;
    } else if (command.empty()) {
      // A help word before the command is recorded as "--help". For example, "lumoctl --help mode"
      // then shows the mode help once the command is known.
      call.words.push_back("--help");
    } else {
      // Later words, including unrecognised options, go to the command unchanged. Global options
      // among them were already consumed above.
      call.words.push_back(word);
    }
  }
  Console::Setup(verbose);

  // A help word anywhere wins over running the command. For example, "lumoctl params dump --help"
  // prints the params help and touches no device.
  for (const std::string &word : call.words)
    if (IsHelp(word))
      return PrintHelp(command);
  // Reached only when there were no words or only global options.
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (command == "list")
    return RunList(call);
  if (command == "info")
    return RunInfo(call);
  if (command == "mode")
    return RunMode(call);
  if (command == "watch")
    return RunWatch(call);
  if (command == "params")
    return RunParams(call);
  if (command == "calibrate")
    return RunCalibrate(call);
  // The unrecognised word is passed as the first argument of Console::Fail, and the exit status
  // marks it as bad usage.
  return Console::Fail(command, "unknown command (lumoctl --help lists them)",
                       kExitUsage);
}
