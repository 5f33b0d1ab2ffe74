// The daemon's links to the whiteboard software besides the IPC server: the
// UDP status channel (CKestoBoardIPCSock), the two-user TCP client
// (CKestoBoardDualSock), their locks, and the software state that the
// channel's messages set and the work threads read.
//
// The application owns one link for its lifetime. The channel is created
// when a board attaches (or on the first send without one) and deleted when
// it detaches; the dual client lives between a work thread's "StartDual"
// and "ShutDownDual".
//
// Threads: every operation may be called from any thread unless noted. The
// software state is plain atomics, read by the work threads without a lock.
#ifndef SOFTWARELINK_H
#define SOFTWARELINK_H

#include "link/CSoftMessageTarget.h"

#include <atomic>
#include <mutex>

class CKestoBoardDualSock;
class CKestoBoardIPCSock;
class CWorkCommandTarget;
class wxEventLoopSourceHandler;

class SoftwareLink final : public CSoftMessageTarget {
public:
  // inputHandler is told (main thread) when a datagram waits; it then calls
  // HandleInput. board answers whether a board works and takes the
  // channel's commands for the work thread. Both are borrowed and outlive
  // the link.
  SoftwareLink(wxEventLoopSourceHandler *inputHandler,
               CWorkCommandTarget &board);
  ~SoftwareLink() override;
  SoftwareLink(const SoftwareLink &) = delete;
  SoftwareLink &operator=(const SoftwareLink &) = delete;

  // --- Software state -------------------------------------------------------
  // The software said "Start" (cleared by "Close", by every new work thread
  // and when a board stops answering).
  bool IsSoftStarted() const { return m_bSoftStarted; }
  void SetSoftStarted(bool started) override { m_bSoftStarted = started; }
  // The pointer is inside the software's board frame.
  bool IsInBoardFrame() const { return m_bInBoardFrame; }
  void SetInBoardFrame(bool inFrame) override { m_bInBoardFrame = inFrame; }
  // Port of the last two-user request.
  int GetDualValue() const { return m_iDualValue; }
  void SetDualValue(int port) override { m_iDualValue = port; }
  bool CommandWork(int type, int value) override;

  // --- UDP status channel ---------------------------------------------------
  // A new channel, opened, in place of any earlier one (which is deleted: it
  // is bound to the same port and would go on raising input events). False
  // when it could not be set up; then there is no channel.
  bool OpenChannel();
  // Opens a channel when there is none and reports the board on it; false
  // when none could be opened.
  bool EnsureChannel();
  void CloseChannel();
  // Tells the software whether the board is there: "DisConnect" and no
  // style, or (while a board works) style 20, "Connect" and "IsStart".
  void ReportConnection(bool attached);
  // One datagram to the software, opening the channel first when needed.
  void Send(const char *data, int len);
  // Reads a waiting datagram and handles it. Main thread.
  void HandleInput();
  bool HasChannel();
  // The channel's board style; -1 when none (or no channel).
  int GetChannelStyle();
  // Channels made by EnsureChannel so far.
  int GetChannelTimes() const { return m_iChannelTimes; }

  // --- Two-user client ------------------------------------------------------
  // Connects a new client to port (blocking), replacing any earlier one.
  void OpenDual(unsigned short port);
  void CloseDual();
  void SendDualPoint(int action, int x, int y);
  void SendDualTouch(int slot, int event, int x, int y);
  bool HasDual();

private:
  wxEventLoopSourceHandler *m_pInputHandler; // borrowed
  CWorkCommandTarget &m_board;               // borrowed

  std::atomic<bool> m_bSoftStarted;
  std::atomic<bool> m_bInBoardFrame;
  std::atomic<int> m_iDualValue;

  // UDP channel: created, replaced, deleted and used under m_udpLock
  // (recursive because a received message may lead to a send).
  CKestoBoardIPCSock *m_pChannel;
  std::recursive_mutex m_udpLock;
  // Held while a received message is handled and while the channel is
  // deleted or replaced (before m_udpLock), so that the handling can run
  // without m_udpLock.
  std::mutex m_udpLifeLock;
  std::atomic<int> m_iChannelTimes;

  // Two-user client: under m_dualLock (main and work thread).
  CKestoBoardDualSock *m_pDual;
  std::mutex m_dualLock;
};

#endif // SOFTWARELINK_H
