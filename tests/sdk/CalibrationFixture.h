// The setting of the calibration tests: a controller model whose storage is
// filled with patterns and holds a screen parameter with a known screen
// rectangle, and the requests that the calibration operations send.
#ifndef TESTS_SDK_CALIBRATIONFIXTURE_H
#define TESTS_SDK_CALIBRATIONFIXTURE_H

#include "ControllerFixture.h"

#include <Lumo/Lumo.h>

#include <cstring>
#include <map>

class CalibrationFixture : public ControllerFixture {
protected:
  using Area = ControllerModel::Area;
  static constexpr uint8_t kMain = 0x80;
  static constexpr unsigned kBlocks = 32;

  // Blocks of the sections the calibration touches.
  static constexpr unsigned kScreenFirst = 1, kScreenCount = 5;
  static constexpr unsigned kCalibrationFirst = 6, kTempFirst = 22;
  static constexpr unsigned kCalibrationCount = 6;

  void SetUp() override {
    ControllerFixture::SetUp();
    m_controller.FillWithPatterns(kMain, Area::Storage);
    SetScreenRectangle(0, 4096, 0, 4096);
  }

  void SetScreenRectangle(float x0, float x1, float y0, float y1) {
    m_controller.PutSection(kMain, Area::Storage, kScreenFirst, kScreenCount,
                            ControllerModel::ScreenParameter(x0, x1, y0, y1));
  }

  // Requests, as the fixture's Sent() shows them.
  static Bytes Load() { return {0x2D, kMain, 0xB8, 0, 0, 0, 0}; }
  static Bytes Save() { return {0x2D, kMain, 0xB9, 0, 0, 0, 0}; }
  static Bytes DriverUpdate(uint8_t value) {
    return {0x3C, kMain, 0xE5, value};
  }
  static Bytes ReadBlock(unsigned block) {
    return {0x1E, kMain, 0xBB, 0, 0, static_cast<uint8_t>(block), 0};
  }
  static Bytes WriteBlock(unsigned block, const Bytes &content) {
    Bytes bytes = {0x2D, kMain, 0xBB, 0, 0, static_cast<uint8_t>(block), 0};
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
  }
  static void AddReads(std::vector<Bytes> &sent, unsigned first,
                       unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      sent.push_back(ReadBlock(first + i));
  }
  // Writes of the section's blocks as they are now in storage.
  void AddWrites(std::vector<Bytes> &sent, unsigned first, unsigned count,
                 const Bytes &section) const {
    for (unsigned i = 0; i < count; ++i)
      sent.push_back(
          WriteBlock(first + i, Bytes(section.begin() + 32 * i,
                                      section.begin() + 32 * (i + 1))));
  }

  Bytes StoredSection(unsigned first, unsigned count) const {
    return m_controller.SectionBytes(kMain, Area::Storage, first, count);
  }
  // The stored calibration record of a section (blocks 6 or 22).
  _CalibrationRecord StoredRecord(unsigned first) const {
    const Bytes section = StoredSection(first, kCalibrationCount);
    _CalibrationRecord record;
    std::memcpy(&record, section.data() + 1, sizeof record);
    return record;
  }

  std::map<unsigned, Bytes> Storage() const {
    std::map<unsigned, Bytes> blocks;
    for (unsigned b = 0; b < kBlocks; ++b)
      blocks[b] = m_controller.Block(kMain, Area::Storage,
                                     ControllerModel::BlockAddress(b));
    return blocks;
  }

  // Points as the preview takes them: raw x, raw y, target x, target y.
  int Preview(const std::vector<float> &points, _X_RangeF x = {0, 4096},
              _X_RangeF y = {0, 4096}) {
    return LumoCalibrationFullScreenPreview(
        m_handle, points.data(), static_cast<unsigned>(points.size() / 4), x,
        y);
  }
};

#endif // TESTS_SDK_CALIBRATIONFIXTURE_H
