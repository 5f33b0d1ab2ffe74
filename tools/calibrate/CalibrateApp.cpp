/*
 * Runs one calibration as a wxWidgets application: it parses the options, checks the X display and
 * the driver's settings, starts the driver's calibration through DaemonLink, and shows one target
 * at a time, moving to the next on each "fin" notice. After the last point it polls the stored
 * points until they differ from the snapshot taken at the start. The flags m_bAllTaken, m_bSaved
 * and m_bFinished decide which later callbacks still act. Every ending goes through Finish, whose
 * exit code OnRun returns.
 */
#include "CalibrateApp.h"

#include "DriverSettings.h"
#include "ExitCodes.h"
#include "Linux/MonitorFollower.h"
#include "ScreenSize.h"
#include "TargetWindow.h"

#include <csignal>
#include <cstdio>

namespace {

// How long the closing message stays after the last point.
constexpr int kCloseAfterMs = 5000;
// The driver saves at once after it reports the last point; it is given
// kSaveChecks x kSaveCheckMs to do so.
constexpr int kSaveCheckMs = 100;
// Together with kSaveCheckMs this allows 30 checks at 100 ms intervals, about 3 s in all.
constexpr int kSaveChecks = 30;

// The flush sends each line out at once, even when stdout is a pipe and stdio would otherwise
// buffer it.
void Say(const std::string &line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

} // namespace

// Always returns true, even on a usage error or help, so that OnRun still runs and returns
// m_iExitCode as the process status; OnRun skips the event loop when there is no window.
bool CalibrateApp::OnInit() {
  // No wxApp::OnInit: the command line is ours (Options), not wxWidgets'.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i].ToStdString());
  std::string error;
  if (!ParseOptions(args, m_options, error)) {
    std::fprintf(stderr, "tavio-calibrate: %s\n", error.c_str());
    m_iExitCode = ExitCode::kUsage;
    return true;
  }
  if (m_options.help) {
    std::fputs(UsageText().c_str(), stdout);
    m_iExitCode = ExitCode::kSaved;
    return true;
  }
  // A failed Begin marks the run finished, so OnRun returns its exit code without entering the
  // event loop.
  m_bFinished = !Begin();
  return true;
}

bool CalibrateApp::Begin() {
  ScreenArea area;
  std::string note;
  // This first call only checks that an X display can be reached; its area is used unless a
  // configured monitor replaces it below.
  if (!XScreenArea(std::string(), area, note)) {
    Say("tavio-calibrate: no X display to show the targets on (is DISPLAY "
        "set?)");
    m_iExitCode = ExitCode::kNoDisplay;
    return false;
  }

  const DriverSettings settings = ReadDriverSettings();
  if (!settings.readable) {
    Say("tavio-calibrate: cannot read " + settings.workDir +
        "/Config/config.xml for the driver's port (is the driver "
        "installed?)");
    m_iExitCode = ExitCode::kNoDaemon;
    return false;
  }
  // The monitor the driver maps the board onto, when config.xml names one.
  const std::string monitor = ConfiguredMonitor();
  if (!monitor.empty()) {
    XScreenArea(monitor, area, note);
    if (!note.empty())
      Say("tavio-calibrate: " + note);
  }
  const int width = area.width, height = area.height;
  m_iLeft = area.x;
  m_iTop = area.y;
  // Side keys always take 4 points; otherwise a nonzero points option wins; otherwise the driver's
  // settings decide. For example, points = 0 without side keys gives DefaultPointCount(settings).
  const int points = m_options.sideKeys ? 4
                     : m_options.points ? m_options.points
                                        : DefaultPointCount(settings);
  m_targets = m_options.sideKeys ? SideKeyTargets(width, height)
                                 : ScreenTargets(width, height, points);

  m_strWorkType = settings.workType;
  // This snapshot is taken before the driver starts, so CheckSaved can detect the driver's write
  // as a change.
  m_storedBefore = StoredPoints::Read(m_strWorkType, m_options.sideKeys);
  m_pLink =
      std::make_unique<DaemonLink>([this] { OnFin(); }, [this] { OnLost(); });
  switch (m_pLink->Start(settings.ipcPort,
                         m_options.sideKeys ? "SideKey" : "Orient", points)) {
  case DaemonLink::StartResult::kStarted:
    break;
  case DaemonLink::StartResult::kNoDaemon:
    Say("tavio-calibrate: the board driver is not running (nothing listens on "
        "port " +
        std::to_string(settings.ipcPort) + " named in " + settings.workDir +
        "/Config/config.xml)");
    m_iExitCode = ExitCode::kNoDaemon;
    return false;
  case DaemonLink::StartResult::kRefused:
    Say("tavio-calibrate: the board driver has no board attached; plug the "
        "board in and try again");
    m_iExitCode = ExitCode::kNoBoard;
    return false;
  }

  SetSignalHandler(SIGTERM, &CalibrateApp::OnQuitSignal);
  SetSignalHandler(SIGINT, &CalibrateApp::OnQuitSignal);
  m_timeout.Bind(wxEVT_TIMER, &CalibrateApp::OnTimeout, this);
  m_closeTimer.Bind(wxEVT_TIMER, &CalibrateApp::OnCloseTimer, this);
  m_saveCheck.Bind(wxEVT_TIMER, &CalibrateApp::OnSaveCheck, this);

  // The first callback cancels; the second ends with kSaved. Finish destroys the window and clears
  // m_pWindow.
  m_pWindow = new TargetWindow(
      area.x, area.y, width, height, [this] { OnCancel(); },
      [this] { Finish(ExitCode::kSaved, std::string()); });
  m_pWindow->Show();
  // Esc must reach the window: it takes the keyboard focus of its desktop
  // (without a window manager, the X focus follows the pointer, which the
  // window covers).
  m_pWindow->TakeFocus();
  SetTopWindow(m_pWindow);
  ShowCurrent();
  return true;
}

// Draws the target in window pixels and announces it in desktop pixels. For example, a target at
// (100, 50) in a window at (1920, 0) is announced at (2020, 50). Each call restarts the timeout,
// so the limit applies to each point, not to the whole run.
void CalibrateApp::ShowCurrent() {
  const Target &target = m_targets[m_uCurrent];
  const int count = static_cast<int>(m_targets.size());
  m_pWindow->ShowTarget(target, static_cast<int>(m_uCurrent), count);
  // Announced in pixels of the desktop: where the cross is on the screen.
  Target onDesktop = target;
  onDesktop.x += m_iLeft;
  onDesktop.y += m_iTop;
  Say(AnnouncementLine(onDesktop, static_cast<int>(m_uCurrent), count));
  m_timeout.StartOnce(m_options.timeoutSeconds * 1000);
}

// Ignores notices after the end or after the last point. With 4 targets, the fourth notice takes
// m_uCurrent to 4 and starts waiting for the save.
void CalibrateApp::OnFin() {
  if (m_bFinished || m_bAllTaken)
    return;
  ++m_uCurrent;
  if (m_uCurrent < m_targets.size()) {
    ShowCurrent();
    return;
  }
  // The driver stores the points right after it reports the last one and
  // then switches to them once the pen has settled.
  m_bAllTaken = true;
  m_timeout.Stop();
  m_pWindow->ShowMessage("Saving the calibration", "Lift the pen.");
  m_saveCheck.Start(kSaveCheckMs);
  // The first check runs at once; the timer repeats it every kSaveCheckMs.
  CheckSaved();
}

void CalibrateApp::OnSaveCheck(wxTimerEvent &) {
  CheckSaved();
}

// Only operator!= is used to compare the stored points. The check made at once and 29 timer ticks
// add up to 30 unchanged reads, about 2.9 s, before it finishes with kNotSaved.
void CalibrateApp::CheckSaved() {
  if (m_bFinished || m_bSaved)
    return;
  if (!(StoredPoints::Read(m_strWorkType, m_options.sideKeys) !=
        m_storedBefore)) {
    if (++m_iSaveChecks >= kSaveChecks)
      Finish(ExitCode::kNotSaved,
             "tavio-calibrate: the driver measured every point but did not "
             "save them: it cannot write " +
                 DriverWorkDir() +
                 "/Config/config.xml (see the README's Configuration); the "
                 "stored calibration stays in use");
    return;
  }
  m_saveCheck.Stop();
  m_bSaved = true;
  Say(m_options.sideKeys
          ? "calibration saved: the side keys now follow the "
            "new positions"
          : "calibration saved: the pointer now follows the pen");
  m_pWindow->ShowMessage(
      "Calibration saved",
      m_options.sideKeys
          ? "The side keys use the new positions. Touch or click to close."
          : "In a moment the pointer follows the pen. Touch or click to "
            "close.");
  // The window closes after 5 s unless it is touched or clicked first.
  m_closeTimer.StartOnce(kCloseAfterMs);
}

// Once the points are saved, a dropped connection is a normal ending. Before the last point, it
// ends the run without a save.
void CalibrateApp::OnLost() {
  if (m_bSaved) {
    Finish(ExitCode::kSaved, std::string());
    return;
  }
  // After the last point the driver's save decides, not the connection.
  if (m_bAllTaken)
    return;
  Finish(ExitCode::kTakenOver,
         "tavio-calibrate: the board driver dropped the connection (another "
         "program took it over, or the driver stopped); nothing was saved");
}

void CalibrateApp::OnCancel() {
  if (m_bSaved) {
    Finish(ExitCode::kSaved, std::string());
    return;
  }
  // Too late to cancel: the driver is saving, which is known in a moment.
  if (m_bAllTaken)
    return;
  // Sends the stop-advise request so the driver drops the calibration, then disconnects.
  m_pLink->Cancel();
  Finish(ExitCode::kCancelled, "tavio-calibrate: calibration cancelled; the "
                               "stored calibration stays in use");
}

void CalibrateApp::OnTimeout(wxTimerEvent &) {
  if (m_bAllTaken || m_bFinished)
    return;
  m_pLink->Cancel();
  Finish(ExitCode::kTimedOut,
         "tavio-calibrate: no point touched for " +
             std::to_string(m_options.timeoutSeconds) +
             " s; calibration cancelled, the stored calibration stays in use");
}

void CalibrateApp::OnCloseTimer(wxTimerEvent &) {
  Finish(ExitCode::kSaved, std::string());
}

// Reaches the single application object through wxTheApp and handles the signal like Esc.
void CalibrateApp::OnQuitSignal(int) {
  CalibrateApp &app = static_cast<CalibrateApp &>(*wxTheApp);
  app.OnCancel();
}

// Acts only once, so the first caller's code and line win. Stopping every timer and closing the
// link keeps any later timer or IPC callback from acting again.
void CalibrateApp::Finish(int code, const std::string &line) {
  if (m_bFinished)
    return;
  m_bFinished = true;
  m_iExitCode = code;
  if (!line.empty())
    Say(line);
  m_timeout.Stop();
  m_closeTimer.Stop();
  m_saveCheck.Stop();
  if (m_pLink)
    m_pLink->Close();
  if (m_pWindow) {
    m_pWindow->Destroy();
    m_pWindow = nullptr;
  }
  ExitMainLoop();
}

int CalibrateApp::OnRun() {
  if (!m_bFinished && m_pWindow)
    wxApp::OnRun();
  return m_iExitCode;
}

// The connection is released here, while wxWidgets is still running.
int CalibrateApp::OnExit() {
  m_pLink.reset();
  return wxApp::OnExit();
}
