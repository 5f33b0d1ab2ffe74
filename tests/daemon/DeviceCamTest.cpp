// The camera board device while the daemon has no capture, and the device
// factory.
#include "CDeviceCam.h"
#include "CDeviceCom.h"
#include "CDeviceHid.h"
#include "DeviceFactory.h"
#include "DeviceTestSupport.h"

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
    // A second Close on a device that never opened must pass without failing.
    camera.Close();
    camera.Close();
  }
}

TEST(DeviceCamTest, TheFactoryBuildsTheDeviceOfTheKindWithItsOwnRecord) {
  DeviceInfo info =
      BoardInfo(0x1234, 0x0007, kDeviceKindHid, 7, 0, "/devices/x/1-1:1.0");
  // Kinds 0, 4 and -1 fall outside the three known kinds and must give null.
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
    // Each kind is checked against the one class it must map to; a wrong class for a known kind
    // fails.
    const bool rightClass = (c.kind == kDeviceKindHid &&
                             dynamic_cast<CDeviceHid *>(device.get())) ||
                            (c.kind == kDeviceKindSerialBridge &&
                             dynamic_cast<CDeviceCom *>(device.get())) ||
                            (c.kind == kDeviceKindCamera &&
                             dynamic_cast<CDeviceCam *>(device.get()));
    EXPECT_TRUE(rightClass);
    EXPECT_FALSE(device->m_bOpen) << "not opened by the factory";
    ASSERT_NE(nullptr, device->GetInfo().pDevPath);
    // Different pointers with the same text show the device keeps a copy of the path, not the
    // caller's pointer.
    EXPECT_NE(info.pDevPath, device->GetInfo().pDevPath) << "its own copy";
    EXPECT_STREQ(info.pDevPath, device->GetInfo().pDevPath);
    // Every kind the factory builds starts with a read timeout of 500.
    EXPECT_EQ(500, device->GetReadTimeout());
  }
}

} // namespace
