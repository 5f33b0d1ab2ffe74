// The ground of the uinput output tests: an emulated /dev/uinput in a
// umockdev testbed of the test's own, and a working directory whose
// config.xml gives the work type's pointer constants (LIMIT_COUNT 2,
// LIMIT_MOVE 3, RC1 0.4, RC2 0.6), so that a still hold right-clicks after a
// few passes. A derived fixture destroys its output in its TearDown before
// calling this one's.
#ifndef TESTS_DAEMON_LINUX_UINPUTFIXTURE_H
#define TESTS_DAEMON_LINUX_UINPUTFIXTURE_H

#include "support/TempDir.h"
#include "testbed/EmulatedUinput.h"

#include <gtest/gtest.h>

#include <umockdev.h>

#include <memory>
#include <string>
#include <unistd.h>

class UinputFixture : public ::testing::Test {
protected:
  static constexpr const char *kWorkType = "KestoBoardWorkDVT";

  void SetUp() override {
    m_pTestbed = umockdev_testbed_new();
    uinput = std::make_unique<EmulatedUinput>(m_pTestbed);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldDir = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    dir.write("Config/config.xml",
              std::string("<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <") +
                  kWorkType +
                  ">\n    <Constants LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\" "
                  "RC1=\"0.4\" RC2=\"0.6\" />\n  </" +
                  kWorkType + ">\n</BoardDriver>\n");
  }
  void TearDown() override {
    uinput.reset();
    g_object_unref(m_pTestbed);
    EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
  }

  TempDir dir;
  std::unique_ptr<EmulatedUinput> uinput;

private:
  UMockdevTestbed *m_pTestbed = nullptr;
  std::string m_oldDir;
};

#endif // TESTS_DAEMON_LINUX_UINPUTFIXTURE_H
