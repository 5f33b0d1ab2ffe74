/*
 * Finds the bridge's tty with FindDeviceNode, puts it in raw mode and offers reads and writes
 * bound by a deadline. The descriptor is non-blocking, so Read and Write each fix one deadline at
 * the start and wait in WaitFor (poll) only when no bytes or no room are there. Each poll gets
 * only the time left, so a run of partial transfers together stays within timeoutMs. SetTermios
 * checks its settings by reading them back. Close resets the descriptor and the node, and Open
 * calls it first, so opening again drops the earlier line.
 */
#include "Linux/CCp210xPort.h"

#include "Linux/UdevNodeLookup.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, so that poll checks readiness without blocking instead
// of taking a negative timeout, which would wait without end: a deadline 3 ms ago gives 0.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - Clock::now())
                        .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline: 1 ready, 0 time-out, -1 error
// or the line hung up (the bridge was unplugged).
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // After EINTR the loop comes back here and recomputes the time left, so interruptions never
    // stretch the wait past the deadline.
    const int r = poll(&p, 1, RemainingMs(deadline));
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (r == 0)
      return 0;
    // Bytes that arrived before a hang-up are still delivered.
    if (p.revents & events)
      return 1;
    return -1; // POLLERR, POLLHUP or POLLNVAL without data: gone
  }
}

} // namespace

bool CCp210xPort::Open(int vid, int pid, const char *devPath) {
  // Closing first means a second Open never keeps the earlier descriptor open.
  Close();
  const std::string node = FindDeviceNode("tty", devPath, vid, pid);
  if (node.empty())
    return false;
  // Non-blocking: opening a serial line must not wait for a carrier; the
  // reads and writes wait in poll instead.
  const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) {
    close(fd);
    return false;
  }
  cfmakeraw(&mode);
  // cfmakeraw leaves IXOFF and IXANY as they were; clearing them stops the driver from sending
  // XON/XOFF and from restarting output on any byte.
  mode.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  // A read returns once one byte is there; with O_NONBLOCK a read with nothing waiting fails with
  // EAGAIN instead, which Read answers by polling again.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    close(fd);
    return false;
  }
  // Drops bytes received or queued before the settings took, so the first Read starts with data
  // sent in raw mode.
  tcflush(fd, TCIOFLUSH);
  // Stored only after every step has succeeded, so IsOpen stays false after any failed Open.
  m_fd = fd;
  m_node = node;
  return true;
}

void CCp210xPort::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
  m_node.clear();
}

bool CCp210xPort::SetIFC(int) {
  return IsOpen();
}

bool CCp210xPort::GetTermios(tcflag_t &cflag) {
  termios mode{};
  if (!IsOpen() || tcgetattr(m_fd, &mode) != 0)
    return false;
  cflag = mode.c_cflag;
  return true;
}

bool CCp210xPort::SetTermios(tcflag_t cflag, int baud) {
  speed_t speed;
  termios mode{};
  if (!IsOpen() || !SpeedOf(baud, speed) || tcgetattr(m_fd, &mode) != 0)
    return false;
  // The caller's flags replace the whole c_cflag; cfsetspeed then sets the input and output speed
  // alike.
  mode.c_cflag = cflag;
  if (cfsetspeed(&mode, speed) != 0 || tcsetattr(m_fd, TCSANOW, &mode) != 0)
    return false;
  // tcsetattr succeeds when any of the settings took: read them back.
  termios now{};
  return tcgetattr(m_fd, &now) == 0 && now.c_cflag == mode.c_cflag &&
         cfgetospeed(&now) == speed;
}

// A time-out returns what came so far: len 8 with 5 bytes by the deadline returns 5. len 0 returns
// 0 without waiting, and a timeoutMs of 0 or less polls once without blocking.
int CCp210xPort::Read(void *buf, int len, int timeoutMs) {
  if (!IsOpen() || !buf || len < 0)
    return -1;
  auto *bytes = static_cast<unsigned char *>(buf);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  int got = 0;
  while (got < len) {
    const int ready = WaitFor(m_fd, POLLIN, deadline);
    if (ready < 0)
      return -1;
    if (ready == 0)
      break;
    // An EAGAIN after poll reported data makes the loop poll again rather than fail.
    const ssize_t n = read(m_fd, bytes + got, static_cast<size_t>(len - got));
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n == 0) {
      return -1; // end of file: the line hung up
    } else if (errno != EINTR && errno != EAGAIN) {
      return -1;
    }
  }
  return got;
}

// Writes first and polls only when the driver has no room (EAGAIN) or took nothing. A time-out
// returns -1 even when part of buf has gone out, so the caller never gets a partial count.
int CCp210xPort::Write(const void *buf, int len, int timeoutMs) {
  if (!IsOpen() || !buf || len < 0)
    return -1;
  const auto *bytes = static_cast<const unsigned char *>(buf);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  int sent = 0;
  while (sent < len) {
    const ssize_t n =
        write(m_fd, bytes + sent, static_cast<size_t>(len - sent));
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return -1;
    if (WaitFor(m_fd, POLLOUT, deadline) != 1)
      return -1;
  }
  return sent;
}

// A linear search of the table; a rate not in it, such as 14400, makes SetTermios fail before
// touching the line.
bool CCp210xPort::SpeedOf(int baud, speed_t &speed) {
  static const struct {
    int baud;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},
      {134, B134},         {150, B150},         {200, B200},
      {300, B300},         {600, B600},         {1200, B1200},
      {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},
      {460800, B460800},   {500000, B500000},   {576000, B576000},
      {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000},
  };
  for (const auto &entry : kSpeeds) {
    if (entry.baud == baud) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}
