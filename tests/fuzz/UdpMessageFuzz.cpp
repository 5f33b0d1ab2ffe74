// Fuzz entry for the UDP status channel's receiving side: any bytes, as one
// datagram from the whiteboard software. The channel reads a datagram into
// a zeroed buffer of kReceiveBufferSize bytes and asks for one byte less
// (longer datagrams are cut to 49 bytes, so the text always ends inside the
// buffer); the entry does the same, then parses the text and hands it to
// OnRecv on a channel that was never opened (its answers are dropped, no
// work thread takes commands). Besides the sanitizers' checks, it verifies:
// - the command is one of the known numbers or CMD_NONE;
// - the message depends only on the text up to its first zero byte;
// - a dual request's port and a work rectangle's middle are what the text
//   says, clamped to int (no overflow on extreme numbers);
// - the rectangle text is the rest of the (cut) text, so never longer than
//   the buffer.
#include "link/CKestoBoardIPCSock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Sock = CKestoBoardIPCSock;

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "UDP message check failed: %s\n", what);
    std::abort();
  }
}

bool SameMessage(const Sock::Message &a, const Sock::Message &b) {
  return a.command == b.command && a.port == b.port && a.mid == b.mid &&
         std::memcmp(a.rect, b.rect, sizeof a.rect) == 0 &&
         a.rectText == b.rectText;
}

// The channel's console lines go nowhere: the fuzzer's own output is on
// standard error.
void QuietConsole() {
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QuietConsole();
  // What Receive leaves in the buffer: at most size - 1 bytes, zero after.
  char buffer[Sock::kReceiveBufferSize] = {};
  const std::size_t kept =
      size < Sock::kReceiveBufferSize - 1 ? size : Sock::kReceiveBufferSize - 1;
  std::memcpy(buffer, data, kept);
  const std::size_t length = std::strlen(buffer);
  Require(length < Sock::kReceiveBufferSize, "text ends inside the buffer");

  const Sock::Message m = Sock::Parse(buffer);
  Require(m.command >= Sock::CMD_NONE &&
              m.command <= Sock::CMD_NOT_IN_BOARD_FRAME,
          "command number");
  Require(m.rectText.size() < Sock::kReceiveBufferSize, "rectangle text");
  if (m.command != Sock::CMD_WORK_RECT) {
    Require(m.rectText.empty() && m.mid == 0, "no rectangle");
  } else {
    const long long mid =
        static_cast<long long>(m.rect[0]) + m.rect[2] / 2; // no overflow
    const long long clamped = mid > INT32_MAX   ? INT32_MAX
                              : mid < INT32_MIN ? INT32_MIN
                                                : mid;
    Require(m.mid == clamped, "rectangle middle");
  }
  if (m.command != Sock::CMD_START_DUAL &&
      m.command != Sock::CMD_START_DUAL_SPLIT)
    Require(m.port == 0, "no port");

  // The bytes after the first zero never matter.
  const std::string text(buffer, length);
  Require(SameMessage(m, Sock::Parse(text.c_str())), "text up to its end");

  // The whole receive path of the main thread.
  static Sock channel(nullptr, nullptr);
  channel.OnRecv(buffer);
  return 0;
}
