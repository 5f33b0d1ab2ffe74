// The daemon's settings in Config/config.xml, in one place: the file's path
// and, for each setting, its element, attribute, default and bounds.
//
// Every setting lives either in section "Global" or in the section named by
// the running work type ("KestoBoardWorkIR", ...). A SettingsFile opens the
// file for one burst of reads or writes, as CConfigXML does (loading under
// the process-wide file lock, with retries), and reads each setting with its
// own default.
//
// Defaults: an integer setting reads as its default when the file, its
// element or its attribute is missing. The bounds say what the daemon
// accepts; the reader decides whether a value outside them is clamped or
// refused.
#ifndef SETTINGS_H
#define SETTINGS_H

#include "CConfigXML.h"

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Settings {

// Relative to the working directory.
constexpr const char kConfigDir[] = "Config";
constexpr const char kConfigPath[] = "Config/config.xml";
constexpr const char kGlobal[] = "Global";

struct IntKey {
  const char *element;
  const char *attribute;
  int def;
  int min;
  int max;

  bool Accepts(int value) const { return value >= min && value <= max; }
  int Clamp(int value) const {
    return value < min ? min : value > max ? max : value;
  }
};

struct TextKey {
  const char *element;
  const char *attribute;
};

// A real number written as text; def also stands for a text that is no
// finite number.
struct RealKey {
  const char *element;
  const char *attribute;
  float def;
};

// A point array: attributes prefix0 .. prefix<count-1>, each "(x,y)".
struct PointsKey {
  const char *element;
  const char *prefix;
  int count;
};

// --- Section "Global"
// ---------------------------------------------------------

// TCP port of the IPC server.
constexpr IntKey kIpcPort{"port", "Karnum", 0, 0, 65535};
// Boards the configuration adds (ExtraBoards.h): how many entries, and the
// entries board0, board1, ... At most 32 are read.
constexpr IntKey kExtraBoardCount{"ExtraBoards", "count", 0, 0, 32};
constexpr const char kExtraBoardPrefix[] = "board";
// 1 while a board is attached, for the whiteboard software; not read here.
constexpr IntKey kBoardAttached{"sort", "kar", 0, 0, 1};
// The running work type's name; empty when none. Not read here.
constexpr TextKey kCurrentRun{"CurrentRun", "TYPE"};
// The RandR monitor the boards map onto ("HDMI-1", as "xrandr
// --listmonitors" names it); missing or empty: the whole screen.
constexpr TextKey kMonitor{"Monitor", "name"};

// --- Section of the work type
// -------------------------------------------------

// The calibration: element "coordinate", dotNum points dot0, dot1, ... The
// conversion uses at most 25 of them.
constexpr const char kCalibrationElement[] = "coordinate";
constexpr const char kCalibrationPrefix[] = "dot";
constexpr IntKey kCalibrationCount{kCalibrationElement, "dotNum", 0, 0, 25};

// Side-key positions written by an orientation in side-key mode.
constexpr PointsKey kHotkeys{"HOTKEY", "key", 36};

// Pointer control: presses held still this many reports within LIMIT_MOVE
// pixels become a right click (0: off), and the smoothing weights.
constexpr IntKey kLimitCount{"Constants", "LIMIT_COUNT", 0, INT_MIN, INT_MAX};
constexpr IntKey kLimitMove{"Constants", "LIMIT_MOVE", 0, INT_MIN, INT_MAX};
constexpr RealKey kSmoothRC1{"Constants", "RC1", 0.4f};
constexpr RealKey kSmoothRC2{"Constants", "RC2", 0.6f};
// What pointer control uses when the file cannot be read at all.
constexpr int kLimitCountUnreadable = 120;
constexpr int kLimitMoveUnreadable = 3;

// Orientation: reports averaged per calibration point.
constexpr IntKey kOrientSamples{"Constants", "ORIENT_RECV_DATA_SIZE", 10, 3,
                                200};

// Side keys: the size of a key, and whether soft side keys are on.
constexpr IntKey kSidekeyPointSize{"Constants", "SIDEKEY_POINT_SIZE", 0,
                                   INT_MIN, INT_MAX};
constexpr IntKey kSoftSidekey{"Flag", "Enable_Soft_Sidekey", 0, INT_MIN,
                              INT_MAX};
// Cleared when a work thread attaches; not read here.
constexpr IntKey kHadHand{"Flag", "Is_Had_Hand", 0, INT_MIN, INT_MAX};
// Multi-touch frames: a pen that sends its side keys (1) or not (0).
constexpr IntKey kKeyPen{"Flag", "bKeyPen", 0, INT_MIN, INT_MAX};
// The UI board: speed before smoothness (1) or not (0).
constexpr IntKey kSpeedFirst{"Flag", "Is_SpeedFirst", 0, INT_MIN, INT_MAX};

// Tool choice from the size of a touch: the pen and eraser thresholds and
// whether the choice is made at all. A missing element reads as 0 for each.
constexpr const char kDriverSetElement[] = "DriverSet";
constexpr IntKey kToolValue1{kDriverSetElement, "VALUE1_T", 0, INT_MIN,
                             INT_MAX};
constexpr IntKey kToolValue2{kDriverSetElement, "VALUE2_T", 0, INT_MIN,
                             INT_MAX};
constexpr IntKey kToolGesture{kDriverSetElement, "GESTURE_T", 0, INT_MIN,
                              INT_MAX};

// The pen tray's two keys: the default commands (Is_Default 1) or the
// commands at indices FRONT and BACK (Is_Default 0). What a missing element
// or attribute means differs between families, so their readers give the
// default of Is_Default.
constexpr const char kTraySetElement[] = "ETPANSET";
constexpr IntKey kTrayIsDefault{kTraySetElement, "Is_Default", 1, INT_MIN,
                                INT_MAX};
constexpr IntKey kTrayFront{kTraySetElement, "FRONT", 0, INT_MIN, INT_MAX};
constexpr IntKey kTrayBack{kTraySetElement, "BACK", 0, INT_MIN, INT_MAX};

// The camera board's image thresholds and camera controls, in element
// CAMERSET of its own section; each attribute and its default is listed
// with ImageSettings.
constexpr const char kCameraSection[] = "KestoBoardWorkLT";
constexpr const char kCameraElement[] = "CAMERSET";

// Says once per process that the file could not be read (every reader then
// uses its defaults).
void ReportUnreadable();

} // namespace Settings

// Config/config.xml opened for one burst of reads or writes; closed when the
// object goes.
class SettingsFile {
public:
  // path: Config/config.xml of the working directory unless a caller names
  // another file.
  explicit SettingsFile(const char *path = Settings::kConfigPath);
  ~SettingsFile();
  SettingsFile(const SettingsFile &) = delete;
  SettingsFile &operator=(const SettingsFile &) = delete;

  // False when the file could not be read: every read gives its default and
  // every write is refused.
  bool IsOpen() const { return m_bOpen; }

  int Read(const std::string &section, const Settings::IntKey &key) const;
  // key with def as its default, for a setting whose default the caller
  // decides.
  int Read(const std::string &section, const Settings::IntKey &key,
           int def) const;
  // True when the file has element in section.
  bool Has(const std::string &section, const char *element) const;
  // The text of key; false (out untouched) when missing or too long.
  bool Read(const std::string &section, const Settings::TextKey &key, char *out,
            std::size_t outSize) const;
  // The number of key; its default when missing or no finite number.
  float Read(const std::string &section, const Settings::RealKey &key) const;
  // Points 0 .. count-1 of prefix in element; a point that is missing keeps
  // its value in out. False when the element is missing.
  bool ReadPoints(const std::string &section, const char *element,
                  const char *prefix, int count, double out[][2]) const;
  bool ReadPoints(const std::string &section, const Settings::PointsKey &key,
                  double out[][2]) const;

  // The calibration stored in element of section: its point count (dotNum,
  // not bounded) and points dot0, dot1, ...; a missing point keeps its value
  // in out.
  int ReadCalibrationCount(const std::string &section,
                           const std::string &element) const;
  bool ReadCalibrationPoints(const std::string &section,
                             const std::string &element, int count,
                             double out[][2]) const;

  // Writes need the key's element to exist; false otherwise.
  bool Write(const std::string &section, const Settings::IntKey &key,
             int value);
  bool Write(const std::string &section, const Settings::TextKey &key,
             const char *value);
  bool WritePoints(const std::string &section, const char *element,
                   const char *prefix, int count, const double in[][2]);
  bool WriteCalibration(const std::string &section, const std::string &element,
                        int count, const double in[][2]);
  bool WritePoints(const std::string &section, const Settings::PointsKey &key,
                   const double in[][2]);
  // Writes this burst's changes to the file; false when nothing is loaded or
  // it failed. The file is loaded again first and only this burst's writes
  // are applied to it, so what another thread of the daemon saved since
  // this file was opened (a calibration, the board mark) is kept.
  bool Save();

  // The loaded document, for readers of their own sections (ExtraBoards).
  const CConfigXML &Document() const { return m_config; }

private:
  // Applies a write to m_config now and records it for Save.
  bool Change(const std::function<bool(CConfigXML &)> &write);

  CConfigXML m_config;
  bool m_bOpen;
  std::vector<std::function<bool(CConfigXML &)>> m_writes;
};

#endif // SETTINGS_H
