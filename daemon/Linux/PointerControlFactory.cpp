/*
 * Picks a pointer backend from the environment and the X display, builds its control and maps it
 * onto the configured monitor. CreatePointerControl probes the display once, asks
 * ChoosePointerBackend for the backend, and sizes a uinput device from the root window or
 * BOARD_SCREEN_SIZE. When the uinput node cannot be opened it falls back to a CMouseCtrlLinux.
 * Every control except a touch screen that opened passes through OntoMonitor; the touch screen
 * instead takes the monitor's size from MonitorWatch when it is made.
 */
#include "Linux/PointerControlFactory.h"

#include "Linux/CMouseCtrlLinux.h"
#include "Linux/CMouseCtrlUinput.h"
#include "Linux/CTouchScreenUinput.h"
#include "Linux/MonitorFollower.h"
#include "Linux/MonitorWatch.h"
#include "app/CConsoleLog.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char kBackendVariable[] = "BOARD_POINTER_BACKEND";
const char kScreenSizeVariable[] = "BOARD_SCREEN_SIZE";
// Used when neither the root window nor BOARD_SCREEN_SIZE gives a size.
constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;

// Lets DisplayPtr close the probe connection with XCloseDisplay when it is reset or destroyed.
struct DisplayCloser {
  void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// True for a non-null, non-empty string; null and "" both count as unset.
bool Set(const char *value) {
  return value && *value;
}

// The root window of the default screen; false when it cannot be read.
bool RootSize(Display *display, int &width, int &height) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  // A failed request or a zero-sized root counts as unreadable, so the caller falls back to the
  // configured size.
  if (!XGetGeometry(display, RootWindow(display, DefaultScreen(display)), &root,
                    &x, &y, &w, &h, &border, &depth) ||
      w == 0 || h == 0)
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

void ConfiguredSize(int &width, int &height) {
  const char *text = std::getenv(kScreenSizeVariable);
  // An unset variable and malformed text both fall back to the default; only malformed text is
  // reported, so a missing variable stays silent.
  if (ParseScreenSize(text, width, height))
    return;
  if (Set(text))
    CConsoleLog::Printf("[Server]........%s=%s is not WIDTHxHEIGHT: using "
                        "%dx%d\n",
                        kScreenSizeVariable, text, kDefaultWidth,
                        kDefaultHeight);
  width = kDefaultWidth;
  height = kDefaultHeight;
}

// Maps the new pointer control onto the monitor config.xml names, and says
// on the console where the board maps.
template <class Control> Control *OntoMonitor(Control *control) {
  // Without a configured monitor the control is left as built and nothing is printed.
  const std::string name = ConfiguredMonitor();
  if (name.empty())
    return control;
  std::string note;
  const bool onMonitor = control->FollowMonitor(name, note);
  // The note is printed whenever it is set, whatever FollowMonitor returned.
  if (!note.empty())
    CConsoleLog::Line("[Server]........" + note);
  int width = 0, height = 0;
  // Read after FollowMonitor, so the printed size is the one the control now works in.
  control->GetScreenSize(width, height);
  if (onMonitor)
    CConsoleLog::Printf("[Server]........the board maps onto monitor %s "
                        "(%dx%d)\n",
                        name.c_str(), width, height);
  return control;
}

} // namespace

PointerBackendChoice ChoosePointerBackend(const char *setting,
                                          const char *sessionType,
                                          const char *waylandDisplay,
                                          bool hasDisplay) {
  // Order decides: an explicit uinput, xtest or touch wins, and "auto" or an unknown value falls
  // through to the session checks. Example: with the setting unset, XDG_SESSION_TYPE "x11" and
  // WAYLAND_DISPLAY "wayland-0", the WAYLAND_DISPLAY test gives uinput before the display is
  // considered.
  if (Set(setting)) {
    if (std::strcmp(setting, "uinput") == 0)
      return {PointerBackend::Uinput, "set by BOARD_POINTER_BACKEND"};
    if (std::strcmp(setting, "xtest") == 0)
      return {PointerBackend::XTest, "set by BOARD_POINTER_BACKEND"};
    if (std::strcmp(setting, "touch") == 0)
      return {PointerBackend::Touch, "set by BOARD_POINTER_BACKEND"};
  }
  if (sessionType && std::strcmp(sessionType, "wayland") == 0)
    return {PointerBackend::Uinput, "Wayland session"};
  if (Set(waylandDisplay))
    return {PointerBackend::Uinput, "Wayland session"};
  if (!hasDisplay)
    return {PointerBackend::Uinput, "no X display"};
  return {PointerBackend::XTest, "X session"};
}

bool ParseScreenSize(const char *text, int &width, int &height) {
  if (!Set(text))
    return false;
  int w = 0, h = 0, used = 0;
  // %n stores how many characters the two numbers used, so trailing text is rejected: "1280x720"
  // passes, "1280x720p" stops at 'p' and fails, and "0x720" fails the lower bound.
  if (std::sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used] != '\0' ||
      w < 1 || h < 1 || w > 32767 || h > 32767)
    return false;
  width = w;
  height = h;
  return true;
}

CMouseCtrlBase *CreatePointerControl(const wxString &workType) {
  const char *setting = std::getenv(kBackendVariable);
  // Only warns; ChoosePointerBackend then treats the unknown value as auto.
  if (Set(setting) && std::strcmp(setting, "auto") != 0 &&
      std::strcmp(setting, "uinput") != 0 &&
      std::strcmp(setting, "xtest") != 0 && std::strcmp(setting, "touch") != 0)
    CConsoleLog::Printf("[Server]........%s=%s is not auto, uinput, xtest or "
                        "touch: choosing automatically\n",
                        kBackendVariable, setting);

  // A connection of its own, only to learn whether a display exists and how
  // large its root window is.
  DisplayPtr display(XOpenDisplay(nullptr));
  const PointerBackendChoice choice =
      ChoosePointerBackend(setting, std::getenv("XDG_SESSION_TYPE"),
                           std::getenv("WAYLAND_DISPLAY"), display != nullptr);

  if (choice.backend == PointerBackend::Touch) {
    int width = 0, height = 0;
    // The root window comes first; the environment is used only when there is no display or its
    // root cannot be read.
    if (!display || !RootSize(display.get(), width, height))
      ConfiguredSize(width, height);
    display.reset();
    // On a monitor the touch screen's axes span that monitor; the desktop
    // maps the device onto its output.
    const std::string monitor = ConfiguredMonitor();
    if (!monitor.empty()) {
      std::string note;
      const ScreenArea area = MonitorWatch::Instance().Follow(monitor, note);
      if (!note.empty())
        CConsoleLog::Line("[Server]........" + note);
      // area.monitor is non-empty only when the named monitor was found, so an unknown name, a
      // server without RandR 1.5 or no display keeps the root-window size.
      if (!area.monitor.empty()) {
        width = area.width;
        height = area.height;
        CConsoleLog::Printf("[Server]........the touch screen spans monitor "
                            "%s (%dx%d)\n",
                            monitor.c_str(), width, height);
      }
    }
    // Here the touch screen's axes already take the monitor's size, so on success it is not passed
    // through OntoMonitor.
    auto touch = std::make_unique<CTouchScreenUinput>(workType, width, height);
    int error = 0;
    if (touch->Open(CMouseCtrlUinput::kUinputNode, &error)) {
      CConsoleLog::Printf("[Server]........pointer backend: touch (%s), "
                          "screen %dx%d, %d contacts\n",
                          choice.reason, width, height,
                          CTouchScreenUinput::kSlots);
      // release hands ownership to the caller; on failure the unique_ptr frees the unopened
      // device.
      return touch.release();
    }
    CConsoleLog::Printf("[Server]........cannot create the touch screen on "
                        "%s (%s): pointer backend: xtest\n",
                        CMouseCtrlUinput::kUinputNode, std::strerror(error));
    return OntoMonitor(new CMouseCtrlLinux(workType));
  }
  if (choice.backend == PointerBackend::Uinput) {
    int width = 0, height = 0;
    if (!display || !RootSize(display.get(), width, height))
      ConfiguredSize(width, height);
    display.reset();
    auto uinput = std::make_unique<CMouseCtrlUinput>(workType, width, height);
    int error = 0;
    if (uinput->Open(CMouseCtrlUinput::kUinputNode, &error)) {
      CConsoleLog::Printf("[Server]........pointer backend: uinput (%s), "
                          "screen %dx%d\n",
                          choice.reason, width, height);
      // The uinput pointer keeps the root-window size, and OntoMonitor maps it onto the monitor
      // afterwards.
      return OntoMonitor(uinput.release());
    }
    // The X connection of CMouseCtrlLinux says on its own when there is no
    // display either.
    CConsoleLog::Printf("[Server]........cannot create the uinput pointer "
                        "on %s (%s): pointer backend: xtest\n",
                        CMouseCtrlUinput::kUinputNode, std::strerror(error));
    return OntoMonitor(new CMouseCtrlLinux(workType));
  }
  // XTest does not use the probe; CMouseCtrlLinux opens a connection of its own.
  display.reset();
  CConsoleLog::Printf("[Server]........pointer backend: xtest (%s)\n",
                      choice.reason);
  return OntoMonitor(new CMouseCtrlLinux(workType));
}
