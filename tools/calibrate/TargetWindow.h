// The full-screen window of tavio-calibrate: one target at a time with
// "Target 3 of 9" and an instruction, or a closing message. It covers the
// whole X screen, whose pixels are the ones the driver maps the board to.
//
// It only shows things and reports the user's keys and clicks; the
// calibration's course is the application's.
#ifndef CALIBRATE_TARGETWINDOW_H
#define CALIBRATE_TARGETWINDOW_H

#include "TargetPlan.h"

#include <wx/frame.h>

#include <functional>
#include <string>

class TargetWindow : public wxFrame {
public:
  // onCancel: Esc or the window closed by the desktop. onDismiss: a click,
  // touch or key while the closing message is shown.
  // The window covers the area (left, top, width x height) of the desktop
  // the board maps onto: the whole screen, or one monitor.
  TargetWindow(int left, int top, int screenWidth, int screenHeight,
               std::function<void()> onCancel, std::function<void()> onDismiss);

  void ShowTarget(const Target &target, int index, int count);
  // A closing message of one or two lines, without a target.
  void ShowMessage(const std::string &title, const std::string &text);
  // Gives the keyboard focus to the window's content.
  void TakeFocus();

private:
  void OnPaint(wxPaintEvent &event);
  void OnKey(wxKeyEvent &event);
  void OnClick(wxMouseEvent &event);
  void OnClose(wxCloseEvent &event);
  void DrawCross(wxDC &dc, const wxPoint &at) const;
  void DrawEdgeMark(wxDC &dc, const wxPoint &at) const;

  wxWindow *m_pCanvas;
  std::function<void()> m_onCancel;
  std::function<void()> m_onDismiss;
  bool m_bHasTarget = false;
  bool m_bMessage = false;
  Target m_target;
  std::string m_strTitle;
  std::string m_strText;
};

#endif // CALIBRATE_TARGETWINDOW_H
