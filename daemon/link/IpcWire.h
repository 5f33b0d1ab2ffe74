// The byte format of wxWidgets' TCP inter-process connections (wxTCPClient,
// wxTCPConnection), as the whiteboard software speaks it: a one-byte message
// code, then the fields of that message. A string is a 32-bit little-endian
// byte count and its UTF-8 bytes; data is a 32-bit little-endian byte count
// and its bytes; a format is one byte.
//
// The daemon reads these messages itself, without blocking, so that a client
// that stops in the middle of one holds nothing but its own connection.
#ifndef IPCWIRE_H
#define IPCWIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace IpcWire {

enum Code : std::uint8_t {
  kExecute = 1,     // format, data
  kRequest = 2,     // item, format
  kPoke = 3,        // item, format, data
  kAdviseStart = 4, // item
  kAdviseRequest = 5,
  kAdvise = 6,     // item, format, data
  kAdviseStop = 7, // item
  kRequestReply = 8,
  kFail = 9,
  kConnect = 10, // topic
  kDisconnect = 11,
};

// Longest string or data field the daemon takes; the software's topics and
// items are a few characters.
constexpr std::uint32_t kMaxField = 64 * 1024;

struct Message {
  enum Status {
    kIncomplete, // more bytes are needed
    kComplete,   // length bytes form the message
    kTooLarge,   // a field is longer than kMaxField
  } status = kIncomplete;
  std::size_t length = 0;
  std::uint8_t code = 0;
  std::string item; // the string field (the topic of kConnect, the item of
                    // the others), raw bytes
};

// The message at the start of bytes. opening: the first message of a
// connection, where only kConnect has a field (its topic). After it, kConnect
// and every code without fields above is a message of its own one byte.
Message Parse(const std::string &bytes, bool opening);

void AppendString(std::string &out, const std::string &utf8);
void AppendData(std::string &out, const void *data, std::size_t size);

} // namespace IpcWire

#endif // IPCWIRE_H
