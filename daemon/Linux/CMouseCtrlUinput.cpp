/*
 * Describes an absolute pointer with libevdev, sized to the constructor's width and height, and
 * creates it through UinputDevice. Open closes any earlier device first, and Close destroys it.
 * Button and MoveTo take m_lock, do nothing while the device is closed, write their events and end
 * with Report, which counts only a SYN_REPORT the device took. Positions are mapped through the
 * followed monitor, then clamped to the axes.
 */
#include "Linux/CMouseCtrlUinput.h"

#include "app/CConsoleLog.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The axis runs from 0 to extent - 1: an extent of 1920 gives 0 to 1919. The constructor keeps
// extent at 1 or more, so the maximum never falls below the minimum; a width of 0 gives the range
// 0 to 0.
void EnableAxis(struct libevdev *dev, unsigned int code, int extent) {
  input_absinfo axis{};
  axis.minimum = 0;
  axis.maximum = extent - 1;
  libevdev_enable_event_code(dev, EV_ABS, code, &axis);
}

} // namespace

const char CMouseCtrlUinput::kDeviceName[] = "TavioBoard virtual pointer";
const char CMouseCtrlUinput::kUinputNode[] = "/dev/uinput";

CMouseCtrlUinput::CMouseCtrlUinput(const wxString &workType, int width,
                                   int height)
    : CMouseCtrlBase(workType), m_iWidth(std::max(width, 1)),
      m_iHeight(std::max(height, 1)) {}

CMouseCtrlUinput::~CMouseCtrlUinput() {
  Close();
}

bool CMouseCtrlUinput::Open(const char *node, int *error) {
  Guard guard(m_lock);
  Close();
  struct libevdev *dev = libevdev_new();
  libevdev_set_name(dev, kDeviceName);
  libevdev_set_id_bustype(dev, BUS_VIRTUAL);
  libevdev_enable_event_type(dev, EV_ABS);
  EnableAxis(dev, ABS_X, m_iWidth);
  EnableAxis(dev, ABS_Y, m_iHeight);
  libevdev_enable_event_type(dev, EV_KEY);
  libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
  libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
  libevdev_enable_event_type(dev, EV_SYN);

  if (!m_device.Create(node, dev, error))
    return false;
  return true;
}

bool CMouseCtrlUinput::IsOpen() {
  Guard guard(m_lock);
  return m_device.IsOpen();
}

void CMouseCtrlUinput::Close() {
  Guard guard(m_lock);
  m_device.Destroy();
}

bool CMouseCtrlUinput::FollowMonitor(const std::string &name,
                                     std::string &note) {
  Guard guard(m_lock);
  return m_monitor.Start(name, note);
}

bool CMouseCtrlUinput::GetScreenSize(int &width, int &height) {
  Guard guard(m_lock);
  // Falls back to the axes' size, so this always returns true, even while the device is closed.
  width = m_monitor.Active() ? m_monitor.Width() : m_iWidth;
  height = m_monitor.Active() ? m_monitor.Height() : m_iHeight;
  return true;
}

bool CMouseCtrlUinput::Write(unsigned int type, unsigned int code, int value) {
  // Handle is used as it is; Button and MoveTo check IsOpen under the lock before they call this.
  return libevdev_uinput_write_event(m_device.Handle(), type, code, value) == 0;
}

void CMouseCtrlUinput::Report() {
  // m_ulEventsSent counts reports, not single events, and a report follows even when the event
  // before it was refused.
  if (Write(EV_SYN, SYN_REPORT, 0))
    ++m_ulEventsSent;
}

void CMouseCtrlUinput::Button(unsigned int code, bool pressed) {
  Guard guard(m_lock);
  if (!m_device.IsOpen())
    return;
  Write(EV_KEY, code, pressed ? 1 : 0);
  Report();
}

void CMouseCtrlUinput::LeftDown() {
  Button(BTN_LEFT, true);
}
void CMouseCtrlUinput::RightDown() {
  Button(BTN_RIGHT, true);
}
void CMouseCtrlUinput::LeftUp() {
  Button(BTN_LEFT, false);
}
void CMouseCtrlUinput::RightUp() {
  Button(BTN_RIGHT, false);
}

void CMouseCtrlUinput::MoveTo(int x, int y) {
  Guard guard(m_lock);
  if (!m_device.IsOpen())
    return;
  m_monitor.Map(x, y);
  // With a width of 1920, x = 2000 becomes 1919 and x = -5 becomes 0.
  Write(EV_ABS, ABS_X, std::clamp(x, 0, m_iWidth - 1));
  Write(EV_ABS, ABS_Y, std::clamp(y, 0, m_iHeight - 1));
  Report();
}
