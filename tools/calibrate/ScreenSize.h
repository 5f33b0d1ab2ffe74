// The area of the X desktop the driver maps the board onto: the monitor
// config.xml names (Global/Monitor), else the whole screen.
#ifndef CALIBRATE_SCREENSIZE_H
#define CALIBRATE_SCREENSIZE_H

#include "Linux/ScreenArea.h"

#include <string>

// The area for monitor (empty: the whole screen); note as FindScreenArea's.
// False when no X display can be opened.
bool XScreenArea(const std::string &monitor, ScreenArea &area,
                 std::string &note);

#endif // CALIBRATE_SCREENSIZE_H
