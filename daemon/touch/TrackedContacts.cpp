#include "touch/TrackedContacts.h"

std::vector<TouchContact>
TrackedContacts(CTouchTracker &tracker, std::vector<CTouchPoint> &touches,
                const std::vector<std::pair<int, int>> &sizes) {
  // The tracker keeps the current touches first, in their order, and lists
  // the lifted ones after them.
  const std::size_t current = touches.size();
  tracker.Track(touches);
  std::vector<TouchContact> contacts;
  contacts.reserve(touches.size());
  for (std::size_t i = 0; i < touches.size(); ++i) {
    const CTouchPoint &touch = touches[i];
    TouchContact contact;
    contact.id = touch.m_iId;
    contact.x = static_cast<int>(touch.m_dX);
    contact.y = static_cast<int>(touch.m_dY);
    contact.down = touch.m_iState == 1;
    if (contact.down && i < current && i < sizes.size()) {
      contact.major = sizes[i].first;
      contact.minor = sizes[i].second;
    }
    contacts.push_back(contact);
  }
  return contacts;
}
