#include "RealDaemon.h"

#include "DaemonEnvironment.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace {

long Entries(const std::string &dir) {
  std::error_code ec;
  long n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

} // namespace

RealDaemon::~RealDaemon() {
  if (Running())
    Stop();
}

bool RealDaemon::StartDisplay(int width, int height) {
  return m_display.Start(width, height);
}

void RealDaemon::WriteConfig(const std::string &globalLines,
                             const std::string &sections) const {
  m_dir.write("Config/config.xml",
              "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
              "    <port Karnum=\"" +
                  std::to_string(TcpListener::FreePort()) +
                  "\" />\n"
                  "    <sort kar=\"0\" />\n" +
                  globalLines + "  </Global>\n" + sections +
                  "</BoardDriver>\n");
}

bool RealDaemon::Start(const std::map<std::string, std::string> &env) {
  auto all = DaemonEnvironment(m_dir.path().string(), m_display.Name());
  // The GTK and wxWidgets allocations that live until exit are no leaks of
  // the daemon's.
  all["LSAN_OPTIONS"] =
      "suppressions=" LSAN_GTK_SUPPRESSIONS ":print_suppressions=0";
  for (const auto &variable : env)
    all[variable.first] = variable.second;
  m_process = std::make_unique<ChildProcess>(
      std::vector<std::string>{TAVIO_DRIVER_PATH}, all);
  return m_process->Running();
}

long RealDaemon::Threads() const {
  return Entries("/proc/" + std::to_string(Pid()) + "/task");
}

long RealDaemon::Descriptors() const {
  return Entries("/proc/" + std::to_string(Pid()) + "/fd");
}

bool RealDaemon::ReadUntil(const std::string &line, int timeoutMs) {
  std::string got;
  while (m_process && m_process->ReadLine(got, timeoutMs))
    if (got == line)
      return true;
  return false;
}

bool RealDaemon::NextDatagram(UdpPeer &peer, const std::string &text,
                              std::vector<std::string> *seen, int timeoutMs) {
  std::string got;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (peer.Receive(got, 100)) {
      if (seen)
        seen->push_back(got);
      if (got == text)
        return true;
    }
    DrainConsole();
  }
  return false;
}

void RealDaemon::DrainConsole() {
  std::string line;
  while (m_process && m_process->TryReadLine(line)) {
  }
}

std::string RealDaemon::Transcript() {
  DrainConsole();
  return m_process ? m_process->Transcript() : std::string();
}

int RealDaemon::Stop() {
  if (!m_process)
    return -1000;
  m_process->Signal(SIGTERM);
  int status = 0;
  if (!m_process->Wait(status, 20000))
    return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
