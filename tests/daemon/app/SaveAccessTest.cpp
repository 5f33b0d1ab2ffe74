// Whether the daemon may save its configuration, and the reason it gives
// when it may not, decided by the kernel for a real unprivileged user.
#include "app/SaveAccess.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// SaveAccess::Problem(dir) in a child process running as uid with primary
// group gid and exactly the supplementary groups given.
std::string ProblemAs(uid_t uid, gid_t gid, const std::vector<gid_t> &groups,
                      const std::string &dir) {
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 ||
        setuid(uid) != 0)
      _exit(2);
    const std::string problem = SaveAccess::Problem(dir);
    const char *p = problem.c_str();
    size_t left = problem.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0)
        _exit(3);
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0 ||
         (n < 0 && errno == EINTR))
    if (n > 0)
      out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed";
  return out;
}

std::string GroupName(gid_t gid) {
  const group *g = getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

TEST(SaveAccessTest, OwnFolderMaySaveAndMissingFolderSaysSo) {
  TempDir dir;
  EXPECT_EQ(SaveAccess::Problem(dir.path().string()), "");

  const std::string missing = dir.file("missing/Config");
  EXPECT_EQ(SaveAccess::Problem(missing),
            missing + ": No such file or directory");
}

// The folder as the packages set it up (root, a group, 2775) and the ways a
// desktop user may stand to it.
TEST(SaveAccessTest, UnprivilegedUserAgainstTheGroupFolder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user";
  const passwd *nobody = getpwnam("nobody");
  if (!nobody)
    GTEST_SKIP() << "no user nobody";
  const uid_t uid = nobody->pw_uid;
  const gid_t primary = nobody->pw_gid;
  // A group nobody is not in, by the group database: root's.
  const gid_t other = 0;
  // Any group id that is neither; the process may hold it without the
  // database knowing.
  const gid_t spare = 12345;

  TempDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  struct Case {
    const char *what;
    gid_t folderGroup;
    mode_t mode;
    gid_t processGid;
    std::vector<gid_t> groups;
    std::string expected; // empty: may save
  };
  const std::string user = nobody->pw_name;
  const std::vector<Case> cases = {
      {"member of the folder's group", other, 02775, spare, {other}, ""},
      {"outside the group",
       other,
       02775,
       spare,
       {},
       "(owner root, group " + GroupName(other) +
           ", mode 2775) is not writable by user " + user +
           ", who is not in group " + GroupName(other) + " (sudo adduser " +
           user + " " + GroupName(other) + ", then log in again)"},
      // The database gives nobody its primary group; this process runs
      // without it, as a session started before the user joined would.
      {"joined after the session began",
       primary,
       02775,
       spare,
       {},
       "(owner root, group " + GroupName(primary) +
           ", mode 2775) is not writable by user " + user +
           ", who joined group " + GroupName(primary) +
           " after this session began (log in again)"},
      // The group may not write: membership would not help, so it is not
      // offered as the reason.
      {"group may not write",
       other,
       0755,
       spare,
       {},
       "(owner root, group " + GroupName(other) +
           ", mode 0755) is not writable by user " + user},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = top.file("Config" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, c.folderGroup), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    const std::string problem = ProblemAs(uid, c.processGid, c.groups, dir);
    if (c.expected.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_EQ(problem, dir + " " + c.expected);
  }
}

} // namespace
