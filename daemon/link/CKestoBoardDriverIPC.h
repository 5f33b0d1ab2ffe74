// The IPC server through which the whiteboard software controls the driver.
// It speaks wxWidgets' TCP inter-process format (IpcWire), so the software's
// wxTCPClient connects as before, listens on the TCP port configured in
// Config/config.xml, serves clients on this machine only (any loopback
// address: IsLoopbackPeer) and keeps at most one connection: every complete
// connection request, accepted or not, ends the previous one.
//
// The server reads the requests itself, on non-blocking sockets, instead of
// leaving them to wxWidgets' wxTCPServer: that one reads a new client's
// request, and every later message, with a wait that runs the event loop
// again from inside the read, so that one silent client kept a half-finished
// handler on the stack while other clients were served above it (and could
// delete the very connection whose handler was waiting). Here nothing waits:
// a client whose request is not complete within kOpeningMs is closed, at most
// kMaxWaiting such clients are kept (the oldest goes first), and the event
// loop serves everyone else in between.
//
// Main thread only.
#ifndef CKESTOBOARDDRIVERIPC_H
#define CKESTOBOARDDRIVERIPC_H

#include <wx/event.h>
#include <wx/evtloopsrc.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CIpcCommandTarget;
class MyConnection;

class CKestoBoardDriverIPC : public wxEvtHandler,
                             private wxEventLoopSourceHandler {
public:
  // Time a new client has to send its whole connection request.
  static constexpr int kOpeningMs = 3000;
  // Clients whose request is still awaited.
  static constexpr std::size_t kMaxWaiting = 32;
  // The camera viewer is answered this long after its request; the event
  // loop goes on meanwhile.
  static constexpr int kCamViewerPauseMs = 2000;

  // The connections' commands go to target (borrowed, outlives the server).
  explicit CKestoBoardDriverIPC(CIpcCommandTarget *target);
  ~CKestoBoardDriverIPC() override;

  // serverName is the decimal port number (0: the system chooses). Listens on
  // all local addresses; clients from outside the machine are closed at once.
  bool Create(const wxString &serverName);

  MyConnection *GetConnection() const { return m_pConnection.get(); }
  // The TCP port the server listens on; 0 when it does not listen.
  unsigned short GetListenPort() const;
  // Clients connected whose connection request is not complete yet.
  std::size_t GetWaitingCount() const { return m_waiting.size(); }

  static bool IsAcceptedTopic(const wxString &topic);

private:
  struct Waiting;
  using Clock = std::chrono::steady_clock;

  // The listening socket is readable: new clients.
  void OnReadWaiting() override;
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

  void ReadRequest(Waiting &client);
  // A complete request for topic: ends the current connection, then accepts
  // or refuses the client.
  void Answer(Waiting &client, const wxString &topic,
              const std::string &pending);
  void DropConnection();
  // Closes a waiting client; the object goes after the current event.
  void Retire(Waiting &client);
  void Reap();
  void ArmTimer();
  void OnTimer(wxTimerEvent &event);

  CIpcCommandTarget *m_pTarget; // borrowed
  int m_listenFd;
  std::unique_ptr<wxEventLoopSource> m_pListenSource;
  std::vector<std::unique_ptr<Waiting>> m_waiting;
  std::unique_ptr<MyConnection> m_pConnection;
  // The camera viewer's answer, when one is due.
  bool m_bOpenDue;
  Clock::time_point m_openAt;
  std::string m_openPending;
  // Objects that may still be inside an event-loop callback, deleted later.
  std::vector<std::unique_ptr<Waiting>> m_retiredWaiting;
  std::vector<std::unique_ptr<MyConnection>> m_retiredConnections;
  bool m_bReapQueued;
  wxTimer m_timer; // next request deadline or the viewer's answer
};

#endif // CKESTOBOARDDRIVERIPC_H
