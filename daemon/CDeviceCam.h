// A camera board: its touch points are light spots found in the frames of
// its video4linux node (the device path).
//
// The capture and the image thread that finds the spots are not part of
// the daemon yet. Until they are, a camera board cannot be opened: Open
// fails, with or without a node, so that no work thread is ever started on
// a camera that cannot deliver points.
#ifndef CDEVICECAM_H
#define CDEVICECAM_H

#include "CDeviceBase.h"

class CDeviceCam final : public CDeviceBase {
public:
  explicit CDeviceCam(const DeviceInfo &info) : CDeviceBase(info) {}
  ~CDeviceCam() override { Close(); }

  // False: without a node there is nothing to open, and with one there is
  // no capture yet. Prints which of the two it was.
  bool Open() override;
  bool Init() override { return true; }
  void Close() override { m_bOpen = false; }
  // -1: never opened, so there are no points to read.
  int Read(void *buf, int len) override;
  int Write(const void *, int) override { return 0; }
};

#endif // CDEVICECAM_H
