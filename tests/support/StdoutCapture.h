// Captures everything the process writes to standard output (descriptor 1,
// so printf, iostreams and direct writes alike) from construction until
// destruction, when the old standard output comes back. By default it then
// receives a copy of what was captured, so that messages printed meanwhile
// (a failed expectation's, say) stay in the log; AtEnd::kDrop throws the
// text away instead, for a program that only wants console lines out of its
// own output.
//
//   StdoutCapture out;
//   RunSomething();
//   EXPECT_EQ(out.Text(), "done\n");
//   EXPECT_THAT(out.Lines(), ElementsAre("done"));
#ifndef TESTS_SUPPORT_STDOUTCAPTURE_H
#define TESTS_SUPPORT_STDOUTCAPTURE_H

#include <string>
#include <vector>

class StdoutCapture {
public:
  enum class AtEnd { kPassOn, kDrop };

  explicit StdoutCapture(AtEnd atEnd = AtEnd::kPassOn);
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;

  // Everything captured so far.
  std::string Text() const;
  // The same as lines, without their newlines (an unfinished last line
  // counts as one).
  std::vector<std::string> Lines() const;
  // How many of the lines are exactly line.
  int Count(const std::string &line) const;

private:
  AtEnd m_atEnd;
  int m_saved = -1;
  int m_file = -1;
};

#endif
