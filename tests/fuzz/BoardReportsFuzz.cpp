// Fuzz entry for the report decoding of every board family: the first byte
// chooses the family, the second an option (the IRQ board's block count),
// the rest is a sequence of reports as the work loop reads them (each read
// into the family's report buffer, zeroed first). For each report the entry
// runs what the loop runs before any handler: the check, the decoding and
// the report kind, and for the multi-touch boards also the frame assembly,
// the touch blocks and the hooks that sort a report into orientation,
// side-key and touch steps. The boards have no device, conversion, pointer
// or side-key process, so nothing reaches X, the software or a file.
//
// The report buffer is allocated with the family's exact length, so a read
// past it is caught by AddressSanitizer. Besides that, it verifies:
// - the report kind is one of the kinds the loop dispatches, or "none";
// - decoded pen coordinates are finite and inside the range the bytes can
//   carry; touch values are 16-bit, ids and states 8-bit;
// - a frame never asks for more blocks than a frame can hold, and a block
//   outside the report buffer reads as zeros.
#include "boards/CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkDVTH.h"
#include "boards/CKestoBoardWorkDVTQ.h"
#include "boards/CKestoBoardWorkDVTQYX.h"
#include "boards/CKestoBoardWorkET.h"
#include "boards/CKestoBoardWorkETPD.h"
#include "boards/CKestoBoardWorkIR.h"
#include "boards/CKestoBoardWorkIRHKC.h"
#include "boards/CKestoBoardWorkIRQ.h"
#include "boards/CKestoBoardWorkIRQ16.h"
#include "boards/CKestoBoardWorkIRQH.h"
#include "boards/CKestoBoardWorkIRQT.h"
#include "boards/CKestoBoardWorkIRX.h"
#include "boards/CKestoBoardWorkLT.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkPSD.h"
#include "boards/CKestoBoardWorkUI.h"

#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "board report check failed: %s\n", what);
    std::abort();
  }
}

// The input as a stream of bytes; past its end, zeros.
struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  // Copies up to n bytes into out; returns how many there were.
  size_t Take(unsigned char *out, size_t n) {
    const size_t k = std::min(n, size - std::min(at, size));
    if (k)
      std::memcpy(out, data + at, k);
    at += k;
    return k;
  }
};

// wxThread objects need the library's thread module; the console lines of
// the boards go nowhere (the fuzzer reports on standard error).
void Setup() {
  static const bool ready = [] {
    static wxInitializer wx;
    Require(wx.IsOk(), "wxWidgets initialises");
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)ready;
}

// A board with a report buffer of its own length and access to what the
// loop uses. The buffer goes before the base's destructor sees it: a board
// with a buffer counts as attached, and its detach would write config.xml.
template <class Board> class Probe : public Board {
public:
  Probe() {
    this->m_pData = new unsigned char[static_cast<size_t>(this->m_iDataLen)]();
  }
  ~Probe() override {
    delete[] this->m_pData;
    this->m_pData = nullptr;
  }
  unsigned char *Data() { return this->m_pData; }
  int Length() const { return this->m_iDataLen; }
  double X() const { return this->m_dX; }
  double Y() const { return this->m_dY; }
  // Reads report bytes from the input as the loop's read would: n bytes
  // into the zeroed buffer.
  void Read(Input &in, int n) {
    std::memset(this->m_pData, 0, static_cast<size_t>(this->m_iDataLen));
    in.Take(this->m_pData, static_cast<size_t>(n));
  }
};

bool KnownKind(int kind) {
  return (kind >= CKestoBoardWorkBase::DATA_PRESS_T &&
          kind <= CKestoBoardWorkBase::DATA_9) ||
         kind == 10;
}

// Single-point pen boards, the IR frame and the camera board: fixed-length
// reports, CheckData, ParseData, then GetDataType, as in the base loop.
// maxAxis: the largest coordinate the report can carry.
template <class Board> void PenReports(Input &in, double maxAxis) {
  Probe<Board> board;
  CKestoBoardWorkBase &base = board;
  while (!in.Done()) {
    board.Read(in, board.Length());
    if (!base.CheckData() || !base.ParseData())
      continue;
    Require(KnownKind(base.GetDataType()), "report kind");
    Require(std::isfinite(board.X()) && std::isfinite(board.Y()),
            "finite point");
    Require(std::fabs(board.X()) <= maxAxis && std::fabs(board.Y()) <= maxAxis,
            "point inside the report's range");
  }
}

// The camera board's record: the 24 bytes copied as they came.
void CameraReports(Input &in) {
  Probe<CKestoBoardWorkLT> board;
  CKestoBoardWorkBase &base = board;
  while (!in.Done()) {
    board.Read(in, board.Length());
    Require(base.ParseData(), "camera report");
    const CKestoBoardWorkLT::Report r = board.GetReport();
    Require(std::memcmp(&r, board.Data(), sizeof r) == 0, "camera record");
  }
}

template <class Board> class MultiProbe : public Probe<Board> {
public:
  // One report of r bytes through the steps of ProcessReport that need no
  // companion, and the frame assembly of TrackTouches.
  void Report(int r) {
    CKestoBoardWorkBase &base = *this;
    this->m_iReportLength = r;
    if (!base.CheckData() || !base.ParseData())
      return;
    Require(base.GetDataType() == 10, "multi-touch reports have no kind");
    for (int b = 0; b < 2; ++b) {
      Require(this->m_iTouchX[b] >= 0 && this->m_iTouchX[b] <= 0xFFFF &&
                  this->m_iTouchY[b] >= 0 && this->m_iTouchY[b] <= 0xFFFF &&
                  this->m_iTouchW[b] >= 0 && this->m_iTouchW[b] <= 0xFFFF &&
                  this->m_iTouchH[b] >= 0 && this->m_iTouchH[b] <= 0xFFFF,
              "touch values are 16-bit");
      Require(this->m_iTouchId[b] >= 0 && this->m_iTouchId[b] <= 0xFF &&
                  this->m_iTouchState[b] >= 0 && this->m_iTouchState[b] <= 0xFF,
              "ids and states are 8-bit");
    }
    const int maxBlocks =
        (this->m_iDataLen - 1) / CKestoBoardWorkMulti::kBlockLength;
    for (int i = -1; i <= maxBlocks + 1; ++i) {
      const auto block = this->Block(i);
      if (i < 0 || i >= maxBlocks)
        Require(block.status == 0 && block.id == 0 && block.x == 0 &&
                    block.y == 0 && block.width == 0 && block.height == 0,
                "a block outside the report reads as zeros");
    }
    // The sorting hooks; without a side-key process they decide nothing.
    (void)this->OrientReport(CKestoBoardWorkBase::MODE_ORIENT);
    (void)this->OrientReport(CKestoBoardWorkBase::MODE_SIDEKEY);
    (void)this->OrientTouching();
    (void)this->TouchReport();
    (void)this->PenTray();
    (void)this->SideKeys();

    int k = -1;
    bool first = false, final = false;
    if (this->AssembleFrame(k, first, final)) {
      Require(k >= 0 && k <= 10, "frame block count");
      Require(!final || k <= CKestoBoardWorkMulti::kMaxFrameTouches,
              "frame size");
    }
  }
};

template <class Board> void MultiReports(Input &in, int option) {
  MultiProbe<Board> board;
  if (option)
    board.SetOption(option);
  while (!in.Done()) {
    int r = board.Length();
    if constexpr (std::is_same_v<Board, CKestoBoardWorkDVTQYX>) {
      // Side-key reports and touch reports in any order.
      r = in.Byte() & 1 ? CKestoBoardWorkDVTQYX::kKeyReportLength
                        : CKestoBoardWorkDVTQYX::kReportLength;
    } else if constexpr (std::is_same_v<Board, CKestoBoardWorkIRHKC>) {
      r = CKestoBoardWorkIRHKC::kTouchReportLength;
    }
    board.Read(in, r);
    board.Report(r);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  if (size < 2)
    return 0;
  Input in{data, size, 2};
  const int option = data[1] % 8; // IRQ: 1 to 6 blocks; 0 and 7 refused
  // 12-bit axes for the 6-bit pairs, 16-bit for the others, and for the IR
  // frame a 16-bit edge times 256 plus a fraction.
  switch (data[0] % 16) {
  case 0:
    PenReports<CKestoBoardWorkET>(in, 4095);
    break;
  case 1:
    PenReports<CKestoBoardWorkETPD>(in, 65535);
    break;
  case 2:
    PenReports<CKestoBoardWorkPS>(in, 4095);
    break;
  case 3:
    PenReports<CKestoBoardWorkPSD>(in, 4095);
    break;
  case 4:
    PenReports<CKestoBoardWorkUI>(in, 65536 * 2.0);
    break;
  case 5:
    PenReports<CKestoBoardWorkIR>(in, 65536.0 * 256 * 2);
    break;
  case 6:
    CameraReports(in);
    break;
  case 7:
    MultiReports<CKestoBoardWorkIRX>(in, 0);
    break;
  case 8:
    MultiReports<CKestoBoardWorkIRQ>(in, option);
    break;
  case 9:
    MultiReports<CKestoBoardWorkIRQ16>(in, 0);
    break;
  case 10:
    MultiReports<CKestoBoardWorkIRQH>(in, 0);
    break;
  case 11:
    MultiReports<CKestoBoardWorkIRQT>(in, 0);
    break;
  case 12:
    MultiReports<CKestoBoardWorkIRHKC>(in, 0);
    break;
  case 13:
    MultiReports<CKestoBoardWorkDVTH>(in, 0);
    break;
  case 14:
    MultiReports<CKestoBoardWorkDVTQ>(in, 0);
    break;
  default:
    MultiReports<CKestoBoardWorkDVTQYX>(in, 0);
    break;
  }
  return 0;
}
