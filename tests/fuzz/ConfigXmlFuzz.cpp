// Fuzz entry for the configuration file access: any bytes as the contents
// of config.xml, loaded from a file in a private temporary directory with a
// single load attempt, then the reads the daemon makes (numbers, texts and
// point arrays of the sections and keys it uses, plus names that are empty,
// missing or too long), a few writes with extreme values, a save and a
// reload. Besides the sanitizers' checks, it verifies:
// - nothing loaded: every read refuses and leaves defaults, a save fails;
// - a text read never writes past the buffer it is given, and either copies
//   the whole attribute with its terminator or leaves the buffer untouched;
// - a point read touches only the count of entries asked for, and refuses
//   names longer than kMaxPointNameLength;
// - what was set and saved reads back the same after a reload.
#include "CConfigXML.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "config check failed: %s\n", what);
    std::abort();
  }
}

// A private directory for the file, made once per process: /dev/shm when it
// is there (saves sync the file), else $TMPDIR or /tmp.
const std::string &ConfigPath() {
  static const std::string path = [] {
    std::string dir;
    if (access("/dev/shm", W_OK) == 0)
      dir = "/dev/shm";
    else if (const char *tmp = std::getenv("TMPDIR"))
      dir = tmp;
    else
      dir = "/tmp";
    std::string tmpl = dir + "/board-config-fuzz.XXXXXX";
    Require(mkdtemp(&tmpl[0]) != nullptr, "temporary directory");
    // Leave nothing behind when the process ends.
    static std::string made;
    made = tmpl;
    std::atexit([] {
      unlink((made + "/config.xml").c_str());
      rmdir(made.c_str());
    });
    return tmpl + "/config.xml";
  }();
  return path;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *fp = std::fopen(path.c_str(), "wb");
  Require(fp != nullptr, "config file opens");
  Require(size == 0 || std::fwrite(data, 1, size, fp) == size,
          "config file written");
  Require(std::fclose(fp) == 0, "config file closed");
}

struct Name {
  const char *section;
  const char *element;
  const char *attribute;
};

// What the daemon reads, and some names it never uses.
const Name kNames[] = {
    {"Global", "port", "Karnum"},
    {"Global", "sort", "kar"},
    {"Global", "CurrentRun", "TYPE"},
    {"KestoBoardWorkDVT", "Constants", "ORIENT_RECV_DATA_SIZE"},
    {"KestoBoardWorkDVT", "Constants", "SIDEKEY_POINT_SIZE"},
    {"KestoBoardWorkDVT", "Constants", "LIMIT_COUNT"},
    {"KestoBoardWorkDVT", "Flag", "Enable_Soft_Sidekey"},
    {"KestoBoardWorkDVT", "coordinate", "dotNum"},
    {"KestoBoardWorkIR", "DriverSet", "VALUE1_T"},
    {"KestoBoardWorkIR", "Flag", "bKeyPen"},
    {"KestoBoardWorkET", "ETPANSET", "FRONT"},
    {"KestoBoardWorkUI", "Flag", "Is_SpeedFirst"},
    {"KestoBoardWorkLT", "ETPANSET", "Is_Default"},
    {"", "port", "Karnum"},
    {"Global", "", "Karnum"},
    {"Global", "port", ""},
    {"NoSuchSection", "port", "Karnum"},
};

const std::size_t kTextSizes[] = {1, 2, 16, 64};
const unsigned char kGuard = 0xA5;
const int kPoints = 36;
const double kUntouched = -12345.5;

void ReadEverything(const CConfigXML &config, bool loaded) {
  for (const Name &n : kNames) {
    int value = 77;
    const bool found =
        config.GetInt(n.section, n.element, n.attribute, value, 5);
    if (!found)
      Require(value == 5, "missing element gives the default");
    if (!loaded)
      Require(!found, "nothing loaded: no element");
    // Null names are refused, not dereferenced.
    int other = 9;
    config.GetInt(n.section, n.element, nullptr, other, 3);
    Require(config.FindKey(nullptr, n.element) == nullptr, "null section");

    for (std::size_t cap : kTextSizes) {
      unsigned char out[64 + 8];
      std::memset(out, kGuard, sizeof out);
      const bool copied = config.GetString(n.section, n.element, n.attribute,
                                           reinterpret_cast<char *>(out), cap);
      for (std::size_t i = cap; i < sizeof out; ++i)
        Require(out[i] == kGuard, "text read stays inside its buffer");
      if (copied) {
        const std::size_t len =
            strnlen(reinterpret_cast<const char *>(out), cap);
        Require(len < cap, "text read is terminated");
        const TiXmlElement *key = config.FindKey(n.section, n.element);
        Require(key && key->Attribute(n.attribute) &&
                    std::strcmp(key->Attribute(n.attribute),
                                reinterpret_cast<const char *>(out)) == 0,
                "text read is the attribute");
      } else {
        for (std::size_t i = 0; i < cap; ++i)
          Require(out[i] == kGuard, "refused text read leaves the buffer");
      }
    }
  }

  for (const char *section : {"KestoBoardWorkDVT", "KestoBoardWorkIR"}) {
    for (const char *element : {"HOTKEY", "coordinate"}) {
      double points[kPoints + 1][2];
      for (auto &p : points)
        p[0] = p[1] = kUntouched;
      int count = 0;
      config.GetInt(section, element, "dotNum", count, 0);
      count = count < 0 ? 0 : count > kPoints ? kPoints : count;
      const bool hotkey = std::strcmp(element, "HOTKEY") == 0;
      const int asked = hotkey ? kPoints : count;
      const bool read = config.GetPoints(section, element,
                                         hotkey ? "key" : "dot", asked, points);
      Require(!read || config.FindKey(section, element), "points need a key");
      Require(points[kPoints][0] == kUntouched &&
                  points[kPoints][1] == kUntouched,
              "point read stays inside the count");
      Require(!read || asked == kPoints || points[asked][0] == kUntouched,
              "point read stays inside the count");
      // A name of more than kMaxPointNameLength characters is refused.
      Require(
          !config.GetPoints(section, element, "averyverylongname", 2, points),
          "long point names are refused");
      Require(!config.GetPoints(section, element, nullptr, 2, points),
              "null prefix is refused");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = ConfigPath();
  WriteFile(path, data, size);

  CConfigXML config;
  const bool loaded = config.Open(path.c_str(), 1);
  Require(loaded == config.IsLoaded(), "IsLoaded");
  ReadEverything(config, loaded);
  if (!loaded) {
    Require(!config.Save(), "nothing loaded: no save");
    Require(!config.SetInt("Global", "port", "Karnum", 1), "no set");
    return 0;
  }

  // Writes with extreme values, as the orientation and the application do.
  const double extremes[3][2] = {
      {-0.0, 1e308}, {-2147483648.0, 4294967295.5}, {1e-310, 65535}};
  const bool setPort = config.SetInt("Global", "port", "Karnum", INT_MIN);
  const bool setKar = config.SetInt("Global", "sort", "kar", INT_MAX);
  const bool setRun =
      config.SetString("Global", "CurrentRun", "TYPE", "KestoBoardWorkDVT");
  const bool setDots =
      config.SetPoints("KestoBoardWorkDVT", "coordinate", "dot", 3, extremes);
  Require(!config.SetPoints("KestoBoardWorkDVT", "coordinate",
                            "averyverylongname", 3, extremes),
          "long point names are refused");
  if (!config.Save())
    return 0; // an unwritable directory; nothing more to see
  config.Close();
  Require(!config.IsLoaded(), "closed");

  CConfigXML again;
  // A document the daemon saved must load again: it holds the calibration.
  Require(again.Open(path.c_str(), 1), "a saved document loads");
  int value = 0;
  if (setPort)
    Require(again.GetInt("Global", "port", "Karnum", value, 0) &&
                value == INT_MIN,
            "saved number");
  if (setKar)
    Require(again.GetInt("Global", "sort", "kar", value, 0) && value == INT_MAX,
            "saved number");
  char text[32];
  if (setRun)
    Require(
        again.GetString("Global", "CurrentRun", "TYPE", text, sizeof text) &&
            std::strcmp(text, "KestoBoardWorkDVT") == 0,
        "saved text");
  if (setDots) {
    double points[3][2] = {};
    Require(
        again.GetPoints("KestoBoardWorkDVT", "coordinate", "dot", 3, points),
        "saved points");
    for (int i = 0; i < 3; ++i)
      for (int axis = 0; axis < 2; ++axis)
        Require(std::fabs(points[i][axis] - extremes[i][axis]) <=
                    1e-6 * (1 + std::fabs(extremes[i][axis])),
                "saved point reads back");
  }
  ReadEverything(again, true);
  return 0;
}
