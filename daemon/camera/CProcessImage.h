// The light-spot image thread of a camera board.
//
// The pens of a camera board carry a light that the camera sees as a small
// bright spot. This thread owns the camera's frame loop: it tunes the camera
// (brightness, contrast, gain, then the exposure until the picture is dark
// enough), learns a background image, and then finds up to two pen spots per
// frame, measures their centres to a tenth of a pixel, decodes the pens'
// button blink patterns, notices large lights that stay in view (and then
// tunes and learns again) and hands its results through a ring of records to
// the reader (CDeviceCam::Read), which keeps the two pens apart by tracking
// and turns them into 24-byte two-pen reports.
//
// It works on any CCameraBase, so it can be fed frames without a device.
// Step runs one pass of the frame loop; Start runs the passes on a thread of
// its own until Stop.
//
// Threads: Start, Stop and SetImageParam on the owner's thread; the frame
// loop (Step) on the image thread (or the test's); GetReport / WaitReport on
// the reader's thread. The two sides share only the ring (under m_ringLock)
// and the region of interest (under the same lock). The tracks are the
// reader's, the blink and large-light state the producer's.
#ifndef CPROCESSIMAGE_H
#define CPROCESSIMAGE_H

#include "app/Settings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CCameraBase;

// Thresholds of the image processing, from the CAMERSET element of the
// camera board's section of config.xml.
struct ImageSettings {
  int bkUpV = 150;      // rise over the background of a spot pixel (R+G+B)
  int newV = 400;       // brightness of a spot pixel (R+G+B)
  int sqrV = 8;         // a pixel joins a rectangle grown by this much
  int sqrLtV = 500;     // a larger rectangle is a large light
  int sqrPenVMax = 400; // a pen's area lies below this
  int sqrPenVMin = 3;   // and above this
  int sqrPenHWV = 5;    // its width and height differ by less than this
  int bkUdV = 40;       // large light frames before tuning starts again
  int bkAreaV = 30;     // a large light "stays" while its sides move less
  int ptNum = 2;        // read, not used
  int keyMax = 38;      // a button code needs a shorter latest dark run
  int exposure = -7;    // exponent of the exposure value
  int bright = 60;      // camera control 0
  int contrast = 85;    // camera control 1
  int gain = 100;       // camera control 5
  int expCount = 80;    // frames of start-up before detection

  // The settings of config.xml at path; defaults for a missing file,
  // element or attribute.
  static ImageSettings Load(const char *path = Settings::kConfigPath);
};

// One result of a frame: up to two pen points (pixels), or a marker.
struct SpotRecord {
  enum { DATA = 0, PENS_GONE = 0x07, BUTTON_8 = 0x08, BUTTON_9 = 0x09 };
  double x[2] = {0, 0};
  double y[2] = {0, 0};
  bool present[2] = {false, false};
  int marker = DATA;
};

// The two-pen report of the reader: points in tenths of a camera pixel;
// states 0 none, 1 down or moving, 2 lifted, 8 and 9 button codes.
struct LtReport {
  int32_t tx, ty, tState;
  int32_t sx, sy, sState;
};
static_assert(sizeof(LtReport) == 24, "the report is 24 bytes");

class CProcessImage {
public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr int kImageBytes = kWidth * kHeight * 3;
  static constexpr int kRingSize = 100;
  // Rectangles of one frame; candidates beyond them are ignored.
  static constexpr int kMaxRects = 32;
  // Half the side of the centre window (19 x 19 pixels).
  static constexpr int kHalfWindow = 9;
  // A track takes a lone point this near to its prediction (tenths).
  static constexpr double kNearTrack = 500.0;
  // The pause after every pass of the frame loop.
  static constexpr int kPassPauseMs = 2;
  // Camera control indices.
  enum {
    CTRL_BRIGHTNESS = 0,
    CTRL_CONTRAST = 1,
    CTRL_GAIN = 5,
    CTRL_EXPOSURE = 6
  };

  // camera is not owned and must outlive the processor.
  CProcessImage(CCameraBase *camera, const ImageSettings &settings);
  // Stops the thread.
  ~CProcessImage();
  CProcessImage(const CProcessImage &) = delete;
  CProcessImage &operator=(const CProcessImage &) = delete;

  // Runs the frame loop on a thread of its own. False when already running.
  bool Start();
  // Asks the thread to stop and waits for it. Any number of times.
  void Stop();

  // One pass of the frame loop: waits for a frame and acts on the frame
  // counter. False when no frame came.
  bool Step();

  // Pops one record into report, updating the tracks; false when the ring
  // is empty.
  bool GetReport(LtReport &report);
  // As GetReport, waiting at most timeoutMs for a record to arrive; once
  // the camera has stopped for good (no record can come any more), a
  // waiting call sleeps until a record or Interrupt instead.
  bool WaitReport(LtReport &report, int timeoutMs);
  // Ends the current or the next waiting WaitReport with false.
  void Interrupt();

  // The region of interest as two packed pairs: a = right (low 32 bits) and
  // left (high 32 bits), b = top (low) and bottom (high). Edges are clamped
  // to the image and put in order.
  void SetImageParam(int64_t a, int64_t b);
  static int64_t PackPair(int low, int high) {
    return static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
        static_cast<uint32_t>(low));
  }
  void GetRegion(int &left, int &right, int &top, int &bottom) const;

  // The exposure value sent to the camera for exponent e.
  static int ExposureValue(int e);
  // The mean brightness of an RGB image (sum of all bytes / 65280).
  static double MeanBrightness(const unsigned char *rgb);

  int GetCounter() const { return m_iCounter; }
  int GetExposure() const { return m_settings.exposure; }
  const unsigned char *Background() const { return m_background.data(); }
  // Records dropped because the reader fell a whole ring behind.
  unsigned DroppedRecords() const { return m_uDropped; }

private:
  struct Rect {
    int minX, maxX, minY, maxY;
  };
  struct BlinkRun {
    int length;
    bool lit;
  };
  struct Track {
    int px = 0, py = 0, lx = 0, ly = 0;
    int count = 0;
    int state = 0; // 0 idle, 1 active, 2 released
  };

  void SetExposure(int e);
  void MergeBackground();
  // Spot detection on the current image; may restart the tuning.
  void Detect();
  bool MeasureCentre(const Rect &r, double &x, double &y) const;
  void Blink(const SpotRecord &record);
  void AppendRun(int length, bool lit);
  void Push(const SpotRecord &record);
  void PushMarker(int marker);
  void FillReport(const SpotRecord &record, LtReport &report);
  void RunTracker(const SpotRecord &record);
  static void Take(Track &k, int x, int y);
  void Run();

  CCameraBase *m_pCamera;
  ImageSettings m_settings;
  std::vector<unsigned char> m_background, m_current, m_scratch;
  int m_iCounter = 0;

  // Region of interest (under m_ringLock, copied at each detection).
  int m_iLeft = 0, m_iRight = kWidth, m_iTop = 0, m_iBottom = kHeight;

  // Large light.
  Rect m_large{0, 0, 0, 0};
  bool m_bLargeKnown = false;
  int m_iLargeCount = 0;

  // Blink state.
  int m_iLit = 0, m_iDark = 0;
  BlinkRun m_history[5] = {};
  bool m_bLongLit = false, m_bPenSeen = false;

  // The ring.
  mutable std::mutex m_ringLock;
  std::condition_variable m_ringReady;
  SpotRecord m_ring[kRingSize];
  int m_iWrite = 0, m_iRead = 0, m_iFill = 0;
  bool m_bCameraGone = false, m_bInterrupted = false;
  std::atomic<unsigned> m_uDropped{0};

  // Tracks (reader only).
  Track m_t, m_s;

  // The thread.
  std::thread m_thread;
  std::mutex m_stopLock;
  std::condition_variable m_stopWake;
  bool m_bStop = false;
};

#endif // CPROCESSIMAGE_H
