// 8-bit RGB pictures to and from PNG files, through libpng.
#ifndef TOOLS_DEMO_PNGFILE_H
#define TOOLS_DEMO_PNGFILE_H

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; // rows top down, 3 bytes per pixel

  const uint8_t *At(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// Both return false with a one-line reason.
bool WritePng(const std::string &path, const RgbImage &image,
              std::string &error);
bool ReadPng(const std::string &path, RgbImage &image, std::string &error);

#endif
