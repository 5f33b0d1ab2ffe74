// Board-type detection on a HID board device against an emulated board that
// answers each wake command with the next scripted answer.
#include "DeviceTestSupport.h"
#include "device/CDeviceHid.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The same vendor and product ids go into the emulated screen and into each BoardInfo, so the
// device under test opens this emulated board.
constexpr int kVendor = 0x1234;
constexpr int kProduct = 0x0030;

// An 8-byte answer starting with head and answer, behind the 2-byte header
// the device drops.
Bytes Answer(uint8_t head, uint8_t answer, size_t length = 8) {
  // Two header bytes, then head and answer, zero-padded to 2 + length bytes: the default gives 10
  // bytes, and length 7 gives the 9-byte short answer used below.
  Bytes bytes = {0x02, 0x08, head, answer};
  bytes.resize(2 + length, 0);
  return bytes;
}

// Plays the board: every wake command is answered with the next answer;
// with none left it stays silent.
class AnsweringBoard {
public:
  // Output reports whose third byte is 0xCE count as wakes and take the next scripted answer,
  // which is sent back after the lock is released. Every output report is reported as fully
  // written by returning its size.
  explicit AnsweringBoard(EmulatedTouchScreen &bed) : m_bed(bed) {
    TouchScreenSpec wanted;
    wanted.vendorId = kVendor;
    wanted.productId = kProduct;
    device = bed.AddTouchScreen(wanted);
    bed.SetOutputHandler(device, [this](const Bytes &report) {
      if (report.size() >= 3 && report[2] == 0xCE) {
        ++wakes;
        Bytes next;
        {
          std::lock_guard<std::mutex> hold(m_lock);
          if (!m_answers.empty()) {
            next = m_answers.front();
            m_answers.pop_front();
          }
        }
        if (!next.empty())
          m_bed.SendInputReport(device, next);
      }
      return static_cast<int>(report.size());
    });
  }
  // The handler is cleared first, so the bed stops calling a lambda that captures this object
  // before its queue goes away.
  ~AnsweringBoard() {
    m_bed.SetOutputHandler(device, OutputHandler());
    std::lock_guard<std::mutex> hold(m_lock);
    m_answers.clear();
  }
  // Replaces any answers left over from an earlier case; the wake counter is not reset here, so
  // callers reset it themselves.
  void Script(const std::vector<Bytes> &answers) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answers.assign(answers.begin(), answers.end());
  }

  EmulatedDevice device;
  std::atomic<int> wakes{0};

private:
  EmulatedTouchScreen &m_bed;
  std::mutex m_lock;
  std::deque<Bytes> m_answers;
};

class DetectTypeTest : public ::testing::Test {
protected:
  // Each device is opened and initialised on the emulated board's interface path before its
  // detection limit is set.
  std::unique_ptr<CDeviceHid> Device(int type) {
    auto device = std::make_unique<CDeviceHid>(
        BoardInfo(kVendor, kProduct, kDeviceKindHid, type, 0,
                  EmulatedTouchScreen::InterfaceSysPath(board.device)));
    EXPECT_TRUE(device->Open());
    EXPECT_TRUE(device->Init());
    device->SetDetectTypeLimit(1500);
    return device;
  }

  // bed is declared before board, so board is built after bed and destroyed before it, and its
  // destructor can still clear the handler on a live bed.
  EmulatedTouchScreen bed;
  AnsweringBoard board{bed};
};

TEST_F(DetectTypeTest, TheAnswerNamesTheTypeAndThePen) {
  const struct {
    const char *name;
    int type;
    std::vector<Bytes> answers;
    int detected;
    bool pen;
    int wakes;
  } cases[] = {
      {"class 0, pen", 30, {Answer(0xE8, 0x55)}, 0, true, 1},
      {"class 0, no pen", 30, {Answer(0xEC, 0xEF)}, 0, false, 1},
      {"class 2", 30, {Answer(0xC8, 0xED)}, 2, true, 1},
      {"dual class 0", 31, {Answer(0xE5, 0xDD)}, 1, false, 1},
      {"dual class 2", 31, {Answer(0xC8, 0xCC)}, 4, true, 1},
      {"panel A5", 32, {Answer(0xC8, 0xA5)}, 26, true, 1},
      {"panel AF", 32, {Answer(0xE9, 0xAF)}, 26, false, 1},
      {"panel 55", 32, {Answer(0xEA, 0x55)}, 25, true, 1},
      {"panel 5F", 32, {Answer(0xC8, 0x5F)}, 25, false, 1},
      {"panel, other answer", 32, {Answer(0xE6, 0xCA)}, 32, true, 1},
      {"unknown head, then an answer",
       30,
       {Answer(0x11, 0x55), Answer(0xE8, 0x55)},
       0,
       true,
       2},
      {"short answer, then an answer",
       31,
       {Answer(0xE8, 0x55, 7), Answer(0xC8, 0xDA)},
       4,
       false,
       2},
      // A known head with an unknown answer byte changes nothing: the type
      // comes from the answer that is known as a whole.
      {"known head, unknown byte, then class 2",
       30,
       {Answer(0xE8, 0x00), Answer(0xC8, 0xCE)},
       2,
       true,
       2},
  };
  // Each case runs on a fresh device against a freshly scripted board. Two wakes mean the first
  // answer was passed over and the second was used.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    board.Script(c.answers);
    board.wakes = 0;
    auto device = Device(c.type);
    // Starting with the opposite pen flag makes the check on m_bPen prove that DetectType wrote
    // it.
    device->m_bPen = !c.pen;
    EXPECT_TRUE(device->DetectType());
    EXPECT_EQ(c.detected, device->GetType());
    EXPECT_EQ(c.pen, device->m_bPen);
    EXPECT_EQ(c.wakes, board.wakes.load());
    device->Close();
  }
}

// For these types DetectType keeps the type, clears the pen flag and sends no wake at all.
TEST_F(DetectTypeTest, AKnownTypeIsNotAsked) {
  for (int type : {0, 7, 20, 29, 33}) {
    SCOPED_TRACE("type " + std::to_string(type));
    auto device = Device(type);
    device->m_bPen = true;
    EXPECT_TRUE(device->DetectType());
    EXPECT_EQ(type, device->GetType());
    EXPECT_FALSE(device->m_bPen);
  }
  EXPECT_EQ(0, board.wakes.load());
}

TEST_F(DetectTypeTest, ASilentOrUnknownBoardEndsWithFalse) {
  const struct {
    const char *name;
    std::vector<Bytes> answers;
  } cases[] = {
      {"silent", {}},
      {"never a known answer", std::vector<Bytes>(40, Answer(0x42, 0x42))},
  };
  // Whether the board stays silent or keeps giving unknown answers, the type stays at 30 and the
  // log line appears exactly once.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    board.Script(c.answers);
    auto device = Device(30);
    StdoutCapture console;
    EXPECT_FALSE(device->DetectType());
    EXPECT_EQ(30, device->GetType());
    EXPECT_EQ(1, console.Count("**KestoLog**DetectType>>no answer from the "
                               "board of type 30"));
    device->Close();
  }
}

TEST_F(DetectTypeTest, AReadErrorEndsWithQuit) {
  auto device = Device(31);
  // With the emulated device removed, reads on the open device fail.
  bed.RemoveDevice(board.device);
  StdoutCapture console;
  EXPECT_FALSE(device->DetectType());
  EXPECT_EQ(31, device->GetType());
  EXPECT_EQ(1, console.Count("quit"));
}

TEST_F(DetectTypeTest, AStopRequestEndsIt) {
  auto device = Device(32);
  // The limit is raised so that only the stop request can end the detection.
  device->SetDetectTypeLimit(60 * 60 * 1000);
  int asked = 0;
  // Stopped after the second unanswered attempt.
  EXPECT_FALSE(device->DetectType([&] { return ++asked > 2; }));
  // The first two calls return false and are each followed by an unanswered wake; the third
  // returns true before any further wake.
  EXPECT_EQ(3, asked);
  EXPECT_EQ(2, board.wakes.load());
}

} // namespace
