// A board class on a scripted device, and what a test reaches inside it.
//
// The application hands a work thread its device at attach. A board that a
// test's work-thread factory builds takes its scripted device at
// construction and hands it over then (and deletes it itself when no attach
// came). A board attached without a device (AttachDevice(nullptr)) serves
// direct calls, with no thread.
//
// Through its probe a test puts a report in the board's buffer as a read
// would leave it and reaches the board as its family's class and its
// orientation and side-key processes.
#ifndef TESTS_DAEMON_SCRIPTEDBOARD_H
#define TESTS_DAEMON_SCRIPTEDBOARD_H

#include "ScriptedDevice.h"
#include "device/CDeviceBase.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

class COrientProcess;
class CSidekeyProcess;

// What a test reaches inside a board of a family (F: the family's class).
template <class F> class BoardProbe {
public:
  using Family = F;
  using Bytes = DeviceScript::Bytes;

  virtual ~BoardProbe() = default;
  // The report as a read would leave it: the bytes (as many as the buffer
  // holds) with zeros after them; nothing processed.
  virtual void SetReport(const Bytes &bytes) = 0;
  virtual Family *Board() = 0;
  virtual COrientProcess *Orient() = 0;
  virtual CSidekeyProcess *Sidekey() = 0;
};

// BoardClass on the device given at construction. Probe is a BoardProbe, or
// an interface derived from one that a test's own subclass completes.
template <class BoardClass, class Probe>
class ScriptedBoard : public BoardClass, public Probe {
public:
  using Bytes = DeviceScript::Bytes;

  explicit ScriptedBoard(CDeviceBase *device = nullptr) : m_device(device) {}
  ~ScriptedBoard() override {
    if (!m_handedOver)
      delete m_device;
  }

  bool AttachDevice(CDeviceBase *device) override {
    m_handedOver = true;
    return BoardClass::AttachDevice(device ? device : m_device);
  }

  void SetReport(const Bytes &bytes) override {
    std::lock_guard<std::recursive_mutex> hold(this->m_handlerLock);
    std::fill(this->m_pData, this->m_pData + this->m_iDataLen, 0);
    const std::size_t n = std::min<std::size_t>(bytes.size(), this->m_iDataLen);
    std::copy(bytes.begin(), bytes.begin() + n, this->m_pData);
  }
  typename Probe::Family *Board() override { return this; }
  COrientProcess *Orient() override { return this->m_pOrient; }
  CSidekeyProcess *Sidekey() override { return this->m_pSidekey; }

private:
  CDeviceBase *m_device;
  bool m_handedOver = false;
};

#endif
