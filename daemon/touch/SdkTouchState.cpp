/*
 * Implements the shared touch record. Publish, called from the SDK callback, folds each contact
 * call into the open frame or starts a new frame, then stores a snapshot in a ring indexed by
 * frame number and wakes readers. Readers copy the state under the same mutex (Snapshot,
 * ReportAfter) or sleep on the condition variable until the frame number, the open frame's
 * contacts or their stop condition changes. m_lock guards the open frame's scan time, contacts
 * bits, start time and the history. Publish and Clear notify only after releasing it.
 */
#include "touch/SdkTouchState.h"

SdkTouchState g_SdkTouchState;

void SdkTouchState::Publish(int contact, int tip, int32_t px, int32_t py,
                            int32_t psize, int scanTime) {
  const auto now = std::chrono::steady_clock::now();
  const bool known = contact >= 0 && contact < kContacts;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // An unknown contact gets no bit, so it can never satisfy the joining test and always starts a
    // frame of its own.
    const uint32_t bit = known ? 1u << contact : 0;
    const auto late = now - m_began;
    // A call joins only when its real scan time matches the open frame, its contact is new to the
    // frame, and it comes in time. Example: contact 0 then contact 1, both with scan time 7 and 40
    // ms apart, join (40 < 100 ms). With scan time 0 the same gap starts a new frame, since only 2
    // ms is allowed.
    const bool joins = known && scanTime != kNoScanTime &&
                       scanTime == m_iScanTime && !(m_uContacts & bit) &&
                       (HasScanTime(scanTime) ? late < kLateContactLimit
                                              : late < kFrameWindow);
    if (!joins) {
      // The frame number is unsigned and wraps, which ReportAfter's unsigned differences allow
      // for.
      sequence.fetch_add(1, std::memory_order_release);
      // An unknown contact leaves no scan time behind, so the next call cannot join its frame.
      m_iScanTime = known ? scanTime : kNoScanTime;
      m_uContacts = 0;
      m_began = now;
    }
    m_uContacts |= bit;
    if (known) {
      // A lift keeps the contact's last size. Other tip values change no contact fields but still
      // count as a call of the frame.
      if (tip == 0) {
        down[contact] = 0;
        x[contact] = px;
        y[contact] = py;
      } else if (tip == 1) {
        down[contact] = 1;
        x[contact] = px;
        y[contact] = py;
        size[contact] = psize;
      }
    }
    received.store(1, std::memory_order_release);
    // An amending call keeps the same frame number and rewrites the same slot, so the history
    // holds each frame as far as it has come.
    const SdkTouchSnapshot frame = TakeLocked();
    m_history[frame.sequence % kHistory] = frame;
  }
  m_changed.notify_all();
}

// The caller must hold m_lock; the copy then shows the fields of one frame together.
SdkTouchSnapshot SdkTouchState::TakeLocked() const {
  SdkTouchSnapshot s;
  s.received = received;
  for (int c = 0; c < kContacts; ++c) {
    s.down[c] = down[c];
    s.x[c] = x[c];
    s.y[c] = y[c];
    s.size[c] = size[c];
  }
  s.sequence = sequence;
  s.scanTime = m_iScanTime;
  s.contacts = m_uContacts;
  s.began = m_began;
  return s;
}

SdkTouchSnapshot SdkTouchState::Snapshot() {
  std::lock_guard<std::mutex> hold(m_lock);
  return TakeLocked();
}

bool SdkTouchState::ReportAfter(uint32_t seen, SdkTouchSnapshot &out) {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint32_t latest = sequence;
  if (latest == seen)
    return false;
  // Unsigned differences: the sequence may wrap.
  uint32_t next = seen + 1;
  // Example: seen 10 and latest 100 give next 11. Since 100 - 11 = 89 ≥ 64, next becomes 37, the
  // oldest frame still in the ring.
  if (latest - next >= kHistory)
    next = latest - (kHistory - 1);
  const SdkTouchSnapshot &kept = m_history[next % kHistory];
  // A Clear since then leaves no report to replay: the current state.
  out = kept.sequence == next ? kept : TakeLocked();
  return true;
}

bool SdkTouchState::WaitForNewer(uint32_t seen,
                                 const std::function<bool()> &stop) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return sequence != seen || stop(); });
  return sequence != seen;
}

bool SdkTouchState::WaitForNewerUntil(
    uint32_t seen, const std::function<bool()> &stop,
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait_until(lock, deadline,
                       [&] { return sequence != seen || stop(); });
  return sequence != seen;
}

void SdkTouchState::WaitForWholeFrame(uint32_t frame, uint32_t certain,
                                      const std::function<bool()> &stop) {
  WaitForContacts(frame, certain, SdkTouchSnapshot::kAllContacts, stop);
}

void SdkTouchState::WaitForContacts(uint32_t frame, uint32_t certain,
                                    uint32_t hoped,
                                    const std::function<bool()> &stop) {
  std::unique_lock<std::mutex> lock(m_lock);
  const auto has = [&](uint32_t wanted) {
    return sequence != frame || (m_uContacts & wanted) == wanted || stop();
  };
  const uint32_t all = certain | hoped;
  // The first phase waits for every wanted contact until 2 ms after the frame's first call. It
  // also ends early on a newer frame or stop.
  if (m_changed.wait_until(lock, m_began + kFrameWindow,
                           [&] { return has(all); }))
    return;
  // Without a real scan time a late call cannot join this frame, so waiting longer would gain
  // nothing.
  if (sequence != frame || !HasScanTime(m_iScanTime))
    return;
  // The second phase waits only for the certain contacts. Its deadline runs from the frame's first
  // call, not from now.
  m_changed.wait_until(lock, m_began + kLateContactLimit,
                       [&] { return has(certain); });
}

bool SdkTouchState::WaitForNewerOrAmended(uint32_t seen, uint32_t contacts,
                                          const std::function<bool()> &stop) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] {
    return sequence != seen || m_uContacts != contacts || stop();
  });
  // A newer frame or stop returns false; only a late contact of the same frame returns true.
  return sequence == seen && m_uContacts != contacts;
}

void SdkTouchState::WakeReaders() {
  // Taking the lock orders the wake-up after a reader's check of its stop
  // condition, so the wake-up cannot fall between check and sleep.
  { std::lock_guard<std::mutex> hold(m_lock); }
  m_changed.notify_all();
}

void SdkTouchState::ClearReceived(uint32_t seen) {
  std::lock_guard<std::mutex> hold(m_lock);
  // When a newer frame has arrived, received stays set so its report is not missed.
  if (sequence == seen)
    received = 0;
}

void SdkTouchState::Clear() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int c = 0; c < kContacts; ++c) {
      down[c] = 0;
      x[c] = 0;
      y[c] = 0;
      size[c] = 0;
    }
    received = 0;
    // The new frame number wakes waiting readers, and the history slot makes ReportAfter return
    // the cleared state.
    sequence.fetch_add(1);
    m_iScanTime = kNoScanTime;
    m_uContacts = 0;
    m_began = std::chrono::steady_clock::now();
    const SdkTouchSnapshot now = TakeLocked();
    m_history[now.sequence % kHistory] = now;
  }
  m_changed.notify_all();
}
