// The IPC server against a real wxWidgets IPC client in another process, as
// the whiteboard software connects to it.
#include "DaemonTestApp.h"
#include "IpcPeer.h"
#include "ProcNet.h"
#include "WxTestApp.h"
#include "boards/WorkCommands.h"
#include "link/CKestoBoardDriverIPC.h"
#include "link/IpcWire.h"
#include "link/MyConnection.h"
#include "support/RawTcpClient.h"
#include "support/StdoutCapture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

using Commands = std::vector<std::pair<int, int>>;

// Fixture that counts how many of the recording board's commands the test has already checked, in
// `seen`, so that each check sees only the commands that arrived after the previous one.
class IpcTest : public DaemonFixture {
protected:
  // The commands the work thread received since the last call.
  Commands NewCommands(const std::shared_ptr<WorkRecord> &record) {
    // Copies the whole list and returns its tail past `seen`, then moves `seen` to the end. For
    // example, with seen = 2 and five recorded commands, it returns the last three and sets seen =
    // 5. It assumes the record's list only grows.
    const Commands all = record->Commands();
    Commands fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  // Ends the peer's connection and drops the two commands the disconnect
  // sends to a working board (checked on their own below).
  void DisconnectAndForget(IpcPeer &peer,
                           const std::shared_ptr<WorkRecord> &record) {
    peer.Disconnect();
    // The disconnect's two commands arrive through the main loop, so it is pumped until they are
    // there. NewCommands then consumes them, so the next case starts from a clean count.
    WxTestApp::PumpUntil([&] { return record->Commands().size() >= seen + 2; });
    NewCommands(record);
  }

  // Starts at 0 in each test. Both helpers and the tests that read the record directly compare
  // against it.
  std::size_t seen = 0;
};

TEST_F(IpcTest, ListensOnTheConfiguredPortOfAllAddresses) {
  // All addresses, so that every loopback address reaches the server; peers
  // from outside the loopback range are closed as they are accepted.
  ASSERT_NE(app.GetIpcServer(), nullptr);
  // The listening address is read back from the kernel's socket table, so the check does not rely
  // on what the server reports.
  EXPECT_EQ(app.GetIpcServer()->GetListenPort(), ipcPort);
  EXPECT_THAT(LocalAddressesOfPort("/proc/net/tcp", ipcPort),
              ElementsAre("0.0.0.0"));
}

TEST_F(IpcTest, ServesClientsOnEveryLoopbackAddress) {
  auto record = AttachRecordingBoard();
  // The software's own client, addressing the daemon as "localhost" does
  // and as the host name does on Debian.
  for (const char *host : {"127.0.0.1", "127.0.1.1", "127.255.255.254"}) {
    SCOPED_TRACE(host);
    IpcPeer software;
    // This Connect overload takes the host to dial, so the server is reached on each loopback
    // address.
    ASSERT_TRUE(software.Connect(host, ipcPort, "Orient"));
    ASSERT_TRUE(software.StartAdvise("4"));
    EXPECT_THAT(NewCommands(record), ElementsAre(Pair(ORIENT_START, 4)));
    DisconnectAndForget(software, record);
  }
  // Connections whose client side is another loopback address than
  // 127.0.0.1 (the kernel picks 127.0.0.1 for the client above).
  const struct {
    const char *from, *to;
  } cases[] = {
      {"127.0.1.1", "127.0.0.1"},
      {"127.0.1.1", "127.0.1.1"},
      {"127.255.255.254", "127.0.0.1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // The raw client binds c.from as its source address. It is held by a unique_ptr so that
    // reset() below closes the socket, which the server sees as the client's end.
    auto owned = std::make_unique<RawClient>(c.to, ipcPort, c.from);
    RawClient &client = *owned;
    ASSERT_TRUE(client.Connected());
    // Wire messages are built by hand: one kind byte, followed by the string as AppendString
    // encodes it. Here the string is the topic.
    std::string request(1, static_cast<char>(IpcWire::kConnect));
    IpcWire::AppendString(request, "SideKey");
    ASSERT_TRUE(client.Send(request));
    // The server's callbacks run in the wx main loop, so nothing is handled until the loop is
    // pumped.
    EXPECT_TRUE(WxTestApp::PumpUntil(
        [&] { return app.GetIpcServer()->GetConnection() != nullptr; }));
    EXPECT_FALSE(client.ClosedByServer());
    // A start advise on that connection commands the board.
    std::string advise(1, static_cast<char>(IpcWire::kAdviseStart));
    IpcWire::AppendString(advise, "2");
    ASSERT_TRUE(client.Send(advise));
    EXPECT_TRUE(
        WxTestApp::PumpUntil([&] { return record->Commands().size() > seen; }));
    EXPECT_THAT(NewCommands(record), ElementsAre(Pair(SIDEKEY_ORIENT, 2)));
    // Its end stops the calibration as any client's does.
    owned.reset();
    EXPECT_TRUE(WxTestApp::PumpUntil(
        [&] { return record->Commands().size() >= seen + 2; }));
    EXPECT_THAT(NewCommands(record),
                ElementsAre(Pair(ORIENT_STOP, 0), Pair(SIZE_REPORT, 0)));
  }
}

TEST_F(IpcTest, AcceptsTheCommandTopicsOnly) {
  const struct {
    const char *topic;
    bool accepted;
  } cases[] = {
      {"Orient", true},     {"SideKey", true},    {"PENSET", true},
      {"PENTRAYSET", true}, {"DriversSet", true}, {"SetSpeed", true},
      {"orient", false},    {"Orient2", false},   {"", false},
      {"Calibrate", false},
  };
  for (const auto &c : cases) {
    IpcPeer peer;
    // Topics match exactly and case-sensitively. A connect succeeds only if the server then holds
    // a connection.
    EXPECT_EQ(peer.Connect(ipcPort, c.topic), c.accepted) << c.topic;
    EXPECT_EQ(app.GetIpcServer()->GetConnection() != nullptr, c.accepted)
        << c.topic;
  }
}

TEST_F(IpcTest, RefusedTopicAlsoDropsTheCurrentClient) {
  IpcPeer software, intruder;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient"));
  // The refused connect ends the earlier client too, so the server is left with no connection at
  // all.
  EXPECT_FALSE(intruder.Connect(ipcPort, "Unknown"));
  EXPECT_TRUE(software.WasDropped());
  EXPECT_EQ(app.GetIpcServer()->GetConnection(), nullptr);
}

TEST_F(IpcTest, NewClientReplacesTheCurrentOne) {
  IpcPeer first, second;
  ASSERT_TRUE(first.Connect(ipcPort, "Orient"));
  ASSERT_TRUE(second.Connect(ipcPort, "SideKey"));
  EXPECT_TRUE(first.WasDropped());
  EXPECT_NE(app.GetIpcServer()->GetConnection(), nullptr);
}

TEST_F(IpcTest, StartAdviseWithoutWorkingBoardIsRefusedAndKeepsTheItem) {
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient"));
  // With no working board the start is refused, and the advise item is not stored.
  EXPECT_FALSE(software.StartAdvise("4"));
  EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), "");

  auto record = AttachRecordingBoard();
  ASSERT_TRUE(software.StartAdvise("4"));
  EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), "4");

  DetachBoard(record);
  // A refused start keeps the item from the last accepted start, "4", instead of clearing it.
  EXPECT_FALSE(software.StartAdvise("9"));
  EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), "4");
  // Stop advise is always answered, but reaches no work thread.
  EXPECT_TRUE(software.StopAdvise("4"));
  // The record holds only the one command from the accepted start. The refused start and the stop
  // added nothing.
  EXPECT_THAT(NewCommands(record), ElementsAre(Pair(ORIENT_START, 4)));
}

TEST_F(IpcTest, StartAdviseBecomesWorkCommands) {
  auto record = AttachRecordingBoard();
  // Item parsing per topic. Orient and SideKey take the item's leading number ("12 points" gives
  // 12). A SideKey item of "0" or with no number gives command 3 with 0. DriversSet items match
  // lowercase only, and "auto" is followed by a digit from 0 to 3. Unmatched items send no command
  // but are still answered and stored.
  const struct {
    const char *topic;
    const char *item;
    Commands commands;
    const char *console; // printed line, or ""
  } cases[] = {
      {"Orient", "4", {{1, 4}}, ""},
      {"Orient", "12 points", {{1, 12}}, ""},
      {"SideKey", "2", {{2, 2}}, ""},
      {"SideKey", "0", {{3, 0}}, ""},
      {"SideKey", "keys", {{3, 0}}, ""},
      {"PENSET", "anything", {{4, 0}}, "PENSET\n"},
      {"PENTRAYSET", "", {{13, 0}}, "PENTRAYSET\n"},
      {"SetSpeed", "1", {{12, 1}}, ""},
      {"DriversSet", "save", {{5, 0}}, ""},
      {"DriversSet", "SAVE", {}, ""},
      {"DriversSet", "data", {{6, 1}}, ""},
      {"DriversSet", "auto0", {{7, 0}}, ""},
      {"DriversSet", "auto1", {{7, 1}}, "auto1\n"},
      {"DriversSet", "auto2", {{7, 2}}, ""},
      {"DriversSet", "auto3", {{7, 3}}, ""},
      {"DriversSet", "auto4", {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " / " + c.item);
    IpcPeer software;
    ASSERT_TRUE(software.Connect(ipcPort, c.topic));
    std::string console;
    bool started;
    {
      // The capture is scoped so that standard output is handed back before the expectations below
      // can print.
      StdoutCapture out;
      started = software.StartAdvise(c.item);
      console = out.Text();
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(NewCommands(record), c.commands);
    EXPECT_EQ(console, c.console);
    // The item is stored even when it gave no command, as for "SAVE" or "auto4".
    EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), c.item);
    DisconnectAndForget(software, record);
  }
  // Commands arrive on the main thread, where the IPC callbacks run.
  std::lock_guard<std::mutex> hold(record->lock);
  for (const auto &id : record->commandThreads)
    EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(IpcTest, StopAdviseAndDisconnectEndCalibrationAndSizeReports) {
  auto record = AttachRecordingBoard();
  // A stop advise ends the Orient and SideKey calibrations with command 0. DriversSet "data"
  // becomes command 6 with 0, the opposite of its start's 1. "save" and PENSET send nothing.
  const struct {
    const char *topic;
    const char *item;
    Commands commands;
  } cases[] = {
      {"Orient", "4", {{0, 0}}},
      {"SideKey", "x", {{0, 0}}},
      {"DriversSet", "data", {{6, 0}}},
      {"DriversSet", "save", {}},
      {"PENSET", "1", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " / " + c.item);
    IpcPeer software;
    ASSERT_TRUE(software.Connect(ipcPort, c.topic));
    EXPECT_TRUE(software.StopAdvise(c.item));
    EXPECT_EQ(NewCommands(record), c.commands);
    DisconnectAndForget(software, record);
  }

  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient"));
  software.Disconnect();
  EXPECT_TRUE(WxTestApp::PumpUntil(
      [&] { return record->Commands().size() >= seen + 2; }));
  EXPECT_THAT(NewCommands(record),
              ElementsAre(Pair(ORIENT_STOP, 0), Pair(SIZE_REPORT, 0)));
  // With a board working, a disconnect sends commands and does not rescan video devices.
  EXPECT_EQ(app.videoRescans, 0);
}

TEST_F(IpcTest, DisconnectWithoutWorkingBoardRescansVideoDevices) {
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "DriversSet"));
  software.Disconnect();
  // Without a board, the disconnect's only effect is a single video rescan.
  EXPECT_TRUE(WxTestApp::PumpUntil([&] { return app.videoRescans == 1; }));
  // The connection object stays until the next client comes.
  EXPECT_NE(app.GetIpcServer()->GetConnection(), nullptr);
}

TEST_F(IpcTest, AdviseSendsThreeCharactersAndZeroBytes) {
  auto record = AttachRecordingBoard();
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient"));

  // No advise item yet: nothing is sent.
  app.AdviseSoftware("Orient");
  ASSERT_TRUE(software.StartAdvise("4"));

  // wxIPC_PRIVATE is format 20.
  const struct {
    const char *text;
    const char *advise;
  } cases[] = {
      {"Orient", "4 20 4 4f726900"}, // "Ori" and a zero byte
      {"O", "4 20 4 4f000000"},
      {"", "4 20 4 00000000"},
  };
  for (const auto &c : cases) {
    app.AdviseSoftware(c.text);
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise)) << c.text;
    EXPECT_EQ(advise, c.advise) << c.text;
  }
}

TEST_F(IpcTest, AdviseFromAWorkThreadIsSentByTheMainThread) {
  auto record = AttachRecordingBoard();
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "SideKey"));
  ASSERT_TRUE(software.StartAdvise("7"));

  // The thread is joined before anything is read, so all five advises are waiting before the peer
  // reads. They still arrive in order, each with the item "7" and "Key".
  std::thread([this] {
    for (int i = 0; i < 5; ++i)
      app.AdviseSoftware("Key");
  }).join();
  for (int i = 0; i < 5; ++i) {
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise));
    EXPECT_EQ(advise, "7 20 4 4b657900");
  }
}

TEST_F(IpcTest, CamViewerIsAnsweredAfterTwoSeconds) {
  IpcPeer viewer;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(viewer.Connect(ipcPort, "CAMVIEWER"));
  // The connect returns only after the server has held the CAMVIEWER topic for at least two
  // seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  auto record = AttachRecordingBoard();
  // Accepted, stored, and no command.
  EXPECT_TRUE(viewer.StartAdvise("cam"));
  // The CAMVIEWER item is accepted even with a working board attached, yet it commands nothing.
  EXPECT_THAT(record->Commands(), IsEmpty());
  EXPECT_EQ(app.GetIpcServer()->GetConnection()->GetAdviseItem(), "cam");
}

} // namespace
