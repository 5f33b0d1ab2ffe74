/*
 * Decodes one wxWidgets TCP IPC message from the front of a receive buffer and encodes the counted
 * fields of outgoing ones. Parse reads the code byte through Reader, then the fields that code
 * carries. Reader stops at the first read past the buffer's end, which leaves the status
 * kIncomplete so the caller waits for more bytes. A count above kMaxField instead sets kTooLarge.
 * Append32 writes counts in the same little-endian order that Counted reads them.
 */
#include "link/IpcWire.h"

#include <cstring>

namespace IpcWire {

namespace {

// Lowest byte first: 0x00000105 becomes the bytes 05 01 00 00.
void Append32(std::string &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads fields from the front of a buffer; any read past its end, or of a
// field that is too long, ends the parse.
class Reader {
public:
  explicit Reader(const std::string &bytes) : m_bytes(bytes) {}

  bool Byte(std::uint8_t &value) {
    if (m_pos + 1 > m_bytes.size())
      return Short();
    value = static_cast<std::uint8_t>(m_bytes[m_pos++]);
    return true;
  }
  // A counted field (string or data); its bytes into text when given.
  bool Counted(std::string *text) {
    if (m_pos + 4 > m_bytes.size())
      return Short();
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
      count |= static_cast<std::uint32_t>(
                   static_cast<std::uint8_t>(m_bytes[m_pos + i]))
               << (8 * i);
    // The limit is checked before the buffer is checked for the field's bytes, so an oversized
    // count ends the connection at once instead of leaving the caller waiting for up to 4 GiB.
    if (count > kMaxField) {
      m_tooLarge = true;
      return false;
    }
    if (m_pos + 4 + count > m_bytes.size())
      return Short();
    // Data fields pass null and are only skipped; the string field is copied.
    if (text)
      text->assign(m_bytes, m_pos + 4, count);
    m_pos += 4 + count;
    return true;
  }
  bool TooLarge() const { return m_tooLarge; }
  std::size_t Position() const { return m_pos; }

private:
  bool Short() { return false; }

  const std::string &m_bytes;
  std::size_t m_pos = 0;
  bool m_tooLarge = false;
};

} // namespace

Message Parse(const std::string &bytes, bool opening) {
  Message message;
  Reader in(bytes);
  std::uint8_t format = 0;
  bool ok = in.Byte(message.code);
  // On the opening message, any code other than kConnect is complete after its one byte. Example:
  // 0A 03 00 00 00 'a' 'b' 'c' gives item "abc" and length 8.
  if (ok && opening) {
    if (message.code == kConnect)
      ok = in.Counted(&message.item);
  } else if (ok) {
    switch (message.code) {
    case kExecute:
      ok = in.Byte(format) && in.Counted(nullptr);
      break;
    case kRequest:
      ok = in.Counted(&message.item) && in.Byte(format);
      break;
    case kPoke:
    case kAdvise:
      ok = in.Counted(&message.item) && in.Byte(format) && in.Counted(nullptr);
      break;
    case kAdviseStart:
    case kAdviseStop:
      ok = in.Counted(&message.item);
      break;
    // Codes without fields here are complete at one byte, with length 1.
    default:
      break;
    }
  }
  // TooLarge is checked before ok; a short buffer leaves the status kIncomplete and the length 0.
  if (in.TooLarge())
    message.status = Message::kTooLarge;
  else if (ok) {
    message.status = Message::kComplete;
    message.length = in.Position();
  }
  return message;
}

void AppendString(std::string &out, const std::string &utf8) {
  Append32(out, static_cast<std::uint32_t>(utf8.size()));
  out += utf8;
}

void AppendData(std::string &out, const void *data, std::size_t size) {
  Append32(out, static_cast<std::uint32_t>(size));
  if (size)
    out.append(static_cast<const char *>(data), size);
}

} // namespace IpcWire
