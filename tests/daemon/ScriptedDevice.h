// A board's device played by a script, for driving a work thread's read
// loop: each read takes the next step (a report, a result code, or a pause
// that the test ends), and with nothing left it waits for its read time-out
// like a board that sends nothing. Writes are recorded, and the wake command
// (CE followed by seven zero bytes) counts as a wake.
//
// The work thread owns and deletes the device, so what it did is kept in a
// DeviceScript shared with the test.
#ifndef TESTS_DAEMON_SCRIPTEDDEVICE_H
#define TESTS_DAEMON_SCRIPTEDDEVICE_H

#include "device/CDeviceBase.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DeviceScript {
public:
  using Bytes = std::vector<unsigned char>;

  // --- Steps (the test may append them while the thread reads) ------------
  // A read that delivers bytes (fewer than asked for: a short read).
  void Report(const Bytes &bytes);
  // count reads that return result at once (0: time-out, negative: error).
  void Results(int result, int count = 1);
  // A read that waits until Release, then goes on with the next step.
  void Hold();
  // With no step left: fail at once (-1) instead of waiting for the
  // time-out, like a device whose node has gone.
  void FailAtOnce(bool on);
  // With no step left: deliver generate(i) for the i-th generated report,
  // about one per millisecond.
  void Generate(std::function<Bytes(int)> generate);
  // The next count writes (other than the wake command) are recorded and
  // return result instead of their length.
  void WriteResults(int result, int count = 1);

  // --- Control ------------------------------------------------------------
  // Waits (at most 10 s) until the reader has reached the n-th Hold
  // (counted from 1) and waits there. False on the time limit.
  bool WaitHeld(int n);
  void Release();
  // Waits (at most limitMs) until the reader has had n time-outs with
  // nothing scripted ('t' events), and returns at once when the n-th has
  // ended. False on the time limit.
  bool WaitTimeouts(int n, int limitMs = 10000);
  // Ends every wait; every later read returns 0 at once and is not
  // recorded.
  void Stop();

  // --- What the device did ------------------------------------------------
  // One letter per event, in order: 'W' wake, 'r' complete report, 's' short
  // report, 'f' a scripted result, 't' a time-out with nothing scripted, 'H'
  // a hold reached. Failed reads of FailAtOnce and generated reports are only
  // counted.
  std::string Events();
  int Wakes();
  // Time-outs with nothing scripted so far.
  int Timeouts();
  int Reads();
  int Generated();
  // Other writes, in order.
  std::vector<Bytes> Writes();
  bool Closed();
  bool Destroyed();

private:
  friend class ScriptedDevice;

  struct Step {
    enum Kind { REPORT, RESULT, HOLD } kind;
    Bytes bytes;
    int result;
  };

  int Read(unsigned char *buffer, int length, int timeoutMs);
  int Write(const unsigned char *data, int length);
  void SetClosed();
  void SetDestroyed();

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Step> m_steps;
  std::string m_events;
  std::vector<Bytes> m_writes;
  std::function<Bytes(int)> m_generate;
  std::deque<int> m_writeResults;
  bool m_failAtOnce = false;
  bool m_stopped = false;
  bool m_holding = false;
  int m_holds = 0;
  int m_releases = 0;
  int m_reads = 0;
  int m_wakes = 0;
  int m_timeouts = 0;
  int m_generated = 0;
  bool m_closed = false;
  bool m_destroyed = false;
};

class ScriptedDevice : public CDeviceBase {
public:
  explicit ScriptedDevice(std::shared_ptr<DeviceScript> script,
                          bool pen = false, int readTimeoutMs = kReadTimeoutMs);
  ~ScriptedDevice() override;

  bool Open() override { return m_bOpen = true; }
  bool Init() override { return true; }
  void Close() override;
  int Read(void *buf, int len) override;
  int Write(const void *buf, int len) override;

private:
  std::shared_ptr<DeviceScript> m_script;
};

// A HID board's device: whole reports read and written through ReadRaw and
// WriteRaw, played by the script; a board may refuse every write.
class RawScriptedDevice : public ScriptedDevice {
public:
  explicit RawScriptedDevice(std::shared_ptr<DeviceScript> script,
                             bool pen = false, bool refuseWrites = false);

  int ReadRaw(void *buf, int len) override;
  int WriteRaw(const void *buf, int len) override;

private:
  bool m_refuseWrites;
};

#endif
