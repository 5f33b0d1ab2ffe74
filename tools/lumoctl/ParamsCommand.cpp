// params dump [FILE] and params restore FILE.
#include "Commands.h"
#include "Console.h"
#include "ParameterFile.h"
#include "SectionAccess.h"
#include "TouchScreenChoice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace lumoctl {

namespace {

// Writes text to path through a temporary file in the same folder and a
// rename, so that an existing file is never left half-written.
bool WriteFileAtomically(const std::string &path, const std::string &text,
                         std::string &error) {
  // mkstemp replaces the six X's with a unique suffix and creates the file, which is what the
  // rename later moves into place.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    error =
        "cannot create a file next to " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write can accept only part of the text, so the loop resumes at done. It retries on EINTR and
  // gives up on 0 or on any other error.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  // fsync runs before the rename so the data is stored before the name points at it.
  const bool written = done == text.size() && fsync(fd) == 0;
  // Saved before close and rename can change errno; the message uses it when the write itself
  // failed.
  const int writeErrno = errno;
  if (close(fd) != 0 || !written ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " +
            std::strerror(written ? errno : writeErrno);
    // On any failure the temporary file is removed and an existing file at path stays as it was.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// words[0] is "dump", so one word means standard output and two words mean a file.
int Dump(const Invocation &call) {
  const char *op = "params dump";
  if (call.words.size() > 2)
    return Console::Fail(op, "takes at most one file name", kExitUsage);
  OpenScreen screen;
  if (const int status = screen.Open(op, call.device))
    return status;
  ParameterSet set;
  // Any failed read stops the command before anything is written; an empty section is not a
  // failure and only leaves present false.
  for (size_t i = 0; i < kSectionCount; ++i)
    if (ReadSection(screen.Handle(), i, set[i]) != 0)
      return Console::Fail(op, std::string("reading ") + kSections[i].name +
                                   " failed: the controller refused or did "
                                   "not answer");
  const std::string text = FormatParameterFile(set);
  if (call.words.size() == 1) {
    std::fputs(text.c_str(), Console::Out());
    // The fflush result catches write errors on standard output, such as a closed pipe.
    return std::fflush(Console::Out()) == 0
               ? kExitOk
               : Console::Fail(op, "cannot write to standard output");
  }
  std::string error;
  if (!WriteFileAtomically(call.words[1], text, error))
    return Console::Fail(op, error);
  size_t empty = 0;
  for (const SectionValue &v : set)
    empty += !v.present;
  std::fprintf(Console::Out(), "%s: %zu sections (%zu empty) written to %s\n",
               screen.Screen().node.c_str(), kSectionCount, empty,
               call.words[1].c_str());
  return kExitOk;
}

int Restore(const Invocation &call) {
  const char *op = "params restore";
  if (call.words.size() != 2)
    return Console::Fail(op, "needs one file name", kExitUsage);
  const std::string &path = call.words[1];
  // The whole file is read and checked before the device is even opened.
  std::string text, error;
  // The file is opened and read before the device is opened.
  if (!ReadTextFile(path, text, error))
    return Console::Fail(op, error);
  ParameterSet set;
  // error already begins with "line N:" or names the missing section.
  if (!ParseParameterFile(text, set, error))
    return Console::Fail(op, path + ": " + error + "; nothing was written");
  OpenScreen screen;
  if (const int status = screen.Open(op, call.device))
    return status;
  FILE *out = Console::Out();
  size_t present = 0;
  for (const SectionValue &v : set)
    present += v.present;
  // When every section is present, one call with a single final save is used.
  if (present == kSectionCount) {
    if (WriteWholeSet(screen.Handle(), set) != 0)
      return Console::Fail(op, "writing the sections failed: the controller "
                               "refused or did not answer; its stored "
                               "parameters are unchanged");
  } else {
    // An empty section cannot be written as empty: the whole set would mark
    // it as holding data. The sections with data go one by one; each is
    // saved on its own.
    size_t written = 0;
    for (size_t i = 0; i < kSectionCount; ++i) {
      if (!set[i].present) {
        std::fprintf(out, "%s: empty in the file, left as it is\n",
                     kSections[i].name);
        continue;
      }
      // Stops at the first failure; the sections before it are already saved on the controller,
      // and their count is in the message.
      if (WriteSection(screen.Handle(), i, set[i]) != 0)
        return Console::Fail(
            op, Format("writing %s failed: the controller refused or did not "
                       "answer; %zu sections before it were written",
                       kSections[i].name, written));
      ++written;
    }
  }
  // present equals the number of sections written on both paths.
  std::fprintf(out, "%s: %zu sections written from %s\n",
               screen.Screen().node.c_str(), present, path.c_str());
  return kExitOk;
}

} // namespace

// words[0] selects the action, and Dump and Restore read their file name from words[1].
int RunParams(const Invocation &call) {
  if (call.words.empty())
    return Console::Fail("params",
                         "needs dump or restore (see lumoctl params "
                         "--help)",
                         kExitUsage);
  if (call.words[0] == "dump")
    return Dump(call);
  if (call.words[0] == "restore")
    return Restore(call);
  return Console::Fail(
      "params", "unknown action \"" + call.words[0] + "\" (dump or restore)",
      kExitUsage);
}

} // namespace lumoctl
