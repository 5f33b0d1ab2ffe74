/*
 * Finds the touch screens through libLumo's two callback enumerations and chooses the one a
 * command opens. ListTouchScreens passes a Collector as the user pointer, and Collect turns each
 * reported path into a ListedScreen and appends it. OpenScreen::Open chooses from that list, by
 * --device or because only one is present, refuses boot-mode screens and opens a handle, which the
 * destructor closes.
 */
#include "TouchScreenChoice.h"

#include "Console.h"

#include <Lumo/Lumo.h>

namespace lumoctl {

namespace {

// The serial as UTF-8-safe text: libLumo converts it with the process's
// locale, which it leaves at "C"; anything outside ASCII shows as '?'.
std::string SerialText(const wchar_t *serial) {
  std::string text;
  // A null serial gives empty text; each character in printable ASCII is kept as it is.
  for (; serial && *serial; ++serial)
    text +=
        (*serial > 0x1F && *serial < 0x7F) ? static_cast<char>(*serial) : '?';
  return text;
}

struct Collector {
  std::vector<ListedScreen> *screens;
  bool bootMode;
};

void Collect(void *user, const char *path, const wchar_t *serial) {
  auto *collector = static_cast<Collector *>(user);
  ListedScreen screen;
  screen.sysPath = path ? path : "";
  // node is "/dev/" plus the last part of the path, for example ".../hidraw2" gives
  // "/dev/hidraw2"; a path with no slash is used whole.
  const size_t slash = screen.sysPath.rfind('/');
  screen.node = "/dev/" + screen.sysPath.substr(
                              slash == std::string::npos ? 0 : slash + 1);
  screen.serial = SerialText(serial);
  screen.bootMode = collector->bootMode;
  collector->screens->push_back(screen);
}

} // namespace

std::vector<ListedScreen> ListTouchScreens() {
  std::vector<ListedScreen> screens;
  Collector normal{&screens, false};
  LumoEnumTouchScreensA(&Collect, &normal);
  Collector boot{&screens, true};
  LumoEnumBootA(&Collect, &boot);
  return screens;
}

OpenScreen::~OpenScreen() {
  if (m_handle)
    LumoCloseTouchScreen(m_handle);
}

int OpenScreen::Open(const std::string &operation, const std::string &device) {
  const std::vector<ListedScreen> screens = ListTouchScreens();
  const ListedScreen *chosen = nullptr;
  if (!device.empty()) {
    // Matches either the sysfs path or the node; when several match, the last one wins.
    for (const ListedScreen &s : screens)
      if (s.sysPath == device || s.node == device)
        chosen = &s;
    if (!chosen)
      return Console::Fail(operation, "no touch screen at " + device +
                                          " (lumoctl list shows them)");
  } else {
    // Boot-mode screens are not counted; chosen ends on the last normal screen and is used only
    // when it is the only one.
    size_t normal = 0;
    for (const ListedScreen &s : screens)
      if (!s.bootMode) {
        ++normal;
        chosen = &s;
      }
    if (normal == 0)
      return Console::Fail(operation, "no touch screen found");
    // The usage status is returned because the user has to add --device.
    if (normal > 1)
      return Console::Fail(
          operation,
          Format("%zu touch screens are present; name one with --device "
                 "(lumoctl list shows them)",
                 normal),
          kExitUsage);
  }
  // A --device that names a boot-mode screen ends here.
  if (chosen->bootMode)
    return Console::Fail(operation, chosen->node +
                                        " is in boot mode; only list works "
                                        "with it");
  void *handle = nullptr;
  if (LumoOpenTouchScreenA(chosen->sysPath.c_str(), &handle) != 0)
    return Console::Fail(operation, "cannot open " + chosen->node +
                                        " (is another program using it, or "
                                        "are permissions missing?)");
  // The handle is stored only after a successful open, so the destructor closes only a handle that
  // was opened.
  m_handle = handle;
  m_screen = *chosen;
  return kExitOk;
}

} // namespace lumoctl
