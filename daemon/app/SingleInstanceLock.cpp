/*
 * Keeps one daemon per user by holding an exclusive, non-blocking flock on a per-user lock file.
 * Acquire opens and checks the file and tries the lock. On success it writes this process's id and
 * keeps the descriptor in m_fd until the object is destroyed, which releases the lock. On failure
 * it fills m_holder from the file's text or m_error with the reason.
 */
#include "app/SingleInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = "Tavio_Driver";

std::string SystemError(const std::string &what, int error) {
  return what + ": " + std::strerror(error);
}

// pread reads from offset 0 without moving the file offset. An empty file, text that is not a
// number, or a non-positive value all give 0.
pid_t ReadPid(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0)
    return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

} // namespace

SingleInstanceLock::~SingleInstanceLock() {
  if (m_fd >= 0)
    close(m_fd);
}

std::string SingleInstanceLock::DefaultPath() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable is treated as unset. The fallback name carries the effective uid, so
  // different users of /tmp never share one file.
  if (runtime && *runtime)
    return std::string(runtime) + "/" + kLockName + ".lock";
  return std::string("/tmp/") + kLockName + "-" + std::to_string(geteuid()) +
         ".lock";
}

SingleInstanceLock::Result
SingleInstanceLock::Acquire(const std::string &path) {
  // Cleared so that values from an earlier call are never reported for this one.
  m_holder = 0;
  m_error.clear();
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    m_error = SystemError(path, errno);
    return Result::Unavailable;
  }
  struct stat st;
  // The checks run on the opened descriptor, so they describe the very file that will be locked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    m_error = path + ": not a regular file of this user";
    close(fd);
    return Result::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // EWOULDBLOCK means another open file description holds the lock; closing this descriptor
    // leaves that lock untouched.
    if (error == EWOULDBLOCK) {
      m_holder = ReadPid(fd);
      close(fd);
      return Result::HeldElsewhere;
    }
    m_error = SystemError(path, error);
    close(fd);
    return Result::Unavailable;
  }

  // Only the holder writes, so a reader sees the id of the living holder (or
  // nothing, in the moment between the lock and this write).
  const std::string pid = std::to_string(getpid()) + "\n";
  // Truncating first removes any longer text left by an earlier holder before the new id is
  // written.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) !=
                                   static_cast<ssize_t>(pid.size())) {
    // The id is only for the other instance's message; the lock holds.
  }
  // A descriptor from an earlier Acquire on this object is closed only after the new lock is held.
  if (m_fd >= 0)
    close(m_fd);
  m_fd = fd;
  return Result::Acquired;
}
