/*
 * Walks the numeric entries of /proc, reads the start of each process's cmdline and compares the
 * base name of its first word with a given name. It returns the pid of the first match.
 * IsSoftwareRunning is that search for one fixed name with exact case.
 */
#include "app/ProcessScan.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char kSoftwareProcess[] = "KestoWBSW";
// This is the buffer capacity minus the terminating NUL, and it must stay equal to the width in
// the %98s conversion below, or sscanf could write past word.
constexpr int kCmdlineLineMax = 98;

bool AllDigits(const char *text) {
  if (!*text)
    return false;
  for (; *text; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text)))
      return false;
  return true;
}

// Some filesystems leave d_type as DT_UNKNOWN, and only in that case does stat on /proc/<name>
// decide.
bool IsDirectory(const dirent *entry) {
  if (entry->d_type == DT_DIR)
    return true;
  if (entry->d_type != DT_UNKNOWN)
    return false;
  struct stat st;
  const std::string path = std::string("/proc/") + entry->d_name;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

long FindProcessByName(const char *name, bool exact) {
  DIR *proc = opendir("/proc/");
  if (!proc) {
    std::perror("Couldn't open the /proc/ directory");
    // -2 keeps an unreadable /proc apart from -1, which means no process matched.
    return -2;
  }
  while (const dirent *entry = readdir(proc)) {
    if (!AllDigits(entry->d_name) || !IsDirectory(entry))
      continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/cmdline";
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
      continue;
    char line[kCmdlineLineMax + 1] = {0};
    // An empty cmdline, as kernel threads have, makes fgets return null, so such entries are
    // skipped.
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
      continue;
    // The arguments are separated by zero bytes, so the text is argv[0];
    // its first word without the directory is the program name.
    char word[kCmdlineLineMax + 1];
    if (std::sscanf(line, "%98s", word) != 1)
      continue;
    const char *slash = std::strrchr(word, '/');
    const char *program = slash ? slash + 1 : word;
    // For example, argv[0] "/opt/app/bin/tool" gives word "/opt/app/bin/tool" and program "tool",
    // which then matches name "tool" exactly, and also "TOOL" when exact is false.
    const bool match = exact ? std::strcmp(program, name) == 0
                             : strcasecmp(program, name) == 0;
    if (match) {
      // d_name passed AllDigits, so strtol reads the whole name as the pid; the directory is
      // closed before returning.
      const long pid = std::strtol(entry->d_name, nullptr, 10);
      closedir(proc);
      return pid;
    }
  }
  closedir(proc);
  return -1;
}

bool IsSoftwareRunning() {
  // Both -1 (no match) and -2 (/proc unreadable) count as not running.
  return FindProcessByName(kSoftwareProcess, true) >= 0;
}
