/*
 * Plays a board's device from a DeviceScript that the test and the work thread share under one
 * mutex and condition variable. The test appends steps and settings and reads the record, while
 * the thread's reads and writes take steps in order, record events and block on the condition
 * variable for holds, time-outs and the generator's pace. Each change a wait may depend on
 * notifies all waiters, and Stop ends every wait. The devices only forward to the script, so the
 * record outlives the device the work thread deletes.
 */
#include "ScriptedDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Only a write of exactly these eight bytes counts as a wake, and it is not kept among the writes.
const unsigned char kWakeCommand[8] = {0xCE, 0, 0, 0, 0, 0, 0, 0};

} // namespace

// --- DeviceScript: steps -----------------------------------------------------

void DeviceScript::Report(const Bytes &bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_steps.push_back({Step::REPORT, bytes, 0});
  m_changed.notify_all();
}

// Each result is its own step, so Results(0, 3) makes the next three reads return 0 with an 'f'
// each.
void DeviceScript::Results(int result, int count) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < count; ++i)
    m_steps.push_back({Step::RESULT, {}, result});
  m_changed.notify_all();
}

void DeviceScript::Hold() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_steps.push_back({Step::HOLD, {}, 0});
  m_changed.notify_all();
}

void DeviceScript::FailAtOnce(bool on) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_failAtOnce = on;
  m_changed.notify_all();
}

void DeviceScript::Generate(std::function<Bytes(int)> generate) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_generate = std::move(generate);
  m_changed.notify_all();
}

// No notify is needed here, because only Write takes from this queue and Write never waits.
void DeviceScript::WriteResults(int result, int count) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < count; ++i)
    m_writeResults.push_back(result);
}

// --- DeviceScript: control ---------------------------------------------------

bool DeviceScript::WaitHeld(int n) {
  // The reader must be waiting in a hold now; one already released from hold n and not yet in
  // another fails the predicate.
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return m_holds >= n && m_holding; });
}

void DeviceScript::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_releases;
  m_changed.notify_all();
}

bool DeviceScript::WaitTimeouts(int n, int limitMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                            [&] { return m_timeouts >= n; });
}

void DeviceScript::Stop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopped = true;
  m_changed.notify_all();
}

// --- DeviceScript: record ----------------------------------------------------

std::string DeviceScript::Events() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_events;
}

int DeviceScript::Wakes() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_wakes;
}

int DeviceScript::Timeouts() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_timeouts;
}

int DeviceScript::Reads() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_reads;
}

int DeviceScript::Generated() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_generated;
}

std::vector<DeviceScript::Bytes> DeviceScript::Writes() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_writes;
}

bool DeviceScript::Closed() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_closed;
}

bool DeviceScript::Destroyed() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_destroyed;
}

// --- DeviceScript: the device's side ----------------------------------------

int DeviceScript::Read(unsigned char *buffer, int length, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  // A stopped script returns 0 before counting the read, so Reads stops growing.
  if (m_stopped)
    return 0;
  ++m_reads;
  for (;;) {
    if (m_steps.empty()) {
      // Failing at once takes precedence over a generator and is recorded nowhere.
      if (m_failAtOnce)
        return -1;
      if (m_generate) {
        // About one report per millisecond, as a board sends them.
        m_changed.wait_for(lock, std::chrono::milliseconds(1),
                           [&] { return m_stopped; });
        if (m_stopped)
          return 0;
        const Bytes bytes = m_generate(m_generated++);
        const int n = std::min(length, static_cast<int>(bytes.size()));
        std::memcpy(buffer, bytes.data(), static_cast<std::size_t>(n));
        return n;
      }
      // A board that sends nothing: the read ends with its time-out.
      m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_stopped || !m_steps.empty() || m_failAtOnce || m_generate;
      });
      if (m_stopped)
        return 0;
      // Anything that arrived during the wait is handled by another pass in this same read; only a
      // still empty script counts as a time-out, whose notify wakes WaitTimeouts.
      if (m_steps.empty() && !m_failAtOnce && !m_generate) {
        m_events += 't';
        ++m_timeouts;
        m_changed.notify_all();
        return 0;
      }
      continue;
    }
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    switch (step.kind) {
    case Step::REPORT: {
      const int n = std::min(length, static_cast<int>(step.bytes.size()));
      std::memcpy(buffer, step.bytes.data(), static_cast<std::size_t>(n));
      // A report at least as long as the buffer counts as complete; 8 bytes into a 64-byte buffer
      // return 8 and record 's'.
      m_events += n == length ? 'r' : 's';
      return n;
    }
    case Step::RESULT:
      m_events += 'f';
      // The result goes back unchanged, so 0 reads as a time-out and a negative value as an error,
      // with no 't' event.
      return step.result;
    case Step::HOLD: {
      m_events += 'H';
      // Releases are counted, not matched to holds, so a Release made before the n-th hold is
      // reached lets that hold pass at once.
      const int mine = ++m_holds;
      m_holding = true;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_stopped || m_releases >= mine; });
      m_holding = false;
      if (m_stopped)
        return 0;
      // After the release the same read goes on with the next step, or waits as above when none is
      // left.
      break;
    }
    }
  }
}

int DeviceScript::Write(const unsigned char *data, int length) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (length == static_cast<int>(sizeof kWakeCommand) &&
      std::memcmp(data, kWakeCommand, sizeof kWakeCommand) == 0) {
    ++m_wakes;
    // A wake is always counted but joins the events only while the script is neither stopped nor
    // failing at once.
    if (!m_stopped && !m_failAtOnce)
      m_events += 'W';
    return length;
  }
  m_writes.emplace_back(data, data + std::max(length, 0));
  // With no scripted result left, a write reports all its bytes written.
  if (m_writeResults.empty())
    return length;
  const int result = m_writeResults.front();
  m_writeResults.pop_front();
  return result;
}

void DeviceScript::SetClosed() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_closed = true;
}

void DeviceScript::SetDestroyed() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_destroyed = true;
}

// --- ScriptedDevice ----------------------------------------------------------

namespace {

DeviceInfo ScriptedInfo() {
  DeviceInfo info;
  info.kind = kDeviceKindHid;
  return info;
}

} // namespace

ScriptedDevice::ScriptedDevice(std::shared_ptr<DeviceScript> script, bool pen,
                               int readTimeoutMs)
    : CDeviceBase(ScriptedInfo()), m_script(std::move(script)) {
  m_bPen = pen;
  m_iReadTimeout = readTimeoutMs;
  // The device counts as open from construction, so a work thread may read without calling Open.
  m_bOpen = true;
}

ScriptedDevice::~ScriptedDevice() {
  // Lets the test see the deletion after the work thread has deleted the device.
  m_script->SetDestroyed();
}

void ScriptedDevice::Close() {
  m_bOpen = false;
  m_script->SetClosed();
}

int ScriptedDevice::Read(void *buf, int len) {
  return m_script->Read(static_cast<unsigned char *>(buf), len, m_iReadTimeout);
}

int ScriptedDevice::Write(const void *buf, int len) {
  return m_script->Write(static_cast<const unsigned char *>(buf), len);
}

// --- RawScriptedDevice -------------------------------------------------------

RawScriptedDevice::RawScriptedDevice(std::shared_ptr<DeviceScript> script,
                                     bool pen, bool refuseWrites)
    : ScriptedDevice(std::move(script), pen), m_refuseWrites(refuseWrites) {}

int RawScriptedDevice::ReadRaw(void *buf, int len) {
  return Read(buf, len);
}

int RawScriptedDevice::WriteRaw(const void *buf, int len) {
  // The write is recorded, and a wake counted, even when the board refuses it.
  const int r = Write(buf, len);
  return m_refuseWrites ? -1 : r;
}
