#include "link/CKestoBoardDriverIPC.h"

#include "link/IpcWire.h"
#include "link/LoopbackPeer.h"
#include "link/MyConnection.h"

#include <wx/evtloop.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Topics that open a command connection.
const char *const kCommandTopics[] = {"Orient",     "SideKey",    "PENSET",
                                      "PENTRAYSET", "DriversSet", "SetSpeed"};
const char kCamViewerTopic[] = "CAMVIEWER";
// New clients taken in one turn of the event loop.
constexpr int kAcceptsPerTurn = 64;

bool BoundAddress(int fd, sockaddr_in &address) {
  socklen_t length = sizeof address;
  return fd >= 0 &&
         getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) ==
             0 &&
         address.sin_family == AF_INET;
}

// One byte to a client that is then closed; it may not take it.
void SendFailure(int fd) {
  const char fail = static_cast<char>(IpcWire::kFail);
  if (send(fd, &fail, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    // Nothing to do: the client is closed anyway.
  }
}

} // namespace

struct CKestoBoardDriverIPC::Waiting : wxEventLoopSourceHandler {
  Waiting(CKestoBoardDriverIPC &owner, int socket)
      : server(owner), fd(socket),
        deadline(Clock::now() + std::chrono::milliseconds(kOpeningMs)) {}
  ~Waiting() override { Close(); }

  void Close() {
    source.reset();
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  void OnReadWaiting() override {
    if (fd >= 0)
      server.ReadRequest(*this);
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override { OnReadWaiting(); }

  CKestoBoardDriverIPC &server;
  int fd;
  Clock::time_point deadline;
  std::string bytes;
  std::unique_ptr<wxEventLoopSource> source;
};

CKestoBoardDriverIPC::CKestoBoardDriverIPC(CIpcCommandTarget *target)
    : m_pTarget(target), m_listenFd(-1), m_bOpenDue(false),
      m_bReapQueued(false), m_timer(this) {
  Bind(wxEVT_TIMER, &CKestoBoardDriverIPC::OnTimer, this);
}

CKestoBoardDriverIPC::~CKestoBoardDriverIPC() {
  m_timer.Stop();
  DropConnection();
  m_waiting.clear();
  m_retiredWaiting.clear();
  m_retiredConnections.clear();
  m_pListenSource.reset();
  if (m_listenFd >= 0)
    close(m_listenFd);
}

bool CKestoBoardDriverIPC::IsAcceptedTopic(const wxString &topic) {
  for (const char *name : kCommandTopics)
    if (topic == name)
      return true;
  return topic == kCamViewerTopic;
}

bool CKestoBoardDriverIPC::Create(const wxString &serverName) {
  unsigned long port = 0;
  if (m_listenFd >= 0 || !serverName.ToULong(&port) || port > 65535)
    return false;

  // All local addresses: the software reaches the daemon through whichever
  // loopback address its host name gives (127.0.0.1, 127.0.1.1, ...), and a
  // socket bound to one of them does not hear the others. Peers from outside
  // the machine are refused as they are accepted (IsLoopbackPeer).
  sockaddr_in address = sockaddr_in();
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<unsigned short>(port));

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // As wxWidgets' server did: a restarted daemon gets its port back at once.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
          0 ||
      listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return false;
  }
  m_listenFd = fd;
  m_pListenSource.reset(
      wxEventLoopBase::AddSourceForFD(fd, this, wxEVENT_SOURCE_INPUT));
  return m_pListenSource != nullptr;
}

unsigned short CKestoBoardDriverIPC::GetListenPort() const {
  sockaddr_in address;
  if (!BoundAddress(m_listenFd, address))
    return 0;
  return ntohs(address.sin_port);
}

void CKestoBoardDriverIPC::OnReadWaiting() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer),
                           &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      break; // none left (EAGAIN), or out of descriptors until one closes
    }
    if (!IsLoopbackPeer(reinterpret_cast<const sockaddr *>(&peer),
                        peerLength)) {
      close(fd); // not on this machine: never served, never answered
      continue;
    }
    if (m_waiting.size() >= kMaxWaiting)
      Retire(*m_waiting.front());
    m_waiting.emplace_back(new Waiting(*this, fd));
    Waiting &client = *m_waiting.back();
    client.source.reset(wxEventLoopBase::AddSourceForFD(
        fd, &client, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION));
  }
  ArmTimer();
}

void CKestoBoardDriverIPC::ReadRequest(Waiting &client) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    if (n <= 0) {
      Retire(client); // gone before its request was complete
      return;
    }
    client.bytes.append(buffer, static_cast<std::size_t>(n));
    const IpcWire::Message request = IpcWire::Parse(client.bytes, true);
    if (request.status == IpcWire::Message::kIncomplete)
      continue;
    if (request.status == IpcWire::Message::kComplete &&
        request.code == IpcWire::kConnect) {
      Answer(client, wxString::FromUTF8(request.item),
             client.bytes.substr(request.length));
      return;
    }
    // No connection request, or an endless topic: refused, as wxWidgets
    // refuses a first message that is no connection request.
    SendFailure(client.fd);
    Retire(client);
    return;
  }
}

void CKestoBoardDriverIPC::Answer(Waiting &client, const wxString &topic,
                                  const std::string &pending) {
  // One connection at a time: any new request ends the current one, also
  // when its own topic is then refused.
  DropConnection();
  if (!IsAcceptedTopic(topic)) {
    SendFailure(client.fd);
    Retire(client);
    return;
  }
  const int fd = client.fd;
  client.source.reset();
  client.fd = -1; // now the connection's
  Retire(client);
  m_pConnection.reset(new MyConnection(fd, topic, m_pTarget));
  if (topic == kCamViewerTopic) {
    // The camera viewer expects the daemon to hold still for a moment after
    // it connects: its answer comes later, and nothing else is read from it
    // until then.
    m_bOpenDue = true;
    m_openAt = Clock::now() + std::chrono::milliseconds(kCamViewerPauseMs);
    m_openPending = pending;
    ArmTimer();
    return;
  }
  m_pConnection->Open(pending);
}

void CKestoBoardDriverIPC::DropConnection() {
  m_bOpenDue = false;
  m_openPending.clear();
  if (!m_pConnection)
    return;
  m_pConnection->Disconnect();
  m_retiredConnections.push_back(std::move(m_pConnection));
  if (!m_bReapQueued) {
    m_bReapQueued = true;
    CallAfter(&CKestoBoardDriverIPC::Reap);
  }
}

void CKestoBoardDriverIPC::Retire(Waiting &client) {
  client.Close();
  auto it = std::find_if(
      m_waiting.begin(), m_waiting.end(),
      [&](const std::unique_ptr<Waiting> &p) { return p.get() == &client; });
  if (it == m_waiting.end())
    return;
  m_retiredWaiting.push_back(std::move(*it));
  m_waiting.erase(it);
  if (!m_bReapQueued) {
    m_bReapQueued = true;
    CallAfter(&CKestoBoardDriverIPC::Reap);
  }
}

void CKestoBoardDriverIPC::Reap() {
  m_bReapQueued = false;
  m_retiredWaiting.clear();
  m_retiredConnections.clear();
}

void CKestoBoardDriverIPC::ArmTimer() {
  bool any = m_bOpenDue;
  Clock::time_point next = m_openAt;
  for (const auto &client : m_waiting) {
    if (!any || client->deadline < next)
      next = client->deadline;
    any = true;
  }
  if (!any) {
    m_timer.Stop();
    return;
  }
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now())
          .count();
  m_timer.StartOnce(static_cast<int>(std::max<long long>(wait, 1)));
}

void CKestoBoardDriverIPC::OnTimer(wxTimerEvent &) {
  const Clock::time_point now = Clock::now();
  std::vector<Waiting *> late;
  for (const auto &client : m_waiting)
    if (client->deadline <= now)
      late.push_back(client.get());
  for (Waiting *client : late)
    Retire(*client);
  if (m_bOpenDue && m_openAt <= now) {
    m_bOpenDue = false;
    const std::string pending = std::move(m_openPending);
    m_openPending.clear();
    if (m_pConnection)
      m_pConnection->Open(pending);
  }
  ArmTimer();
}
