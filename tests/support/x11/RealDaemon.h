// The real Tavio_Driver run by a test: a working directory of its own (where
// the test writes Config/config.xml before the start), a private Xvfb, and
// its console read on a pipe. The daemon inherits whatever testbed this
// process runs in (umockdev's preload and directory).
//
//   RealDaemon daemon;
//   ASSERT_TRUE(daemon.StartDisplay(1920, 1080));
//   daemon.Dir().write("Config/config.xml", text);
//   ASSERT_TRUE(daemon.Start());
//   ASSERT_TRUE(daemon.ReadUntil("have dev insert......."));
//   EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
//
// A fixture that also owns emulated devices stops the daemon in its TearDown,
// so that the daemon never outlives them.
#ifndef TESTS_SUPPORT_X11_REALDAEMON_H
#define TESTS_SUPPORT_X11_REALDAEMON_H

#include "XvfbDisplay.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class UdpPeer;

class RealDaemon {
public:
  RealDaemon() = default;
  // Stops a daemon still running.
  ~RealDaemon();
  RealDaemon(const RealDaemon &) = delete;
  RealDaemon &operator=(const RealDaemon &) = delete;

  // Starts the private X server with a width x height screen. False when it
  // did not come up.
  bool StartDisplay(int width = 1280, int height = 1024);
  // ":N" of the private X server.
  const std::string &Display() const { return m_display.Name(); }
  // The working directory, also the runtime directory.
  const TempDir &Dir() const { return m_dir; }
  // Writes Config/config.xml with a free IPC port and no board marked as
  // attached, then globalLines inside Global and sections after it.
  void WriteConfig(const std::string &globalLines = std::string(),
                   const std::string &sections = std::string()) const;

  // Starts the program on the private display with DaemonEnvironment plus
  // env (an empty value removes a variable). False when it did not start.
  bool Start(const std::map<std::string, std::string> &env = {});
  bool Running() const { return m_process && m_process->Running(); }
  pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
  // The daemon's threads and open descriptors now (from /proc).
  long Threads() const;
  long Descriptors() const;

  // Reads console lines until one equals line. False on the time limit or
  // at the end of the output.
  bool ReadUntil(const std::string &line, int timeoutMs = 15000);
  // Reads datagrams from peer until one equals text, keeping the console
  // pipe drained meanwhile (a full pipe would stall the daemon). Every
  // datagram read goes to seen when given. False on the time limit.
  bool NextDatagram(UdpPeer &peer, const std::string &text,
                    std::vector<std::string> *seen = nullptr,
                    int timeoutMs = 15000);
  // Reads what waits on the console pipe, without waiting for more.
  void DrainConsole();
  // Everything the daemon printed so far (what waits on the pipe is read
  // first), lines joined with "\n".
  std::string Transcript();

  // SIGTERM, then waits up to 20 s for the end: the exit code, minus the
  // signal that ended it, or -1000 when it did not end.
  int Stop();

private:
  XvfbDisplay m_display;
  TempDir m_dir;
  std::unique_ptr<ChildProcess> m_process;
};

#endif
