/*
 * Holds the daemon's one libLumo device and callback manager under a mutex, and hands out tickets
 * that let a detach or stop end receivers still opening the touch screen. Raising the counter
 * makes every older ticket unequal, hence cancelled.
 */
#include "touch/CSdkSession.h"

#include "touch/SdkTouchState.h"

#include <Lumo/Lumo.h>

CSdkSession &CSdkSession::Get() {
  static CSdkSession session;
  return session;
}

void CSdkSession::AdoptLocked(void *device, void *manager) {
  // Anything held before is released first, so adopting a new pair never leaves an old one open.
  ReleaseLocked();
  m_pDevice = device;
  m_pManager = manager;
}

void CSdkSession::ReleaseLocked() {
  // The manager first: its reader thread uses the device until it stops.
  if (m_pManager) {
    LumoDeleteCallbackManager(m_pManager);
    m_pManager = nullptr;
  }
  if (m_pDevice) {
    LumoCloseTouchScreen(m_pDevice);
    m_pDevice = nullptr;
  }
  g_SdkTouchState.Clear();
}

void CSdkSession::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  CancelOpeningsLocked();
  ReleaseLocked();
}

bool CSdkSession::IsOpen() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pDevice != nullptr;
}

unsigned long CSdkSession::OpeningTicket() const {
  return m_ulTicket.load();
}

void CSdkSession::CancelOpenings() {
  std::lock_guard<std::mutex> lock(m_mutex);
  CancelOpeningsLocked();
}

void CSdkSession::CancelOpeningsLocked() {
  // Example: a receiver took ticket 3; raising to 4 makes IsCancelledLocked(3) true.
  ++m_ulTicket;
  m_openingsEnded.notify_all();
}

bool CSdkSession::IsCancelledLocked(unsigned long ticket) const {
  return m_ulTicket.load() != ticket;
}

bool CSdkSession::WaitBeforeRetry(unsigned long ticket,
                                  std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // wait_for returns true once the ticket is cancelled; negated, true means the whole delay
  // passed.
  return !m_openingsEnded.wait_for(lock, delay,
                                   [&] { return IsCancelledLocked(ticket); });
}
