// A process saving config.xml is killed (SIGKILL) at random moments, many
// times over; after each kill the file must load and be one whole document:
// the counter that every save writes into the first element, the
// calibration points and the last element is the same in all three, the
// rest of the shipped defaults is still there, and the counter never goes
// back. Saves go through a temporary file and a rename, so a kill leaves
// either the old or the new document, never a mix. A kill may leave the
// temporary file of its save; the next save removes it, so they never pile
// up in the configuration folder.
//
// The number of kills: BOARD_CONFIG_KILLS (default 50, the suite's run).
// The full campaign:
//
//   BOARD_CONFIG_KILLS=1000
//   build/release/tests/campaign/test_campaign_config_kill
//
// It prints the figures (kills, seconds, saves made, broken documents,
// temporary files at most beside config.xml, files left after a last save).
#include "CConfigXML.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

int KillsWanted() {
  const char *text = std::getenv("BOARD_CONFIG_KILLS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 50;
}

// What a whole document holds; empty when it is whole, otherwise why not.
std::string Check(const std::string &path, int &counter) {
  CConfigXML config;
  if (!config.Open(path.c_str()))
    return "does not load";
  int first = -1, last = -2, dotNum = 0, limit = 0;
  double dots[4][2] = {};
  char type[8] = "?";
  if (!config.GetInt("Global", "port", "Karnum", first, -1) ||
      !config.GetInt("KestoBoardWorkDVT", "DriverSet", "VALUE1_T", last, -2) ||
      !config.GetInt("KestoBoardWorkDVT", "coordinate", "dotNum", dotNum, 0) ||
      !config.GetPoints("KestoBoardWorkDVT", "coordinate", "dot", 4, dots) ||
      !config.GetInt("KestoBoardWorkDVT", "Constants", "LIMIT_COUNT", limit,
                     0) ||
      !config.GetString("Global", "CurrentRun", "TYPE", type, sizeof type))
    return "an element is missing";
  if (dotNum != 4 || limit != 120 || type[0] != '\0')
    return "a default value changed";
  // The shipped defaults carry port 6677 and VALUE1_T 100 before the first
  // save.
  const bool untouched = first == 6677 && last == 100;
  if (!untouched && (first != last || dots[0][0] != first ||
                     dots[1][0] != first || dots[2][1] != first))
    return "values of two saves: " + std::to_string(first) + ", " +
           std::to_string(last) + ", " + std::to_string(dots[0][0]);
  counter = untouched ? 6677 : first;
  return "";
}

long LeftBehind(const std::filesystem::path &dir) {
  long n = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    n += entry.path().filename() != "config.xml";
  return n;
}

TEST(ConfigKillCampaign, EveryKillLeavesOneWholeDocument) {
  const int kills = KillsWanted();
  TempDir dir;
  const std::string path = dir.file("Config/config.xml");
  dir.write("Config/config.xml", TempDir::read(BOARD_DEFAULT_CONFIG));
  int counter = 0;
  ASSERT_EQ("", Check(path, counter));

  std::mt19937 random(std::random_device{}());
  // Most kills come within the first saves after loading; some later.
  std::uniform_int_distribution<int> delayUs(0, 20000);
  int broken = 0, regressions = 0, startFailures = 0;
  long saves = 0, mostLeft = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int kill = 1; kill <= kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ChildProcess saver({CONFIG_SAVE_LOOP_PATH, path});
    std::string ready;
    if (!saver.ReadLine(ready, 10000) || ready.rfind("ready ", 0) != 0) {
      ADD_FAILURE() << "the saver did not start: " << ready;
      ++startFailures;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    saver.Signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(saver.Wait(status, 10000));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saver ended on its own, status " << status;

    int now = 0;
    const std::string why = Check(path, now);
    if (!why.empty()) {
      ADD_FAILURE() << why << "\n" << TempDir::read(path);
      if (++broken >= 3)
        break;
      continue;
    }
    if (now < counter) {
      ADD_FAILURE() << "the counter went back from " << counter << " to "
                    << now;
      ++regressions;
    }
    saves += now - counter;
    counter = now;
    mostLeft = std::max(mostLeft, LeftBehind(dir.path() / "Config"));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // One save that runs to its end clears up after the killed ones.
  {
    ChildProcess saver({CONFIG_SAVE_LOOP_PATH, path, "once"});
    int status = 0;
    ASSERT_TRUE(saver.Wait(status, 10000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int last = 0;
  EXPECT_EQ("", Check(path, last));
  EXPECT_EQ(counter + 1, last);
  const long left = LeftBehind(dir.path() / "Config");
  EXPECT_EQ(0, left) << "files left in Config/ after a whole save";
  // mostLeft is a figure, not a check: each new saver's first save removes
  // what the killed ones left, so only a run of kills that all come before
  // any save has finished lets them gather.
  RecordProperty("kills", std::to_string(kills));
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("saves", std::to_string(saves));
  RecordProperty("broken_documents", std::to_string(broken));
  RecordProperty("most_files_beside", std::to_string(mostLeft));
  RecordProperty("files_left_behind", std::to_string(left));
  std::printf("config kill campaign: %d kills in %.1f s, %ld saves reached "
              "the file, %d broken documents, %d regressions, at most %ld "
              "temporary files beside config.xml, %ld left after a whole "
              "save\n",
              kills, seconds, saves, broken, regressions, mostLeft, left);
}

} // namespace
