/*
 * Gives the test program one TestDaemonApp, created and started under WxTestApp by a global gtest
 * environment before the first test and stopped after the last. Each override in TestDaemonApp
 * uses the daemon's own CKestoBoardApp behaviour unless a test has set its hook, and ResetHooks
 * puts every hook back. DaemonFixture writes a fresh config with a free IPC port, points the
 * daemon's work-directory variable at the temporary folder, clears the link flags and runs OnInit.
 * TearDown runs OnExit and pumps events until each recorded work thread is destroyed.
 */
#include "DaemonTestApp.h"

#include "WxTestApp.h"
#include "support/TcpListener.h"

#include <cstdlib>
#include <unistd.h>

namespace {

TestDaemonApp *g_app = nullptr;

class DaemonEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    g_app = new TestDaemonApp;
    ASSERT_TRUE(WxTestApp::Start(g_app)) << "Xvfb or GTK did not start";
  }
  void TearDown() override {
    WxTestApp::Stop(); // deletes the application object
    g_app = nullptr;
  }
};

// Registering during static initialization makes gtest run DaemonEnvironment::SetUp before any
// test; the pointer is kept only so the call has somewhere to go.
const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new DaemonEnvironment);

} // namespace

// Run before and after each test, so a hook set by one test never reaches the next.
void TestDaemonApp::ResetHooks() {
  workFactory = nullptr;
  hotplugResult = true;
  realHotplug = false;
  hotplugStarts = 0;
  videoRescans = 0;
  softwareLauncher.clear();
  receiverAvailable = true;
}

wxThread *TestDaemonApp::NewReceiver() {
  return receiverAvailable ? CKestoBoardApp::NewReceiver() : nullptr;
}

// The count rises even when the real monitor is started, so tests can tell how often OnInit asked
// for one.
bool TestDaemonApp::StartHotplugMonitor() {
  ++hotplugStarts;
  if (realHotplug)
    return CKestoBoardApp::StartHotplugMonitor();
  return hotplugResult;
}

CKestoBoardWorkBase *TestDaemonApp::NewWorkThread(int type) {
  return workFactory ? workFactory(type) : CKestoBoardApp::NewWorkThread(type);
}

wxString TestDaemonApp::GetSoftwareLauncher() const {
  return softwareLauncher.empty() ? CKestoBoardApp::GetSoftwareLauncher()
                                  : softwareLauncher;
}

TestDaemonApp &TheApp() {
  return *g_app;
}

std::string ConfigText(int ipcPort) {
  return "<?xml version=\"1.0\" ?>\n"
         "<BoardDriver>\n"
         "  <Global>\n"
         "    <port Karnum=\"" +
         std::to_string(ipcPort) +
         "\" />\n"
         "    <sort kar=\"1\" />\n"
         "    <CurrentRun TYPE=\"\" />\n"
         "  </Global>\n"
         "</BoardDriver>\n";
}

void DaemonFixture::SetUp() {
  ASSERT_NE(g_app, nullptr);
  app.ResetHooks();
  ipcPort = TcpListener::FreePort();
  dir.write("Config/config.xml", ConfigText(ipcPort));
  // The last argument 1 overwrites the previous test's directory.
  setenv(CKestoBoardApp::kWorkDirVariable, dir.path().c_str(), 1);
  app.Link().SetSoftStarted(false);
  app.Link().SetInBoardFrame(false);
  app.Link().SetDualValue(0);
  // OnInit comes last, once this test's config file, variable and link flags are all in place.
  ASSERT_TRUE(app.OnInit());
}

void DaemonFixture::TearDown() {
  if (!g_app)
    return;
  app.OnExit();
  // Let the stopped work threads end and the framework delete the sockets
  // it scheduled for destruction.
  for (const auto &record : records)
    WxTestApp::PumpUntil([&] { return record->destroyed.load(); }, 5000);
  WxTestApp::PumpFor(20);
  app.ResetHooks();
  unsetenv(CKestoBoardApp::kWorkDirVariable);
  if (chdir("/") != 0) {
  }
}

std::shared_ptr<WorkRecord> DaemonFixture::AttachRecordingBoard(bool *result) {
  auto record = std::make_shared<WorkRecord>();
  records.push_back(record);
  // Any type other than 20 gets null from this factory, not the daemon's own thread, until
  // ResetHooks clears it.
  app.workFactory = [record](int type) -> CKestoBoardWorkBase * {
    return type == 20 ? new RecordingWorkThread(record) : nullptr;
  };
  const bool ok = app.CreateWorkThread(20);
  if (result)
    *result = ok;
  return record;
}

void DaemonFixture::DetachBoard(const std::shared_ptr<WorkRecord> &record) {
  app.DestroyWorkThread();
  WxTestApp::PumpUntil([&] { return record->destroyed.load(); }, 5000);
}
