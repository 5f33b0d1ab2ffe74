/*
 * Redirects descriptor 1 into an unlinked temporary file and restores it at destruction. Text
 * reads the file back, and Lines and Count split and count that text.
 */
#include "StdoutCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

StdoutCapture::StdoutCapture(AtEnd atEnd) : m_atEnd(atEnd) {
  // Output buffered before the capture goes to the real standard output, not into the file.
  std::fflush(stdout);
  char name[] = "/tmp/board-stdout-XXXXXX";
  m_file = mkostemp(name, O_CLOEXEC);
  if (m_file < 0)
    return;
  // Unlinked at once, the file disappears when its last descriptor closes.
  unlink(name);
  m_saved = dup(1);
  dup2(m_file, 1);
}

StdoutCapture::~StdoutCapture() {
  // Whatever stdio still buffers belongs to the capture.
  std::fflush(stdout);
  // Read while still redirected, so the flush inside Text lands in the file.
  const std::string captured =
      m_atEnd == AtEnd::kPassOn ? Text() : std::string();
  if (m_saved >= 0) {
    dup2(m_saved, 1);
    close(m_saved);
  }
  // Hand on what was captured, so that nothing printed meanwhile is lost
  // from the test's log.
  if (!captured.empty()) {
    std::fwrite(captured.data(), 1, captured.size(), stdout);
    std::fflush(stdout);
  }
  if (m_file >= 0)
    close(m_file);
}

std::string StdoutCapture::Text() const {
  std::fflush(stdout);
  std::string text;
  if (m_file < 0)
    return text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the shared file offset alone, so later writes to descriptor 1 still append at
    // the end.
    const ssize_t n = pread(m_file, buffer, sizeof buffer, offset);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

std::vector<std::string> StdoutCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream text(Text());
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

int StdoutCapture::Count(const std::string &line) const {
  int n = 0;
  for (const std::string &l : Lines())
    n += l == line;
  return n;
}
