// Pointer control on an X server: the XTest extension injects the motion
// and button events of CMouseCtrlBase through a display connection of the
// object's own (the DISPLAY environment variable).
//
// Without a display, or on a server without XTEST, the object behaves as
// having no display: one console message at construction, every injection
// skipped, GetScreenSize false.
//
// Threads: any; every X call runs under the base's lock.
#ifndef CMOUSECTRLLINUX_H
#define CMOUSECTRLLINUX_H

#include "Linux/MonitorFollower.h"
#include "touch/CMouseCtrlBase.h"

#include <memory>
#include <string>

typedef struct _XDisplay Display;

class CMouseCtrlLinux final : public CMouseCtrlBase {
public:
  explicit CMouseCtrlLinux(const wxString &workType);
  ~CMouseCtrlLinux() override;

  // False when a display is already open or none can be opened (or it has
  // no XTEST extension).
  bool OpenDisplay();
  // False when no display was open.
  bool CloseDisplay();
  bool HasDisplay();

  // Maps the board onto the monitor called name from now on (see
  // MonitorFollower); false, with note saying why where there is a reason,
  // when the board keeps mapping onto the whole screen.
  bool FollowMonitor(const std::string &name, std::string &note);

  // The size of the monitor the board maps onto (as it was when followed),
  // else of the default screen's root window.
  bool GetScreenSize(int &width, int &height) override;

  void LeftDown() override;
  void RightDown() override;
  void LeftUp() override;
  void RightUp() override;
  // Absolute motion on the default screen, mapped onto the monitor when one
  // is followed. Coordinates travel as 16-bit values in the X protocol, so
  // they are clamped to that range first.
  void MoveTo(int x, int y) override;

protected:
  void Flush() override;

private:
  struct DisplayCloser {
    void operator()(Display *display) const;
  };

  void Button(unsigned int button, bool pressed);
  // After an XTest request: flushed at once outside an action, by the
  // action's Flush inside one.
  void Sent();

  std::unique_ptr<Display, DisplayCloser> m_pDisplay; // under m_lock
  bool m_bUnflushed = false;                          // under m_lock
  MonitorFollower m_monitor;                          // under m_lock
};

#endif // CMOUSECTRLLINUX_H
