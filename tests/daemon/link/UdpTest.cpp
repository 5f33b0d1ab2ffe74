// The UDP status channel with real sockets: the test plays the whiteboard
// software on 127.0.0.1:10000 and sends to the daemon's port 9999 on the
// loopback addresses. No datagram goes to an address outside the loopback
// range.
#include "DaemonTestApp.h"
#include "ReceiveUntilQuiet.h"
#include "WxTestApp.h"
#include "boards/WorkCommands.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/StdoutCapture.h"
#include "support/UdpPeer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ProcNet.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using Commands = std::vector<std::pair<int, int>>;

class UdpTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    ASSERT_TRUE(software.Bound());
  }

  // Sends text to the daemon and lets the main loop handle it.
  void Deliver(const std::string &text) {
    DeliverFrom(software, "127.0.0.1", text);
  }
  // The same from peer, sent to the daemon's port at address to.
  void DeliverFrom(UdpPeer &peer, const std::string &to,
                   const std::string &text) {
    const std::size_t before = out ? out->Text().size() : 0;
    ASSERT_TRUE(peer.SendTo(to, CKestoBoardIPCSock::kListenPort, text));
    // Every handled datagram prints its "OnRecv" line.
    ASSERT_TRUE(WxTestApp::PumpUntil([&] {
      return out && out->Text().find("**Mavrent**OnRecv>>", before) !=
                        std::string::npos;
    }));
  }

  // Starts a fresh capture of the console (the old one ends first, so that
  // it hands standard output back before the new one takes it).
  void Capture() {
    out.reset();
    out.reset(new StdoutCapture);
  }

  std::vector<std::string> Replies(int quietMs = 200) {
    return ReceiveUntilQuiet(software, quietMs);
  }

  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
  std::unique_ptr<StdoutCapture> out;
};

TEST_F(UdpTest, StartWithoutBoardIsAnsweredDisConnect) {
  // No board has ever been attached: the channel comes from a send.
  app.SendToSoftware("", 0);
  Replies();
  Capture();
  Deliver("#KB@Start");
  EXPECT_THAT(Replies(), ElementsAre("#KB@DisConnect"));
  EXPECT_TRUE(TheApp().Link().IsSoftStarted());
  EXPECT_THAT(out->Text(), HasSubstr("**Mavrent**OnRecv>>#KB@Start\n"));
}

TEST_F(UdpTest, StartIsAnsweredWithTheBoardStyleWhileABoardWorks) {
  auto record = AttachRecordingBoard();
  Replies();
  Capture();
  Deliver("#KB@Start");
  EXPECT_THAT(Replies(), ElementsAre("#KB@Connect@StyleDVT"));

  // After the detach the style is gone; a new channel answers "DisConnect".
  DetachBoard(record);
  EXPECT_THAT(Replies(), ElementsAre("#KB@DisConnect@StyleDVT"));
  app.SendToSoftware("", 0);
  Replies();
  Deliver("#KB@Start");
  EXPECT_THAT(Replies(), ElementsAre("#KB@DisConnect"));
}

TEST_F(UdpTest, ReceivedMessagesAreParsedAndDispatched) {
  auto record = AttachRecordingBoard();
  Replies();
  const struct {
    const char *text;
    Commands commands;
    const char *console; // expected after the OnRecv line
    int dualValue;       // the dual value afterwards
  } cases[] = {
      {"#KB@StartDualSplit@5000", {{9, 5000}}, "hehe2\n", 5000},
      {"#KB@StartDual@5001", {{8, 5001}}, "hehe1\n", 5001},
      {"#KB@StartDual@5002junk", {{8, 5002}}, "hehe1\n", 5002},
      {"#KB@ShutDownDual", {{10, 0}}, "", 5002},
      {"#KB@ShutDownDualNow", {{10, 0}}, "", 5002},
      {"#KB@Close", {{10, 0}}, "", 5002},
      // Bytes 0 and 3 are not examined.
      {"xKBxClose", {{10, 0}}, "", 5002},
      {"#KB@WorkRect@100,50,801,600",
       {{11, 500}},
       "str=100,50,801,600  (100, 50, 801, 600) mid = 500\nhehe3\n",
       5002},
      // Half of a negative odd width rounds toward zero.
      {"#KB@WorkRect@100,0,-801,10",
       {{11, -300}},
       "str=100,0,-801,10  (100, 0, -801, 10) mid = -300\nhehe3\n",
       5002},
      // Numbers that do not scan start at 0.
      {"#KB@WorkRect@7,x",
       {{11, 7}},
       "str=7,x  (7, 0, 0, 0) mid = 7\nhehe3\n",
       5002},
      {"#KB@WorkRect", {{11, 0}}, "str=  (0, 0, 0, 0) mid = 0\nhehe3\n", 5002},
      // Extreme numbers do not overflow.
      {"#KB@WorkRect@2147483647,0,2147483647,0",
       {{11, 2147483647}},
       "str=2147483647,0,2147483647,0  (2147483647, 0, 2147483647, 0) "
       "mid = 2147483647\nhehe3\n",
       5002},
      // Dual requests without a usable port are ignored.
      {"#KB@StartDual@0", {}, "", 5002},
      {"#KB@StartDualSplit@70000", {}, "", 5002},
      {"#KB@StartDual", {}, "", 5002},
      // Names other than the prefix-matched ones must match exactly.
      {"#KB@Closed", {}, "", 5002},
      {"#KB@Earea", {}, "", 5002},
      {"#KB@Mouse", {}, "", 5002},
      {"#KB@Pen", {}, "", 5002},
      {"#KB@", {}, "", 5002},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t seen = record->Commands().size();
    Capture();
    Deliver(c.text);
    const Commands all = record->Commands();
    EXPECT_EQ(Commands(all.begin() + static_cast<long>(seen), all.end()),
              c.commands);
    const std::string text = out->Text();
    const std::string head = std::string("**Mavrent**OnRecv>>") + c.text + "\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    if (c.commands.empty() &&
        std::string(c.text).find("StartDual") != std::string::npos) {
      EXPECT_THAT(text.substr(head.size()), HasSubstr("ignored"));
    } else {
      EXPECT_EQ(text.substr(head.size()), c.console);
    }
    EXPECT_EQ(TheApp().Link().GetDualValue(), c.dualValue);
    EXPECT_THAT(Replies(50), IsEmpty());
  }
}

TEST_F(UdpTest, SoftwareAndBoardFrameFlags) {
  auto record = AttachRecordingBoard();
  Replies();
  const struct {
    const char *text;
    bool softStarted, inFrame;
  } cases[] = {
      {"#KB@Start", true, false},
      {"#KB@InBoardFrm", true, true},
      {"#KB@NotInBoardFrm", true, false},
      {"#KB@Close", false, false},
      // Other tag letters: handled as "Start".
      {"#XY@Close", true, false},
  };
  Capture();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Deliver(c.text);
    EXPECT_EQ(TheApp().Link().IsSoftStarted(), c.softStarted);
    EXPECT_EQ(TheApp().Link().IsInBoardFrame(), c.inFrame);
  }
}

TEST_F(UdpTest, LongDatagramIsCutInsideTheBuffer) {
  auto record = AttachRecordingBoard();
  Replies();
  Capture();
  const std::string text = "#KB@Close" + std::string(191, 'z');
  ASSERT_EQ(text.size(), 200u);
  Deliver(text);
  // 49 bytes reach the parser: "Close" with 40 more letters matches nothing.
  EXPECT_THAT(out->Text(),
              HasSubstr("**Mavrent**OnRecv>>" + text.substr(0, 49) + "\n"));
  EXPECT_THAT(record->Commands(), IsEmpty());

  // The next datagram is read whole again.
  Deliver("#KB@Close");
  EXPECT_THAT(record->Commands(),
              ElementsAre(std::make_pair(int(SHUTDOWN_DUAL), 0)));
}

TEST_F(UdpTest, ChannelThatCannotListenSaysSoAndTheBoardGoesOn) {
  const std::string line = "**KestoLog**UDP port 9999: cannot listen (" +
                           std::string(std::strerror(EADDRINUSE)) +
                           "); the whiteboard software will not be heard\n";
  // Whoever holds the port: a socket bound to it, closed by the returned
  // closer.
  auto program = [](in_addr_t address, bool shared) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (shared)
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = sockaddr_in();
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(CKestoBoardIPCSock::kListenPort);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return std::function<void()>([fd] { close(fd); });
  };
  const struct {
    const char *holder;
    std::function<std::function<void()>()> take;
  } cases[] = {
      {"another daemon's channel",
       [] {
         auto other = std::make_shared<CKestoBoardIPCSock>(nullptr, nullptr);
         other->Open();
         EXPECT_TRUE(other->IsListening());
         return std::function<void()>([other] {});
       }},
      {"a program that allows address reuse",
       [&] { return program(INADDR_ANY, true); }},
      {"a program on 127.0.0.1 only",
       [&] { return program(INADDR_LOOPBACK, false); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.holder);
    std::function<void()> release = c.take();
    Capture();
    bool attached = false;
    auto record = AttachRecordingBoard(&attached);
    const std::string text = out->Text();

    // One line names the port and the error.
    EXPECT_THAT(text, HasSubstr("**Mavrent**SoftIPCSocket is not ok >>" +
                                std::to_string(EADDRINUSE) + "\n"));
    const std::size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;

    // The board goes on: its work thread runs, the daemon still reports to
    // the software, and the other link still commands the board.
    EXPECT_TRUE(attached);
    EXPECT_TRUE(WxTestApp::PumpUntil([&] { return record->running.load(); }));
    EXPECT_TRUE(app.IsBoardWorking());
    EXPECT_TRUE(app.Link().HasChannel());
    EXPECT_THAT(Replies(), Contains("#KB@Connect@StyleDVT"));
    app.SendToSoftware("earh", 4);
    EXPECT_THAT(Replies(), ElementsAre("earh"));
    app.CommandWork(SHUTDOWN_DUAL, 0);
    EXPECT_THAT(record->Commands(),
                ElementsAre(std::make_pair(int(SHUTDOWN_DUAL), 0)));
    EXPECT_FALSE(record->destroyed);

    DetachBoard(record);
    Replies();
    release();
  }

  // With the port free again the next channel listens and hears.
  Capture();
  auto record = AttachRecordingBoard();
  EXPECT_THAT(out->Text(), HasSubstr("**Mavrent**SoftIPCSocket is ok >>0\n"));
  EXPECT_THAT(out->Text(), Not(HasSubstr("cannot listen")));
  Replies();
  Deliver("#KB@Start");
  EXPECT_THAT(Replies(), ElementsAre("#KB@Connect@StyleDVT"));
}

TEST_F(UdpTest, HotplugThreadAttachesAndDetachesWhileTheMainLoopReads) {
  // The hotplug thread creates and deletes the channel while the main thread
  // reads from it and answers through it.
  const int kCycles = 2;
  std::vector<std::shared_ptr<WorkRecord>> boards;
  for (int i = 0; i < kCycles; ++i)
    boards.push_back(std::make_shared<WorkRecord>());
  records = boards;
  std::atomic<int> next{0};
  app.workFactory = [&boards, &next](int) -> CKestoBoardWorkBase * {
    return new RecordingWorkThread(boards[static_cast<size_t>(next++)]);
  };

  std::atomic<bool> done{false};
  std::thread hotplug([&] {
    for (int i = 0; i < kCycles; ++i) {
      app.CreateWorkThread(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      app.DestroyWorkThread();
    }
    done = true;
  });
  std::vector<std::string> replies;
  while (!done) {
    software.SendTo(CKestoBoardIPCSock::kListenPort, "#KB@Start");
    WxTestApp::PumpFor(20);
    std::string one;
    while (software.Receive(one, 0))
      replies.push_back(one);
  }
  hotplug.join();

  EXPECT_THAT(replies, Contains("#KB@Connect@StyleDVT"));
  EXPECT_THAT(replies, Contains("#KB@DisConnect@StyleDVT"));
  EXPECT_FALSE(app.Link().HasChannel());
  for (const auto &board : boards)
    EXPECT_TRUE(WxTestApp::PumpUntil([&] { return board->destroyed.load(); }));
}

TEST_F(UdpTest, SoftwareIsHeardOnEveryLoopbackAddress) {
  auto record = AttachRecordingBoard();
  Replies();
  // Sender's address, and the address it sends to: "localhost", the host
  // name as Debian maps it, and the far end of the range.
  const struct {
    const char *from, *to;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.1.1", "127.0.1.1"},
      {"127.0.0.1", "127.0.1.1"},
      {"127.0.1.1", "127.0.0.1"},
      {"127.255.255.254", "127.255.255.254"},
  };
  std::size_t seen = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    UdpPeer peer(c.from, 0);
    ASSERT_TRUE(peer.Bound());
    Capture();
    DeliverFrom(peer, c.to, "#KB@ShutDownDual");
    const Commands all = record->Commands();
    EXPECT_EQ(Commands(all.begin() + static_cast<long>(seen), all.end()),
              Commands({{SHUTDOWN_DUAL, 0}}));
    seen = all.size();
  }
  // The replies go to the software's port as before.
  UdpPeer peer("127.0.1.1", 0);
  DeliverFrom(peer, "127.0.1.1", "#KB@Start");
  EXPECT_THAT(Replies(), ElementsAre("#KB@Connect@StyleDVT"));
}

// A local IPv4 address outside the loopback range (an interface's), or ""
// when the machine has none.
std::string NonLoopbackAddress() {
  ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0)
    return "";
  std::string found;
  for (ifaddrs *i = all; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET ||
        !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    char text[INET_ADDRSTRLEN];
    const auto *a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
    if ((ntohl(a->sin_addr.s_addr) >> 24) != 127 &&
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text))
      found = text;
  }
  freeifaddrs(all);
  return found;
}

TEST_F(UdpTest, DatagramsFromOutsideTheLoopbackRangeAreDropped) {
  // The channel listens on all addresses, so that every loopback address
  // reaches it; the filter is what keeps other hosts out.
  auto record = AttachRecordingBoard();
  EXPECT_THAT(
      LocalAddressesOfPort("/proc/net/udp", CKestoBoardIPCSock::kListenPort),
      ElementsAre("0.0.0.0"));
  Replies();

  // A sender on the machine's own network address stands for another host:
  // to the daemon its datagrams come from outside the loopback range. They
  // are sent to 127.0.0.1, so nothing leaves the loopback interface.
  const std::string outside = NonLoopbackAddress();
  if (outside.empty())
    GTEST_SKIP() << "this machine has no address outside the loopback range";
  UdpPeer stranger(outside, 0);
  ASSERT_TRUE(stranger.Bound()) << outside;
  Capture();
  for (const char *text : {"#KB@Start", "#KB@StartDual@5001", "#KB@InBoardFrm"})
    ASSERT_TRUE(
        stranger.SendTo("127.0.0.1", CKestoBoardIPCSock::kListenPort, text));
  // The software's datagram after them is heard, and only it.
  Deliver("#KB@ShutDownDual");
  WxTestApp::PumpFor(100);
  EXPECT_EQ(out->Text(), "**Mavrent**OnRecv>>#KB@ShutDownDual\n");
  EXPECT_THAT(record->Commands(),
              ElementsAre(std::make_pair(int(SHUTDOWN_DUAL), 0)));
  EXPECT_FALSE(TheApp().Link().IsSoftStarted());
  EXPECT_FALSE(TheApp().Link().IsInBoardFrame());
  EXPECT_THAT(Replies(50), IsEmpty());
  std::string ignored;
  EXPECT_FALSE(stranger.Receive(ignored, 0));
}

} // namespace
