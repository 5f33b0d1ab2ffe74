/*
 * Turns each framework log message into one console line through CConsoleLog.
 */
#include "app/CConsoleLogTarget.h"

#include "app/CConsoleLog.h"

void CConsoleLogTarget::DoLogText(const wxString &msg) {
  const wxScopedCharBuffer text = msg.mb_str();
  CConsoleLog::Line(text.data() ? text.data() : "");
}
