/*
 * Opens the uinput node, creates the device from the libevdev description, and keeps the
 * descriptor, description and handle together until Destroy releases them in the reverse order.
 */
#include "Linux/UinputDevice.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool UinputDevice::Create(const char *node, struct libevdev *description,
                          int *error) {
  // Any earlier device is given back first, so Create can be called again.
  Destroy();
  const int fd = open(node, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (error)
      *error = errno;
    libevdev_free(description);
    return false;
  }
  struct libevdev_uinput *uinput = nullptr;
  const int rc = libevdev_uinput_create_from_device(description, fd, &uinput);
  if (rc < 0) {
    if (error)
      *error = -rc;
    libevdev_free(description);
    close(fd);
    return false;
  }
  m_iFd = fd;
  m_pDev = description;
  m_pUinput = uinput;
  return true;
}

void UinputDevice::Destroy() {
  if (m_pUinput)
    libevdev_uinput_destroy(m_pUinput); // UI_DEV_DESTROY; the fd stays ours
  m_pUinput = nullptr;
  if (m_pDev)
    libevdev_free(m_pDev);
  m_pDev = nullptr;
  if (m_iFd >= 0)
    close(m_iFd);
  m_iFd = -1;
}
