/*
 * Bridges wxWidgets' TCP IPC to two callbacks. The client's OnMakeConnection creates a Connection
 * pointing back at the link. The Connection forwards "fin" notices and disconnects to the link's
 * callbacks. The link owns that Connection, and Close detaches it before disconnecting, so no
 * callback fires once the caller has ended the calibration.
 */
#include "DaemonLink.h"

#include <wx/sckipc.h>

#include <cstring>

class DaemonLink::Connection : public wxTCPConnection {
public:
  explicit Connection(DaemonLink *link) : m_link(link) {}

  // Only the first three bytes are compared, so the zero padding does not matter. Shorter or other
  // notices are still acknowledged with true.
  bool OnAdvise(const wxString &, const wxString &, const void *data,
                size_t size, wxIPCFormat) override {
    // The driver's notices are up to three letters padded with zero bytes.
    if (m_link && size >= 3 && std::memcmp(data, "fin", 3) == 0 &&
        m_link->m_onFin)
      m_link->m_onFin();
    return true;
  }

  // m_lost makes Cancel and Close skip the stop-advise request and the disconnect on a connection
  // the driver has already dropped.
  bool OnDisconnect() override {
    // The object stays: DaemonLink owns and deletes it.
    m_lost = true;
    if (m_link && m_link->m_onLost)
      m_link->m_onLost();
    return true;
  }

  bool Lost() const { return m_lost; }
  void Detach() { m_link = nullptr; }

private:
  DaemonLink *m_link;
  bool m_lost = false;
};

namespace {

class Client : public wxTCPClient {
public:
  explicit Client(DaemonLink *link) : m_link(link) {}
  // wxWidgets calls this when the connection succeeds, so the object MakeConnection returns is
  // this type, which the static_cast in Start relies on.
  wxConnectionBase *OnMakeConnection() override {
    return new DaemonLink::Connection(m_link);
  }

private:
  DaemonLink *m_link;
};

} // namespace

DaemonLink::DaemonLink(std::function<void()> onFin,
                       std::function<void()> onLost)
    : m_onFin(std::move(onFin)), m_onLost(std::move(onLost)) {}

DaemonLink::~DaemonLink() {
  Close();
}

DaemonLink::StartResult DaemonLink::Start(int port, const std::string &topic,
                                          int points) {
  // Any earlier connection is closed first, so calling Start again replaces it.
  Close();
  if (port <= 0)
    return StartResult::kNoDaemon;
  // The client lives only for this call, while the connection it makes outlives it and is owned by
  // m_connection.
  Client client(this);
  wxConnectionBase *made = client.MakeConnection(
      "127.0.0.1", wxString::Format("%d", port), wxString(topic));
  if (!made)
    return StartResult::kNoDaemon;
  m_connection.reset(static_cast<Connection *>(made));
  // The item is the point count written as decimal text, such as "9" for 9 points. It is kept so
  // that Cancel can send the matching stop-advise request.
  m_item = std::to_string(points);
  if (!m_connection->StartAdvise(m_item)) {
    Close();
    return StartResult::kRefused;
  }
  return StartResult::kStarted;
}

void DaemonLink::Cancel() {
  if (m_connection && !m_connection->Lost())
    m_connection->StopAdvise(m_item);
  Close();
}

void DaemonLink::Close() {
  if (!m_connection)
    return;
  // No callbacks from here on: the caller is ending the calibration.
  m_connection->Detach();
  if (!m_connection->Lost())
    m_connection->Disconnect();
  m_connection.reset();
}
