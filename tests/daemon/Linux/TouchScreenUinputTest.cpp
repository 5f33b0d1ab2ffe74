// The virtual multi-touch screen against an emulated /dev/uinput: the device
// it sets up, the type-B events of board frames (a pinch, contacts that
// vanish, frames that change nothing), the pointer actions as one contact
// without the long-hold right click, and the lift of every contact before
// the device goes away.
#include "Linux/CTouchScreenUinput.h"
#include "UinputFixture.h"
#include "support/TempDir.h"
#include "testbed/EmulatedUinput.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <umockdev.h>

#include <linux/input.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

// The touch screen's size: position axes run 0..1919 and 0..1079, and touch sizes run up to 1920.
constexpr int kWidth = 1920, kHeight = 1080;

using Events = std::vector<UinputEvent>;

UinputEvent Abs(uint16_t code, int value) {
  return {EV_ABS, code, value};
}
UinputEvent Key(uint16_t code, int value) {
  return {EV_KEY, code, value};
}
// The report that closes every frame that changes anything.
const UinputEvent kSyn{EV_SYN, SYN_REPORT, 0};

// A touching contact; major and minor default to 0.
TouchContact At(int id, int x, int y, int major = 0, int minor = 0) {
  return TouchContact{id, x, y, true, major, minor};
}
// A lifted contact; its position and sizes are ignored.
TouchContact Lifted(int id) {
  return TouchContact{id, 0, 0, false, 0, 0};
}

class TouchScreenUinputTest : public UinputFixture {
protected:
  // The base setup is checked first, so a fatal failure there stops before the device is opened.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UinputFixture::SetUp());
    touch = std::make_unique<CTouchScreenUinput>(kWorkType, kWidth, kHeight);
    int error = 0;
    ASSERT_TRUE(touch->Open("/dev/uinput", &error)) << std::strerror(error);
    touch->LoadLimits();
  }
  // The touch screen goes first, so its final lifts and its destroy reach the emulation while it
  // still exists.
  void TearDown() override {
    touch.reset();
    UinputFixture::TearDown();
  }

  std::unique_ptr<CTouchScreenUinput> touch;
};

TEST_F(TouchScreenUinputTest, DeviceIsADirectMultiTouchScreen) {
  const UinputSetup setup = uinput->Setup();
  EXPECT_EQ(setup.name, "TavioBoard virtual touch screen");
  EXPECT_EQ(setup.bustype, BUS_VIRTUAL);
  EXPECT_EQ(setup.propBits, (std::set<int>{INPUT_PROP_DIRECT}));
  EXPECT_EQ(setup.evBits, (std::set<int>{EV_SYN, EV_KEY, EV_ABS}));
  EXPECT_EQ(
      setup.keyBits,
      (std::set<int>{BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP,
                     BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP}));
  EXPECT_TRUE(setup.relBits.empty());
  struct Axis {
    int code, minimum, maximum;
  };
  // Tracking IDs may run up to 65535, and touch sizes up to the screen width, not width - 1.
  const Axis axes[] = {
      {ABS_X, 0, kWidth - 1},
      {ABS_Y, 0, kHeight - 1},
      {ABS_MT_SLOT, 0, CTouchScreenUinput::kSlots - 1},
      {ABS_MT_TRACKING_ID, 0, 65535},
      {ABS_MT_POSITION_X, 0, kWidth - 1},
      {ABS_MT_POSITION_Y, 0, kHeight - 1},
      {ABS_MT_TOUCH_MAJOR, 0, kWidth},
      {ABS_MT_TOUCH_MINOR, 0, kWidth},
  };
  std::set<int> codes;
  for (const Axis &a : axes) {
    SCOPED_TRACE(a.code);
    codes.insert(a.code);
    ASSERT_EQ(setup.abs.count(a.code), 1u);
    EXPECT_EQ(setup.abs.at(a.code).minimum, a.minimum);
    EXPECT_EQ(setup.abs.at(a.code).maximum, a.maximum);
  }
  // The device has exactly these axes and no others.
  EXPECT_EQ(setup.absBits, codes);
  EXPECT_GE(CTouchScreenUinput::kSlots, 10);
  EXPECT_EQ(setup.creates, 1);
  EXPECT_TRUE(setup.unknownRequests.empty());
}

TEST_F(TouchScreenUinputTest, FramesBecomeTypeBSlotsWithOneReportEach) {
  struct Case {
    const char *what;
    std::vector<TouchContact> frame;
    Events expected;
  };
  // These cases run in order on one device, and each expects only the change from the previous
  // frame. Contacts 5 and 6 take slots 0 and 1 and tracking IDs 0 and 1. Contact 9 later reuses
  // slot 0 and gets tracking ID 2, so tracking IDs come from the device's own counter, not from
  // the contact id. ABS_X and ABS_Y follow the first touching contact: after 5 lifts they become
  // 1050 and 510. The tool key changes only when the number of fingers does.
  const Case cases[] = {
      {"two fingers go down",
       {At(5, 900, 500, 14, 7), At(6, 1000, 500)},
       {Abs(ABS_MT_TRACKING_ID, 0), Abs(ABS_MT_POSITION_X, 900),
        Abs(ABS_MT_POSITION_Y, 500), Abs(ABS_MT_TOUCH_MAJOR, 14),
        Abs(ABS_MT_TOUCH_MINOR, 7), Abs(ABS_MT_SLOT, 1),
        Abs(ABS_MT_TRACKING_ID, 1), Abs(ABS_MT_POSITION_X, 1000),
        Abs(ABS_MT_POSITION_Y, 500), Key(BTN_TOUCH, 1),
        Key(BTN_TOOL_DOUBLETAP, 1), Abs(ABS_X, 900), Abs(ABS_Y, 500), kSyn}},
      {"they move apart: only what changed",
       {At(5, 850, 500, 14, 7), At(6, 1050, 510)},
       {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_POSITION_X, 850), Abs(ABS_MT_SLOT, 1),
        Abs(ABS_MT_POSITION_X, 1050), Abs(ABS_MT_POSITION_Y, 510),
        Abs(ABS_X, 850), kSyn}},
      {"a frame that changes nothing sends nothing",
       {At(5, 850, 500, 14, 7), At(6, 1050, 510)},
       {}},
      {"a third finger; one lifts",
       {Lifted(5), At(6, 1050, 510), At(9, 200, 300)},
       {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_TRACKING_ID, -1),
        Abs(ABS_MT_TRACKING_ID, 2), Abs(ABS_MT_POSITION_X, 200),
        Abs(ABS_MT_POSITION_Y, 300), Abs(ABS_X, 1050), Abs(ABS_Y, 510), kSyn}},
      {"a contact the frame no longer lists has lifted",
       {At(9, 200, 300)},
       {Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_TRACKING_ID, -1),
        Key(BTN_TOOL_DOUBLETAP, 0), Key(BTN_TOOL_FINGER, 1), Abs(ABS_X, 200),
        Abs(ABS_Y, 300), kSyn}},
      {"points off the screen stay on its edge",
       {At(9, -40, 5000)},
       {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_POSITION_X, 0),
        Abs(ABS_MT_POSITION_Y, kHeight - 1), Abs(ABS_X, 0),
        Abs(ABS_Y, kHeight - 1), kSyn}},
      {"the last one lifts",
       {Lifted(9)},
       {Abs(ABS_MT_TRACKING_ID, -1), Key(BTN_TOUCH, 0), Key(BTN_TOOL_FINGER, 0),
        kSyn}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    touch->TouchFrame(k.frame);
    EXPECT_THAT(uinput->TakeEvents(), ElementsAreArray(k.expected));
  }
}

// A held still finger never turns into a right click: 500 repeats add no events, and
// ActionsToRightClick reports -1.
TEST_F(TouchScreenUinputTest, PointerActionsAreOneContactWithoutRightClick) {
  touch->MouseAction(PackScreenPoint(100, 200), PointerAction::HoldDrag);
  EXPECT_THAT(
      uinput->TakeEvents(),
      ElementsAreArray(Events{
          Abs(ABS_MT_TRACKING_ID, 0), Abs(ABS_MT_POSITION_X, 100),
          Abs(ABS_MT_POSITION_Y, 200), Key(BTN_TOUCH, 1),
          Key(BTN_TOOL_FINGER, 1), Abs(ABS_X, 100), Abs(ABS_Y, 200), kSyn}));
  // Held still far past the right click's count: the finger stays down.
  for (int i = 0; i < 500; ++i)
    touch->MouseAction(PackScreenPoint(100, 200), PointerAction::HoldDrag);
  EXPECT_THAT(uinput->TakeEvents(), ElementsAreArray(Events{}));
  EXPECT_EQ(touch->ActionsToRightClick(PackScreenPoint(100, 200),
                                       PointerAction::HoldDrag,
                                       PointerMotion::Plain),
            -1);
  touch->MouseAction(PackScreenPoint(100, 200), PointerAction::Release);
  EXPECT_THAT(
      uinput->TakeEvents(),
      ElementsAreArray(Events{Abs(ABS_MT_TRACKING_ID, -1), Key(BTN_TOUCH, 0),
                              Key(BTN_TOOL_FINGER, 0), kSyn}));
}

// Two contacts are down when the device is destroyed. Both slots are lifted and the touch and tool
// keys are cleared in one report, and only then is the device destroyed.
TEST_F(TouchScreenUinputTest, EveryContactLiftsBeforeTheDeviceGoes) {
  touch->TouchFrame({At(1, 10, 10), At(2, 20, 20)});
  uinput->TakeEvents();
  touch.reset();
  EXPECT_THAT(uinput->TakeEvents(),
              ElementsAreArray(
                  Events{Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_TRACKING_ID, -1),
                         Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_TRACKING_ID, -1),
                         Key(BTN_TOUCH, 0), Key(BTN_TOOL_DOUBLETAP, 0), kSyn}));
  EXPECT_EQ(uinput->Setup().destroys, 1);
}

} // namespace
