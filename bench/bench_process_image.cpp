// The camera board's light-spot processing: the time of one detection pass
// (frame to RGB, candidate scan, clustering, centres, blink decoding and the
// ring) on painted 320 x 240 frames with two moving pens, and of one report
// taken from the ring with the tracks updated.
// Usage: bench_process_image [frames, default 5000]
#include "BenchFigures.h"
#include "camera/CCameraBase.h"
#include "camera/CProcessImage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Image = std::vector<unsigned char>;

// Hands out the frame the driver paints.
class PaintedCamera final : public CCameraBase {
public:
  PaintedCamera() : m_image(CProcessImage::kImageBytes, 0) { m_bOpen = true; }
  bool WaitFrame(unsigned, int) override { return true; }
  void ToRGB(unsigned char *out) override {
    std::memcpy(out, m_image.data(), m_image.size());
  }
  void Paint(int frame) {
    std::fill(m_image.begin(), m_image.end(), 3);
    const int pens[2][2] = {{40 + frame % 240, 60}, {280 - frame % 240, 180}};
    for (const auto &p : pens)
      for (int y = p[1] - 2; y <= p[1] + 2; ++y)
        for (int x = p[0] - 2; x <= p[0] + 2; ++x)
          for (int c = 0; c < 3; ++c)
            m_image[(y * CProcessImage::kWidth + x) * 3 + c] = 220;
  }

private:
  Image m_image;
};

} // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 5000;
  PaintedCamera camera;
  ImageSettings settings;
  CProcessImage proc(&camera, settings);
  while (proc.GetCounter() <= settings.expCount)
    proc.Step();

  std::vector<double> detect, report;
  detect.reserve(frames);
  report.reserve(frames);
  LtReport r;
  for (int i = 0; i < frames; ++i) {
    camera.Paint(i);
    auto t0 = std::chrono::steady_clock::now();
    proc.Step();
    auto t1 = std::chrono::steady_clock::now();
    proc.GetReport(r);
    auto t2 = std::chrono::steady_clock::now();
    detect.push_back(
        std::chrono::duration<double, std::micro>(t1 - t0).count());
    report.push_back(
        std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::printf("detection pass per frame (%d frames, two pens):\n", frames);
  PrintLatency(detect);
  std::printf("report from the ring with tracking:\n");
  PrintLatency(report);
  return 0;
}
