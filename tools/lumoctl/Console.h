// lumoctl's console: its own lines on standard output, one line per failure
// on standard error.
//
// libLumo writes log lines ("LumoSdk: ...") to the process's standard output.
// So that they do not mix with lumoctl's output (which scripts read), Setup
// keeps a private copy of standard output for lumoctl and points descriptor 1
// at /dev/null, or at standard error with --verbose.
#ifndef TOOLS_LUMOCTL_CONSOLE_H
#define TOOLS_LUMOCTL_CONSOLE_H

#include <cstdio>
#include <string>

namespace lumoctl {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

class Console {
public:
  // Call once, before any libLumo call. False when the descriptors could not
  // be arranged (lumoctl then writes through the plain standard output).
  static bool Setup(bool verbose);

  // lumoctl's standard output (line-buffered).
  static FILE *Out();

  // Writes "lumoctl <operation>: <reason>" to standard error and returns
  // status, so that a command can end with `return Console::Fail(...)`.
  static int Fail(const std::string &operation, const std::string &reason,
                  int status = kExitFailed);
};

// printf into a std::string.
std::string Format(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// "01 02 ff" for bytes.
std::string Hex(const unsigned char *bytes, size_t count,
                const char *separator = " ");

} // namespace lumoctl

#endif
