/*
 * Starts an Xvfb server as a child process and learns its display number through a pipe. Start
 * first calls Stop, so any server it already runs is replaced. It spawns Xvfb with -displayfd on
 * the pipe's write end, then reads digits from the read end until a newline, end of file or the
 * deadline, and keeps ":N" together with the pid. Stop sends SIGTERM, polls waitpid, sends SIGKILL
 * later if needed, and clears both fields, which are the only state Running and Name read.
 */
#include "XvfbDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

bool XvfbDisplay::Start(int width, int height, int timeoutMs,
                        const std::vector<std::string> &extraArgs) {
  Stop();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;

  // Xvfb writes the display number it chose to this descriptor once it is
  // ready; it must be inherited, so it is duplicated without close-on-exec.
  const int childFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string displayFd = std::to_string(childFd);
  std::vector<const char *> argv = {
      "Xvfb",      "-displayfd", displayFd.c_str(),
      "-screen",   "0",          screen.c_str(),
      "-nolisten", "tcp",        "-noreset"};
  for (const std::string &arg : extraArgs)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr,
                              const_cast<char **>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own copy of the write end so that read returns 0 once the child exits,
  // rather than waiting for the deadline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  m_pid = pid;

  std::string number;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
      break;
    pollfd p = {fds[0], POLLIN, 0};
    // A poll timeout or interruption loops back to recompute the time left; only the deadline, end
    // of file or a newline ends the loop.
    if (poll(&p, 1, static_cast<int>(left)) <= 0)
      continue;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n')
      break;
    number.push_back(c);
  }
  close(fds[0]);
  // No digits before the deadline means the server never reported ready, so it is stopped rather
  // than left running unnamed.
  if (number.empty()) {
    Stop();
    return false;
  }
  m_name = ":" + number;
  return true;
}

void XvfbDisplay::Stop() {
  if (m_pid <= 0)
    return;
  kill(m_pid, SIGTERM);
  int status = 0;
  // 500 rounds of 10 ms give about 5 s in all: SIGTERM has about 3 s (round 300) before SIGKILL,
  // and the rest is left for reaping.
  for (int i = 0; i < 500; ++i) {
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    // A reaped child, or an error other than EINTR such as ECHILD, ends the wait.
    if (r == m_pid || (r < 0 && errno != EINTR))
      break;
    if (i == 300)
      kill(m_pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_pid = -1;
  m_name.clear();
}
