// Truncation of a double toward zero, saturated to the int range.
#ifndef SATURATING_INT_H
#define SATURATING_INT_H

#include <climits>
#include <cmath>

// NaN gives 0 and values beyond the int range give INT_MIN or INT_MAX, so
// numbers from config.xml or a board (which may be anything) never become an
// undefined conversion.
inline int TruncToInt(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (v <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(v);
}

#endif // SATURATING_INT_H
