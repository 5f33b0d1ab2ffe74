#include "TargetWindow.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>

#include <algorithm>

namespace {

const wxColour kBackground(24, 24, 32);
const wxColour kForeground(235, 235, 235);
const wxColour kTargetColour(255, 80, 60);

// Draws text centred on the line y; returns the height used.
int CentredLine(wxDC &dc, const wxString &text, int width, int y) {
  const wxSize size = dc.GetTextExtent(text);
  dc.DrawText(text, (width - size.x) / 2, y);
  return size.y;
}

} // namespace

TargetWindow::TargetWindow(int left, int top, int screenWidth, int screenHeight,
                           std::function<void()> onCancel,
                           std::function<void()> onDismiss)
    : wxFrame(nullptr, wxID_ANY, "Board calibration", wxPoint(left, top),
              wxSize(screenWidth, screenHeight),
              wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR),
      m_onCancel(std::move(onCancel)), m_onDismiss(std::move(onDismiss)) {
  // The drawing, the clicks and the keys go to one child that fills the
  // frame: a frame without a child that takes the focus gets no keys.
  m_pCanvas = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxWANTS_CHARS | wxBORDER_NONE);
  m_pCanvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_pCanvas->Bind(wxEVT_PAINT, &TargetWindow::OnPaint, this);
  m_pCanvas->Bind(wxEVT_LEFT_UP, &TargetWindow::OnClick, this);
  Bind(wxEVT_CHAR_HOOK, &TargetWindow::OnKey, this);
  Bind(wxEVT_CLOSE_WINDOW, &TargetWindow::OnClose, this);
  m_pCanvas->SetCursor(wxCursor(wxCURSOR_BLANK));
  // The targets are pixels of the area the board maps onto (the whole X
  // screen, or one monitor): the window covers it from its origin. With one
  // monitor the desktop is also asked for full screen, so that panels stay
  // off it; with several, full screen would cover only one of them.
  SetSize(left, top, screenWidth, screenHeight);
  if (wxDisplay::GetCount() == 1)
    ShowFullScreen(true);
}

void TargetWindow::ShowTarget(const Target &target, int index, int count) {
  m_bHasTarget = true;
  m_bMessage = false;
  m_target = target;
  m_strTitle =
      "Target " + std::to_string(index + 1) + " of " + std::to_string(count);
  m_strText = target.instruction;
  m_pCanvas->Refresh();
}

void TargetWindow::ShowMessage(const std::string &title,
                               const std::string &text) {
  m_bHasTarget = false;
  m_bMessage = true;
  m_strTitle = title;
  m_strText = text;
  m_pCanvas->SetCursor(wxNullCursor);
  m_pCanvas->Refresh();
}

void TargetWindow::TakeFocus() {
  Raise();
  m_pCanvas->SetFocus();
}

void TargetWindow::OnPaint(wxPaintEvent &) {
  wxAutoBufferedPaintDC dc(m_pCanvas);
  dc.SetBackground(wxBrush(kBackground));
  dc.Clear();
  const wxSize size = m_pCanvas->GetClientSize();

  // The text sits in the half of the screen away from the target, so that
  // it never hides the target. Targets lie between 4 % and 96 % of the
  // screen; the text goes to a quarter or three quarters of its height.
  wxPoint at;
  if (m_bHasTarget) {
    at = m_pCanvas->ScreenToClient(wxPoint(m_target.x, m_target.y));
    if (m_target.onScreen)
      DrawCross(dc, at);
    else
      DrawEdgeMark(dc, at);
  }
  int y = size.y / 2 - size.y / 12;
  if (m_bHasTarget)
    y = at.y > size.y / 2 - size.y / 10 ? size.y / 4 - size.y / 12
                                        : size.y * 3 / 4 - size.y / 12;

  dc.SetTextForeground(kForeground);
  wxFont title(wxFontInfo(std::max(12, size.y / 25)).Bold());
  dc.SetFont(title);
  y += CentredLine(dc, wxString::FromUTF8(m_strTitle), size.x, y);
  dc.SetFont(wxFontInfo(std::max(9, size.y / 50)));
  y += size.y / 80;
  CentredLine(dc, wxString::FromUTF8(m_strText), size.x, y);
  if (!m_bMessage) {
    dc.SetFont(wxFontInfo(std::max(8, size.y / 70)));
    CentredLine(dc, "Esc cancels and keeps the calibration you had.", size.x,
                size.y - size.y / 6);
  }
}

void TargetWindow::DrawCross(wxDC &dc, const wxPoint &at) const {
  const int arm = std::max(12, m_pCanvas->GetClientSize().y / 30);
  dc.SetPen(wxPen(kTargetColour, 2));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawLine(at.x - arm, at.y, at.x + arm + 1, at.y);
  dc.DrawLine(at.x, at.y - arm, at.x, at.y + arm + 1);
  dc.DrawCircle(at, arm * 2 / 3);
  dc.DrawCircle(at, arm / 4);
}

void TargetWindow::DrawEdgeMark(wxDC &dc, const wxPoint &at) const {
  // A filled arrow pointing out of the screen at the strip's end.
  const int s = std::max(12, m_pCanvas->GetClientSize().y / 25);
  const bool left = at.x < m_pCanvas->GetClientSize().x / 2;
  const int dir = left ? -1 : 1;
  const wxPoint arrow[3] = {wxPoint(at.x + dir * s / 2, at.y),
                            wxPoint(at.x - dir * s, at.y - s / 2),
                            wxPoint(at.x - dir * s, at.y + s / 2)};
  dc.SetPen(wxPen(kTargetColour, 2));
  dc.SetBrush(wxBrush(kTargetColour));
  dc.DrawPolygon(3, arrow);
}

void TargetWindow::OnKey(wxKeyEvent &event) {
  if (m_bMessage) {
    if (m_onDismiss)
      m_onDismiss();
    return;
  }
  if (event.GetKeyCode() == WXK_ESCAPE) {
    if (m_onCancel)
      m_onCancel();
    return;
  }
  event.Skip();
}

void TargetWindow::OnClick(wxMouseEvent &event) {
  // During the calibration the driver takes the pen's touches itself; a
  // click then is a mouse, which changes nothing.
  if (m_bMessage && m_onDismiss)
    m_onDismiss();
  event.Skip();
}

void TargetWindow::OnClose(wxCloseEvent &event) {
  // The application decides what closing means and destroys the window.
  if (event.CanVeto())
    event.Veto();
  if (m_bMessage) {
    if (m_onDismiss)
      m_onDismiss();
  } else if (m_onCancel) {
    m_onCancel();
  }
}
