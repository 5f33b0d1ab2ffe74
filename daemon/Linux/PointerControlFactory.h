// Creates the pointer control of a work thread with the backend that reaches
// the desktop: a virtual uinput pointer (CMouseCtrlUinput), XTest on the X
// display (CMouseCtrlLinux), or a virtual multi-touch screen
// (CTouchScreenUinput) that hands every contact to the desktop.
//
// The environment variable BOARD_POINTER_BACKEND chooses: "auto" (or unset)
// takes uinput in a Wayland session (XDG_SESSION_TYPE=wayland or
// WAYLAND_DISPLAY set) or when no X display can be opened, XTest otherwise;
// "uinput", "xtest" and "touch" force one. When a uinput device cannot be
// made and a display exists, XTest takes over. One console line names the
// choice.
//
// The screen the pointer moves on is the X root window where a display
// exists (Xwayland included), otherwise BOARD_SCREEN_SIZE ("WIDTHxHEIGHT",
// 1920x1080 when unset).
//
// Threads: the work thread's attach.
#ifndef POINTERCONTROLFACTORY_H
#define POINTERCONTROLFACTORY_H

#include <wx/string.h>

class CMouseCtrlBase;

enum class PointerBackend { XTest, Uinput, Touch };

struct PointerBackendChoice {
  PointerBackend backend;
  const char *reason; // for the console line
};

// The choice from the setting (null or "" means auto), the session's
// variables (null when unset) and whether an X display can be opened.
// An unknown setting counts as auto.
PointerBackendChoice ChoosePointerBackend(const char *setting,
                                          const char *sessionType,
                                          const char *waylandDisplay,
                                          bool hasDisplay);

// Parses "WIDTHxHEIGHT" (both 1 to 32767); false otherwise.
bool ParseScreenSize(const char *text, int &width, int &height);

// The pointer control for the work type (never null).
CMouseCtrlBase *CreatePointerControl(const wxString &workType);

#endif // POINTERCONTROLFACTORY_H
