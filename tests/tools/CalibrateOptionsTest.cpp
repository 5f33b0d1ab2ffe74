// tavio-calibrate's command line: what it takes and what it refuses.
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CalibrateOptionsTest, CommandLines) {
  // Each row gives the arguments, whether parsing succeeds, and, for a success, the expected
  // points, side-keys flag and timeout; with no arguments these are 0, false and 60.
  const struct {
    std::vector<std::string> args;
    bool ok;
    int points;
    bool sideKeys;
    int timeout;
  } cases[] = {
      {{}, true, 0, false, 60},
      {{"--points", "12"}, true, 12, false, 60},
      {{"--points=25"}, true, 25, false, 60},
      {{"--points", "4", "--timeout", "5"}, true, 4, false, 5},
      {{"--side-keys"}, true, 0, true, 60},
      // Only the grids the driver lays out.
      {{"--points", "7"}, false, 0, false, 60},
      {{"--points", "0"}, false, 0, false, 60},
      {{"--points", "9x"}, false, 0, false, 60},
      {{"--points", "-9"}, false, 0, false, 60},
      {{"--points"}, false, 0, false, 60},
      {{"--timeout", "0"}, false, 0, false, 60},
      {{"--timeout", "99999999999"}, false, 0, false, 60},
      // Side keys are always four ends.
      {{"--side-keys", "--points", "9"}, false, 0, true, 60},
      {{"--pints", "9"}, false, 0, false, 60},
      {{"9"}, false, 0, false, 60},
  };
  for (const auto &c : cases) {
    std::string joined;
    for (const std::string &a : c.args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    Options options;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, options, error), c.ok);
    // Success and an empty error must go together, and any error must fit on one line.
    EXPECT_EQ(error.empty(), c.ok) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The values are checked only on success, since a refused command line may leave options in
    // any state.
    if (c.ok) {
      EXPECT_EQ(options.points, c.points);
      EXPECT_EQ(options.sideKeys, c.sideKeys);
      EXPECT_EQ(options.timeoutSeconds, c.timeout);
    }
  }
}

} // namespace
