#include "link/CKestoBoardIPCSock.h"

#include "boards/BoardTypes.h"

#include "CLocaleNumbers.h"
#include "app/CConsoleLog.h"
#include "boards/WorkCommands.h"
#include "link/LoopbackPeer.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kFrameHead[] = "#KB@";

const char *const kOutgoing[CKestoBoardIPCSock::MSG_COUNT] = {
    "DisConnect", "Connect", "EnableGuesture", "DisableGuesture", "IsStart"};

// Incoming names in command-number order.
const char *const kIncoming[] = {"Start",      "Close",        "StartDualSplit",
                                 "StartDual",  "ShutDownDual", "WorkRect",
                                 "Earea",      "Mouse",        "Pen",
                                 "InBoardFrm", "NotInBoardFrm"};

bool StartsWith(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text from byte offset on, or "" when the text is shorter.
const char *From(const char *text, std::size_t offset) {
  return std::strlen(text) >= offset ? text + offset : "";
}

// Decimal number at the start of text ("%d" rules, clamped to int); 0 when
// there is none.
int NumberAt(const char *text) {
  int value = 0;
  CLocaleNumbers::ScanInt(text, value);
  return value;
}

// "%d,%d,%d,%d": fills out[] until the first number or comma that does not
// scan; the values not reached stay as they were.
void ScanRect(const char *text, int out[4]) {
  const char *p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != ',')
        return;
      ++p;
    }
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p)
      return;
    out[i] = v > INT_MAX   ? INT_MAX
             : v < INT_MIN ? INT_MIN
                           : static_cast<int>(v);
    p = end;
  }
}

int ClampToInt(long long v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

bool ValidPort(int port) {
  return port >= 1 && port <= 65535;
}

// Where the messages of a channel without a target go: nowhere.
class NoMessageTarget final : public CSoftMessageTarget {
public:
  void SetSoftStarted(bool) override {}
  void SetInBoardFrame(bool) override {}
  void SetDualValue(int) override {}
  bool CommandWork(int, int) override { return false; }
};

} // namespace

CKestoBoardIPCSock::CKestoBoardIPCSock(wxEventLoopSourceHandler *inputHandler,
                                       CSoftMessageTarget *target)
    : m_fd(-1), m_bListening(false), m_address(), m_iStyle(kNoStyle),
      m_pInputHandler(inputHandler), m_pTarget(target) {}

CKestoBoardIPCSock::~CKestoBoardIPCSock() {
  // Stop watching the descriptor before closing it, so that the event loop
  // never polls a closed (or reused) descriptor for us.
  m_pInputSource.reset();
  if (m_fd >= 0)
    close(m_fd);
}

const char *CKestoBoardIPCSock::StyleName(int index) {
  const BoardType *row = FindBoardType(index);
  return row ? row->styleName : nullptr;
}

bool CKestoBoardIPCSock::Open() {
  m_pInputSource.reset();
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  m_bListening = false;

  // All local addresses: the software sends to whichever loopback address
  // its host name gives (127.0.0.1, 127.0.1.1, ...), and a socket bound to
  // one of them does not hear the others. Datagrams from outside the machine
  // are dropped as they are read (Receive).
  //
  // No address reuse: on a datagram socket it would let a second daemon
  // (another user's) bind the same port beside this one, and the kernel would
  // then hand the software's messages to one of them only, silently. Without
  // it the second bind fails and says so below.
  m_address = sockaddr_in();
  m_address.sin_family = AF_INET;
  m_address.sin_addr.s_addr = htonl(INADDR_ANY);
  m_address.sin_port = htons(kListenPort);

  int error = 0;
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    error = errno;
  } else if (bind(m_fd, reinterpret_cast<const sockaddr *>(&m_address),
                  sizeof m_address) != 0) {
    // The socket is kept unbound: the daemon still reports to the software
    // (from a port the system picks), it only cannot hear it.
    error = errno;
  } else {
    m_bListening = true;
  }

  if (m_bListening && m_pInputHandler) {
    m_pInputSource.reset(wxEventLoopBase::AddSourceForFD(m_fd, m_pInputHandler,
                                                         wxEVENT_SOURCE_INPUT));
  }

  if (m_bListening) {
    CConsoleLog::Printf("**Mavrent**SoftIPCSocket is ok >>%d\n", 0);
  } else {
    CConsoleLog::Printf("**Mavrent**SoftIPCSocket is not ok >>%d\n", error);
    CConsoleLog::Printf("**KestoLog**UDP port %u: cannot listen (%s); the "
                        "whiteboard software will not be heard\n",
                        static_cast<unsigned>(kListenPort),
                        std::strerror(error));
  }

  // From now on the address is the destination of Send: the software on
  // this machine.
  m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  m_address.sin_port = htons(kSoftwarePort);
  return true;
}

void CKestoBoardIPCSock::Send(const char *data, int len) {
  if (m_fd < 0 || !data || len < 0)
    return;
  sendto(m_fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL,
         reinterpret_cast<const sockaddr *>(&m_address), sizeof m_address);
}

void CKestoBoardIPCSock::SendMessage(int index) {
  // "#KB", then "@" and the name, then for the two connection reports "@"
  // and the board style when one is set.
  std::string text(kFrameHead, 3);
  if (index >= 0 && index < MSG_COUNT) {
    text.append("@").append(kOutgoing[index]);
    const char *style = StyleName(m_iStyle);
    if ((index == MSG_DISCONNECT || index == MSG_CONNECT) && style)
      text.append("@").append(style);
  }
  Send(text.data(), static_cast<int>(text.size()));
}

int CKestoBoardIPCSock::Receive(char *buffer, std::size_t size) {
  if (!m_bListening || !buffer || size == 0)
    return -1;
  for (;;) {
    std::memset(buffer, 0, size);
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    const ssize_t n =
        recvfrom(m_fd, buffer, size - 1, 0, reinterpret_cast<sockaddr *>(&peer),
                 &peerLength);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    // A datagram from outside the machine is dropped unread; the next one
    // waiting, if any, is taken instead.
    if (IsLoopbackPeer(reinterpret_cast<const sockaddr *>(&peer), peerLength))
      return static_cast<int>(n);
  }
}

CKestoBoardIPCSock::Message CKestoBoardIPCSock::Parse(const char *text) {
  Message m;
  // Only the two tag letters are examined; bytes 0 and 3 may be anything.
  // A text with other tag letters counts as "Start".
  if (std::strlen(text) < 3 || text[1] != kFrameHead[1] ||
      text[2] != kFrameHead[2]) {
    m.command = CMD_START;
    return m;
  }
  const char *name = From(text, 4);
  if (StartsWith(name, "StartDualSplit")) {
    m.command = CMD_START_DUAL_SPLIT;
    m.port = NumberAt(From(text, 19));
  } else if (StartsWith(name, "StartDual")) {
    m.command = CMD_START_DUAL;
    m.port = NumberAt(From(text, 14));
  } else if (StartsWith(name, "ShutDownDual")) {
    m.command = CMD_SHUTDOWN_DUAL;
  } else if (StartsWith(name, "WorkRect")) {
    m.command = CMD_WORK_RECT;
    m.rectText = From(text, 13);
    ScanRect(m.rectText.c_str(), m.rect);
    // Integer division truncates toward zero; the sum is formed wide so that
    // extreme numbers cannot overflow.
    m.mid = ClampToInt(static_cast<long long>(m.rect[0]) + m.rect[2] / 2);
  } else {
    for (int i = 0; i < static_cast<int>(sizeof kIncoming / sizeof *kIncoming);
         ++i) {
      if (std::strcmp(name, kIncoming[i]) == 0) {
        m.command = i;
        break;
      }
    }
  }
  return m;
}

void CKestoBoardIPCSock::OnRecv(char *text) {
  if (!text)
    return;
  CConsoleLog::Printf("**Mavrent**OnRecv>>%s\n", text);
  const Message m = Parse(text);
  NoMessageTarget none;
  CSoftMessageTarget &target = m_pTarget ? *m_pTarget : none;

  switch (m.command) {
  case CMD_START:
    target.SetSoftStarted(true);
    SendMessage(StyleName(m_iStyle) ? MSG_CONNECT : MSG_DISCONNECT);
    break;
  case CMD_CLOSE:
    target.SetSoftStarted(false);
    target.CommandWork(SHUTDOWN_DUAL, 0);
    break;
  case CMD_START_DUAL_SPLIT:
  case CMD_START_DUAL:
    if (!ValidPort(m.port)) {
      CConsoleLog::Printf("**Mavrent**OnRecv ignored: dual port %d is not "
                          "between 1 and 65535\n",
                          m.port);
      break;
    }
    target.SetDualValue(m.port);
    if (m.command == CMD_START_DUAL_SPLIT) {
      target.CommandWork(START_DUAL_SPLIT, m.port);
      CConsoleLog::Line("hehe2");
    } else {
      target.CommandWork(START_DUAL, m.port);
      CConsoleLog::Line("hehe1");
    }
    break;
  case CMD_SHUTDOWN_DUAL:
    target.CommandWork(SHUTDOWN_DUAL, 0);
    break;
  case CMD_WORK_RECT:
    CConsoleLog::Printf("str=%s  (%d, %d, %d, %d) mid = %d\n",
                        m.rectText.c_str(), m.rect[0], m.rect[1], m.rect[2],
                        m.rect[3], m.mid);
    target.CommandWork(WORK_RECT, m.mid);
    CConsoleLog::Line("hehe3");
    break;
  case CMD_IN_BOARD_FRAME:
    target.SetInBoardFrame(true);
    break;
  case CMD_NOT_IN_BOARD_FRAME:
    target.SetInBoardFrame(false);
    break;
  default: // "Earea", "Mouse", "Pen" and unknown names: nothing to do
    break;
  }
}
