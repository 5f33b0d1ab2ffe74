// The two contacts last reported by the optical touch screen, handed from
// the SDK receiver's raw-touch callback (libLumo's dispatcher thread) to the
// DVT work thread.
//
// The SDK calls the callback once per contact of a report (0, 1 or 2 calls,
// in contact order, each with the report's scan time). The record gathers
// the calls of one report into one frame: a call starts a new frame unless
// it carries the scan time of the open frame, names a contact that frame has
// not had yet, and comes in time: within kLateContactLimit of the frame's
// first call when the report has a scan time, within kFrameWindow when it
// has none (scan time 0: the scan time cannot tell two reports apart). Each
// call is published at once (the first contact of a report moves the
// pointer without waiting for the second); a frame's second call amends the
// frame in place instead of making a report of its own. A frame is whole
// once both contacts have reported, once the next frame has begun, or once
// its window has passed; a contact the reader knows the report carries (it
// was down in the report before: it moves or lifts) is waited for beyond
// the window, since on a busy machine the dispatcher can be preempted
// between a report's two calls.
//
// Under the record's lock the callback stores the contact's fields, advances
// the frame number for a new frame, sets `received` and keeps the frame in a
// short history; after the lock it wakes the waiting work thread. The work
// thread takes a Snapshot (one frame's state, never fields of two), or with
// ReportAfter each frame in turn, waits for a frame's contacts with
// WaitForContacts, and sleeps in WaitForNewer until the next frame or its
// stop request; it clears `received` only if no newer frame came in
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
  uint32_t sequence = 0; // the frame number: advances with every frame
  int32_t scanTime = -1; // the frame's scan time; -1 when not known
  uint32_t contacts = 0; // bit c: contact c has reported in this frame
  // When the frame's first call came.
  std::chrono::steady_clock::time_point began{};

  // The contacts bits once every contact has reported.
  static constexpr uint32_t kAllContacts = (1u << kContacts) - 1;
  // Both contacts have reported: nothing more can join the frame.
  bool Whole() const { return contacts == kAllContacts; }
  // Contacts bits of the contacts down in this frame.
  uint32_t DownContacts() const {
    uint32_t bits = 0;
    for (int c = 0; c < kContacts; ++c)
      if (down[c] == 1)
        bits |= 1u << c;
    return bits;
  }
};

struct SdkTouchState {
  static constexpr int kContacts = 2;

  std::atomic<int32_t> received{0}; // set by every callback, cleared by readers
  std::atomic<int32_t> down[kContacts] = {};
  std::atomic<int32_t> x[kContacts] = {};
  std::atomic<int32_t> y[kContacts] = {};
  std::atomic<int32_t> size[kContacts] = {}; // width + height while touching
  std::atomic<uint32_t> sequence{0};

  // Scan time of a call that has none: it always starts a frame of its own.
  static constexpr int kNoScanTime = -1;
  // The calls of one report come back to back from the SDK's dispatcher.
  // A report without a scan time (a controller that leaves it at 0): a call
  // later than this after the frame's first starts a new frame even with
  // the same scan time. It is also how long a reader waits for a contact
  // that may not come at all.
  static constexpr std::chrono::microseconds kFrameWindow{2000};
  // A report with a scan time: its second call joins it up to this long
  // after the first (a dispatcher preempted between the two), and a reader
  // waits this long at most for a contact the report is sure to carry.
  static constexpr std::chrono::milliseconds kLateContactLimit{100};
  // Whether a report's scan time tells it apart from the reports around it.
  static bool HasScanTime(int scanTime) {
    return scanTime != kNoScanTime && scanTime != 0;
  }

  // Writer (the SDK callback): one contact of a report. tip 0 lifts contact
  // c at (px, py), tip 1 puts it down there with size; another contact or
  // tip only marks the report as received (and always starts a frame).
  // Wakes the waiting reader.
  void Publish(int contact, int tip, int32_t px, int32_t py, int32_t psize,
               int scanTime = kNoScanTime);

  // Frames kept for a reader that falls behind.
  static constexpr uint32_t kHistory = 64;

  // Reader: the state of the latest frame, as far as it has come.
  SdkTouchSnapshot Snapshot();
  // The state of the frame right after frame `seen` (the next one in
  // order), as far as it has come, or the oldest still kept when the reader
  // fell more than kHistory frames behind; false when nothing newer than
  // `seen` was published.
  bool ReportAfter(uint32_t seen, SdkTouchSnapshot &out);
  // Sleeps until frame `frame` has the contacts of `certain` and `hoped`
  // (contacts bits), a newer frame has begun or stop() is true. `hoped` are
  // waited for within the frame's window; `certain`, contacts the report is
  // sure to carry (down in the report before), up to kLateContactLimit when
  // the report has a scan time (without one a late call cannot join the
  // frame, so they too are waited for within the window).
  void WaitForContacts(uint32_t frame, uint32_t certain, uint32_t hoped,
                       const std::function<bool()> &stop);
  // The same for both contacts: the frame whole.
  void WaitForWholeFrame(uint32_t frame, uint32_t certain,
                         const std::function<bool()> &stop);
  // Sleeps until a report newer than sequence `seen` is published, or until
  // report `seen` itself gains a contact beyond `contacts` (a contact of the
  // same report that came late), or stop() is true; true for the latter
  // amendment.
  bool WaitForNewerOrAmended(uint32_t seen, uint32_t contacts,
                             const std::function<bool()> &stop);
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
  SdkTouchSnapshot m_history[kHistory]; // under m_lock, by frame number
  // The open frame (under m_lock).
  int32_t m_iScanTime = kNoScanTime;
  uint32_t m_uContacts = 0;
  std::chrono::steady_clock::time_point m_began{};
};

// The process's one record.
extern SdkTouchState g_SdkTouchState;

#endif // SDKTOUCHSTATE_H
