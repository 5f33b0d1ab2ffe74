#include "device/CDeviceBase.h"

#include "app/CConsoleLog.h"

#include <chrono>
#include <cstring>

namespace {

// Board types that stand for "not known yet" until the board answers.
constexpr int kTypeUnknownSingle = 30; // class 0 -> 0, class 2 -> 2
constexpr int kTypeUnknownDual = 31;   // class 0 -> 1, class 2 -> 4
constexpr int kTypeUnknownPanel = 32;  // by the answer byte: 25 or 26

bool NeedsDetection(int type) {
  return type == kTypeUnknownSingle || type == kTypeUnknownDual ||
         type == kTypeUnknownPanel;
}

// Byte 0 of the answer: the board's class, or -1 for a head not known.
int HeadClass(unsigned char head) {
  switch (head) {
  case 0xE5:
  case 0xE6:
  case 0xE8:
  case 0xE9:
  case 0xEA:
  case 0xEC:
    return 0;
  case 0xC8:
    return 2;
  default:
    return -1;
  }
}

// Byte 1 of the answer: whether the board reports pen data (1 or 0), or -1
// for an answer not known.
int AnswerPen(unsigned char answer) {
  switch (answer) {
  case 0xEF:
  case 0xDD:
  case 0xDA:
  case 0x5F:
  case 0xAF:
    return 0;
  case 0xED:
  case 0xCE:
  case 0xCC:
  case 0xCA:
  case 0x55:
  case 0xA5:
    return 1;
  default:
    return -1;
  }
}

} // namespace

int CDeviceBase::ReadRaw(void *, int) {
  return -1;
}

int CDeviceBase::WriteRaw(const void *, int) {
  CConsoleLog::Line("base.........");
  return -1;
}

int CDeviceBase::Wake() {
  static const unsigned char kWake[8] = {0xCE, 0, 0, 0, 0, 0, 0, 0};
  return Write(kWake, sizeof kWake);
}

bool CDeviceBase::IsSamePath(const DeviceInfo &other) {
  CConsoleLog::Printf("devInfo.pDevPath:%s\n",
                      other.pDevPath ? other.pDevPath : "(null)");
  // A device without a path cannot be told apart from any other.
  if (!m_info.pDevPath || !other.pDevPath)
    return false;
  return std::strcmp(m_info.pDevPath, other.pDevPath) == 0;
}

bool CDeviceBase::DetectType(const std::function<bool()> &stopRequested) {
  if (!NeedsDetection(m_info.type)) {
    m_bPen = false;
    return true;
  }
  // A board that stays silent or keeps sending answers nobody knows must
  // not hold the caller for ever.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(m_iDetectLimitMs);
  unsigned char answer[8];
  for (;;) {
    if (stopRequested && stopRequested())
      break;
    Wake();
    std::memset(answer, 0, sizeof answer);
    const int r = Read(answer, sizeof answer);
    if (r < 0) {
      CConsoleLog::Line("quit");
      return false;
    }
    const int headClass = r == 8 ? HeadClass(answer[0]) : -1;
    const int pen = headClass >= 0 ? AnswerPen(answer[1]) : -1;
    if (pen >= 0) {
      // The type changes only once the whole answer is known, so an answer
      // with a known head and an unknown second byte leaves it as it was.
      int type = m_info.type;
      if (type == kTypeUnknownSingle)
        type = headClass == 0 ? 0 : 2;
      else if (type == kTypeUnknownDual)
        type = headClass == 0 ? 1 : 4;
      m_bPen = pen != 0;
      if (type == kTypeUnknownPanel) {
        if (answer[1] == 0x55 || answer[1] == 0x5F)
          type = 25;
        else if (answer[1] == 0xA5 || answer[1] == 0xAF)
          type = 26;
      }
      m_info.type = type;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      break;
  }
  CConsoleLog::Printf("**KestoLog**DetectType>>no answer from the board of "
                      "type %d\n",
                      m_info.type);
  return false;
}

void CDeviceBase::SetImageParam(int64_t, int64_t) {}
