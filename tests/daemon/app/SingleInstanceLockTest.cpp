// The per-user lock that keeps a second daemon from starting: who holds it,
// when it goes, and the files it refuses.
#include "app/SingleInstanceLock.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = SingleInstanceLock::Result;

TEST(SingleInstanceLockTest, HeldUntilItsOwnerGoesAndNamesTheHolder) {
  TempDir dir;
  const std::string path = dir.file("Tavio_Driver.lock");
  auto first = std::make_unique<SingleInstanceLock>();
  ASSERT_EQ(first->Acquire(path), Result::Acquired) << first->Error();

  // flock locks belong to the open file, so a second open in this same
  // process already sees the lock held.
  SingleInstanceLock second;
  EXPECT_EQ(second.Acquire(path), Result::HeldElsewhere);
  EXPECT_EQ(second.Holder(), getpid());

  // A program started while the lock is held does not inherit it.
  ChildProcess child({"/bin/sleep", "60"});
  ASSERT_TRUE(child.Running());
  first.reset();
  EXPECT_EQ(second.Acquire(path), Result::Acquired) << second.Error();

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SingleInstanceLockTest, RefusesFilesItCannotTrust) {
  TempDir dir;
  dir.write("target", "");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);

  const std::string refused[] = {dir.file("link"), dir.file("folder"),
                                 dir.file("missing/Tavio_Driver.lock")};
  for (const std::string &path : refused) {
    SCOPED_TRACE(path);
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(path), Result::Unavailable);
    EXPECT_NE(lock.Error().find(path), std::string::npos) << lock.Error();
  }
}

TEST(SingleInstanceLockTest, DefaultPathIsInTheUsersRuntimeDirectory) {
  const char *saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";

  setenv("XDG_RUNTIME_DIR", "/run/user/4321", 1);
  EXPECT_EQ(SingleInstanceLock::DefaultPath(),
            "/run/user/4321/Tavio_Driver.lock");
  // Without a runtime directory: a name of this user's own in /tmp.
  for (const char *value : {"", static_cast<const char *>(nullptr)}) {
    if (value)
      setenv("XDG_RUNTIME_DIR", value, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstanceLock::DefaultPath(),
              "/tmp/Tavio_Driver-" + std::to_string(geteuid()) + ".lock");
  }

  if (saved)
    setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

} // namespace
