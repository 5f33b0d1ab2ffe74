// One contact of a board frame on its way to a touch-screen output: the
// tracker's identifier (stable while the finger stays down), its position in
// screen pixels, whether it touches (false: it has just lifted) and its
// size in pixels when the board reports one (0: unknown).
#ifndef TOUCHCONTACT_H
#define TOUCHCONTACT_H

struct TouchContact {
  int id = 0;
  int x = 0, y = 0;
  bool down = true;
  int major = 0, minor = 0;
};

#endif // TOUCHCONTACT_H
