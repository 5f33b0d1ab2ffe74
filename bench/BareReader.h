// What the daemon and a bare reader of a node cost, for the benchmark
// drivers: CPU time and context switches of a process and of each of its
// threads (from /proc and the CPU clocks), and a thread of the driver itself
// that waits in poll and reads a node, as any reader of it must, noting when
// each read returned. The bare reader is the baseline the daemon's figures
// are read against: on an emulated node every read also asks umockdev's
// preload, which answers over a socket.
#ifndef BENCH_BAREREADER_H
#define BENCH_BAREREADER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

struct ThreadUsage {
  std::string name;
  double cpuSeconds = 0;
  long voluntary = 0;
  long involuntary = 0;
};

struct Usage {
  double cpuSeconds = 0;
  long wakeups = 0; // voluntary + involuntary context switches
  int threads = 0;
  std::map<long, ThreadUsage> byThread; // by thread id
};

// Summed over every thread of process pid.
inline Usage ProcessUsage(pid_t pid) {
  Usage u;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(base.c_str());
  if (!dir)
    return u;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    ++u.threads;
    ThreadUsage &t = u.byThread[std::atol(e->d_name)];
    std::ifstream stat(base + "/" + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)),
                     std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string f;
      long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && (fields >> f); ++i) {
        if (i == 14)
          utime = std::atol(f.c_str());
        if (i == 15)
          stime = std::atol(f.c_str());
      }
      t.cpuSeconds = (utime + stime) / tick;
      u.cpuSeconds += t.cpuSeconds;
    }
    std::ifstream status(base + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      const long value = std::atol(line.substr(line.find(':') + 1).c_str());
      if (line.rfind("Name:", 0) == 0)
        t.name = line.substr(line.find_first_not_of(" \t", 5));
      else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        t.voluntary = value;
      else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        t.involuntary = value;
    }
    u.wakeups += t.voluntary + t.involuntary;
  }
  closedir(dir);
  // The process's CPU clock counts in nanoseconds; the threads' figures
  // above come in clock ticks (10 ms) and only show where the time goes.
  clockid_t clock;
  timespec spent{};
  if (clock_getcpuclockid(pid, &clock) == 0 &&
      clock_gettime(clock, &spent) == 0)
    u.cpuSeconds = double(spent.tv_sec) + 1e-9 * double(spent.tv_nsec);
  return u;
}

// CPU time of a thread of this process, in nanoseconds' precision.
inline double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  timespec spent{};
  if (pthread_getcpuclockid(thread, &clock) != 0 ||
      clock_gettime(clock, &spent) != 0)
    return 0;
  return double(spent.tv_sec) + 1e-9 * double(spent.tv_nsec);
}

// A thread of this process that waits in poll and reads the node, as any
// reader of it must, and notes when each read returned.
class BareReader {
public:
  explicit BareReader(const std::string &node)
      : m_fd(open(node.c_str(), O_RDONLY | O_CLOEXEC)),
        m_stop(eventfd(0, EFD_CLOEXEC)) {
    if (m_fd < 0 || m_stop < 0) {
      std::fprintf(stderr, "cannot open %s\n", node.c_str());
      return;
    }
    // A serial line is read raw, byte for byte, as the daemon reads it.
    termios line{};
    if (tcgetattr(m_fd, &line) == 0) {
      cfmakeraw(&line);
      line.c_cc[VMIN] = 1;
      line.c_cc[VTIME] = 0;
      tcsetattr(m_fd, TCSANOW, &line);
    }
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tid != 0; });
  }
  ~BareReader() {
    const uint64_t one = 1;
    if (m_thread.joinable()) {
      if (write(m_stop, &one, sizeof one) < 0)
        std::fprintf(stderr, "cannot stop the bare reader\n");
      m_thread.join();
    }
    if (m_stop >= 0)
      close(m_stop);
    if (m_fd >= 0)
      close(m_fd);
  }
  BareReader(const BareReader &) = delete;
  BareReader &operator=(const BareReader &) = delete;

  bool Running() const { return m_thread.joinable(); }

  // The reader thread's switches and (precise) CPU time so far.
  ThreadUsage Usage() {
    ThreadUsage u = ProcessUsage(getpid()).byThread[m_tid];
    u.cpuSeconds = ThreadCpuSeconds(m_thread.native_handle());
    return u;
  }

  // Waits until reads have returned this many bytes in all; when is the
  // time of the read that completed them.
  bool WaitForBytes(long bytes, std::chrono::steady_clock::time_point &when) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return m_bytes >= bytes; }))
      return false;
    when = m_last;
    return true;
  }

private:
  void Run() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tid = static_cast<long>(syscall(SYS_gettid));
    }
    m_changed.notify_all();
    unsigned char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
        break;
      if (!(fds[0].revents & POLLIN))
        continue;
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n < 0)
        break;
      const auto now = std::chrono::steady_clock::now();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = now;
        m_bytes += n;
      }
      m_changed.notify_all();
    }
  }

  const int m_fd;
  const int m_stop;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  long m_tid = 0;   // under m_mutex until the constructor returns
  long m_bytes = 0; // under m_mutex
  std::chrono::steady_clock::time_point m_last; // under m_mutex
  std::thread m_thread;
};

#endif // BENCH_BAREREADER_H
