// One daemon per user: an exclusive lock on a file in the user's runtime
// directory, taken before the daemon binds any port. A second instance
// started in the same session (autostart entry and user unit both enabled,
// say) finds the lock held and ends with one line instead of fighting the
// first one over its ports.
//
// The lock is an flock on an open file description, so it goes away with the
// process however it ends; the descriptor is close-on-exec, so programs the
// daemon starts never keep it.
#ifndef SINGLEINSTANCELOCK_H
#define SINGLEINSTANCELOCK_H

#include <string>
#include <sys/types.h>

class SingleInstanceLock {
public:
  enum class Result {
    Acquired,      // this process holds the lock now
    HeldElsewhere, // another process holds it
    Unavailable    // the file cannot be used (see Error())
  };

  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock &) = delete;
  SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

  // $XDG_RUNTIME_DIR/Tavio_Driver.lock, or /tmp/Tavio_Driver-<uid>.lock when
  // the session names no runtime directory.
  static std::string DefaultPath();

  // Opens (creating it, mode 0600) and locks path. The file must be a regular
  // file owned by this user; a symbolic link is refused, since the fallback
  // lives in a directory every user can write to. On success the file holds
  // this process's id.
  Result Acquire(const std::string &path);

  // With HeldElsewhere: the id the holder wrote into the file (0 if unknown).
  pid_t Holder() const { return m_holder; }
  // With Unavailable: the system's reason.
  const std::string &Error() const { return m_error; }

private:
  int m_fd = -1;
  pid_t m_holder = 0;
  std::string m_error;
};

#endif // SINGLEINSTANCELOCK_H
