/*
 * Turns one read result into callback calls. SplitReports walks the buffer, looks up each report
 * ID in kReportKinds, loads the callback slot at that kind's table position and hands the payload
 * to the kind's decoder. Each decoder builds or copies its record on its own stack before the call
 * and keeps no state. LeadingTouchScanTime reads the same touch layout, but only for the hop
 * trace.
 */
#include "InputReports.h"

#include <cstdint>
#include <cstring>

namespace LumoReports {

namespace {

constexpr unsigned kContactSize = 10;
// Two 10-byte contacts come first, so the scan time sits at payload offset 20 and the contact
// count at 22, the last of the 23 bytes.
constexpr unsigned kScanTimeOffset = 2 * kContactSize;
constexpr unsigned kContactCountOffset = kScanTimeOffset + 2;

constexpr unsigned char kTipBit = 0x01;
constexpr unsigned char kPresentBit = 0x04;

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t ReadU16(const unsigned char *bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

const ReportKind *FindKind(unsigned char reportId) {
  for (const ReportKind &kind : kReportKinds)
    if (kind.reportId == reportId)
      return &kind;
  return nullptr;
}

} // namespace

const ReportKind kReportKinds[kReportKindCount] = {
    {0x37, kDiagnosisPayloadLength, DecodeDiagnosis},
    {0x34, kTouchPayloadLength, DecodeTouch},
    {0x36, kTouchPayloadLength, DecodeTouch},
    {0x38, kVirtualKeyPayloadLength, DecodeVirtualKey},
};

static_assert(sizeof(_TouchPoint) == 20, "_TouchPoint is packed, 20 bytes");
static_assert(sizeof(_VirtualKeyEvent) == 2, "_VirtualKeyEvent is 2 bytes");

void DecodeDiagnosis(const unsigned char *payload, LumoReportCallback function,
                     void *user) {
  if (!function)
    return;
  // The callback gets its own copy, not a pointer into the queued buffer.
  unsigned char block[kDiagnosisPayloadLength];
  std::memcpy(block, payload, sizeof block);
  function(user, block);
}

void DecodeTouch(const unsigned char *payload, LumoReportCallback function,
                 void *user) {
  if (!function)
    return;
  const uint16_t scanTime = ReadU16(payload + kScanTimeOffset);
  unsigned count = payload[kContactCountOffset];
  // Capping the count keeps a bad count byte from reading past the two contacts in the payload.
  if (count > kMaxContacts)
    count = kMaxContacts;
  for (unsigned c = 0; c < count; ++c) {
    const unsigned char *contact = payload + c * kContactSize;
    const unsigned char status = contact[0];
    // An absent contact is skipped, not replaced: contact 0 absent and contact 1 present gives one
    // call.
    if (!(status & kPresentBit))
      continue;
    _TouchPoint point;
    point.tip = (status & kTipBit) ? 1 : 0;
    point.contactId = contact[1];
    point.x = ReadU16(contact + 2);
    point.y = ReadU16(contact + 4);
    point.width = ReadU16(contact + 6);
    point.height = ReadU16(contact + 8);
    point.scanTime = scanTime;
    function(user, &point);
  }
}

void DecodeVirtualKey(const unsigned char *payload, LumoReportCallback function,
                      void *user) {
  if (!function)
    return;
  const unsigned char state = payload[1];
  // Any state above 1 produces no call.
  if (state > 1)
    return;
  _VirtualKeyEvent event;
  event.key = payload[0];
  event.state = state;
  function(user, &event);
}

void SplitReports(const unsigned char *data, size_t length,
                  const CallbackSlot *slots) {
  size_t offset = 0;
  while (offset < length) {
    // The ID byte is consumed before the lookup, so offset never passes length and the subtraction
    // below cannot wrap.
    const ReportKind *kind = FindKind(data[offset++]);
    if (!kind)
      continue; // not a report ID: try the next byte
    if (length - offset < kind->payloadLength)
      return; // cut off: the rest of the buffer is dropped
    LumoReportCallback function;
    void *user;
    // The pointer difference is the table index, so the slots must be in table order.
    slots[kind - kReportKinds].Load(function, user);
    kind->decode(data + offset, function, user);
    offset += kind->payloadLength;
  }
}

int LeadingTouchScanTime(const unsigned char *data, size_t length) {
  // A whole touch report is 24 bytes with its ID, and its scan time is at byte 21.
  if (length < 1 + kTouchPayloadLength || (data[0] != 0x34 && data[0] != 0x36))
    return -1;
  return ReadU16(data + 1 + kScanTimeOffset);
}

} // namespace LumoReports
