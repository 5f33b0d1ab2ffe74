// Whether this process may save the configuration. A save writes a temporary
// file into Config/ and renames it over config.xml, so it needs write and
// search access to the folder; the file's own mode does not matter.
#ifndef SAVE_ACCESS_H
#define SAVE_ACCESS_H

#include <string>

namespace SaveAccess {

// Empty when this process may create and rename files in dir. Otherwise why
// not, as one sentence: the folder's absolute path and the system's reason,
// and for a folder this user may not write, its owner, group and mode and,
// when its group may write it, whether the user is outside that group or
// joined it after this session began (the process does not have the group
// until the next login).
std::string Problem(const std::string &dir);

} // namespace SaveAccess

#endif // SAVE_ACCESS_H
