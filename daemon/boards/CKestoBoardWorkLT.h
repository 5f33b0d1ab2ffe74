// The work thread of the camera board (board types 17 and 18).
//
// It reads the two-pen reports of the light-spot image thread through the
// camera device (24 bytes: T's point and state, S's point and state, points
// in tenths of a camera pixel) and turns them into pointer actions for the
// first pen (T), touch events for the second pen (S) in the two-user modes,
// orientation points, side-key presses and the pen's two button codes. It
// also keeps the image thread's search region on the calibrated work area
// (the whole frame while an orientation runs).
//
// Report states: 0 none, 1 down or moving, 2 lifted, 8 front button, 9 back
// button.
//
// Threads: as the work-thread base; OnCommand runs on the command's thread
// under m_handlerLock.
#ifndef CKESTOBOARDWORKLT_H
#define CKESTOBOARDWORKLT_H

#include "CTouchPoint.h"
#include "CTouchTracker.h"
#include "boards/CKestoBoardWorkSingle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKestoBoardWorkLT : public CKestoBoardWorkSingle {
public:
  static constexpr int kReportLength = 24;
  // The pause of the loop after a read that brought no report (the camera
  // device has already waited for one).
  static constexpr int kIdleMs = 5;

  CKestoBoardWorkLT();
  ~CKestoBoardWorkLT() override;

  int GetDataType() override { return DATA_NONE; }
  bool ParseData() override;
  bool LoadPanelSet() override;
  void OnOrient() override;
  void OnTouch() override;
  void OnDualFull() override;
  void OnDualSplit() override;
  void OnPressT() override;
  void OnPressS() override;
  void OnReleaseT() override;
  void OnReleaseS() override;
  void OnFrontKey() override;
  // Ends the loop's waiting read, which sleeps once the camera has stopped.
  void OnStopRequested() override;
  void OnBackKey() override;
  bool OnCommand(int type, int value) override;
  // A hook of the camera board after OnCommand; does nothing.
  virtual void OnCameraHook() {}

  // The last report, as read.
  struct Report {
    int32_t tx, ty, tState;
    int32_t sx, sy, sState;
  };
  Report GetReport();

protected:
  ExitCode Entry() override;
  // The end of an orientation: the search region back to the work area;
  // no wait for the lift inside it.
  void ApplyOrientation(int mode) override;
  bool WaitForOrientationLift() override { return false; }

private:
  // One report's processing (under m_handlerLock).
  void Process();
  bool CheckSideKey();
  // The image thread's search region: the work area, or the whole frame.
  void SetSearchRegion(bool wholeFrame);
  bool TDown() const { return m_report.tState == 1; }
  bool SDown() const { return m_report.sState == 1; }

  std::unique_ptr<CTouchTracker> m_pTracker;
  std::vector<CTouchPoint> m_touches;
  int m_iTId = -1, m_iSId = -1;
  Report m_report{};
};

#endif // CKESTOBOARDWORKLT_H
