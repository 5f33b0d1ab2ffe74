// tavio-calibrate's application: reads the driver's settings, starts the
// calibration over IPC, shows one target per point and advances on each
// point the driver reports, and ends with one line on standard output and
// the exit status of ExitCodes.h.
#ifndef CALIBRATE_CALIBRATEAPP_H
#define CALIBRATE_CALIBRATEAPP_H

#include "DaemonLink.h"
#include "Options.h"
#include "StoredPoints.h"
#include "TargetPlan.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

class TargetWindow;

class CalibrateApp : public wxApp {
public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

private:
  // Sets up everything; false with m_iExitCode set when the calibration
  // cannot start.
  bool Begin();
  void ShowCurrent();
  void OnFin();
  void OnLost();
  void OnCancel();
  void OnTimeout(wxTimerEvent &event);
  void OnCloseTimer(wxTimerEvent &event);
  void OnSaveCheck(wxTimerEvent &event);
  // After the last point: whether the driver has written the
  // configuration yet; ends the calibration when it has, or when it has not
  // within kSaveChecks checks.
  void CheckSaved();
  static void OnQuitSignal(int signal);
  // Prints the closing line, sets the exit status and leaves the loop.
  void Finish(int code, const std::string &line);

  Options m_options;
  std::unique_ptr<DaemonLink> m_pLink;
  TargetWindow *m_pWindow = nullptr;
  std::vector<Target> m_targets; // in pixels of the window
  int m_iLeft = 0, m_iTop = 0;   // the window's origin on the desktop
  std::size_t m_uCurrent = 0;
  bool m_bAllTaken = false; // the driver measured every point
  bool m_bSaved = false;    // ... and wrote them into config.xml
  int m_iSaveChecks = 0;
  std::string m_strWorkType;   // the section the calibration goes into
  StoredPoints m_storedBefore; // its points when the calibration started
  bool m_bFinished = false;
  int m_iExitCode = 0;
  wxTimer m_timeout;    // no point for m_options.timeoutSeconds
  wxTimer m_closeTimer; // closes the window after the last point
  wxTimer m_saveCheck;  // looks for the driver's save, a few seconds
};

#endif // CALIBRATE_CALIBRATEAPP_H
