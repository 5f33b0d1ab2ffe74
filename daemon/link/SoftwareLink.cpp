/*
 * Owns the UDP status channel and the two-user client, and passes commands from the channel to the
 * board through CWorkCommandTarget. m_udpLock, which is recursive, guards every use of the channel
 * pointer. m_udpLifeLock also guards deleting or replacing the channel, so HandleInput can run
 * OnRecv without m_udpLock. The dual client is swapped under m_dualLock and deleted outside it.
 * Send creates a missing channel through EnsureChannel, which reports the board state on each new
 * channel.
 */
#include "link/SoftwareLink.h"

#include "boards/BoardTypes.h"

#include "app/CConsoleLog.h"
#include "link/CKestoBoardDualSock.h"
#include "link/CKestoBoardIPCSock.h"
#include "link/CWorkCommandTarget.h"

SoftwareLink::SoftwareLink(wxEventLoopSourceHandler *inputHandler,
                           CWorkCommandTarget &board)
    : m_pInputHandler(inputHandler), m_board(board), m_bSoftStarted(false),
      m_bInBoardFrame(false), m_iDualValue(0), m_pChannel(nullptr),
      m_iChannelTimes(0), m_pDual(nullptr) {}

SoftwareLink::~SoftwareLink() {
  CloseChannel();
  CloseDual();
}

bool SoftwareLink::CommandWork(int type, int value) {
  return m_board.CommandWork(type, value);
}

// --- UDP status channel
// -------------------------------------------------------

bool SoftwareLink::OpenChannel() {
  // The life lock is taken before m_udpLock, in the same order as CloseChannel and HandleInput.
  // This keeps a channel whose message is being handled from being deleted.
  std::lock_guard<std::mutex> life(m_udpLifeLock);
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  delete m_pChannel;
  m_pChannel = new CKestoBoardIPCSock(m_pInputHandler, this);
  // Open is true even when the port is taken; the channel can then only send.
  if (m_pChannel->Open())
    return true;
  delete m_pChannel;
  m_pChannel = nullptr;
  return false;
}

bool SoftwareLink::EnsureChannel() {
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  if (m_pChannel)
    return true;
  // Only a null pointer is replaced here, so no channel in use is deleted without the life lock.
  CKestoBoardIPCSock *channel = new CKestoBoardIPCSock(m_pInputHandler, this);
  if (!channel->Open()) {
    delete channel;
    return false;
  }
  m_pChannel = channel;
  // m_udpLock is recursive, so ReportConnection can take it again while Send holds it.
  ReportConnection(true);
  ++m_iChannelTimes;
  return true;
}

void SoftwareLink::CloseChannel() {
  std::lock_guard<std::mutex> life(m_udpLifeLock);
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  delete m_pChannel;
  m_pChannel = nullptr;
}

void SoftwareLink::ReportConnection(bool attached) {
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  CConsoleLog::Printf("SendConnectToSoft: %d--m_pIPCSocket: %p\n",
                      attached ? 1 : 0, static_cast<void *>(m_pChannel));
  if (!m_pChannel)
    return;
  if (!attached) {
    // Clearing the style after the disconnect message makes GetChannelStyle read kNoStyle.
    m_pChannel->SendMessage(CKestoBoardIPCSock::MSG_DISCONNECT);
    m_pChannel->SetStyle(CKestoBoardIPCSock::kNoStyle);
  } else if (m_board.IsBoardWorking()) {
    // The style is set before MSG_CONNECT, whose text names the style.
    m_pChannel->SetStyle(kBoardTypeOptical);
    m_pChannel->SendMessage(CKestoBoardIPCSock::MSG_CONNECT);
    m_pChannel->SendMessage(CKestoBoardIPCSock::MSG_IS_START);
  }
}

void SoftwareLink::Send(const char *data, int len) {
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  // Works from any thread. If the channel cannot be opened, the datagram is dropped.
  EnsureChannel();
  if (m_pChannel)
    m_pChannel->Send(data, len);
}

void SoftwareLink::HandleInput() {
  // The channel cannot be deleted or replaced while its message is handled
  // (m_udpLifeLock), but m_udpLock is not held: the message may command the
  // work thread, which may itself be waiting for m_udpLock to send.
  std::lock_guard<std::mutex> life(m_udpLifeLock);
  CKestoBoardIPCSock *channel;
  char text[CKestoBoardIPCSock::kReceiveBufferSize];
  {
    std::lock_guard<std::recursive_mutex> hold(m_udpLock);
    channel = m_pChannel;
    // The text buffer is 50 bytes; a result below 0 means nothing could be read.
    if (!channel || channel->Receive(text, sizeof text) < 0)
      return;
  }
  // OnRecv may command the work thread, which is why m_udpLock is not held here.
  channel->OnRecv(text);
}

bool SoftwareLink::HasChannel() {
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  return m_pChannel != nullptr;
}

int SoftwareLink::GetChannelStyle() {
  std::lock_guard<std::recursive_mutex> hold(m_udpLock);
  // Reads kNoStyle when there is no channel.
  return m_pChannel ? m_pChannel->GetStyle() : CKestoBoardIPCSock::kNoStyle;
}

// --- Two-user client
// ------------------------------------------------------------

void SoftwareLink::OpenDual(unsigned short port) {
  // Connect outside the lock: a connect may take a moment, and the work
  // thread's records must not wait for it.
  CKestoBoardDualSock *dual = new CKestoBoardDualSock;
  // A failed connect still installs the client.
  dual->Connect(port);
  CKestoBoardDualSock *previous;
  {
    std::lock_guard<std::mutex> hold(m_dualLock);
    previous = m_pDual;
    m_pDual = dual;
  }
  // An earlier client is closed rather than left connected for ever.
  delete previous;
}

void SoftwareLink::CloseDual() {
  CKestoBoardDualSock *dual;
  {
    std::lock_guard<std::mutex> hold(m_dualLock);
    dual = m_pDual;
    m_pDual = nullptr;
  }
  // Deleted outside the lock, so senders wait only for the swap.
  delete dual;
}

void SoftwareLink::SendDualPoint(int action, int x, int y) {
  // The lock is held during the send so the client cannot be deleted in the middle of it.
  std::lock_guard<std::mutex> hold(m_dualLock);
  if (m_pDual)
    m_pDual->SendPoint(action, x, y);
}

void SoftwareLink::SendDualTouch(int slot, int event, int x, int y) {
  std::lock_guard<std::mutex> hold(m_dualLock);
  if (m_pDual)
    m_pDual->SendTouch(slot, event, x, y);
}

bool SoftwareLink::HasDual() {
  std::lock_guard<std::mutex> hold(m_dualLock);
  return m_pDual != nullptr;
}
