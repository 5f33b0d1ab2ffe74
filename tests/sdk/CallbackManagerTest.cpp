// The callback manager through the exported functions, with input reports
// delivered by the emulated touch screen: registration rules, the reader and
// dispatcher threads coming and going, and the decoded reports arriving.
#include "sdk/CallbackRecorder.h"
#include "sdk/ProcessCounts.h"
#include "support/InputReportCases.h"
#include "support/OpenedTouchScreen.h"
#include "testbed/EmulatedTouchScreen.h"

#include <Lumo/Lumo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

using RegisterFunction = int (*)(void *, LumoReportCallback, void *);
using UnregisterFunction = int (*)(void *);

// The four kinds through their exported functions.
const struct Kind {
  // Shown through SCOPED_TRACE so that a failure inside a loop over kKinds names its kind.
  const char *name;
  RegisterFunction registerCallback;
  UnregisterFunction unregisterCallback;
  // The recorder entry registered for this kind, always with &m_recorder as user data, so all four
  // kinds log into one list of calls.
  LumoReportCallback record;
} kKinds[] = {
    {"diagnosis", LumoRegisterDiagnosisCallback,
     LumoUnregisterDiagnosisCallback, CallbackRecorder::OnDiagnosis},
    {"raw touch", LumoRegisterRawtouchCallback, LumoUnregisterRawtouchCallback,
     CallbackRecorder::OnRawTouch},
    {"touch", LumoRegisterTouchCallback, LumoUnregisterTouchCallback,
     CallbackRecorder::OnTouch},
    {"virtual key", LumoRegisterVirtualKeyCallback,
     LumoUnregisterVirtualKeyCallback, CallbackRecorder::OnVirtualKey},
};

// The text the recorder logs for one touch record; tests expect it after sending kTouchReport, and
// kRawOne after kRawReport.
const std::string kTouchOne = std::string("touch ") + kTouchingText;
const std::string kRawOne = std::string("raw ") + kTouchingText;
const Bytes kTouchReport = TouchReport(0x36, kTouching, kAbsent, 0x0201, 1);
const Bytes kRawReport = TouchReport(0x34, kTouching, kAbsent, 0x0201, 1);

// Each test gets a fresh bench with one screen opened through libLumo. Members are destroyed in
// reverse order, so m_lumo goes first and m_bed, which serves the device, goes last.
class CallbackManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_screen = m_bed.AddTouchScreen();
    ASSERT_TRUE(m_lumo.Open(m_screen.sysPath)) << m_lumo.Failure();
  }
  // Deletes the manager before closing the device and expects both to succeed, so every test also
  // checks that shutting down from its end state works.
  void TearDown() override {
    EXPECT_EQ(0, m_lumo.DeleteManager());
    EXPECT_EQ(0, m_lumo.Close());
  }
  void *Device() const { return m_lumo.Device(); }
  void *Manager() const { return m_lumo.Manager(); }

  // ASSERT in a helper only returns from the helper, so a failed send is recorded but the calling
  // test goes on.
  void Send(const Bytes &bytes) {
    ASSERT_TRUE(m_bed.SendInputReport(m_screen, bytes));
  }
  // Sends bytes as one read result of their own: the reader has taken them
  // before anything else is sent.
  void SendAlone(const Bytes &bytes) {
    Send(bytes);
    // Without this wait, a later send could be merged into the same read and reach the reader as
    // one buffer.
    ASSERT_TRUE(m_bed.WaitUntilInputRead(m_screen));
  }
  // Waits until libLumo's threads have settled at `active` (true: the reader
  // and the dispatcher; false: none).
  void ExpectThreads(bool active) {
    // The returned count is what gets compared, so a mismatch prints how many threads are actually
    // running; 2 is the reader plus the dispatcher.
    EXPECT_EQ(active ? 2 : 0,
              WaitForThreadCount(active ? 2 : 0, LumoThreadCount));
  }

  EmulatedTouchScreen m_bed;
  EmulatedDevice m_screen;
  CallbackRecorder m_recorder; // outlives the manager that calls it
  OpenedTouchScreen m_lumo;
};

TEST_F(CallbackManagerTest, TableOfReportsThroughTheDevice) {
  for (const Kind &kind : kKinds)
    ASSERT_EQ(0, kind.registerCallback(Manager(), kind.record, &m_recorder));
  // Every buffer is followed, in a read of its own, by a key that shows that
  // the dispatcher is past the buffer.
  const std::string marker = "key 238 state=1";
  for (const ReportCase &c : ReportCases()) {
    SCOPED_TRACE(c.name);
    m_recorder.Reset();
    // Waiting for this read is what keeps the marker sent next out of the case's buffer.
    SendAlone(c.buffer);
    Send(VirtualKeyReport(238, 1));
    ASSERT_TRUE(m_recorder.WaitFor(marker));
    std::vector<std::string> calls = m_recorder.Calls();
    // The marker must be the last call, because anything logged after it would have slipped past
    // the comparison below.
    ASSERT_EQ(marker, calls.back());
    calls.pop_back();
    EXPECT_EQ(c.calls, calls);
  }
}

TEST_F(CallbackManagerTest, RegistrationNeedsAManagerAndAFunction) {
  void *unused = nullptr;
  // A null place for the new manager fails, whereas a null device, next, is accepted and yields a
  // manager that deletes normally.
  EXPECT_EQ(-1, LumoCreateCallbackManager(nullptr, Device()));
  EXPECT_EQ(0, LumoCreateCallbackManager(&unused, nullptr)); // not checked
  EXPECT_EQ(0, LumoDeleteCallbackManager(unused));
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(-1, kind.registerCallback(nullptr, kind.record, &m_recorder));
    EXPECT_EQ(-1, kind.registerCallback(Manager(), nullptr, &m_recorder));
  }
  // None of the refused registrations may leave a thread behind.
  ExpectThreads(false);
}

TEST_F(CallbackManagerTest, RegisteringAKindTwiceFailsAndKeepsTheFirst) {
  CallbackRecorder second;
  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));
  // The same function with different user data is still refused while the slot is taken.
  EXPECT_EQ(-1, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                          &second));
  // A different function is refused too, so the slot belongs to the kind, not to the function.
  EXPECT_EQ(-1, LumoRegisterTouchCallback(
                    Manager(), CallbackRecorder::OnRawTouch, &m_recorder));
  Send(kTouchReport);
  ASSERT_TRUE(m_recorder.WaitFor(kTouchOne));
  EXPECT_EQ(std::vector<std::string>{kTouchOne}, m_recorder.Calls());
  EXPECT_EQ(0u, second.Count());
}

TEST_F(CallbackManagerTest, RawTouchAndTouchShareOneReaderAndDispatcher) {
  ASSERT_EQ(0, LumoRegisterRawtouchCallback(
                   Manager(), CallbackRecorder::OnRawTouch, &m_recorder));
  ExpectThreads(true);
  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));
  // The second kind reuses the two running threads, so the count stays at 2.
  ExpectThreads(true);

  // Both reports in one send, so a single read holds the raw record and the touch record, and they
  // arrive in that order.
  Send(Concat({kRawReport, kTouchReport}));
  ASSERT_TRUE(m_recorder.WaitForCount(2));
  EXPECT_EQ((std::vector<std::string>{kRawOne, kTouchOne}), m_recorder.Calls());
  const std::vector<pid_t> threads = m_recorder.Threads();
  // Both callbacks ran on one thread, and it is not the test's own thread, whose id
  // syscall(SYS_gettid) returns.
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(static_cast<pid_t>(syscall(SYS_gettid)), threads[0]);
}

TEST_F(CallbackManagerTest, ThreadsRunWhileAnyKindIsRegisteredAndStartAgain) {
  ASSERT_EQ(0, LumoRegisterRawtouchCallback(
                   Manager(), CallbackRecorder::OnRawTouch, &m_recorder));
  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));

  // Raw touch goes; touch keeps the threads and its reports.
  EXPECT_EQ(0, LumoUnregisterRawtouchCallback(Manager()));
  ExpectThreads(true);
  // The raw report is still read but no longer has a callback, so only the touch call appears.
  Send(Concat({kRawReport, kTouchReport}));
  ASSERT_TRUE(m_recorder.WaitFor(kTouchOne));
  EXPECT_EQ(std::vector<std::string>{kTouchOne}, m_recorder.Calls());

  // The last kind goes: both threads end before the call returns.
  EXPECT_EQ(0, LumoUnregisterTouchCallback(Manager()));
  ExpectThreads(false);
  EXPECT_EQ(-1, LumoUnregisterTouchCallback(Manager()));

  // And start anew with the next registration.
  m_recorder.Reset();
  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));
  ExpectThreads(true);
  Send(kTouchReport);
  EXPECT_TRUE(m_recorder.WaitFor(kTouchOne));
}

TEST_F(CallbackManagerTest, UnregisteringAnEmptySlotFailsAndChangesNothing) {
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(-1, kind.unregisterCallback(Manager()));
    EXPECT_EQ(-1, kind.unregisterCallback(nullptr));
  }
  EXPECT_EQ(-1, LumoUnregisterAllCallback(nullptr));
  EXPECT_EQ(-1, LumoDeleteCallbackManager(nullptr));
  EXPECT_EQ(0, LumoUnregisterAllCallback(Manager())); // idle: nothing to stop

  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));
  // Unregistering a kind that was never registered fails without disturbing the touch slot or its
  // threads, as the checks that follow show.
  EXPECT_EQ(-1, LumoUnregisterVirtualKeyCallback(Manager()));
  ExpectThreads(true);
  Send(kTouchReport);
  EXPECT_TRUE(m_recorder.WaitFor(kTouchOne));
}

TEST_F(CallbackManagerTest, UnregisterAllAndDeleteStopTheThreads) {
  for (const Kind &kind : kKinds)
    ASSERT_EQ(0, kind.registerCallback(Manager(), kind.record, &m_recorder));
  ExpectThreads(true);
  EXPECT_EQ(0, LumoUnregisterAllCallback(Manager()));
  ExpectThreads(false);
  // After UnregisterAll every slot is empty, so each unregister fails and registering all four
  // again below succeeds.
  for (const Kind &kind : kKinds)
    EXPECT_EQ(-1, kind.unregisterCallback(Manager()));

  for (const Kind &kind : kKinds)
    ASSERT_EQ(0, kind.registerCallback(Manager(), kind.record, &m_recorder));
  Send(kTouchReport);
  ASSERT_TRUE(m_recorder.WaitFor(kTouchOne));
  // Deleting a manager that still has all four kinds registered stops both threads too.
  EXPECT_EQ(0, m_lumo.DeleteManager());
  ExpectThreads(false);

  // Nothing runs any more: reports sent now reach nobody.
  m_recorder.Reset();
  Send(kTouchReport);
  // The absence of a call cannot be waited for, so a short fixed pause gives any stray delivery
  // time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0u, m_recorder.Count());
}

// A callback that holds the dispatcher: reports pile up in the queue and all
// arrive, in order, once it lets go.
TEST_F(CallbackManagerTest, SlowCallbackLosesNoReports) {
  // One mutex and condition variable serve both sides: the callback waits for open, the test waits
  // for scanTimes to reach kReports, and each side's notify wakes the other.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<unsigned> scanTimes;
  } gate;
  ASSERT_EQ(0, LumoRegisterTouchCallback(
                   Manager(),
                   [](void *user, const void *record) {
                     auto *g = static_cast<Gate *>(user);
                     std::unique_lock<std::mutex> lock(g->mutex);
                     // The first call blocks the dispatcher here until the test opens the gate,
                     // which keeps every later report queued.
                     g->opened.wait(lock, [g] { return g->open; });
                     g->scanTimes.push_back(
                         static_cast<const _TouchPoint *>(record)->scanTime);
                     g->opened.notify_all();
                   },
                   &gate));
  const unsigned kReports = 50;
  // Each of the 50 reports is its own read, taken while the dispatcher is held, so all but the
  // first must wait in the queue.
  for (unsigned i = 0; i < kReports; ++i)
    SendAlone(
        TouchReport(0x36, kTouching, kAbsent, static_cast<uint16_t>(i), 1));
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.opened.notify_all();
    // wait_for releases the mutex while it waits, which lets the callbacks run; the test fails if
    // 50 calls have not arrived within 5 seconds.
    ASSERT_TRUE(gate.opened.wait_for(lock, std::chrono::seconds(5), [&] {
      return gate.scanTimes.size() == kReports;
    }));
  }
  // Scan times 0 to 49 in sending order mean nothing was dropped or reordered.
  for (unsigned i = 0; i < kReports; ++i)
    EXPECT_EQ(i, gate.scanTimes[i]);
}

TEST_F(CallbackManagerTest, UnpluggedDeviceStillStopsCleanly) {
  ASSERT_EQ(0, LumoRegisterTouchCallback(Manager(), CallbackRecorder::OnTouch,
                                         &m_recorder));
  Send(kTouchReport);
  ASSERT_TRUE(m_recorder.WaitFor(kTouchOne));
  // Removing the device does not end the threads by itself: 20 ms later both are still counted,
  // and unregistering must still stop them.
  m_bed.RemoveDevice(m_screen);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ExpectThreads(true);
  EXPECT_EQ(0, LumoUnregisterTouchCallback(Manager()));
  ExpectThreads(false);
}

// From a callback, the manager can drop other kinds but not stop its own
// dispatcher: that would have the dispatcher wait for itself.
TEST_F(CallbackManagerTest, CallbackCannotStopItsOwnManager) {
  struct Attempt {
    void *manager;
    // Each result starts at 1, which none of the calls is expected to return, so a result left
    // unset fails its check.
    std::atomic<int> dropRaw{1}, dropLast{1}, dropAll{1}, remove{1};
    // Atomic because the callback writes it on the dispatcher thread while the test polls it; it
    // also limits the attempt to the first report.
    std::atomic<bool> done{false};
  } attempt;
  attempt.manager = Manager();
  ASSERT_EQ(0, LumoRegisterRawtouchCallback(
                   Manager(), CallbackRecorder::OnRawTouch, &m_recorder));
  ASSERT_EQ(0, LumoRegisterTouchCallback(
                   Manager(),
                   [](void *user, const void *) {
                     auto *a = static_cast<Attempt *>(user);
                     if (a->done)
                       return;
                     // Dropping another kind from inside the callback is expected to succeed, so
                     // the calls after it run with only touch registered.
                     a->dropRaw = LumoUnregisterRawtouchCallback(a->manager);
                     // Each of these would have to stop this very dispatcher, and each is expected
                     // to fail with -1.
                     a->dropLast = LumoUnregisterTouchCallback(a->manager);
                     a->dropAll = LumoUnregisterAllCallback(a->manager);
                     a->remove = LumoDeleteCallbackManager(a->manager);
                     a->done = true;
                   },
                   &attempt));
  Send(kTouchReport);
  for (int i = 0; i < 5000 && !attempt.done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(attempt.done);
  EXPECT_EQ(0, attempt.dropRaw.load());
  EXPECT_EQ(-1, attempt.dropLast.load());
  EXPECT_EQ(-1, attempt.dropAll.load());
  EXPECT_EQ(-1, attempt.remove.load());

  // The touch callback is still in place and the threads run on.
  ExpectThreads(true);
  // Raw touch was already dropped inside the callback, so its slot is empty.
  EXPECT_EQ(-1, LumoUnregisterRawtouchCallback(Manager()));
  EXPECT_EQ(0, LumoUnregisterTouchCallback(Manager()));
  ExpectThreads(false);
}

TEST(CallbackNotificationTest, NotificationFunctionsReturnOne) {
  int anything = 0;
  // Every notification call returns 1, whether its arguments are null or point to something.
  EXPECT_EQ(1, LumoCreateTouchScreenNotificationA(nullptr, nullptr));
  EXPECT_EQ(1, LumoCreateTouchScreenNotificationA(&anything, &anything));
  EXPECT_EQ(1, LumoCreateTouchScreenNotificationW(nullptr, nullptr));
  EXPECT_EQ(1, LumoCreateTouchScreenNotificationW(&anything, &anything));
  EXPECT_EQ(1, LumoDeleteTouchScreenNotification(nullptr));
  EXPECT_EQ(1, LumoDeleteTouchScreenNotification(&anything));
}

} // namespace
