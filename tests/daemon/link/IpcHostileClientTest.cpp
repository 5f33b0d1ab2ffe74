// The IPC server against local clients that are not the whiteboard software:
// silent ones, ones that stop after a byte or inside a message, random bytes,
// a flood of connections and a stream of camera-viewer requests. Through all
// of them a real wxWidgets IPC client (another process) still connects, gets
// its topic and advises, and the application's event loop keeps serving: the
// delay of a posted event is recorded as a property (max_posted_event_ms).
#include "DaemonTestApp.h"
#include "IpcPeer.h"
#include "WxTestApp.h"
#include "link/CKestoBoardDriverIPC.h"
#include "link/IpcWire.h"
#include "link/MyConnection.h"
#include "support/RawTcpClient.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

using Clock = std::chrono::steady_clock;

std::string Request(const std::string &topic) {
  std::string bytes(1, static_cast<char>(IpcWire::kConnect));
  IpcWire::AppendString(bytes, topic);
  return bytes;
}

class IpcHostileClientTest : public DaemonFixture {
protected:
  // How long an event posted now waits for the event loop, in ms.
  double PostedEventDelayMs() {
    bool handled = false;
    Clock::time_point at;
    const Clock::time_point posted = Clock::now();
    app.CallAfter([&] {
      at = Clock::now();
      handled = true;
    });
    EXPECT_TRUE(WxTestApp::PumpUntil([&] { return handled; }, 10000));
    if (!handled)
      return 10000;
    return std::chrono::duration<double, std::milli>(at - posted).count();
  }
  // Samples the delay over a few hundred milliseconds of serving.
  void MeasureLoop() {
    for (int i = 0; i < 20; ++i) {
      maxDelayMs = std::max(maxDelayMs, PostedEventDelayMs());
      WxTestApp::PumpFor(10);
    }
  }
  // The software connects, starts an advise that commands the board, and
  // receives the daemon's advise.
  void SoftwareWorks(IpcPeer &software,
                     const std::shared_ptr<WorkRecord> &record) {
    ASSERT_TRUE(software.Connect(ipcPort, "Orient"));
    const std::size_t before = record->Commands().size();
    ASSERT_TRUE(software.StartAdvise("4"));
    const auto commands = record->Commands();
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back(), std::make_pair(1, 4));
    app.AdviseSoftware("Key");
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise));
    EXPECT_EQ(advise, "4 20 4 4b657900");
  }
  void TearDown() override {
    RecordProperty("max_posted_event_ms", std::to_string(maxDelayMs));
    // A bound that only a stalled loop misses, not a timing target.
    EXPECT_LT(maxDelayMs, 5000);
    DaemonFixture::TearDown();
  }

  double maxDelayMs = 0;
};

// Clients that never complete a connection request, held open while the
// software connects and works.
TEST_F(IpcHostileClientTest, IncompleteRequestsHoldNothing) {
  std::mt19937 random(20251213);
  auto noise = [&](bool asRequest) {
    std::string bytes(4096, '\0');
    for (char &c : bytes)
      c = static_cast<char>(random() & 0xff);
    if (asRequest)
      bytes[0] = static_cast<char>(IpcWire::kConnect);
    return bytes;
  };
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"silent", ""},
      {"one byte", std::string(1, static_cast<char>(IpcWire::kConnect))},
      {"request cut in its length", Request("Orient").substr(0, 3)},
      {"request cut in its topic", Request("Orient").substr(0, 7)},
      {"endless topic", Request(std::string(200, 'x')).substr(0, 100)},
      {"random bytes", noise(false)},
      {"random bytes after a request code", noise(true)},
  };
  auto record = AttachRecordingBoard();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient hostile(ipcPort);
    ASSERT_TRUE(hostile.Connected());
    hostile.Send(c.bytes);
    WxTestApp::PumpFor(50);
    MeasureLoop();
    IpcPeer software;
    SoftwareWorks(software, record);
    MeasureLoop();
    EXPECT_NE(app.GetIpcServer()->GetConnection(), nullptr);
  }
}

// A client that sends a byte now and then never gets its request done: the
// server closes it after its time for the request, and keeps the software.
TEST_F(IpcHostileClientTest, SlowClientIsClosedAfterItsTimeForTheRequest) {
  auto record = AttachRecordingBoard();
  IpcPeer software;
  SoftwareWorks(software, record);
  RawClient slow(ipcPort);
  ASSERT_TRUE(slow.Connected());
  const std::string request = Request("SideKey");
  const Clock::time_point start = Clock::now();
  std::size_t sent = 0;
  bool closed = false;
  while (!closed && Clock::now() - start < std::chrono::seconds(15)) {
    if (sent < request.size() - 1)
      slow.Send(request.substr(sent++, 1));
    WxTestApp::PumpFor(300);
    closed = slow.ClosedByServer();
  }
  EXPECT_TRUE(closed);
  RecordProperty(
      "slow_client_closed_after_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                         Clock::now() - start)
                         .count()));
  MeasureLoop();
  // The software was never dropped: only a complete request ends it.
  EXPECT_FALSE(software.WasDropped(100));
  app.AdviseSoftware("K");
  std::string advise;
  EXPECT_TRUE(software.NextAdvise(advise));
}

// 200 connections at once, held open: at most kMaxWaiting stay waiting, the
// connected software keeps working, and a new software connection succeeds.
TEST_F(IpcHostileClientTest, FloodOfConnections) {
  auto record = AttachRecordingBoard();
  IpcPeer first;
  SoftwareWorks(first, record);

  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 200; ++i) {
    flood.emplace_back(new RawClient(ipcPort));
    ASSERT_TRUE(flood.back()->Connected()) << i;
    if (i % 2)
      flood.back()->Send(std::string(1, static_cast<char>(IpcWire::kConnect)));
  }
  WxTestApp::PumpFor(200);
  MeasureLoop();
  EXPECT_LE(app.GetIpcServer()->GetWaitingCount(),
            CKestoBoardDriverIPC::kMaxWaiting);
  int closed = 0;
  for (auto &client : flood)
    closed += client->ClosedByServer() ? 1 : 0;
  EXPECT_GE(closed, 200 - static_cast<int>(CKestoBoardDriverIPC::kMaxWaiting));

  // The connected software was not dropped by requests never completed.
  EXPECT_FALSE(first.WasDropped(100));
  app.AdviseSoftware("Key");
  std::string advise;
  ASSERT_TRUE(first.NextAdvise(advise));
  EXPECT_EQ(advise, "4 20 4 4b657900");

  IpcPeer second;
  SoftwareWorks(second, record);
  EXPECT_TRUE(first.WasDropped());
  MeasureLoop();
}

// A connected client that stops inside a message, then is replaced by the
// software: its half message is dropped with it, and what it sends later
// reaches nothing.
TEST_F(IpcHostileClientTest, ClientStoppingInsideAMessageIsReplacedSafely) {
  auto record = AttachRecordingBoard();
  const struct {
    const char *name;
    std::string tail; // after the code byte
  } cases[] = {
      {"advise start without its item", ""},
      {"advise start inside its length", std::string("\x01\x00", 2)},
      {"advise start inside its item",
       std::string("\x03\x00\x00\x00", 4) + "1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient hostile(ipcPort);
    ASSERT_TRUE(hostile.Connected());
    ASSERT_TRUE(hostile.Send(Request("Orient")));
    bool closed = false;
    std::string answer;
    ASSERT_TRUE(WxTestApp::PumpUntil([&] {
      answer += hostile.Received(closed);
      return !answer.empty() || closed;
    }));
    ASSERT_EQ(answer, std::string(1, static_cast<char>(IpcWire::kConnect)));
    const std::size_t before = record->Commands().size();
    hostile.Send(std::string(1, static_cast<char>(IpcWire::kAdviseStart)) +
                 c.tail);
    WxTestApp::PumpFor(50);
    MeasureLoop();

    IpcPeer software;
    SoftwareWorks(software, record);
    EXPECT_TRUE(WxTestApp::PumpUntil([&] { return hostile.ClosedByServer(); }));
    // The rest of the hostile message arrives too late to command anything.
    std::string rest = "\x01\x00\x00\x00"
                       "9";
    hostile.Send(rest);
    WxTestApp::PumpFor(50);
    const auto commands = record->Commands();
    // Only the software's own start advise (and the disconnect of the
    // hostile client, which ends a calibration) reached the board.
    for (std::size_t i = before; i < commands.size(); ++i)
      EXPECT_NE(commands[i], std::make_pair(1, 9));
    EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), "4");
    MeasureLoop();
  }
}

// Camera-viewer requests one after another. A viewer is answered after its
// pause, but the event loop serves on during it: the viewer is already the
// current connection, with its answer still to come, when a posted event
// runs. The next request replaces a viewer still waiting.
TEST_F(IpcHostileClientTest, CamViewerRequestsDoNotHoldTheLoop) {
  std::vector<std::unique_ptr<RawClient>> viewers;
  for (int i = 0; i < 5; ++i) {
    viewers.emplace_back(new RawClient(ipcPort));
    ASSERT_TRUE(viewers.back()->Connected());
    const Clock::time_point sent = Clock::now();
    viewers.back()->Send(Request("CAMVIEWER"));
    ASSERT_TRUE(WxTestApp::PumpUntil([&] {
      const MyConnection *current = app.GetIpcServer()->GetConnection();
      return current && current->GetTopic() == "CAMVIEWER" &&
             !current->IsConnected();
    }));
    RecordProperty(
        "viewer_taken_after_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                           Clock::now() - sent)
                           .count()));
    bool closed = false;
    EXPECT_EQ(viewers.back()->Received(closed), "") << i;
    EXPECT_FALSE(closed) << i;
    MeasureLoop();
  }
  // The last viewer is answered after its pause; the ones it replaced are
  // closed unanswered.
  bool closed = false;
  std::string answer;
  EXPECT_TRUE(WxTestApp::PumpUntil(
      [&] {
        answer += viewers.back()->Received(closed);
        return !answer.empty() || closed;
      },
      10000));
  EXPECT_EQ(answer, std::string(1, static_cast<char>(IpcWire::kConnect)));
  for (std::size_t i = 0; i + 1 < viewers.size(); ++i) {
    EXPECT_EQ(viewers[i]->Received(closed), "") << i;
    EXPECT_TRUE(closed) << i;
  }
  auto record = AttachRecordingBoard();
  IpcPeer software;
  SoftwareWorks(software, record);
}

} // namespace
