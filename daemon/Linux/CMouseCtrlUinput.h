// Pointer control through a virtual input device: an absolute pointer made
// with the kernel's uinput interface (libevdev). The compositor of a Wayland
// session, or the X server, reads it like any real pointer, so the board
// drives the whole desktop where XTest would reach only X clients.
//
// The device has absolute X and Y axes spanning the screen (0 to width - 1,
// 0 to height - 1) and the left and right buttons. Each primitive becomes its
// events followed by one SYN_REPORT. The device exists from Open() to the
// object's destruction.
//
// Threads: any; every write runs under the base's lock.
#ifndef CMOUSECTRLUINPUT_H
#define CMOUSECTRLUINPUT_H

#include "Linux/MonitorFollower.h"
#include "Linux/UinputDevice.h"
#include "touch/CMouseCtrlBase.h"

#include <string>

struct libevdev;
struct libevdev_uinput;

class CMouseCtrlUinput final : public CMouseCtrlBase {
public:
  // The name the virtual device carries.
  static const char kDeviceName[];
  // Where the kernel's uinput interface lives.
  static const char kUinputNode[];

  // width, height: the screen the axes span (at least 1 x 1).
  CMouseCtrlUinput(const wxString &workType, int width, int height);
  ~CMouseCtrlUinput() override;

  // Creates the device through node. False, with errno kept in *error,
  // when the node cannot be opened or the device cannot be created.
  bool Open(const char *node, int *error);
  bool IsOpen();

  // Maps the board onto the monitor called name from now on: the axes still
  // span the whole screen, positions are offset into the monitor. False,
  // with note saying why where there is a reason, when the board keeps
  // mapping onto the whole screen.
  bool FollowMonitor(const std::string &name, std::string &note);

  // The monitor's size when one is followed, else the axes'.
  bool GetScreenSize(int &width, int &height) override;

  void LeftDown() override;
  void RightDown() override;
  void LeftUp() override;
  void RightUp() override;
  // Absolute motion; the point is clamped to the axes.
  void MoveTo(int x, int y) override;

private:
  void Close();
  void Button(unsigned int code, bool pressed);
  // One event; false when the device refused it.
  bool Write(unsigned int type, unsigned int code, int value);
  void Report(); // SYN_REPORT: ends one primitive

  const int m_iWidth, m_iHeight;
  UinputDevice m_device;     // under m_lock
  MonitorFollower m_monitor; // under m_lock
};

#endif // CMOUSECTRLUINPUT_H
