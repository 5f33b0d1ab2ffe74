#include "touch/CSidekeyProcess.h"

#include "boards/BoardTypes.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "boards/WorkCommands.h"
#include "touch/CMouseCtrlBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Key i of either strip has code number i mod 18.
const char *const kCodes[CSidekeyProcess::kKeysPerStrip] = {
    "anew", "save", "prev", "next", "undo",   "mous", // 0 to 5
    "bpen", "rpen", "lpen", "gpen", "eare",   "fscr", // 6 to 11
    "sght", "mafy", "cust", "cusp", "orient", "board" // 12 to 17
};

// Sent with the second user's prefix.
const char *const kToolCodes[] = {"mous", "bpen", "rpen", "lpen", "gpen",
                                  "eare", "bped", "rped", "lped", "gped"};

const char kDefaultFront[] = "elfc";
const char kDefaultBack[] = "elbc";
const char kSecondUserTag[] = "KB";

// Presses counted over the whole process, for the console.
std::atomic<int> g_iPressCount{0};

std::string Local(const wxString &text) {
  const wxScopedCharBuffer bytes = text.mb_str();
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

} // namespace

CSidekeyProcess::CSidekeyProcess(bool disabled, const wxString &workType)
    : m_strWorkType(workType), m_Key(), m_bDisabled(disabled),
      m_bEnabled(false), m_iPointSize(0), m_iUser(0),
      m_strFrontCmd(kDefaultFront), m_strBackCmd(kDefaultBack), m_iHalfW(0),
      m_iHalfH(0), m_bPending(false), m_since(), m_pMouse(nullptr),
      m_pScreenPoint(nullptr) {}

CSidekeyProcess::~CSidekeyProcess() = default;

wxString CSidekeyProcess::CodeOf(int index) {
  if (index < 0)
    return wxString();
  return kCodes[index % kKeysPerStrip];
}

// --- Key positions -----------------------------------------------------------

int CSidekeyProcess::ReadSoftKeyFlag() const {
  return SettingsFile().Read(Local(m_strWorkType), Settings::kSoftSidekey);
}

void CSidekeyProcess::Load() {
  const std::string section = Local(m_strWorkType);
  double keys[kKeyCount][2];
  {
    std::lock_guard<std::mutex> hold(m_lock);
    std::memcpy(keys, m_Key, sizeof keys);
  }
  // An unreadable file leaves the keys as they were and the soft keys off.
  int pointSize = 0, flag = 0;
  {
    const SettingsFile file;
    if (file.IsOpen()) {
      file.ReadPoints(section, Settings::kHotkeys, keys);
      pointSize = file.Read(section, Settings::kSidekeyPointSize);
      flag = file.Read(section, Settings::kSoftSidekey);
    }
  }

  std::lock_guard<std::mutex> hold(m_lock);
  std::memcpy(m_Key, keys, sizeof keys);
  m_iPointSize = pointSize;
  ComputeKeySize();
  m_bEnabled = !m_bDisabled && flag != 0;
}

void CSidekeyProcess::ComputeKeySize() {
  // The strips run along the board's y axis. Six neighbouring pairs, four
  // on the first strip and two on the second, give the pitch; 5 x S / 48 is
  // 0.625 times the mean pitch. A strip measured bottom to top has negative
  // steps: each strip counts with its magnitude (the key order stays as
  // measured), so a reversed strip works as well as a straight one.
  static const int firstStrip[4][2] = {{1, 2}, {5, 6}, {12, 13}, {16, 17}};
  static const int secondStrip[2][2] = {{32, 33}, {34, 35}};
  double first = 0, second = 0;
  for (const auto &p : firstStrip)
    first += m_Key[p[1]][1] - m_Key[p[0]][1];
  for (const auto &p : secondStrip)
    second += m_Key[p[1]][1] - m_Key[p[0]][1];
  const double size = 5.0 * (std::fabs(first) + std::fabs(second)) / 48.0;
  m_iPointSize = size < 2147483647.0 ? static_cast<int>(size) : 0;

  const bool wide = BoardTraitsOf(m_strWorkType).wideSideKeys;
  const long long pitch = m_iPointSize;
  m_iHalfW = static_cast<int>((wide ? 13 : 9) * pitch / 25);
  m_iHalfH = static_cast<int>(12 * pitch / 25);
}

void CSidekeyProcess::LoadSoftKeyFlag() {
  const int flag = ReadSoftKeyFlag();
  m_bEnabled = !m_bDisabled && flag != 0;
}

int CSidekeyProcess::FindKey(int x, int y) {
  if (!m_bEnabled)
    return -1;
  const double bx = x > kWrapX ? static_cast<double>(x) - kWrapSpan : x;
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < kKeyCount; ++i)
    if (std::fabs(m_Key[i][0] - bx) < m_iHalfW &&
        std::fabs(m_Key[i][1] - y) < m_iHalfH)
      return i;
  return -1;
}

// --- Presses -----------------------------------------------------------------

void CSidekeyProcess::PressKey(int index, int user) {
  m_iUser = user;
  HandleKey(CodeOf(index));
}

bool CSidekeyProcess::TimerRunning() const {
  return m_bPending && Now() - m_since < std::chrono::milliseconds(kTimerMs);
}

void CSidekeyProcess::Send(Actions &actions, const wxString &text, bool raw) {
  actions.push_back({Action::SEND, text, raw, m_iUser, 0});
}

void CSidekeyProcess::Post(Actions &actions, int kind) {
  actions.push_back({Action::POST, wxString(), false, 0, kind});
}

void CSidekeyProcess::StartPress(const wxString &name, Actions &actions) {
  if (name == "front" && m_strFrontCmd == kDefaultFront)
    Send(actions, kDefaultFront, true);
  else if (name == "back" && m_strBackCmd == kDefaultBack)
    Send(actions, kDefaultBack, true);
  m_strLastKey = name;
  m_bPending = true;
  m_since = Now();
  Post(actions, APP_EVENT_SIDEKEY_TIMER);
}

void CSidekeyProcess::ActOnPending(Actions &actions) {
  m_bPending = false;
  const wxString &key = m_strLastKey;
  if (key.empty())
    return;
  if (key == "orient") {
    Post(actions, APP_EVENT_RUN_ORIENT);
  } else if (key == "board") {
    Post(actions, APP_EVENT_START_SOFTWARE);
  } else if (key == "front") {
    if (m_strFrontCmd != kDefaultFront)
      Send(actions, m_strFrontCmd, true);
  } else if (key == "back") {
    if (!CAppServices::Get().IsInBoardFrame())
      actions.push_back({Action::RIGHT_CLICK, wxString(), false, 0, 0});
    if (m_strBackCmd != kDefaultBack)
      Send(actions, m_strBackCmd, true);
  } else {
    Send(actions, key, false);
  }
}

void CSidekeyProcess::HandleKey(const wxString &name) {
  CConsoleLog::Printf("%d>>>StartSoftKey:%s\n", ++g_iPressCount,
                      Local(name).c_str());
  Actions actions;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A waiting press whose 500 ms are over acts as the single press it is,
    // even when the main thread has not yet run the timer.
    if (m_bPending && !TimerRunning())
      ActOnPending(actions);

    if (!m_bPending) {
      StartPress(name, actions);
    } else if (name != m_strLastKey) {
      // Another key: the waiting one acts now, the new one waits.
      ActOnPending(actions);
      StartPress(name, actions);
    } else if (name == "front") {
      if (m_strFrontCmd == kDefaultFront) {
        m_strLastKey.clear();
        m_bPending = false;
        Send(actions, "elfd", true);
      } else {
        ActOnPending(actions);
        StartPress(name, actions);
      }
    } else if (name == "back") {
      m_bPending = false;
      if (m_strBackCmd == kDefaultBack) {
        Send(actions, "elbd", true);
      } else {
        Send(actions, m_strBackCmd, true);
        Send(actions, m_strBackCmd, true);
      }
      m_strLastKey.clear();
      Post(actions, APP_EVENT_START_SOFTWARE);
    } else if (name == "bpen" || name == "rpen" || name == "lpen" ||
               name == "gpen") {
      // A double press of a pen: "bpen" -> "bped".
      m_strLastKey.clear();
      m_bPending = false;
      Send(actions, name.Left(3) + "d", false);
    } else {
      // Any other key twice: two single presses.
      ActOnPending(actions);
      StartPress(name, actions);
    }
  }
  Carry(actions);
}

void CSidekeyProcess::HandleBoardKey() {
  Actions actions;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_bPending)
      return; // a double press or another key came first
    if (TimerRunning()) {
      // The expiry of an earlier press's timer: the waiting press is not
      // due yet. Ask for the timer again, so that it still acts.
      Post(actions, APP_EVENT_SIDEKEY_TIMER);
    } else {
      ActOnPending(actions);
    }
  }
  Carry(actions);
}

// --- Carrying decisions out --------------------------------------------------

void CSidekeyProcess::Carry(const Actions &actions) {
  for (const Action &action : actions) {
    switch (action.kind) {
    case Action::SEND:
      Transmit(action.text, action.raw, action.user);
      break;
    case Action::POST:
      CAppServices::Get().PostAppEvent(action.value);
      break;
    case Action::RIGHT_CLICK: {
      CMouseCtrlBase *mouse;
      const std::atomic<int64_t> *point;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        mouse = m_pMouse;
        point = m_pScreenPoint;
      }
      // Pointer control serialises its actions with its own lock.
      if (mouse && point)
        mouse->MouseAction(point->load(), PointerAction::RightClick);
      break;
    }
    }
  }
}

bool CSidekeyProcess::IsToolCode(const wxString &name) {
  for (const char *code : kToolCodes)
    if (name == code)
      return true;
  return false;
}

void CSidekeyProcess::SendKey(const wxString &name, bool raw) {
  Transmit(name, raw, m_iUser);
}

void CSidekeyProcess::Transmit(const wxString &name, bool raw, int user) {
  char buffer[kSendBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  if (!raw && user == 2 && IsToolCode(name))
    std::snprintf(buffer, sizeof buffer, "#%s@Stu", kSecondUserTag);
  // The first four letters; the buffer keeps its terminating zero even for
  // letters of several bytes.
  const std::string letters = Local(name.Left(4));
  const std::size_t used = std::strlen(buffer);
  std::memcpy(buffer + used, letters.data(),
              std::min(letters.size(), sizeof buffer - 1 - used));
  CAppServices::Get().SendToSoftware(buffer,
                                     static_cast<int>(std::strlen(buffer)));
}

// --- Settings and state ------------------------------------------------------

void CSidekeyProcess::SetFrontCmd(const wxString &command) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_strFrontCmd = wxString(command.c_str());
}

void CSidekeyProcess::SetBackCmd(const wxString &command) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_strBackCmd = wxString(command.c_str());
}

void CSidekeyProcess::SetPointer(CMouseCtrlBase *mouse,
                                 const std::atomic<int64_t> *screenPoint) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pMouse = mouse;
  m_pScreenPoint = screenPoint;
}

int CSidekeyProcess::GetPointSize() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iPointSize;
}

void CSidekeyProcess::GetTolerances(int &halfW, int &halfH) {
  std::lock_guard<std::mutex> hold(m_lock);
  halfW = m_iHalfW;
  halfH = m_iHalfH;
}

bool CSidekeyProcess::GetKey(int index, double &x, double &y) {
  if (index < 0 || index >= kKeyCount)
    return false;
  std::lock_guard<std::mutex> hold(m_lock);
  x = m_Key[index][0];
  y = m_Key[index][1];
  return true;
}

wxString CSidekeyProcess::GetLastKey() {
  std::lock_guard<std::mutex> hold(m_lock);
  return wxString(m_strLastKey.c_str());
}

bool CSidekeyProcess::IsPending() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_bPending;
}

wxString CSidekeyProcess::GetFrontCmd() {
  std::lock_guard<std::mutex> hold(m_lock);
  return wxString(m_strFrontCmd.c_str());
}

wxString CSidekeyProcess::GetBackCmd() {
  std::lock_guard<std::mutex> hold(m_lock);
  return wxString(m_strBackCmd.c_str());
}
