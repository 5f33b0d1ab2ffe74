// The two-pen board of type 4, with its own read loop.
//
// The reports are those of the PS board (CKestoBoardWorkPS.h) with the
// report head telling the pens apart (0xAA first pen, 0xEE second pen), a
// press event whose release is left to the application's 100 ms release
// timer (0x62), the tool size in bytes 4 and 5, and key codes for both
// pens. In split mode the first pen drives the pointer and the second pen
// reaches the whiteboard software as touch records; the board is switched
// in and out of that mode with 8-byte commands.
//
// Threads: the loop and its handlers run on the work thread, the release
// timer's OnReleaseT on the main thread and OnCommand on its caller's
// thread, all under m_handlerLock; pointer control serialises its own use
// of the X connection.
#ifndef CKESTOBOARDWORKPSD_H
#define CKESTOBOARDWORKPSD_H

#include "boards/CKestoBoardWorkSingle.h"

#include <atomic>
#include <chrono>

class CKestoBoardWorkPSD : public CKestoBoardWorkSingle {
public:
  // A timed press is released this long after its last report.
  static constexpr int kReleaseAfterMs = 100;

  CKestoBoardWorkPSD();
  ~CKestoBoardWorkPSD() override;

  int GetDataType() override;
  bool ParseData() override;
  void OnOrient() override;
  void OnTouch() override;
  void OnDualSplit() override;
  void OnReleaseT() override;
  bool OnSideKey(int x, int y, int user) override;
  bool OnCommand(int type, int value) override;
  void OnAppTimer(int which) override;

  bool IsTimedRelease() const { return m_bTimedRelease; }

protected:
  ExitCode Entry() override;

private:
  // The report's point is on a side key (normal mode, press kinds only).
  bool SideKeyCheck(int type);

  int m_iDataType;
  // The current press came from timed-press reports.
  std::atomic<bool> m_bTimedRelease;
  // When the last timed-press report was handled; under m_handlerLock.
  std::chrono::steady_clock::time_point m_lastTimedPress;
};

#endif // CKESTOBOARDWORKPSD_H
