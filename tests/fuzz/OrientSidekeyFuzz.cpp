// Fuzz entry for the orientation and the side keys, driven as the work
// thread and the main thread drive them, without X and without the IPC or
// UDP channels: the application's services are a recorder (CAppServices),
// the side-key timer's clock is moved by the input, and config.xml is a file
// in a private temporary directory that is the working directory while an
// input runs (the classes use the relative path Config/config.xml).
//
// The input first sets up config.xml: the work type, the samples per point,
// the side-key size and flag and the key positions of both strips (any
// 32-bit values, and optionally one key whose text is not a number). The
// rest is a sequence of operations: orientations of any point count and
// mode, samples at any coordinates, single or in long runs, lifted pens,
// point reads, side-key loads, hits, presses by index, presses by name,
// timer expiries after any delay, tray commands and direct sends. Besides
// the sanitizers' checks, it verifies:
// - an orientation starts only with 1 to 30 points in mode 1 or 2, and then
//   averages 3 to 200 samples per point; it never collects more points
//   than asked for, and its points are finite;
// - a hit is a key index or -1, the tolerances and key size are not
//   negative;
// - every text sent to the software fits the send buffer and is exactly
//   its length.
// Each operation that reads config.xml (an orientation's start, the side
// keys' loads) parses the whole file; an input runs at most
// kFileReadsPerInput of them and skips the rest, so that long inputs spend
// their time on the classes' logic rather than on parsing the same file
// again (the file's own parser has its own entry).
#include "app/CAppServices.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <wx/init.h>
#include <wx/string.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "orientation/side-key check failed: %s\n", what);
    std::abort();
  }
}

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int16_t Int16() { return static_cast<int16_t>(Byte() | Byte() << 8); }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Up to n bytes as a text (letters of several bytes may be cut).
  std::string Text(size_t n) {
    const size_t len = Byte() % (n + 1);
    std::string s;
    for (size_t i = 0; i < len && !Done(); ++i)
      s += static_cast<char>(Byte());
    return s;
  }
};

// The application's services: checks every send, does nothing else.
class Recorder : public CNoAppServices {
public:
  void SendToSoftware(const char *data, int len) override {
    Require(data != nullptr && len >= 0 &&
                len < CSidekeyProcess::kSendBufferSize,
            "a send fits the buffer");
    Require(std::strlen(data) == static_cast<size_t>(len),
            "a send is its text");
  }
  void AdviseSoftware(const wxString &text) override {
    Require(text.length() <= 3, "an advise is at most three characters");
  }
};

class FuzzClockSidekey : public CSidekeyProcess {
public:
  using CSidekeyProcess::CSidekeyProcess;
  void Advance(int ms) { m_ms += ms; }

protected:
  Clock::time_point Now() const override {
    return Clock::time_point(std::chrono::milliseconds(m_ms));
  }

private:
  long long m_ms = 1000000;
};

// The private working directory (made once; removed at exit) and the
// process's own, to go back to after each input.
struct Dirs {
  std::string work;
  int home = -1;
};

const Dirs &Setup() {
  static const Dirs dirs = [] {
    static wxInitializer wx;
    Require(wx.IsOk(), "wxWidgets initialises");
    static Recorder recorder;
    CAppServices::Register(&recorder);
    // The console lines go nowhere; the fuzzer reports on standard error.
    Require(std::freopen("/dev/null", "w", stdout) != nullptr, "quiet");
    Dirs d;
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    if (const char *tmp = std::getenv("TMPDIR"); tmp && base == "/tmp")
      base = tmp;
    std::string tmpl = base + "/board-orient-fuzz.XXXXXX";
    Require(mkdtemp(&tmpl[0]) != nullptr, "temporary directory");
    d.work = tmpl;
    Require(mkdir((d.work + "/Config").c_str(), 0700) == 0, "Config/");
    d.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Require(d.home >= 0, "working directory");
    static std::string made;
    made = d.work;
    std::atexit([] {
      // Saves leave no temporary files behind; the file and two folders.
      unlink((made + "/Config/config.xml").c_str());
      rmdir((made + "/Config").c_str());
      rmdir(made.c_str());
    });
    return d;
  }();
  return dirs;
}

const char *const kWorkTypes[] = {"KestoBoardWorkDVT", "KestoBoardWorkDVTQ",
                                  "KestoBoardWorkIR", "KestoBoardWorkET"};
const char *const kOddKeys[] = {"(nan,nan)", "(inf,-inf)", "(1e308,-1e308)",
                                "(12,",      "",           "(-0,4294967296)"};
const char *const kNames[] = {"front", "back", "bpen",   "rpen",  "lpen",
                              "gpen",  "eare", "orient", "board", "anew",
                              "mous",  "bped", ""};

std::string Point(long long x, long long y) {
  return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// config.xml from the first bytes of the input.
std::string Config(Input &in, const char *workType) {
  const int32_t samples = in.Int32();
  const int32_t pointSize = in.Int32();
  const int flag = in.Byte() & 1;
  std::string points[CSidekeyProcess::kKeyCount];
  for (int strip = 0; strip < 2; ++strip) {
    const long long x = in.Int32(), y = in.Int32(), step = in.Int16();
    for (int i = 0; i < 18; ++i)
      points[strip * 18 + i] = Point(x, y + step * i);
  }
  // One key may hold a text that is no pair of numbers.
  const int odd = in.Byte();
  if (odd < CSidekeyProcess::kKeyCount)
    points[odd] = kOddKeys[in.Byte() % (sizeof kOddKeys / sizeof *kOddKeys)];
  std::string keys;
  for (int i = 0; i < CSidekeyProcess::kKeyCount; ++i)
    keys += " key" + std::to_string(i) + "=\"" + points[i] + "\"";
  return std::string("<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <") +
         workType + ">\n    <coordinate dotNum=\"0\" />\n" +
         "    <Constants ORIENT_RECV_DATA_SIZE=\"" + std::to_string(samples) +
         "\" SIDEKEY_POINT_SIZE=\"" + std::to_string(pointSize) + "\" />\n" +
         "    <Flag Enable_Soft_Sidekey=\"" + std::to_string(flag) +
         "\" />\n    <HOTKEY" + keys + " />\n  </" + workType +
         ">\n</BoardDriver>\n";
}

void WriteConfig(const std::string &text) {
  FILE *fp = std::fopen("Config/config.xml", "wb");
  Require(fp != nullptr, "config.xml opens");
  Require(std::fwrite(text.data(), 1, text.size(), fp) == text.size(),
          "config.xml written");
  Require(std::fclose(fp) == 0, "config.xml closed");
}

wxString Name(Input &in) {
  const int pick = in.Byte();
  if (pick < 200)
    return kNames[pick % (sizeof kNames / sizeof *kNames)];
  return wxString::FromUTF8(in.Text(8));
}

void CheckOrient(COrientProcess &orient) {
  const int target = orient.GetTarget(), collected = orient.GetCollected();
  Require(collected >= 0 && collected <= target, "points collected");
  for (int i = -1; i <= COrientProcess::kKeyPoints; ++i) {
    double x = 0, y = 0;
    const bool got = orient.GetPoint(i, x, y);
    Require(got == (i >= 0 && i < COrientProcess::kKeyPoints), "point index");
    if (got)
      Require(std::isfinite(x) && std::isfinite(y), "finite point");
  }
}

void CheckSidekey(CSidekeyProcess &keys) {
  int halfW = -1, halfH = -1;
  keys.GetTolerances(halfW, halfH);
  Require(keys.GetPointSize() >= 0 && halfW >= 0 && halfH >= 0,
          "key size and tolerances");
}

constexpr int kFileReadsPerInput = 8;

void Run(Input &in) {
  int fileReads = 0;
  const auto mayRead = [&fileReads] {
    return fileReads++ < kFileReadsPerInput;
  };
  const char *workType = kWorkTypes[in.Byte() % 4];
  WriteConfig(Config(in, workType));
  COrientProcess orient(workType);
  FuzzClockSidekey keys(in.Byte() & 1, workType);

  while (!in.Done()) {
    switch (in.Byte() % 12) {
    case 0: {
      const int count = static_cast<int8_t>(in.Byte());
      const int mode = in.Byte() % 4;
      if (!mayRead())
        break;
      const bool started = orient.Start(count, mode);
      Require(started ==
                  (count >= 1 && count <= 30 && (mode == 1 || mode == 2)),
              "orientation start");
      if (started) {
        Require(orient.GetTarget() == count && orient.GetCollected() == 0 &&
                    orient.GetMode() == mode,
                "orientation started");
        const int n = orient.GetSampleSize();
        Require(n >= COrientProcess::kMinSamples &&
                    n <= COrientProcess::kMaxSamples,
                "samples per point");
      }
      break;
    }
    case 1: {
      const int x = in.Int32(), y = in.Int32();
      orient.AddPoint(x, y);
      break;
    }
    case 2: {
      // A touch: a run of samples around one point, then the pen lifts.
      const int n = in.Byte() + in.Byte() * 2;
      const int x = in.Int16() * 4, y = in.Int16() * 4, spread = in.Byte();
      for (int i = 0; i < n; ++i)
        orient.AddPoint(x + (i * 7) % (spread + 1), y - (i * 3) % (spread + 1));
      orient.ClearPara();
      break;
    }
    case 3:
      orient.ClearPara();
      break;
    case 4:
      CheckOrient(orient);
      break;
    case 5:
      if (mayRead()) {
        keys.Load();
        CheckSidekey(keys);
      }
      break;
    case 6:
      if (mayRead())
        keys.LoadSoftKeyFlag();
      break;
    case 7: {
      const int x = in.Int32(), y = in.Int32();
      const int key = keys.FindKey(x, y);
      Require(key >= -1 && key < CSidekeyProcess::kKeyCount, "hit");
      if (key >= 0)
        keys.PressKey(key, 1 + (in.Byte() & 1));
      break;
    }
    case 8: {
      const int index = static_cast<int8_t>(in.Byte());
      keys.PressKey(index, in.Byte() % 3);
      break;
    }
    case 9:
      keys.HandleKey(Name(in));
      break;
    case 10:
      keys.Advance(static_cast<uint16_t>(in.Int16()));
      keys.HandleBoardKey();
      break;
    default: {
      const int what = in.Byte() % 3;
      if (what == 0)
        keys.SetFrontCmd(Name(in));
      else if (what == 1)
        keys.SetBackCmd(Name(in));
      else
        keys.SendKey(Name(in), in.Byte() & 1);
      break;
    }
    }
  }
  CheckOrient(orient);
  CheckSidekey(keys);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Dirs &dirs = Setup();
  Require(chdir(dirs.work.c_str()) == 0, "into the private directory");
  Input in{data, size};
  Run(in);
  Require(fchdir(dirs.home) == 0, "back to the working directory");
  return 0;
}
