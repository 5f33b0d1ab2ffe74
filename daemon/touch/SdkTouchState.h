// The two contacts last reported by the optical touch screen, handed from
// the SDK receiver's raw-touch callback (libLumo's dispatcher thread) to the
// DVT work thread.
//
// The callback publishes each report whole: under the record's lock it
// stores the contact's fields, then advances the sequence number, then sets
// `received`, keeps the resulting state in a short history, and after the
// lock it wakes the waiting work thread. The work thread takes a Snapshot
// (one report's state, never fields of two), or with ReportAfter each
// report in turn, and sleeps in WaitForNewer until the next report or its
// stop request; it clears `received` only if no newer report came in
// meanwhile.
//
// The fields stay individually readable (atomics) for diagnostics and tests.
#ifndef SDKTOUCHSTATE_H
#define SDKTOUCHSTATE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

struct SdkTouchSnapshot {
  static constexpr int kContacts = 2;
  int32_t received = 0;
  int32_t down[kContacts] = {0, 0};
  int32_t x[kContacts] = {0, 0};
  int32_t y[kContacts] = {0, 0};
  int32_t size[kContacts] = {0, 0};
  uint32_t sequence = 0; // advances with every published report
};

struct SdkTouchState {
  static constexpr int kContacts = 2;

  std::atomic<int32_t> received{0}; // set by every callback, cleared by readers
  std::atomic<int32_t> down[kContacts] = {};
  std::atomic<int32_t> x[kContacts] = {};
  std::atomic<int32_t> y[kContacts] = {};
  std::atomic<int32_t> size[kContacts] = {}; // width + height while touching
  std::atomic<uint32_t> sequence{0};

  // Writer (the SDK callback): one report. tip 0 lifts contact c at (px, py),
  // tip 1 puts it down there with size; another contact or tip only marks
  // the report as received. Wakes the waiting reader.
  void Publish(int contact, int tip, int32_t px, int32_t py, int32_t psize);

  // Reports kept for a reader that falls behind.
  static constexpr uint32_t kHistory = 64;

  // Reader: the state of the latest report.
  SdkTouchSnapshot Snapshot();
  // The state right after report `seen` (the next one in order), or the
  // oldest still kept when the reader fell more than kHistory reports
  // behind; false when nothing newer than `seen` was published.
  bool ReportAfter(uint32_t seen, SdkTouchSnapshot &out);
  // Sleeps until a report newer than sequence `seen` is published or
  // stop() is true; true when a newer report is there. stop is checked
  // under the record's lock and after each wake-up.
  bool WaitForNewer(uint32_t seen, const std::function<bool()> &stop);
  // The same, giving up at deadline.
  bool WaitForNewerUntil(uint32_t seen, const std::function<bool()> &stop,
                         std::chrono::steady_clock::time_point deadline);
  // Wakes every reader sleeping in WaitForNewer (for a stop request).
  void WakeReaders();
  // Clears `received` unless a report newer than `seen` has arrived.
  void ClearReceived(uint32_t seen);

  // Back to the state at start: nothing received, no contact down.
  void Clear();

private:
  SdkTouchSnapshot TakeLocked() const;

  std::mutex m_lock;
  std::condition_variable m_changed;
  SdkTouchSnapshot m_history[kHistory]; // under m_lock, by sequence
};

// The process's one record.
extern SdkTouchState g_SdkTouchState;

#endif // SDKTOUCHSTATE_H
