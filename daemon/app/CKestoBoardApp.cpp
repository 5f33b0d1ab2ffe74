#include "app/CKestoBoardApp.h"

#include "boards/BoardTypes.h"

#include "Linux/CKestoBoardNotifyLinux.h"
#include "app/CConsoleLog.h"
#include "app/CConsoleLogTarget.h"
#include "app/ProcessScan.h"
#include "app/SaveAccess.h"
#include "app/Settings.h"
#include "boards/CKestoBoardWorkBase.h"
#include "boards/WorkThreadFactory.h"
#include "device/CDeviceBase.h"
#include "device/DeviceFactory.h"
#include "device/DeviceInfo.h"
#include "device/ExtraBoards.h"
#include "link/CKestoBoardDriverIPC.h"
#include "link/MyConnection.h"
#include "touch/CReceiveMessage.h"
#include "touch/CSdkSession.h"

#include <wx/filefn.h>
#include <wx/socket.h>
#include <wx/utils.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#ifndef BOARD_WORKDIR
#define BOARD_WORKDIR "/usr/share/BoardDriver/DVT"
#endif

namespace {

const char kBanner[] = "Tavio_Driver";
const char kCatalogPrefix[] = "LANG";
const char kCatalog[] = "BoardDriver";
const char kFallbackCatalog[] = "en_US/BoardDriver";
const char kSoftwareLauncher[] = "/usr/share/TavioBoard_Software/run";
const char kOrientProgram[] = "Orient_Run";
const char kNotTouchProgram[] = "NotTouch_Run";
const char *const kTraceMasks[] = {"LogInfo", "LTWork",     "IPC",
                                   "Event",   "workThread", "DevNotify",
                                   "Orient",  "Sidekey",    "CConversion"};
constexpr int kLogLevelTrace = 7;
// How long a detach waits for the stopping work thread, and exit.
constexpr int kWorkStopWaitMs = 1000;
constexpr int kWorkExitWaitMs = 10000;

// Event ids posted by PostAppEvent, by kind.
const int kPostedEvents[] = {
    CKestoBoardApp::ID_START_SOFTWARE, CKestoBoardApp::ID_RUN_ORIENT,
    CKestoBoardApp::ID_START_RELEASE, CKestoBoardApp::ID_START_SIDEKEY,
    CKestoBoardApp::ID_RUN_NOTTOUCH};

std::string LocalText(const wxString &text) {
  const wxScopedCharBuffer bytes = text.mb_str();
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

} // namespace

std::atomic<CKestoBoardApp *> CKestoBoardApp::s_pApp{nullptr};

CKestoBoardApp::CKestoBoardApp()
    : m_pNotify(nullptr), m_releaseTimer(this, ID_RELEASE_TIMER),
      m_sidekeyTimer(this, ID_SIDEKEY_TIMER), m_pReceiver(nullptr),
      m_pIpcServer(nullptr), m_pWork(nullptr), m_link(this, *this),
      m_bWorking(false), m_pLocale(nullptr), m_bQuitRequested(false),
      m_bExiting(false) {
  s_pApp = this;
  CAppServices::Register(this);
}

CKestoBoardApp::~CKestoBoardApp() {
  delete m_pLocale;
  m_pLocale = nullptr;
  ReleaseServices();
  CKestoBoardApp *self = this;
  if (s_pApp.compare_exchange_strong(self, nullptr))
    CAppServices::Register(nullptr);
}

CKestoBoardApp *CKestoBoardApp::Get() {
  return s_pApp;
}

const char *CKestoBoardApp::DefaultWorkDir() {
  return BOARD_WORKDIR;
}

// --- Start-up ---------------------------------------------------------------

bool CKestoBoardApp::OnInit() {
  // Until SetupLog installs the daemon's log target, messages the framework
  // logs (a locale it cannot set, say) also go to the console instead of a
  // dialog on a desktop nobody watches.
  delete wxLog::SetActiveTarget(new CConsoleLogTarget);

  // A service manager or a terminal stops the daemon with SIGTERM or SIGINT:
  // leave the event loop so that OnExit stops the threads and closes the
  // sockets.
  m_bQuitRequested = false;
  m_bExiting = false;
  SetSignalHandler(SIGTERM, &CKestoBoardApp::OnQuitSignal);
  SetSignalHandler(SIGINT, &CKestoBoardApp::OnQuitSignal);

  // 1. Working directory (a failure is ignored: relative files then fail to
  // open where they are used).
  const char *home = std::getenv(kWorkDirVariable);
  m_strWorkDir = home && *home ? home : DefaultWorkDir();
  if (chdir(m_strWorkDir.fn_str()) != 0) {
    // Nothing to do: start-up goes on.
  }

  // 2. Language and message catalogs.
  if (!SetLanguage(wxLANGUAGE_DEFAULT))
    SetLanguage(wxLANGUAGE_ENGLISH_US);

  // 3. Banner.
  LogLine(LOG_TEXT, kBanner, 0);

  // 4. Log target, IPC server, hotplug monitor; the first failure ends
  // start-up.
  return SetupLog() && StartIpcServer() && StartHotplugMonitor();
}

int CKestoBoardApp::OnRun() {
  // A stop request that arrived during start-up ends the daemon now.
  if (m_bQuitRequested)
    return 0;
  return wxApp::OnRun();
}

void CKestoBoardApp::OnQuitSignal(int) {
  // Runs on the main thread, from the event loop, not in signal context.
  if (CKestoBoardApp *app = Get()) {
    app->m_bQuitRequested = true;
    app->ExitMainLoop();
  }
}

void CKestoBoardApp::OnAssertFailure(const wxChar *file, int line,
                                     const wxChar *func, const wxChar *cond,
                                     const wxChar *msg) {
  // A daemon has no one to click away an assertion dialog: print it.
  CConsoleLog::Printf("**KestoLog**wxWidgets assertion \"%s\" failed in %s "
                      "(%s:%d): %s\n",
                      LocalText(cond ? cond : wxT("")).c_str(),
                      LocalText(func ? func : wxT("")).c_str(),
                      LocalText(file ? file : wxT("")).c_str(), line,
                      LocalText(msg ? msg : wxT("")).c_str());
}

bool CKestoBoardApp::SetLanguage(int language) {
  delete m_pLocale;
  m_pLocale = new wxLocale;
  // A language the system cannot set is not fatal: the catalogs decide.
  m_pLocale->Init(language, wxLOCALE_LOAD_DEFAULT);

  wxLocale::AddCatalogLookupPathPrefix(kCatalogPrefix);
  m_pLocale->AddCatalog(kCatalog);
  if (m_pLocale->IsLoaded(kCatalog)) {
    CConsoleLog::Line("**KestoLog**Successfully set the Program language");
    return true;
  }
  CConsoleLog::Line("**KestoLog**Failed to set the Program language");
  m_pLocale->AddCatalog(kFallbackCatalog);
  return m_pLocale->IsLoaded(kFallbackCatalog);
}

bool CKestoBoardApp::SetupLog() {
  delete wxLog::SetActiveTarget(new CConsoleLogTarget);
  wxLog::SetTimestamp("%Y-%m-%d %H:%M:%S");
  wxLog::SetLogLevel(kLogLevelTrace);
  for (const char *mask : kTraceMasks)
    wxLog::AddTraceMask(mask);
  return true;
}

bool CKestoBoardApp::StartIpcServer() {
  int port;
  {
    const SettingsFile file;
    if (!file.IsOpen())
      Settings::ReportUnreadable();
    port = file.Read(Settings::kGlobal, Settings::kIpcPort);
  }
  // The daemon still runs without write access to Config/ (a desktop user
  // outside the configuration's group), but the board mark, the running
  // type and every calibration then stay unsaved: say so once, and why.
  const std::string problem = SaveAccess::Problem(Settings::kConfigDir);
  if (!problem.empty())
    CConsoleLog::Line("**KestoLog**Cannot save settings or calibrations: " +
                      problem);

  m_pIpcServer = new CKestoBoardDriverIPC(this);
  CConsoleLog::Printf("**KestoLog**DriverIPCPortNum>> %d\n", port);

  // A number that is no TCP port must not turn into some other port.
  const bool validPort = Settings::kIpcPort.Accepts(port);
  if (!validPort) {
    CConsoleLog::Printf("**KestoLog**Global/port/Karnum %d is not a TCP port\n",
                        port);
  }
  if (!validPort || !m_pIpcServer->Create(wxString::Format("%d", port))) {
    delete m_pIpcServer;
    m_pIpcServer = nullptr;
    return false;
  }
  return true;
}

bool CKestoBoardApp::StartHotplugMonitor() {
  m_pNotify = new CKestoBoardNotifyLinux(*this);
  bool ok = m_pNotify->Create() == wxTHREAD_NO_ERROR;
  ok = ok && m_pNotify->RegisterDevice(kBoardVendorId, kBoardProductId,
                                       kDeviceKindHid, kBoardTypeOptical, 0);
  if (ok)
    RegisterExtraBoards();
  ok = ok && m_pNotify->Run() == wxTHREAD_NO_ERROR;
  if (!ok) {
    // Never run: the object is ours to delete.
    delete m_pNotify;
    m_pNotify = nullptr;
  }
  return ok;
}

void CKestoBoardApp::RegisterExtraBoards() {
  const SettingsFile file;
  if (!file.IsOpen())
    return; // reported where the configuration is read first
  for (const DeviceInfo &board : ReadExtraBoards(file.Document()))
    m_pNotify->RegisterDevice(board.vid, board.pid, board.kind, board.type,
                              board.baud);
}

void CKestoBoardApp::RescanVideoDevices() {
  if (m_pNotify)
    m_pNotify->Enumerate("video4linux");
}

wxThread *CKestoBoardApp::NewReceiver() {
  return new CReceiveMessage();
}

CKestoBoardWorkBase *CKestoBoardApp::NewWorkThread(int type) {
  return ::CreateWorkThread(type);
}

wxString CKestoBoardApp::GetSoftwareLauncher() const {
  return kSoftwareLauncher;
}

// --- Exit -------------------------------------------------------------------

int CKestoBoardApp::OnExit() {
  ReleaseServices();
  wxApp::OnExit();
  return 0;
}

void CKestoBoardApp::ReleaseServices() {
  m_bExiting = true;
  m_releaseTimer.Stop();
  m_sidekeyTimer.Stop();

  // 1. SDK receiver: each ends by itself once the touch screen is set up;
  // one still waiting for the touch screen's node is told to stop.
  CReceiveMessage::StopAll();
  CReceiveMessage::WaitUntilAllEnded();
  m_pReceiver = nullptr;
  // 2. Work thread.
  CKestoBoardWorkBase *work;
  {
    std::lock_guard<std::mutex> hold(m_workLock);
    work = m_pWork.exchange(nullptr);
  }
  if (work)
    work->Delete();
  // The thread detaches its device (and clears the running type in
  // config.xml) on its way out: wait for it.
  if (!CKestoBoardWorkBase::WaitUntilAllEnded(kWorkExitWaitMs))
    CConsoleLog::Line("**KestoLog**The work thread did not end in time");
  m_bWorking = false;
  // 3. IPC server.
  delete m_pIpcServer;
  m_pIpcServer = nullptr;
  // 4. UDP channel.
  m_link.CloseChannel();
  // 5. Hotplug monitor.
  if (m_pNotify) {
    m_pNotify->DeleteAndWait();
    m_pNotify = nullptr;
  }
  // With the monitor gone no receiver can start any more: give the touch
  // screen back, so libLumo's threads end before the process does.
  CReceiveMessage::StopAll();
  CReceiveMessage::WaitUntilAllEnded();
  CSdkSession::Get().Release();
  // The dual-mode client is the application's too.
  m_link.CloseDual();
}

// --- Board attach and detach ------------------------------------------------

bool CKestoBoardApp::StartReceiver() {
  wxThread *receiver = NewReceiver();
  bool started = false;
  if (!receiver) {
    CConsoleLog::Line("**preceive =null ");
  } else if (receiver->Create() != wxTHREAD_NO_ERROR) {
    CConsoleLog::Line("**creat preceive error ");
    delete receiver; // no thread behind it yet
    receiver = nullptr;
  } else if (receiver->Run() != wxTHREAD_NO_ERROR) {
    CConsoleLog::Line("**Run preceive error ");
    // A created detached thread ends and frees itself once told to stop.
    receiver->Delete();
    receiver = nullptr;
  } else {
    started = true;
  }
  if (!started) {
    CConsoleLog::Line("**preceive error ");
    m_pReceiver = nullptr;
    return false;
  }
  // An earlier receiver is not stopped: it keeps serving the touch screen it
  // opened.
  m_pReceiver = receiver;
  return true;
}

bool CKestoBoardApp::CreateWorkThread(int type) {
  return StartWorkThread(type, nullptr);
}

bool CKestoBoardApp::AttachBoard(const DeviceInfo &deviceInfo) {
  CConsoleLog::Printf("**KestoLog**AttachBoard>>%d\n", deviceInfo.type);
  CDeviceBase *device = CreateDevice(deviceInfo);
  if (!device) {
    CConsoleLog::Printf("**device =null (kind %d)\n", deviceInfo.kind);
    return false;
  }
  const char *failure = nullptr;
  if (!device->Open())
    failure = "**open device error ";
  else if (!device->Init())
    failure = "**init device error ";
  else if (!device->DetectType([this] { return m_bExiting.load(); }))
    failure = "**detect type error ";
  if (failure) {
    CConsoleLog::Line(failure);
    device->Close();
    delete device;
    return false;
  }
  // Type detection may have named the board's real type.
  return StartWorkThread(device->GetType(), device);
}

bool CKestoBoardApp::StartWorkThread(int type, CDeviceBase *device) {
  m_link.SetSoftStarted(false);
  // Numbers in the configuration file use a decimal point.
  std::setlocale(LC_NUMERIC, "C");

  CKestoBoardWorkBase *work = NewWorkThread(type);
  CConsoleLog::Printf("**KestoLog**CreateWorkThread>>%d\n", type);

  // From AttachDevice on the thread owns the device, whatever the result.
  const auto attach = [&work, &device] {
    CDeviceBase *given = device;
    device = nullptr;
    return work->AttachDevice(given);
  };
  bool running = false;
  if (!work) {
    CConsoleLog::Line("**pwork =null ");
  } else if (work->Create() != wxTHREAD_NO_ERROR) {
    CConsoleLog::Line("**creat  error ");
    delete work; // no thread behind it yet
    work = nullptr;
  } else if (!attach()) {
    CConsoleLog::Line("**init  error ");
    work->Delete(); // the created thread ends without running and frees itself
    work = nullptr;
  } else if (work->Run() != wxTHREAD_NO_ERROR) {
    CConsoleLog::Line("**Run error ");
    work->Delete();
    work = nullptr;
  } else {
    running = true;
  }

  // A channel left from an earlier attach is replaced, not leaked.
  const bool ok = running && m_link.OpenChannel();
  if (!ok)
    CConsoleLog::Line("**error ");
  // No thread took the device: it is closed here.
  if (device) {
    device->Close();
    delete device;
  }

  CKestoBoardWorkBase *previous;
  {
    std::lock_guard<std::mutex> hold(m_workLock);
    previous = m_pWork.exchange(work);
  }
  // At most one work thread: one left from an attach without detach stops.
  if (previous && previous != work)
    previous->Delete();
  // An exit that began while the thread was being started may have looked
  // for the work thread before it was stored: stop it here then (exit sets
  // the flag before it takes the thread, both under the same lock order).
  if (m_bExiting) {
    CKestoBoardWorkBase *missed;
    {
      std::lock_guard<std::mutex> hold(m_workLock);
      missed = m_pWork.exchange(nullptr);
    }
    if (missed)
      missed->Delete();
  }

  m_bWorking = true;
  SendConnectToSoft(true);
  return ok;
}

bool CKestoBoardApp::DestroyWorkThread() {
  // The board is gone: the touch screen opened for it is given back, with
  // the callback threads that served it.
  CSdkSession::Get().Release();
  if (!m_pWork)
    return false;

  m_bWorking = false;
  SendConnectToSoft(false);
  CConsoleLog::Line("**KestoLog**DestoryWorkThread");

  CKestoBoardWorkBase *work;
  {
    std::lock_guard<std::mutex> hold(m_workLock);
    work = m_pWork.exchange(nullptr);
  }
  if (work)
    work->Delete();

  {
    SettingsFile file;
    if (file.IsOpen()) {
      file.Write(Settings::kGlobal, Settings::kBoardAttached, 0);
      file.Save();
    } else {
      Settings::ReportUnreadable();
    }
  }

  // Let the stopping thread detach its device (and let go of a held
  // button) before the channel it reports through goes away. A thread that
  // takes longer still ends on its own.
  if (!CKestoBoardWorkBase::WaitUntilAllEnded(kWorkStopWaitMs))
    CConsoleLog::Line("**KestoLog**The work thread did not end in time");

  m_link.CloseChannel();
  return true;
}

bool CKestoBoardApp::CommandWork(int type, int value) {
  std::lock_guard<std::mutex> hold(m_workLock);
  CKestoBoardWorkBase *work = m_pWork;
  return work ? work->OnCommand(type, value) : false;
}

void CKestoBoardApp::ReloadConversion() {
  // Called by the work thread itself, which cannot be gone while it runs.
  if (CKestoBoardWorkBase *work = m_pWork)
    work->ReloadConversion();
}

// --- The whiteboard software -------------------------------------------------

void CKestoBoardApp::PostAppEvent(int kind) {
  if (kind < 0 ||
      kind >= static_cast<int>(sizeof kPostedEvents / sizeof *kPostedEvents))
    return;
  wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, kPostedEvents[kind]));
}

void CKestoBoardApp::SendConnectToSoft(bool attached) {
  m_link.ReportConnection(attached);
}

bool CKestoBoardApp::EnsureSoftSocket() {
  return m_link.EnsureChannel();
}

void CKestoBoardApp::SendToSoftware(const char *data, int len) {
  if (!data || len < 0)
    return;
  m_link.Send(data, len);
  // The data need not be terminated: only its len bytes are logged.
  LogLine(LOG_VALUE,
          wxString("CKestoBoardApp:OnSend>>") +
              wxString(data, wxConvLibc, static_cast<size_t>(len)) +
              "........IPCSocketTimes",
          m_link.GetChannelTimes());
}

void CKestoBoardApp::AdviseSoftware(const wxString &text) {
  if (!wxThread::IsMain()) {
    // The IPC connection belongs to the main thread, which may replace or
    // delete it at any moment: advise from there.
    const wxString copy(text.c_str());
    CallAfter([this, copy]() { AdviseSoftware(copy); });
    return;
  }
  MyConnection *connection =
      m_pIpcServer ? m_pIpcServer->GetConnection() : nullptr;
  if (!connection || connection->GetAdviseItem().empty())
    return;
  // Up to three characters, then zero bytes: 4 bytes in all.
  char data[4] = {0, 0, 0, 0};
  const std::string local = LocalText(text);
  std::memcpy(data, local.data(), std::min<size_t>(local.size(), 3));
  connection->Advise(connection->GetAdviseItem(), data, sizeof data,
                     wxIPC_PRIVATE);
}

// --- Dual-mode client --------------------------------------------------------

void CKestoBoardApp::OpenDualSocket(unsigned short port) {
  m_link.OpenDual(port);
}

void CKestoBoardApp::CloseDualSocket() {
  m_link.CloseDual();
}

void CKestoBoardApp::SendDualPoint(int action, int x, int y) {
  m_link.SendDualPoint(action, x, y);
}

void CKestoBoardApp::SendDualTouch(int slot, int event, int x, int y) {
  m_link.SendDualTouch(slot, event, x, y);
}

// --- Software state ----------------------------------------------------------

bool CKestoBoardApp::IsSoftStarted() {
  return m_link.IsSoftStarted();
}

void CKestoBoardApp::SetSoftStarted(bool started) {
  m_link.SetSoftStarted(started);
}

bool CKestoBoardApp::IsInBoardFrame() {
  return m_link.IsInBoardFrame();
}

void CKestoBoardApp::SetInBoardFrame(bool inFrame) {
  m_link.SetInBoardFrame(inFrame);
}

// --- Console -----------------------------------------------------------------

void CKestoBoardApp::LogLine(int kind, const wxString &text, int value) {
  std::string line = "**KestoLog**";
  line += LocalText(text);
  if (kind == 1) {
    line += "----->  :";
    line += std::to_string(value);
  } else if (kind == 2) {
    line += "----->  :";
    line += value ? "True" : "False";
  }
  CConsoleLog::Line(line);
}

// --- Event handlers (main thread) --------------------------------------------

void CKestoBoardApp::Launch(const wxString &program) {
  // No arguments; the daemon does not wait for the program.
  const wxCharBuffer path = program.fn_str();
  const char *argv[] = {path.data(), nullptr};
  wxExecute(argv, wxEXEC_ASYNC);
}

void CKestoBoardApp::OnStartSoftware(wxCommandEvent &) {
  const wxString launcher = GetSoftwareLauncher();
  if (!IsSoftwareRunning() && wxFileExists(launcher))
    Launch(launcher);
}

void CKestoBoardApp::RunWorkDirProgram(const char *name) {
  if (wxFileExists(name))
    Launch(m_strWorkDir + "/" + name);
}

void CKestoBoardApp::OnRunOrient(wxCommandEvent &) {
  RunWorkDirProgram(kOrientProgram);
}

void CKestoBoardApp::OnRunNotTouch(wxCommandEvent &) {
  RunWorkDirProgram(kNotTouchProgram);
}

void CKestoBoardApp::OnStartReleaseTimer(wxCommandEvent &) {
  m_releaseTimer.StartOnce(kReleaseTimerMs);
}

void CKestoBoardApp::OnStartSidekeyTimer(wxCommandEvent &) {
  m_sidekeyTimer.StartOnce(kSidekeyTimerMs);
}

void CKestoBoardApp::OnReleaseTimer(wxTimerEvent &) {
  std::lock_guard<std::mutex> hold(m_workLock);
  if (CKestoBoardWorkBase *work = m_pWork)
    work->OnAppTimer(APP_TIMER_RELEASE);
}

void CKestoBoardApp::OnSidekeyTimer(wxTimerEvent &) {
  std::lock_guard<std::mutex> hold(m_workLock);
  if (CKestoBoardWorkBase *work = m_pWork)
    work->OnAppTimer(APP_TIMER_SIDEKEY);
}

void CKestoBoardApp::OnReadWaiting() {
  wxSocketEvent event(ID_SOFT_SOCKET);
  event.m_event = wxSOCKET_INPUT;
  event.m_clientData = nullptr;
  ProcessEvent(event);
}

void CKestoBoardApp::OnSoftSocket(wxSocketEvent &event) {
  if (event.GetSocketEvent() != wxSOCKET_INPUT)
    return;
  m_link.HandleInput();
}

// --- Event table ------------------------------------------------------------

// clang-format off
wxBEGIN_EVENT_TABLE(CKestoBoardApp, wxApp)
  EVT_SOCKET(CKestoBoardApp::ID_SOFT_SOCKET, CKestoBoardApp::OnSoftSocket)
  EVT_MENU(CKestoBoardApp::ID_START_SOFTWARE, CKestoBoardApp::OnStartSoftware)
  EVT_MENU(CKestoBoardApp::ID_RUN_ORIENT, CKestoBoardApp::OnRunOrient)
  EVT_MENU(CKestoBoardApp::ID_RUN_NOTTOUCH, CKestoBoardApp::OnRunNotTouch)
  EVT_MENU(CKestoBoardApp::ID_START_RELEASE, CKestoBoardApp::OnStartReleaseTimer)
  EVT_MENU(CKestoBoardApp::ID_START_SIDEKEY, CKestoBoardApp::OnStartSidekeyTimer)
  EVT_TIMER(CKestoBoardApp::ID_RELEASE_TIMER, CKestoBoardApp::OnReleaseTimer)
  EVT_TIMER(CKestoBoardApp::ID_SIDEKEY_TIMER, CKestoBoardApp::OnSidekeyTimer)
wxEND_EVENT_TABLE()
