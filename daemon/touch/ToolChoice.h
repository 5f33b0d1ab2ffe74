// The choice of pen, mouse or eraser for a press, told to the whiteboard
// software: a companion of the work threads whose boards measure the size of
// a touch.
//
// It holds the tool thresholds and the gesture flag of the DriverSet element
// (read once, by Load), the size-report flag of the SIZE_REPORT command, and
// the points of a one-user press held back while its tool is chosen. The
// board decides when a press is classified and by what size; this class
// says which tool that is and tells the software.
//
// Threads: the board calls it under its handler lock; the size-report flag
// may also be read without it.
#ifndef TOOLCHOICE_H
#define TOOLCHOICE_H

#include <atomic>
#include <cstdint>

class CToolChoice {
public:
  // The size report carries three characters.
  static constexpr int kMaxSizeReport = 999;

  enum Tool { TOOL_PEN, TOOL_MOUSE, TOOL_ERASER };

  // Where the families differ.
  struct Rules {
    // SIZE_REPORT 0 while the size report is already off: taken (true) or
    // refused (false). Values other than 0 and 1 are always refused.
    bool offWhenOffTaken = true;
    // The thresholds when config.xml cannot be opened at all (a file
    // without the element gives 0).
    int fallbackValue1 = 0, fallbackValue2 = 0;
  };

  // A family's rules; before the first command.
  void SetRules(const Rules &rules) { m_rules = rules; }

  // Reads DriverSet VALUE1_T, VALUE2_T and GESTURE_T of section. Without the
  // file the fallbacks and gesture 0, without the element all three 0; an
  // attribute missing from the element keeps its value. False when the
  // file or the element is missing.
  bool Load(const char *section);

  int Value1() const { return m_iValue1; }
  int Value2() const { return m_iValue2; }
  int Gesture() const { return m_iGesture; }
  bool SizeReport() const { return m_bSizeReport; }
  // Each press is classified (or its size reported).
  bool Active() const { return m_bSizeReport || m_iGesture != 0; }

  // The SIZE_REPORT command: 1 on, 0 off (see Rules). True when taken.
  bool SetSizeReport(int value);

  // Pen when penValue < VALUE1_T, else eraser when eraserValue > VALUE2_T,
  // else mouse.
  Tool Pick(double penValue, double eraserValue) const;
  static const char *Name(Tool tool);
  // Tells the software the tool (its name optionally logged first). With
  // needsSoftware pen and mouse are sent only while the software runs and
  // the eraser, when it does not run, asks for it instead of being sent;
  // otherwise the eraser asks for the software and is sent.
  static void Tell(Tool tool, bool needsSoftware, bool logName);
  // Up to four characters of name to the software.
  static void SendTool(const char *name);
  // A size to the software's advise ("%d"): a larger size is reported as
  // the largest the advise carries, not cut to its first digits.
  static void AdviseSize(int size);

  // --- One press ------------------------------------------------------------
  // A press's point while Active: the first two points are held back; at
  // the third, choose() tells the software, then the held points and this
  // one go to act(point). Later points go straight to act.
  template <class Choose, class Act>
  void PressPoint(int64_t point, Choose choose, Act act) {
    const int n = m_iPressCount++;
    if (n == 0) {
      m_lFirstPt = point;
      return;
    }
    if (n == 1) {
      m_lSecondPt = point;
      return;
    }
    if (n == 2) {
      choose();
      m_bNewPress = false;
      act(m_lFirstPt);
      act(m_lSecondPt);
    }
    act(point);
  }
  // The tool of a one-user press at its third point: the size report
  // (advised), or the tool picked from value and told (see Tell).
  void ChooseForPress(int advised, double value, bool needsSoftware,
                      bool logName);
  // The press's tool is still being chosen (fewer than three points).
  bool Choosing() const { return m_iPressCount < 3; }
  // The press of a two-user frame, once per press: the size reported
  // (advised) or the tool picked from penValue and eraserValue, logged and
  // sent; the eraser asks for the software first when eraserStartsSoftware.
  void ClassifyNewPress(int advised, double penValue, double eraserValue,
                        bool eraserStartsSoftware);
  // Every touch has lifted: the next press is a new one.
  void AllLifted() { m_bNewPress = true; }
  // The one-user press ended.
  void PressEnded() {
    m_bNewPress = true;
    m_iPressCount = 0;
  }

private:
  Rules m_rules;
  int m_iValue1 = 0, m_iValue2 = 0, m_iGesture = 0;
  std::atomic<bool> m_bSizeReport{false};
  bool m_bNewPress = true;
  int m_iPressCount = 0;
  int64_t m_lFirstPt = 0, m_lSecondPt = 0;
};

#endif // TOOLCHOICE_H
