/*
 * Turns board contact frames and pointer actions into type-B multi-touch events on a uinput
 * device. TouchFrame first lifts slots whose contacts are gone, then gives new contacts a free
 * slot and a fresh tracking id, and queues only the positions and sizes that changed into
 * m_pending. EndFrame then adds BTN_TOUCH, the finger-count tool and the oldest contact's ABS_X/Y,
 * and writes the whole frame with one SYN_REPORT. The pointer actions feed TouchFrame with a
 * single contact under kPointerContact. m_slots, m_iCurrentSlot and m_iFingers mirror the device's
 * state; Open resets them, and every entry point takes the recursive m_lock because the entry
 * points call one another.
 */
#include "Linux/CTouchScreenUinput.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The identifier of the contact the pointer actions make; the trackers'
// identifiers are never negative.
constexpr int kPointerContact = INT_MIN;

// Tracking ids run from 0 to this and start again.
constexpr int kMaxTrackingId = 65535;

// Indexed by contact count minus one; FingerTool caps the count at five.
const unsigned int kFingerTools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP,
                                     BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP,
                                     BTN_TOOL_QUINTTAP};

// Only the range is set; the other absinfo fields stay 0.
void EnableAxis(struct libevdev *dev, unsigned int code, int minimum,
                int maximum) {
  input_absinfo axis{};
  axis.minimum = minimum;
  axis.maximum = maximum;
  libevdev_enable_event_code(dev, EV_ABS, code, &axis);
}

// The tool of `fingers` contacts; 0 for none.
unsigned int FingerTool(int fingers) {
  if (fingers <= 0)
    return 0;
  // For example, 7 fingers gives min(7, 5) - 1 = 4, which is BTN_TOOL_QUINTTAP.
  return kFingerTools[std::min(fingers, 5) - 1];
}

} // namespace

const char CTouchScreenUinput::kDeviceName[] =
    "TavioBoard virtual touch screen";

// Width and height are raised to at least 1, so the axis maxima width - 1 and height - 1 are never
// negative.
CTouchScreenUinput::CTouchScreenUinput(const wxString &workType, int width,
                                       int height)
    : CMouseCtrlBase(workType), m_iWidth(std::max(width, 1)),
      m_iHeight(std::max(height, 1)) {
  m_pending.reserve(16 * kSlots);
}

CTouchScreenUinput::~CTouchScreenUinput() {
  Close();
}

bool CTouchScreenUinput::Open(const char *node, int *error) {
  Guard guard(m_lock);
  // Any device already open first has its contacts lifted and is destroyed before the new one is
  // described.
  Close();
  struct libevdev *dev = libevdev_new();
  libevdev_set_name(dev, kDeviceName);
  libevdev_set_id_bustype(dev, BUS_VIRTUAL);
  libevdev_enable_property(dev, INPUT_PROP_DIRECT);
  libevdev_enable_event_type(dev, EV_ABS);
  EnableAxis(dev, ABS_X, 0, m_iWidth - 1);
  EnableAxis(dev, ABS_Y, 0, m_iHeight - 1);
  EnableAxis(dev, ABS_MT_SLOT, 0, kSlots - 1);
  EnableAxis(dev, ABS_MT_TRACKING_ID, 0, kMaxTrackingId);
  EnableAxis(dev, ABS_MT_POSITION_X, 0, m_iWidth - 1);
  EnableAxis(dev, ABS_MT_POSITION_Y, 0, m_iHeight - 1);
  // Contact sizes may span up to the longer side of the screen.
  EnableAxis(dev, ABS_MT_TOUCH_MAJOR, 0, std::max(m_iWidth, m_iHeight));
  EnableAxis(dev, ABS_MT_TOUCH_MINOR, 0, std::max(m_iWidth, m_iHeight));
  libevdev_enable_event_type(dev, EV_KEY);
  libevdev_enable_event_code(dev, EV_KEY, BTN_TOUCH, nullptr);
  for (unsigned int tool : kFingerTools)
    libevdev_enable_event_code(dev, EV_KEY, tool, nullptr);
  libevdev_enable_event_type(dev, EV_SYN);

  if (!m_device.Create(node, dev, error))
    return false;
  // The new device has no contacts and points at slot 0, so the mirrored state starts out equal to
  // it.
  m_slots = {};
  m_iCurrentSlot = 0;
  m_iFingers = 0;
  // -1 lies outside the axis range, so the first contact always writes ABS_X/Y.
  m_iSingleX = m_iSingleY = -1;
  return true;
}

void CTouchScreenUinput::Close() {
  Guard guard(m_lock);
  // No contact stays down on a device that goes away.
  LiftAllTouches();
  m_device.Destroy();
}

bool CTouchScreenUinput::GetScreenSize(int &width, int &height) {
  width = m_iWidth;
  height = m_iHeight;
  return true;
}

void CTouchScreenUinput::Write(unsigned int type, unsigned int code,
                               int value) {
  input_event event{};
  event.type = static_cast<uint16_t>(type);
  event.code = static_cast<uint16_t>(code);
  event.value = value;
  m_pending.push_back(event);
}

void CTouchScreenUinput::Send() {
  // One write for the whole frame: the kernel takes any number of whole
  // events per write, and a frame then costs one system call.
  const char *bytes = reinterpret_cast<const char *>(m_pending.data());
  size_t left = m_pending.size() * sizeof(input_event);
  while (left > 0) {
    const ssize_t n =
        write(libevdev_uinput_get_fd(m_device.Handle()), bytes, left);
    // A write interrupted by a signal before it wrote anything is retried.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break; // the device has gone: nothing more reaches it
    // After a short write, the loop continues with the bytes that are left.
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  // Cleared even when the write failed, so the next frame starts empty.
  m_pending.clear();
}

int CTouchScreenUinput::SlotOf(int id) const {
  for (int s = 0; s < kSlots; ++s)
    if (m_slots[s].active && m_slots[s].id == id)
      return s;
  return -1;
}

int CTouchScreenUinput::FreeSlot() const {
  for (int s = 0; s < kSlots; ++s)
    if (!m_slots[s].active)
      return s;
  return -1;
}

// Skipping the write is only correct while m_iCurrentSlot matches the slot the device last
// received.
void CTouchScreenUinput::Select(int s) {
  if (s == m_iCurrentSlot)
    return;
  Write(EV_ABS, ABS_MT_SLOT, s);
  m_iCurrentSlot = s;
}

void CTouchScreenUinput::Lift(int s) {
  Select(s);
  Write(EV_ABS, ABS_MT_TRACKING_ID, -1);
  // The reset slot has x, y, major and minor of -1, so a contact that reuses it writes all of them
  // again.
  m_slots[s] = Slot();
}

void CTouchScreenUinput::TouchFrame(const std::vector<TouchContact> &contacts) {
  Guard guard(m_lock);
  if (!m_device.IsOpen())
    return;
  // Drops queued events that were never sent.
  m_pending.clear();
  // Lifts first, so that the slots they free serve this frame's new
  // contacts: those the frame says have lifted, and those it no longer
  // lists at all.
  for (int s = 0; s < kSlots; ++s) {
    if (!m_slots[s].active)
      continue;
    // A slot stays only if the frame lists its identifier with down set.
    const bool stays = std::any_of(
        contacts.begin(), contacts.end(),
        [&](const TouchContact &c) { return c.down && c.id == m_slots[s].id; });
    if (!stays)
      Lift(s);
  }
  for (const TouchContact &c : contacts) {
    if (!c.down)
      continue;
    // A contact that is already down keeps its slot and tracking id.
    int s = SlotOf(c.id);
    if (s < 0) {
      s = FreeSlot();
      if (s < 0)
        continue; // more contacts than slots: this one is not sent
      Select(s);
      Write(EV_ABS, ABS_MT_TRACKING_ID, m_iNextTrackingId);
      // Wraps around, so after 65535 the next tracking id is 0.
      m_iNextTrackingId =
          m_iNextTrackingId == kMaxTrackingId ? 0 : m_iNextTrackingId + 1;
      m_slots[s].active = true;
      m_slots[s].id = c.id;
      // Later contacts get higher orders, so EndFrame takes the lowest order as the oldest
      // contact.
      m_slots[s].order = ++m_lDownCount;
    }
    Slot &slot = m_slots[s];
    // For example, with a width of 1920, x = 2000 is sent as 1919 and x = -5 as 0.
    const int x = std::clamp(c.x, 0, m_iWidth - 1);
    const int y = std::clamp(c.y, 0, m_iHeight - 1);
    if (x != slot.x) {
      Select(s);
      Write(EV_ABS, ABS_MT_POSITION_X, x);
      slot.x = x;
    }
    if (y != slot.y) {
      Select(s);
      Write(EV_ABS, ABS_MT_POSITION_Y, y);
      slot.y = y;
    }
    // A major or minor of 0 or less is not sent; the slot keeps its last value.
    if (c.major > 0 && c.major != slot.major) {
      Select(s);
      Write(EV_ABS, ABS_MT_TOUCH_MAJOR, c.major);
      slot.major = c.major;
    }
    if (c.minor > 0 && c.minor != slot.minor) {
      Select(s);
      Write(EV_ABS, ABS_MT_TOUCH_MINOR, c.minor);
      slot.minor = c.minor;
    }
  }
  EndFrame();
}

void CTouchScreenUinput::EndFrame() {
  int fingers = 0;
  int oldest = -1;
  for (int s = 0; s < kSlots; ++s) {
    if (!m_slots[s].active)
      continue;
    ++fingers;
    if (oldest < 0 || m_slots[s].order < m_slots[oldest].order)
      oldest = s;
  }
  // Written only when the frame goes from no contacts to some, or from some to none.
  if ((fingers > 0) != (m_iFingers > 0))
    Write(EV_KEY, BTN_TOUCH, fingers > 0 ? 1 : 0);
  const unsigned int before = FingerTool(m_iFingers);
  const unsigned int now = FingerTool(fingers);
  // For example, going from 2 to 3 fingers releases BTN_TOOL_DOUBLETAP and presses
  // BTN_TOOL_TRIPLETAP, while going from 5 to 6 changes nothing.
  if (before != now) {
    if (before)
      Write(EV_KEY, before, 0);
    if (now)
      Write(EV_KEY, now, 1);
  }
  m_iFingers = fingers;
  // With no contacts down, ABS_X/Y keep their last values.
  if (oldest >= 0) {
    if (m_slots[oldest].x != m_iSingleX) {
      Write(EV_ABS, ABS_X, m_slots[oldest].x);
      m_iSingleX = m_slots[oldest].x;
    }
    if (m_slots[oldest].y != m_iSingleY) {
      Write(EV_ABS, ABS_Y, m_slots[oldest].y);
      m_iSingleY = m_slots[oldest].y;
    }
  }
  // A frame that queued nothing sends no SYN_REPORT, and the counter does not move.
  if (!m_pending.empty()) {
    Write(EV_SYN, SYN_REPORT, 0);
    Send();
    ++m_ulEventsSent;
  }
}

void CTouchScreenUinput::LiftAllTouches() {
  Guard guard(m_lock);
  if (!m_device.IsOpen())
    return;
  m_pending.clear();
  for (int s = 0; s < kSlots; ++s)
    if (m_slots[s].active)
      Lift(s);
  // Clearing this makes a later LeftUp do nothing.
  m_bPointerDown = false;
  EndFrame();
}

void CTouchScreenUinput::LeftDown() {
  Guard guard(m_lock);
  m_bPointerDown = true;
  // A frame listing only this contact also lifts any board contacts still down; it is placed at
  // the last MoveTo position.
  TouchFrame({TouchContact{kPointerContact, m_iPointerX, m_iPointerY, true}});
}

void CTouchScreenUinput::LeftUp() {
  Guard guard(m_lock);
  // A release without a press sends nothing.
  if (!m_bPointerDown)
    return;
  m_bPointerDown = false;
  TouchFrame({TouchContact{kPointerContact, m_iPointerX, m_iPointerY, false}});
}

void CTouchScreenUinput::MoveTo(int x, int y) {
  Guard guard(m_lock);
  m_iPointerX = x;
  m_iPointerY = y;
  // Motion without a press is only stored, for the next LeftDown.
  if (m_bPointerDown)
    TouchFrame({TouchContact{kPointerContact, x, y, true}});
}
