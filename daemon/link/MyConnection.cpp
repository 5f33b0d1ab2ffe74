#include "link/MyConnection.h"

#include "CLocaleNumbers.h"
#include "app/CConsoleLog.h"
#include "boards/WorkCommands.h"
#include "link/IpcWire.h"

#include <wx/evtloop.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Item numbers: decimal, read in the local 8-bit encoding; text that is not a
// number reads as 0 and trailing text is ignored.
int ItemNumber(const wxString &item) {
  int value = 0;
  CLocaleNumbers::ScanInt(item.mb_str(), value);
  return value;
}

// Bytes read in one turn of the event loop, so that a client that sends
// without pause still leaves the loop to the others.
constexpr std::size_t kReadPerTurn = 64 * 1024;

} // namespace

MyConnection::MyConnection(int fd, const wxString &topic,
                           CIpcCommandTarget *target)
    : m_fd(fd), m_strTopic(topic), m_pTarget(target) {}

MyConnection::~MyConnection() {
  Close();
}

void MyConnection::Open(const std::string &pending) {
  if (m_fd < 0)
    return;
  m_bOpen = true;
  m_pInput.reset(wxEventLoopBase::AddSourceForFD(
      m_fd, this, wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION));
  Send(std::string(1, static_cast<char>(IpcWire::kConnect)));
  m_in = pending;
  if (m_bOpen && !m_in.empty())
    HandleMessages();
}

void MyConnection::Close() {
  m_pInput.reset();
  m_pOutput.reset();
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
  m_bOpen = false;
  m_in.clear();
  m_out.clear();
}

void MyConnection::Lost() {
  Close();
  OnDisconnect();
}

void MyConnection::Disconnect() {
  if (m_bOpen) {
    Send(std::string(1, static_cast<char>(IpcWire::kDisconnect)));
    // What the client has not taken by now is dropped with the socket.
    if (m_fd >= 0)
      shutdown(m_fd, SHUT_WR);
  }
  Close();
}

bool MyConnection::Advise(const wxString &item, const void *data,
                          std::size_t size, wxIPCFormat format) {
  if (!m_bOpen)
    return false;
  std::string message(1, static_cast<char>(IpcWire::kAdvise));
  IpcWire::AppendString(message, std::string(item.utf8_str()));
  message.push_back(static_cast<char>(format));
  IpcWire::AppendData(message, data, size);
  Send(message);
  return m_bOpen;
}

void MyConnection::Send(const std::string &bytes) {
  if (!m_bOpen)
    return;
  m_out += bytes;
  if (!Flush())
    return;
  if (m_out.size() > kMaxQueued) {
    // The client does not read what it is sent.
    Lost();
    return;
  }
  if (!m_out.empty() && !m_pOutput)
    m_pOutput.reset(
        wxEventLoopBase::AddSourceForFD(m_fd, this, wxEVENT_SOURCE_OUTPUT));
}

bool MyConnection::Flush() {
  while (!m_out.empty()) {
    const ssize_t n = send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      m_out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      Lost();
      return false;
    }
  }
  m_pOutput.reset();
  return true;
}

void MyConnection::OnWriteWaiting() {
  if (m_bOpen)
    Flush();
}

void MyConnection::OnExceptionWaiting() {
  OnReadWaiting();
}

void MyConnection::OnReadWaiting() {
  if (!m_bOpen)
    return;
  char buffer[4096];
  std::size_t taken = 0;
  while (m_bOpen && taken < kReadPerTurn) {
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      m_in.append(buffer, static_cast<std::size_t>(n));
      if (!HandleMessages())
        return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      Lost(); // closed by the client, or failed
      return;
    }
  }
}

bool MyConnection::HandleMessages() {
  // Answers as wxWidgets' own server side does: start and stop advise get
  // their code or a failure, a request or an unknown code a failure; execute,
  // poke and advise are taken without an answer.
  const char fail = static_cast<char>(IpcWire::kFail);
  while (m_bOpen && !m_in.empty()) {
    const IpcWire::Message message = IpcWire::Parse(m_in, false);
    if (message.status == IpcWire::Message::kIncomplete)
      return true;
    if (message.status == IpcWire::Message::kTooLarge) {
      Lost();
      return false;
    }
    m_in.erase(0, message.length);
    const wxString item = wxString::FromUTF8(message.item);
    switch (message.code) {
    case IpcWire::kAdviseStart:
      Send(OnStartAdvise(m_strTopic, item)
               ? std::string(1, static_cast<char>(IpcWire::kAdviseStart))
               : std::string(1, fail));
      break;
    case IpcWire::kAdviseStop:
      Send(OnStopAdvise(m_strTopic, item)
               ? std::string(1, static_cast<char>(IpcWire::kAdviseStop))
               : std::string(1, fail));
      break;
    case IpcWire::kExecute:
    case IpcWire::kPoke:
    case IpcWire::kAdvise:
      break;
    case IpcWire::kDisconnect:
      Lost();
      return false;
    default:
      Send(std::string(1, fail));
      break;
    }
  }
  return m_bOpen;
}

bool MyConnection::OnStartAdvise(const wxString &topic, const wxString &item) {
  CIpcCommandTarget *app = m_pTarget;
  // Commands need a working board; without one the request is refused and
  // the previous item stays.
  if (!app || !app->IsBoardWorking())
    return false;

  if (topic == "Orient") {
    app->CommandWork(ORIENT_START, ItemNumber(item));
  } else if (topic == "SideKey") {
    const int n = ItemNumber(item);
    if (n >= 1)
      app->CommandWork(SIDEKEY_ORIENT, n);
    else
      app->CommandWork(SIDEKEY_FLAG, 0);
  } else if (topic == "PENSET") {
    CConsoleLog::Line("PENSET");
    app->CommandWork(PEN_SET, 0);
  } else if (topic == "PENTRAYSET") {
    CConsoleLog::Line("PENTRAYSET");
    app->CommandWork(PENTRAY_SET, 0);
  } else if (topic == "SetSpeed") {
    app->CommandWork(SET_SPEED, ItemNumber(item));
  } else if (topic == "DriversSet") {
    if (item == "save") {
      app->CommandWork(DRIVER_SET, 0);
    } else if (item == "data") {
      app->CommandWork(SIZE_REPORT, 1);
    } else if (item == "auto0") {
      app->CommandWork(AUTO_LEVEL, 0);
    } else if (item == "auto1") {
      CConsoleLog::Line("auto1");
      app->CommandWork(AUTO_LEVEL, 1);
    } else if (item == "auto2") {
      app->CommandWork(AUTO_LEVEL, 2);
    } else if (item == "auto3") {
      app->CommandWork(AUTO_LEVEL, 3);
    }
  }
  // "CAMVIEWER" and unknown "DriversSet" items: accepted, nothing to do.

  m_strAdviseItem = item;
  return true;
}

bool MyConnection::OnStopAdvise(const wxString &topic, const wxString &item) {
  CIpcCommandTarget *app = m_pTarget;
  if (!app || !app->IsBoardWorking())
    return true;
  if (topic == "Orient" || topic == "SideKey")
    app->CommandWork(ORIENT_STOP, 0);
  else if (topic == "DriversSet" && item == "data")
    app->CommandWork(SIZE_REPORT, 0);
  return true;
}

bool MyConnection::OnDisconnect() {
  CIpcCommandTarget *app = m_pTarget;
  if (!app)
    return true;
  if (app->IsBoardWorking()) {
    // End a calibration and the size reports the software had asked for.
    app->CommandWork(ORIENT_STOP, 0);
    app->CommandWork(SIZE_REPORT, 0);
  } else {
    // With no board working, look again for a camera board.
    app->RescanVideoDevices();
  }
  return true;
}
