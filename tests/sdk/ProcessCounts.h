// Threads and open descriptors of the test process, from /proc/self.
#ifndef TESTS_SDK_PROCESSCOUNTS_H
#define TESTS_SDK_PROCESSCOUNTS_H

#include "support/WaitFor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

// Entries of a /proc directory, "." and ".." not counted.
inline int CountEntries(const char *path) {
  DIR *dir = opendir(path);
  if (!dir)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count;
}

inline std::string ReadLine(const std::string &path) {
  std::string line;
  if (FILE *file = std::fopen(path.c_str(), "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, file))
      line = text;
    std::fclose(file);
  }
  return line;
}

// Counts the threads of this process whose name `counted` accepts.
template <typename Predicate> int CountThreads(Predicate counted) {
  DIR *dir = opendir("/proc/self/task");
  if (!dir)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.' &&
        counted(ReadLine(std::string("/proc/self/task/") + entry->d_name +
                         "/comm")))
      ++count;
  closedir(dir);
  return count;
}

// libLumo names its reader and dispatcher threads "LumoReader" and
// "LumoDispatcher".
inline bool IsLumoThread(const std::string &name) {
  return name.compare(0, 4, "Lumo") == 0;
}

// libLumo's own threads: none while no callback is registered, whatever else
// the process runs.
inline int LumoThreadCount() {
  return CountThreads(IsLumoThread);
}

// libLumo's threads and those that carry the process's own name: the test's
// threads and those it starts (a new thread inherits its creator's name). The
// emulation's helper threads name themselves and come and go on their own
// schedule, so they are not counted.
inline int ThreadCount() {
  const std::string own = ReadLine("/proc/self/comm");
  return CountThreads([&own](const std::string &name) {
    return name == own || IsLumoThread(name);
  });
}

// The descriptor opendir holds while it lists is not counted.
inline int DescriptorCount() {
  return CountEntries("/proc/self/fd") - 1;
}

// A joined thread can stay listed a moment after pthread_join has returned,
// until the kernel has reaped it: waits until `count()` is `expected` and
// returns the last count seen.
inline int WaitForThreadCount(int expected, int (*count)() = ThreadCount) {
  int seen = -1;
  WaitFor([&] { return (seen = count()) == expected; },
          std::chrono::seconds(2));
  return seen;
}

// For counts taken with the emulation running, whose own threads and
// descriptors come and go on its schedule: what a test leaves behind shows
// as more than before, never fewer. Waits until count() is at most `most`
// and returns the last count seen.
inline int WaitForAtMost(int most, int (*count)()) {
  int seen = -1;
  WaitFor([&] { return (seen = count()) <= most; }, std::chrono::seconds(2));
  return seen;
}

// Threads: a helper thread of the emulation carries the process's name for
// the moment between its creation and its naming itself, so a count taken
// then is one too high.
inline int WaitForAtMostThreads(int most) {
  return WaitForAtMost(most, ThreadCount);
}

// Descriptors: the emulation closes its end of a finished connection on its
// own thread, a moment later.
inline int WaitForAtMostDescriptors(int most) {
  return WaitForAtMost(most, DescriptorCount);
}

// The open descriptors as "number -> what it refers to", for messages.
inline std::string DescriptorList() {
  std::string list;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return list;
  const int own = dirfd(dir);
  while (const dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
      continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) < 0)
      target[0] = '?';
    list += std::string(entry->d_name) + " -> " + target + "\n";
  }
  closedir(dir);
  return list;
}

// The lines of DescriptorList() `after` that `before` does not have: the
// descriptors opened since and still open (a descriptor number reused for
// something else counts too). A descriptor that something else in the
// process (the emulation, the C library's conversion tables) had open for a
// moment at `before` and has closed since is not a leak and does not show.
// Descriptors numbered in `owned` (those a testbed holds for its devices,
// whose targets change when a device is unplugged) are left out.
inline std::string NewDescriptors(const std::string &before,
                                  const std::string &after,
                                  const std::set<int> &owned = {}) {
  std::set<std::string> known;
  std::istringstream in(before);
  for (std::string line; std::getline(in, line);)
    known.insert(line);
  std::string added;
  std::istringstream out(after);
  for (std::string line; std::getline(out, line);)
    if (!known.count(line) && !owned.count(std::atoi(line.c_str())))
      added += line + "\n";
  return added;
}

// Waits until no descriptor opened since `before` is left (the emulation
// closes its end of a finished connection on its own thread, a moment
// later) and returns those still open then.
inline std::string WaitForNoNewDescriptors(const std::string &before,
                                           const std::set<int> &owned = {}) {
  std::string added;
  WaitFor(
      [&] {
        return (added = NewDescriptors(before, DescriptorList(), owned))
            .empty();
      },
      std::chrono::seconds(2));
  return added;
}

#endif // TESTS_SDK_PROCESSCOUNTS_H
