// Finding the touch screen a command works on, and keeping it open.
#ifndef TOOLS_LUMOCTL_TOUCHSCREENCHOICE_H
#define TOOLS_LUMOCTL_TOUCHSCREENCHOICE_H

#include <string>
#include <vector>

namespace lumoctl {

// One touch screen as libLumo's enumerations report it.
struct ListedScreen {
  std::string sysPath; // what libLumo opens
  std::string node;    // "/dev/hidrawN"
  std::string serial;  // empty when the device has none
  bool bootMode = false;
};

// Every touch screen in normal operation, then every one in boot mode.
std::vector<ListedScreen> ListTouchScreens();

// An open device handle, closed with the object.
class OpenScreen {
public:
  OpenScreen() = default;
  ~OpenScreen();
  OpenScreen(const OpenScreen &) = delete;
  OpenScreen &operator=(const OpenScreen &) = delete;

  void *Handle() const { return m_handle; }
  const ListedScreen &Screen() const { return m_screen; }

  // Chooses the screen (by --device, or the only one present) and opens it.
  // Returns an exit status; on failure one line naming `operation` is
  // printed.
  int Open(const std::string &operation, const std::string &device);

private:
  void *m_handle = nullptr;
  ListedScreen m_screen;
};

} // namespace lumoctl

#endif
