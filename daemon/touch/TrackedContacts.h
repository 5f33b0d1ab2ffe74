// A board frame for a touch-screen output: the frame's current touches,
// converted to pixels, go through the tracker, and every touch it lists
// (those still down and those that have just lifted) becomes a contact
// with the tracker's identifier and, while down, its size.
#ifndef TRACKEDCONTACTS_H
#define TRACKEDCONTACTS_H

#include "CTouchPoint.h"
#include "CTouchTracker.h"
#include "touch/TouchContact.h"

#include <utility>
#include <vector>

// touches: the frame's current touches (state 1), tracked in place; sizes:
// beside them, each touch's (longer side, shorter side) in pixels, 0 x 0
// when unknown (it may be shorter than touches).
std::vector<TouchContact>
TrackedContacts(CTouchTracker &tracker, std::vector<CTouchPoint> &touches,
                const std::vector<std::pair<int, int>> &sizes);

#endif // TRACKEDCONTACTS_H
