// Orientation: the on-screen calibration.
//
// The whiteboard software shows targets and asks (through the IPC server) for
// a number of points; the user touches one target after the other. For each
// touch the work thread hands the board samples to AddPoint, which drops the
// first samples while the pen settles, averages the next N into one measured
// point, advises "fin" to the software and then ignores the rest of the touch
// until ClearPara (pen lifted). After the last point the points are stored in
// config.xml and the application is asked to reload the conversion.
//
// Mode 1 measures the calibration points of the coordinate conversion
// (section = work type, element "coordinate": dotNum, dot0..dotN-1, in touch
// order). Mode 2 measures the two ends of each side-key strip (A, B, then C,
// D) and stores 18 evenly spaced key positions per strip (element "HOTKEY",
// key0..key35).
//
// Threads: Start runs on the thread that delivers the command (main thread);
// AddPoint and ClearPara on the work thread. The state is guarded by m_lock;
// the advise, the save and the reload run after the lock is released.
#ifndef CORIENTPROCESS_H
#define CORIENTPROCESS_H

#include "app/Settings.h"

#include <wx/string.h>

#include <mutex>

class COrientProcess {
public:
  // Points one orientation may ask for.
  static constexpr int kMinTargets = 1;
  static constexpr int kMaxTargets = 30;
  // Side-key positions written by mode 2 (two strips of 18).
  static constexpr int kKeyPoints = Settings::kHotkeys.count;
  static constexpr int kKeysPerStrip = 18;
  // Samples averaged per point ("ORIENT_RECV_DATA_SIZE"): the trimmed mean
  // drops the largest and the smallest, so at least three are needed.
  static constexpr int kDefaultSamples = Settings::kOrientSamples.def;
  static constexpr int kMinSamples = Settings::kOrientSamples.min;
  static constexpr int kMaxSamples = Settings::kOrientSamples.max;
  // Samples dropped at the start of a touch while the pen settles.
  static constexpr int kSkipIR = 12;
  static constexpr int kSkipOthers = 8;

  enum { MODE_CALIBRATION = 1, MODE_SIDEKEY = 2 };

  explicit COrientProcess(const wxString &workType);
  virtual ~COrientProcess();
  COrientProcess(const COrientProcess &) = delete;
  COrientProcess &operator=(const COrientProcess &) = delete;

  // Begins an orientation of count points in mode (1 or 2): clears the
  // measured points and reads the number of samples per point from
  // config.xml. Refused (false, one console line, nothing changed) when
  // count is outside 1..30 or the mode is neither 1 nor 2.
  bool Start(int count, int mode);
  // One board sample of the current touch. True exactly when this call
  // completed the last point (the points are then saved and the conversion
  // reload requested).
  bool AddPoint(int x, int y);
  // The pen was lifted: the next sample starts a new touch.
  void ClearPara();

  int GetMode();
  // Points asked for, points measured so far.
  int GetTarget();
  int GetCollected();
  // Samples averaged per point (after bounding), and samples dropped at the
  // start of each touch.
  int GetSampleSize();
  int GetSkip() const { return m_iSkip; }
  // Measured point i (0..35; after a side-key save, the 36 key positions).
  // False for an index outside the table.
  bool GetPoint(int i, double &x, double &y);

private:
  struct Points {
    double xy[kKeyPoints][2];
  };

  // Reads "ORIENT_RECV_DATA_SIZE" and bounds it to kMinSamples..kMaxSamples
  // (missing: kDefaultSamples).
  int ReadSampleSize() const;
  // The trimmed mean of the retained samples. Under m_lock.
  void AverageSamples(double &x, double &y) const;
  // Mode 2: the 36 key positions interpolated between the strip ends.
  static void InterpolateKeys(Points &points);
  // Writes the points of a finished orientation to config.xml; false when
  // the file could not be read or written or a point is not finite.
  bool Save(int mode, int count, const Points &points) const;

  // Guards everything below except the two constants.
  std::mutex m_lock;
  int m_iTarget;
  int m_iCollected;
  Points m_Point;
  int m_Sample[kMaxSamples][2];
  int m_iMode;
  const wxString m_strWorkType; // config.xml section; constant
  const wxString m_strSection;  // "coordinate"; constant
  int m_iSampleSize;
  const int m_iSkip; // constant
  int m_iCount;
  bool m_bWait;
};

#endif // CORIENTPROCESS_H
