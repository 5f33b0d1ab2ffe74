// The boards as a real touch screen for every application: a virtual
// multi-touch device made with the kernel's uinput interface (libevdev),
// speaking the kernel's type-B multi-touch protocol. Desktops, toolkits and
// compositors read it like a built-in touch screen, so pinching, two-finger
// scrolling, rotating and the desktop's own touch gestures work.
//
// The device has INPUT_PROP_DIRECT, kSlots slots, ABS_MT_TRACKING_ID,
// ABS_MT_POSITION_X/Y and ABS_X/Y spanning the screen, ABS_MT_TOUCH_MAJOR/
// MINOR, BTN_TOUCH and BTN_TOOL_FINGER .. BTN_TOOL_QUINTTAP. Each board frame
// (TouchFrame) becomes the events of the contacts that changed and one
// SYN_REPORT: a new tracking id when a contact goes down, -1 when it lifts,
// positions only when they change. A frame that changes nothing sends
// nothing.
//
// Boards that drive a single pointer reach it through the pointer actions:
// the left button's press, motion and release become one contact. The right
// button and the long-hold right click do nothing here (the desktop does the
// long press). The device exists from Open() to the object's destruction,
// which lifts every contact first.
//
// Threads: any; every write runs under the base's lock.
#ifndef CTOUCHSCREENUINPUT_H
#define CTOUCHSCREENUINPUT_H

#include "Linux/UinputDevice.h"
#include "touch/CMouseCtrlBase.h"

#include <linux/input.h>

#include <array>
#include <vector>

struct libevdev;
struct libevdev_uinput;

class CTouchScreenUinput final : public CMouseCtrlBase {
public:
  // The name the virtual device carries.
  static const char kDeviceName[];
  // Slots: at least as many as any board reports contacts.
  static constexpr int kSlots = 16;

  // width, height: the screen the axes span (at least 1 x 1).
  CTouchScreenUinput(const wxString &workType, int width, int height);
  ~CTouchScreenUinput() override;

  // Creates the device through node. False, with errno kept in *error,
  // when the node cannot be opened or the device cannot be created.
  bool Open(const char *node, int *error);

  bool GetScreenSize(int &width, int &height) override;

  bool TakesTouchFrames() const override { return true; }
  void TouchFrame(const std::vector<TouchContact> &contacts) override;
  void LiftAllTouches() override;

  // The pointer actions as one contact.
  void LeftDown() override;
  void RightDown() override {}
  void LeftUp() override;
  void RightUp() override {}
  void MoveTo(int x, int y) override;

protected:
  bool HoldRightClicks() const override { return false; }

private:
  struct Slot {
    bool active = false;
    int id = 0; // the contact's identifier (not the tracking id)
    int x = -1, y = -1, major = -1, minor = -1;
    long order = 0; // when it went down: the oldest drives ABS_X/Y
  };

  void Close();
  int SlotOf(int id) const;
  int FreeSlot() const;
  // Points the device at slot s when it is not there already.
  void Select(int s);
  void Lift(int s);
  // BTN_TOUCH, the finger-count tool and ABS_X/Y after a frame's contacts,
  // then SYN_REPORT when anything was written.
  void EndFrame();
  // Adds one event to the frame being written.
  void Write(unsigned int type, unsigned int code, int value);
  // Writes the frame's events to the device.
  void Send();

  const int m_iWidth, m_iHeight;
  UinputDevice m_device; // under m_lock

  // Everything below: under m_lock.
  std::array<Slot, kSlots> m_slots{};
  int m_iCurrentSlot = 0; // the slot the device points at
  int m_iNextTrackingId = 0;
  long m_lDownCount = 0; // contacts gone down so far (Slot::order)
  int m_iFingers = 0;    // contacts down after the last frame
  int m_iSingleX = -1, m_iSingleY = -1; // last ABS_X/Y
  std::vector<input_event> m_pending;   // the frame's events, not yet written
  // The pointer actions' contact.
  bool m_bPointerDown = false;
  int m_iPointerX = 0, m_iPointerY = 0;
};

#endif // CTOUCHSCREENUINPUT_H
