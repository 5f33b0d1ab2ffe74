// What the multi-touch HID frames (the IR multi-touch family, types 10 to 15
// and 27, and the DVT HID family, types 21 to 23) do the same way, written
// once: the 10-byte touch blocks of their reports and the read loop; the
// one-user press with its two held-back points and the choice of pen, mouse
// or eraser at the third report; the two-user modes (all touches tracked,
// one on the pointer and the others streamed to the software through the
// dual socket's slots, or the split screen); frames that span several
// reports; pen-tray events, side keys and orientation; the commands.
//
// A board class derives from it, passes a MultiTouchSettings record that
// says where its reports and rules differ, and overrides the few hooks its
// own report format needs.
//
// Threads: Entry and every handler run on the work thread under
// m_handlerLock, which the loop holds for one report at a time (never across
// a read or the pauses at the end of an orientation). OnCommand and
// SetOption run on their caller's thread under the same lock.
#ifndef CKESTOBOARDWORKMULTI_H
#define CKESTOBOARDWORKMULTI_H

#include "CTouchPoint.h"
#include "CTouchTracker.h"
#include "boards/CKestoBoardWorkBase.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// Where the multi-touch boards differ in the shared behaviour.
struct MultiTouchSettings {
  // Work-type name: the thread's name and config.xml section.
  const char *workType;

  // --- Reports -------------------------------------------------------------
  // Accepted report numbers (byte 0); count 0 accepts any.
  unsigned char reportIds[2];
  int reportIdCount;
  // The start command: these bytes, then zeros up to 64.
  unsigned char start[10];
  int startLength;
  // The start command is written again at attach until the board takes it
  // (bounded), and the attach fails when it never does.
  bool startAtAttach;

  // --- One user ------------------------------------------------------------
  // Status of block A (and B) that counts as touching for the one-user step.
  int oneUserTouching;
  enum OneUserRule {
    ONE_MIDPOINT, // A alone: press at A; A and B: at their midpoint
    ONE_A,        // A touching: press at A (B does not matter)
    ONE_A_ALONE,  // only A touching with B's status 0 presses at A
  } oneUser;
  // ONE_MIDPOINT: A counts as alone whenever B is not touching (else only
  // with B's status 0).
  bool aloneUnlessBTouching;
  // Size of a press at its third report.
  enum PressSizeRule {
    SIZE_A,          // (width + height of A) / 2
    SIZE_AB_HALF,    // plus B's when B's status is 7, / 2
    SIZE_AB_QUARTER, // A's; with B's status 1 (A + B) / 4, else / 2
  } pressSize;
  // The tool value: (size / pressDivisor) x pressScale against VALUE1_T
  // and VALUE2_T; the size report carries (size / pressDivisor) /
  // reportDivisor.
  int pressDivisor, pressScale, reportDivisor;
  // Printed with the divided size at the third report (null: nothing).
  const char *pressValueLog;
  // The press point must lie strictly inside the screen, else the report is
  // ignored.
  bool pressInsideOnly;
  // Pen and mouse are told only while the software runs; the eraser then
  // asks for the software instead of being sent.
  bool toolNeedsSoftware;
  // No tool is chosen while a two-user mode is on.
  bool noToolInDual;
  // The press handler tests the side keys itself (OnSideKey); held: while
  // the first user's key is down the whole press stays off the pointer.
  bool pressSideKey;
  bool pressSideKeyHeld;
  // Pen-tray events (status 10 to 13 of block A).
  bool penTray;
  // Dual split runs the split-screen step (else the tracking step).
  bool splitStep;

  // --- Two users: tracking -------------------------------------------------
  // Status of a touching block in the tracking step.
  int blockTouching;
  // Touch blocks of one report (one-report frames and each part of a
  // multi-report frame).
  int blockCount;
  // Dual slots: 0 the pointer touch, 1 .. slotCount - 1 the software's.
  int slotCount;
  enum FrameRule {
    FRAME_ONE_REPORT, // every report is a whole frame
    FRAME_COUNT_SIX,  // count byte; frames of 7 or more in parts of 6 blocks
    FRAME_TWO_PARTS,  // count byte; frames of 6 to 10 in two reports
  } frame;
  int countByte;
  enum ScreenTest {
    SCREEN_NONE,      // every converted point is tracked
    SCREEN_INCLUSIVE, // 0 <= x <= width and 0 <= y <= height
    SCREEN_STRICT,    // 0 < x < width and 0 < y < height
  } screenTest;
  // The pointer touch is the first listed touch no slot holds (else only
  // the first entry is considered).
  bool pointerAnyFree;
  // "ssup" when the pointer touch lifts.
  bool sendSsup;
  enum ClassifyRule {
    CLASSIFY_NONE,
    CLASSIFY_SCALED, // (size / classifyDivisor) x classifyScale
    CLASSIFY_RATIO,  // pen: VALUE1_T > 0.07 size; eraser: VALUE2_T < 0.1 size
  } classify;
  int classifyDivisor, classifyScale;
  // Only frames that came in one report are classified.
  bool classifyWholeFramesOnly;

  // --- Settings and logs ---------------------------------------------------
  // The tool thresholds when config.xml cannot be loaded.
  int fallbackValue1, fallbackValue2;
  // printf format with the three values (null: no line); the DVT family
  // first prints the file and the section.
  const char *driverSetLog;
  bool driverSetLogsSource;
  const char *entryLogBefore, *entryLogAfter;
  // "ggg:" with the lost-board limit at the start.
  bool entryLogsLimit;
  // Every report in hexadecimal.
  bool dumpReports;
  // Lines after the orientation, two-user and one-user steps (null: none).
  const char *orientStepLog, *dualStepLog, *oneUserStepLog;
  // "....return true" at the last orientation point.
  bool orientReturnLog;
  // The DVT family's orientation lines.
  bool orientDvtLogs;
  // "OnReleaseT" and "OnReleaseS" on every release.
  bool releaseLogs;
  // "mouseid: " and "*******ID: " lines of the tracking step.
  bool trackLogs;
  // Line printed when the pointer touch lifts (null: none).
  const char *pointerLiftLog;
  // Flag/bKeyPen is read at attach and by SIDEKEY_FLAG.
  bool keyPen;
};

class CKestoBoardWorkMulti : public CKestoBoardWorkBase {
public:
  // Reports of these boards are HID input reports of 64 bytes.
  static constexpr int kReportLength = 64;
  // The 10-byte touch block.
  static constexpr int kBlockLength = 10;
  // The largest slot table (the pointer and 15 touches).
  static constexpr int kMaxSlots = 16;
  // Attempts of the start command at attach, and the pause between them.
  static constexpr int kStartAttempts = 10;
  static constexpr int kStartRetryMs = 100;
  // Reads that failed at once, in a row, paced kRetryPauseMs apart; after
  // that, at the device's read time-out, so an unplugged board is not read
  // in a loop. A read that waited for its time-out is followed by the next
  // at once.
  static constexpr int kFastRetries = 8;
  static constexpr int kRetryPauseMs = 1;
  // Touches of one frame handed to the tracker: twice the largest slot
  // table. A count byte may announce up to 255 touches over 43 reports;
  // the frames do not carry that many, and the assignment's cost grows
  // with the fourth power of the touches. Further touches are dropped.
  static constexpr int kMaxFrameTouches = 2 * kMaxSlots;
  // DVTQYX-style frames: at most this many touches.
  static constexpr int kMaxTwoPartFrame = 10;

  // The records the two families start from: the IR family as board type
  // 15 has it, the DVT HID family as board type 22 has it. Each class
  // changes what differs.
  static MultiTouchSettings IrFamilySettings();
  static MultiTouchSettings DvtFamilySettings();

  // One decoded touch block.
  struct TouchBlock {
    int status = 0, id = 0, x = 0, y = 0, width = 0, height = 0;
  };

  // Adds the report's touching blocks, converted, to the frame being
  // assembled; true once the frame is whole (first: it began with this
  // report).
  bool CollectFrame(bool &first);
  // A whole frame's contacts, tracked, to a touch-screen output.
  void FrameToTouchScreen();

  bool AttachDevice(CDeviceBase *device) override;
  bool CheckData() override;
  int GetDataType() override;
  bool ParseData() override;
  int ReadData(unsigned char *buffer, int length) override;
  int WriteData(const unsigned char *buffer, int length) override;
  int WakeDevice() override;
  bool LoadDriverSet() override;
  void OnOrient() override;
  void OnTouch() override;
  void OnDualFull() override;
  void OnDualSplit() override;
  void OnPressT() override;
  void OnPressS() override;
  void OnReleaseT() override;
  void OnReleaseS() override;
  bool OnSideKey(int x, int y, int user) override;
  bool OnCommand(int type, int value) override;

  // The frame side-key test on block A (see ProcessReport); true keeps the
  // report from the touch handlers.
  bool CheckSideKey();
  void ClassifyPress(int size);
  void TrackTouches();

  // Block i of the current report; a block that does not fit in the report
  // buffer reads as all zeros.
  TouchBlock Block(int i) const;
  // The 64-byte start command of the class.
  std::vector<unsigned char> StartCommand() const;

  // For owners and tests.
  const MultiTouchSettings &Settings() const { return m_settings; }
  int BlockCount() const { return m_iBlockCount; }
  int SlotCount() const { return m_iSlotCount; }
  int SlotId(int j) const {
    return j >= 0 && j < kMaxSlots ? m_iSlotId[j] : -1;
  }
  int TouchState(int i) const { return m_iTouchState[i & 1]; }
  int TouchX(int i) const { return m_iTouchX[i & 1]; }
  int TouchY(int i) const { return m_iTouchY[i & 1]; }
  int TouchId(int i) const { return m_iTouchId[i & 1]; }
  bool IsSizeReport() const { return m_tools.SizeReport(); }
  int KeyPen() const { return m_bKeyPen; }
  void GetToolLimits(int &value1, int &value2, int &gesture);
  // Frames handed to the tracker so far, and the touches of the last one
  // (before the lifted ones are added). Work thread.
  int FramesTracked() const { return m_iFramesTracked; }
  int LastFrameSize() const { return m_iLastFrameSize; }

protected:
  explicit CKestoBoardWorkMulti(const MultiTouchSettings &settings);
  ~CKestoBoardWorkMulti() override;

  ExitCode Entry() override;

  // --- Hooks for a board's own report format -------------------------------
  // Whether a read of r bytes is a report (64 unless overridden).
  virtual bool AcceptLength(int r) const { return r == m_iDataLen; }
  // Whether the report feeds a running orientation of mode.
  virtual bool OrientReport(int /*mode*/) const { return true; }
  // Whether the orientation sees a touching point in this report.
  virtual bool OrientTouching() const { return m_iTouchState[0] != 0; }
  // The side-key step; true ends the report's processing.
  virtual bool SideKeys() { return CheckSideKey(); }
  // Whether the report carries touches for the touch steps.
  virtual bool TouchReport() const { return true; }
  // Printed for each report when the class dumps its reports.
  virtual void LogReport();

  // Processes the report in m_pData (m_iReportLength bytes), under
  // m_handlerLock.
  void ProcessReport();
  // The side-key test on block b (0: A, 1: B).
  bool CheckSideKeyOf(int b);
  // The pen-tray event of block A, if it carries one.
  bool PenTray();
  // Tells the software the tool for a press at its third report.
  void PressTool();
  // m_lScreenPt := the screen point of (m_dX, m_dY).
  int64_t ConvertPoint();
  bool DualMode() const { return m_bDualFull || m_bDualSplit; }
  // Which blocks of this report belong to the frame: false when the report
  // adds nothing; k blocks; first: the report starts its frame; final: the
  // frame is complete.
  bool AssembleFrame(int &k, bool &first, bool &final);
  // The end of an orientation: the pointer on the last target through the
  // board's own pointer actions.
  void ShowOrientationTarget() override;
  // A's or B's block (or what an orientation takes for) is touching.
  bool AnyTouching() const;

  // Dual touch events.
  enum { DUAL_DOWN = 0, DUAL_MOVE = 1, DUAL_UP = 2 };

  const MultiTouchSettings &m_settings;

  int m_bKeyPen;
  int m_iTouchX[2], m_iTouchY[2], m_iTouchState[2], m_iTouchId[2];
  int m_iTouchW[2], m_iTouchH[2];
  int m_iScreenW, m_iScreenH;
  int m_iSlotId[kMaxSlots];
  int m_bSlotPressed[kMaxSlots];
  std::vector<CTouchPoint> m_vTouches;
  // Beside m_vTouches: each touch's size (longer side, shorter side).
  std::vector<std::pair<int, int>> m_vTouchSizes;
  CTouchTracker m_Tracker;
  // Reports still expected for the current count/6 frame; -1 none.
  int m_iPendingReports;
  // Two-part frames: the count of the frame whose second part is awaited
  // (-1: none).
  int m_iFrameCount;
  // Blocks per report and slots in use (IRQ: chosen by SetOption).
  int m_iBlockCount, m_iSlotCount;
  // Bytes of the report being processed.
  int m_iReportLength;

private:
  int m_iFramesTracked;
  int m_iLastFrameSize;
};

#endif // CKESTOBOARDWORKMULTI_H
