/*
 * Decides whether the effective user may create and rename files in a folder and, if not, builds a
 * one-sentence explanation. Problem asks the kernel first. Only when permission is refused does it
 * stat the folder and look up the user and group names. It then uses ProcessHasGroup and
 * DatabaseHasGroup to tell a user missing from the folder's group from one whose session began
 * before joining it.
 */
#include "app/SaveAccess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A relative dir gets the working directory prepended; if getcwd fails, the text stays relative.
std::string Absolute(const std::string &dir) {
  if (!dir.empty() && dir[0] == '/')
    return dir;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd))
    return dir;
  return std::string(cwd) + "/" + dir;
}

// Falls back to the numeric id, so the message still names the owner when no passwd entry exists.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group *found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found)
    return found->gr_name;
  return std::to_string(gid);
}

// The process's own groups: what the kernel checks.
bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid)
    return true;
  // getgroups(0, nullptr) returns only the number of supplementary groups. The effective group is
  // checked separately above because that list may not contain it.
  const int count = getgroups(0, nullptr);
  if (count <= 0)
    return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid)
      return true;
  return false;
}

// The user's groups in the group database: what the next login gives.
bool DatabaseHasGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found)
    return false;
  if (found->pw_gid == gid)
    return true;
  // getgrouplist returns -1 when 64 entries are too few and sets count to the number needed, so
  // one resize and one retry are enough.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
      return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == gid)
      return true;
  return false;
}

} // namespace

namespace SaveAccess {

std::string Problem(const std::string &dir) {
  // AT_EACCESS checks with the effective user and group ids, the ones a real write into the folder
  // uses.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return std::string();
  // errno is saved first because Absolute and stat can overwrite it.
  const int error = errno;
  const std::string path = Absolute(dir);
  struct stat st;
  // Errors other than EACCES, such as a missing folder, and a folder that cannot be stat'ed get
  // only the system's reason.
  if (error != EACCES || stat(dir.c_str(), &st) != 0)
    return path + ": " + std::strerror(error);

  const uid_t uid = geteuid();
  const std::string user = UserName(uid);
  const std::string group = GroupName(st.st_gid);
  char mode[8];
  // These are the permission bits including setuid, setgid and sticky, printed as four octal
  // digits, for example 0775; 07777 at most, so eight bytes always fit.
  std::snprintf(mode, sizeof mode, "%04o",
                static_cast<unsigned>(st.st_mode & 07777));
  std::string text = path + " (owner " + UserName(st.st_uid) + ", group " +
                     group + ", mode " + mode + ") is not writable by user " +
                     user;
  const bool groupMayWrite =
      (st.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
  // Take a folder of mode 0775 owned by another user: the hint is added only when this process
  // lacks the folder's group. It then says either "log in again" when the group database already
  // lists the user, or how to add the user.
  if (groupMayWrite && st.st_uid != uid && !ProcessHasGroup(st.st_gid)) {
    if (DatabaseHasGroup(uid, st.st_gid))
      text += ", who joined group " + group +
              " after this session began (log in again)";
    else
      text += ", who is not in group " + group + " (sudo adduser " + user +
              " " + group + ", then log in again)";
  }
  return text;
}

} // namespace SaveAccess
