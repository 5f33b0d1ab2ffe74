/*
 * Implements the tool choice. Load reads the thresholds, Pick compares a press's values with them,
 * and Tell, SendTool and AdviseSize deliver the result through the application services.
 * ChooseForPress serves a one-user press at its third point. ClassifyNewPress serves two-user
 * frames once per press, guarded by m_bNewPress, which AllLifted and PressEnded reset.
 */
#include "touch/ToolChoice.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "boards/WorkCommands.h"

#include <wx/string.h>

#include <algorithm>
#include <cstring>

bool CToolChoice::Load(const char *section) {
  const SettingsFile file;
  const bool found = file.Has(section, Settings::kDriverSetElement);
  // Only a file that cannot be opened uses the family's fallbacks.
  if (!file.IsOpen()) {
    m_iValue1 = m_rules.fallbackValue1;
    m_iValue2 = m_rules.fallbackValue2;
    m_iGesture = 0;
  } else {
    // Without the element each reads as its default, 0.
    m_iValue1 = file.Read(section, Settings::kToolValue1);
    m_iValue2 = file.Read(section, Settings::kToolValue2);
    m_iGesture = file.Read(section, Settings::kToolGesture);
  }
  return found;
}

bool CToolChoice::SetSizeReport(int value) {
  if (value == 1) {
    m_bSizeReport = true;
    return true;
  }
  // Example: value 0 with the report already off and offWhenOffTaken false is refused and changes
  // nothing.
  if (value != 0 || !(m_bSizeReport || m_rules.offWhenOffTaken))
    return false;
  m_bSizeReport = false;
  return true;
}

CToolChoice::Tool CToolChoice::Pick(double penValue, double eraserValue) const {
  // Pen is tested first, so a low pen value wins even when the eraser value also exceeds VALUE2_T.
  if (penValue < m_iValue1)
    return TOOL_PEN;
  if (eraserValue > m_iValue2)
    return TOOL_ERASER;
  return TOOL_MOUSE;
}

const char *CToolChoice::Name(Tool tool) {
  switch (tool) {
  case TOOL_PEN:
    return "pend";
  case TOOL_ERASER:
    return "earh";
  case TOOL_MOUSE:
    break;
  }
  return "moue";
}

void CToolChoice::Tell(Tool tool, bool needsSoftware, bool logName) {
  const char *name = Name(tool);
  if (logName)
    CConsoleLog::Line(name);
  const bool started = CAppServices::Get().IsSoftStarted();
  // With needsSoftware, an eraser while the software runs is sent without a start request; while
  // it does not run, it is only requested.
  if (tool == TOOL_ERASER && (!needsSoftware || !started))
    CAppServices::Get().PostAppEvent(APP_EVENT_START_SOFTWARE);
  if (!needsSoftware || started)
    SendTool(name);
}

void CToolChoice::SendTool(const char *name) {
  const int length =
      static_cast<int>(std::min<std::size_t>(std::strlen(name), 4));
  if (length > 0)
    CAppServices::Get().SendToSoftware(name, length);
}

void CToolChoice::AdviseSize(int size) {
  // Example: 1234 is reported as 999, and -5 as 0.
  const int clamped = std::max(0, std::min(size, kMaxSizeReport));
  CAppServices::Get().AdviseSoftware(wxString::Format("%d", clamped));
}

void CToolChoice::ChooseForPress(int advised, double value, bool needsSoftware,
                                 bool logName) {
  if (m_bSizeReport)
    AdviseSize(advised);
  else
    Tell(Pick(value, value), needsSoftware, logName);
}

void CToolChoice::ClassifyNewPress(int advised, double penValue,
                                   double eraserValue,
                                   bool eraserStartsSoftware) {
  // Only the first call of a press acts. m_bNewPress stays false until AllLifted or PressEnded.
  if (!Active() || !m_bNewPress)
    return;
  if (m_bSizeReport) {
    AdviseSize(advised);
  } else {
    const Tool tool = Pick(penValue, eraserValue);
    CConsoleLog::Line(tool == TOOL_PEN     ? "****pen****"
                      : tool == TOOL_MOUSE ? "****mouse****"
                                           : "earh");
    if (tool == TOOL_ERASER && eraserStartsSoftware)
      CAppServices::Get().PostAppEvent(APP_EVENT_START_SOFTWARE);
    SendTool(Name(tool));
  }
  m_bNewPress = false;
}
