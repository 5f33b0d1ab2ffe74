// One virtual input device made through the kernel's uinput interface: the
// node opened, the device created from a libevdev description, and all of
// it given back when the device is destroyed. The pointer and touch-screen
// backends describe their devices; this makes and unmakes them.
//
// Threads: the owner's lock guards it.
#ifndef UINPUTDEVICE_H
#define UINPUTDEVICE_H

struct libevdev;
struct libevdev_uinput;

class UinputDevice {
public:
  UinputDevice() = default;
  ~UinputDevice() { Destroy(); }
  UinputDevice(const UinputDevice &) = delete;
  UinputDevice &operator=(const UinputDevice &) = delete;

  // Creates the device that description sets up (taken over: freed with
  // the device, or at once on failure) through node. False, with errno
  // kept in *error, when the node cannot be opened or the device cannot be
  // created.
  bool Create(const char *node, struct libevdev *description, int *error);
  // UI_DEV_DESTROY and the node closed; nothing without a device.
  void Destroy();

  bool IsOpen() const { return m_pUinput != nullptr; }
  // The device to write events to; null without one.
  struct libevdev_uinput *Handle() const {
    return m_pUinput;
  }

private:
  int m_iFd = -1;
  struct libevdev *m_pDev = nullptr;
  struct libevdev_uinput *m_pUinput = nullptr;
};

#endif // UINPUTDEVICE_H
