// One connection of the whiteboard software to the IPC server. The topic the
// software connected with names a command group; its start-advise and
// stop-advise requests carry the command argument in their item string, and
// become commands to the board's work thread. The item of the last accepted
// start advise is where the daemon's own notifications go.
//
// The connection speaks wxWidgets' TCP IPC format (IpcWire) on a
// non-blocking socket: it reads whatever has arrived, handles the complete
// messages and keeps the rest for later, and queues what the client does not
// take at once. A client that stops in the middle of a message, or stops
// reading, therefore never holds the event loop; one that sends a field
// longer than IpcWire::kMaxField, or leaves more than kMaxQueued bytes
// unread, is treated as gone.
//
// Main thread only; all callbacks run from the event loop.
#ifndef MYCONNECTION_H
#define MYCONNECTION_H

#include "link/CWorkCommandTarget.h"

#include <wx/evtloopsrc.h>
#include <wx/ipcbase.h>
#include <wx/string.h>

#include <memory>
#include <string>

class MyConnection : private wxEventLoopSourceHandler {
public:
  static constexpr std::size_t kMaxQueued = 256 * 1024;

  // Takes fd, a connected non-blocking socket whose client asked for topic.
  // Commands go to target (borrowed; null: every request is refused).
  MyConnection(int fd, const wxString &topic, CIpcCommandTarget *target);
  ~MyConnection() override;

  // Accepts the client (the answer to its connection request) and starts
  // reading its messages; pending: what it sent after its request.
  void Open(const std::string &pending);

  bool OnStartAdvise(const wxString &topic, const wxString &item);
  bool OnStopAdvise(const wxString &topic, const wxString &item);
  // The client left or was lost. The object stays: the server deletes it
  // when the next client connects.
  bool OnDisconnect();

  // Sends an advise of item to the client; false when it is not connected.
  bool Advise(const wxString &item, const void *data, std::size_t size,
              wxIPCFormat format);
  // Tells an accepted client that the server ends the connection, and closes
  // it (without OnDisconnect). A client not yet accepted is just closed.
  void Disconnect();

  bool IsConnected() const { return m_bOpen; }
  const wxString &GetTopic() const { return m_strTopic; }
  const wxString &GetAdviseItem() const { return m_strAdviseItem; }

private:
  void OnReadWaiting() override;
  void OnWriteWaiting() override;
  void OnExceptionWaiting() override;

  // Handles the complete messages at the front of m_in; false when the
  // connection ended.
  bool HandleMessages();
  void Send(const std::string &bytes);
  bool Flush();
  void Close();
  // The client is gone: close, then OnDisconnect.
  void Lost();

  int m_fd;
  bool m_bOpen = false;
  wxString m_strTopic;
  wxString m_strAdviseItem;     // empty until a start advise is accepted
  CIpcCommandTarget *m_pTarget; // borrowed; may be null
  std::string m_in;             // received, not yet a complete message
  std::string m_out;            // not yet taken by the client
  std::unique_ptr<wxEventLoopSource> m_pInput;
  std::unique_ptr<wxEventLoopSource> m_pOutput; // while m_out is not empty
};

#endif // MYCONNECTION_H
