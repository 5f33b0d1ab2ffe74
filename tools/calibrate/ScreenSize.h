// The size of the X screen in pixels: the area the driver maps the board
// onto.
#ifndef CALIBRATE_SCREENSIZE_H
#define CALIBRATE_SCREENSIZE_H

// False when no X display can be opened.
bool XScreenSize(int &width, int &height);

#endif // CALIBRATE_SCREENSIZE_H
