/*
 * Keeps lumoctl's own output apart from descriptor 1. Setup copies standard output to a new
 * close-on-exec descriptor, wraps that copy in a line-buffered stream, and then points descriptor
 * 1 at standard error or at /dev/null. Out returns that stream once Setup has stored it, and
 * stdout before then. Fail flushes it before writing to standard error. Format and Hex build the
 * strings that both print.
 */
#include "Console.h"

#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

namespace lumoctl {

namespace {
FILE *g_out = nullptr; // set once by Setup on the main thread, then only read
}

bool Console::Setup(bool verbose) {
  // With F_DUPFD_CLOEXEC and 3, the copy gets the lowest free descriptor at 3 or above, so it
  // never lands on 0, 1 or 2 and is not passed to programs run through exec.
  const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0)
    return false;
  FILE *out = fdopen(copy, "w");
  if (!out) {
    close(copy);
    return false;
  }
  // Line buffering sends each finished line at once, also when standard output is a pipe.
  setvbuf(out, nullptr, _IOLBF, 0);
  // Anything already buffered in stdout must go out before dup2, or it would reach the new target
  // of descriptor 1.
  std::fflush(stdout);
  bool moved = false;
  if (verbose) {
    moved = dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
  } else {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      moved = dup2(null, STDOUT_FILENO) >= 0;
      close(null);
    }
  }
  // Stored even when the move failed, so lumoctl still writes through its copy; only the return
  // value reports the failure.
  g_out = out;
  return moved;
}

FILE *Console::Out() {
  return g_out ? g_out : stdout;
}

int Console::Fail(const std::string &operation, const std::string &reason,
                  int status) {
  std::fflush(Out());
  if (operation.empty())
    std::fprintf(stderr, "lumoctl: %s\n", reason.c_str());
  else
    std::fprintf(stderr, "lumoctl %s: %s\n", operation.c_str(), reason.c_str());
  return status;
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int len = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (len > 0) {
    text.resize(static_cast<size_t>(len) + 1);
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(len));
  }
  va_end(args);
  return text;
}

std::string Hex(const unsigned char *bytes, size_t count,
                const char *separator) {
  std::string text;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    if (i && separator)
      text += separator;
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

} // namespace lumoctl
