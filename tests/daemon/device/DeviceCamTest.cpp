// The camera board device (without a usable node, and on an emulated
// camera), and the device factory.
#include "DeviceTestSupport.h"
#include "camera/CProcessImage.h"
#include "device/CDeviceCam.h"
#include "device/CDeviceCom.h"
#include "device/CDeviceHid.h"
#include "device/DeviceFactory.h"
#include "testbed/EmulatedCamera.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DeviceCamTest, ACameraOpensNeitherWithoutNorWithANode) {
  // Without a node there is nothing to read: opening must not succeed, or
  // the board's work thread would spin on empty reads.
  for (const char *node : {static_cast<const char *>(nullptr), "/dev/video3"}) {
    SCOPED_TRACE(node ? node : "no node");
    CDeviceCam camera(
        BoardInfo(0x1234, 0x5678, kDeviceKindCamera, 17, 0, node ? node : ""));
    EXPECT_FALSE(camera.Open());
    unsigned char buffer[8];
    EXPECT_EQ(-1, camera.Read(buffer, 8));
    camera.Close();
    camera.Close();
  }
}

TEST(DeviceCamTest, OpensTheCaptureReadsReportsAndClosesCleanly) {
  EmulatedCamera emulated;
  CDeviceCam camera(
      BoardInfo(0x1908, 0x2311, kDeviceKindCamera, 17, 0, emulated.DevNode()));
  ASSERT_TRUE(camera.Open());
  EXPECT_TRUE(camera.Init());
  EXPECT_TRUE(emulated.Streaming());
  const EmulatedCamera::Format format = emulated.RequestedFormat();
  EXPECT_EQ(320u, format.width);
  EXPECT_EQ(240u, format.height);
  EXPECT_EQ(std::make_pair(1u, 90u), emulated.TimePerFrame());

  // No report yet: the read waits a little and comes back empty.
  unsigned char buffer[24];
  EXPECT_EQ(0, camera.Read(buffer, 24));
  EXPECT_EQ(-1, camera.Read(buffer, 23)) << "too small for a report";
  EXPECT_EQ(0, camera.Write(buffer, 8));

  // The search region reaches the image thread, clamped to the picture.
  camera.SetImageParam(CProcessImage::PackPair(400, 30),
                       CProcessImage::PackPair(20, 200));
  int l, r, t, b;
  camera.Image()->GetRegion(l, r, t, b);
  EXPECT_EQ(30, l);
  EXPECT_EQ(320, r);
  EXPECT_EQ(20, t);
  EXPECT_EQ(200, b);

  // Closing stops the thread and gives every buffer and descriptor back.
  camera.Close();
  EXPECT_EQ(nullptr, camera.Image());
  EXPECT_EQ(0, emulated.MappingCount());
  EXPECT_EQ(0, emulated.OpenDescriptors());
  EXPECT_EQ(-1, camera.Read(buffer, 24));
  camera.Close();
}

TEST(DeviceCamTest, TheFactoryBuildsTheDeviceOfTheKindWithItsOwnRecord) {
  DeviceInfo info =
      BoardInfo(0x1234, 0x0007, kDeviceKindHid, 7, 0, "/devices/x/1-1:1.0");
  const struct {
    int kind;
    bool made;
  } cases[] = {{kDeviceKindHid, true},
               {kDeviceKindSerialBridge, true},
               {kDeviceKindCamera, true},
               {0, false},
               {4, false},
               {-1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    info.kind = c.kind;
    std::unique_ptr<CDeviceBase> device(CreateDevice(info));
    ASSERT_EQ(c.made, device != nullptr);
    if (!device)
      continue;
    const bool rightClass = (c.kind == kDeviceKindHid &&
                             dynamic_cast<CDeviceHid *>(device.get())) ||
                            (c.kind == kDeviceKindSerialBridge &&
                             dynamic_cast<CDeviceCom *>(device.get())) ||
                            (c.kind == kDeviceKindCamera &&
                             dynamic_cast<CDeviceCam *>(device.get()));
    EXPECT_TRUE(rightClass);
    EXPECT_FALSE(device->m_bOpen) << "not opened by the factory";
    ASSERT_NE(nullptr, device->GetInfo().pDevPath);
    EXPECT_NE(info.pDevPath, device->GetInfo().pDevPath) << "its own copy";
    EXPECT_STREQ(info.pDevPath, device->GetInfo().pDevPath);
    EXPECT_EQ(500, device->GetReadTimeout());
  }
}

} // namespace
