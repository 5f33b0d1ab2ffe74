/*
 * Holds the registered services in an atomic pointer and falls back to a static do-nothing
 * instance while none is registered.
 */
#include "app/CAppServices.h"

#include <atomic>

namespace {

CNoAppServices g_noServices;
std::atomic<CAppServices *> g_services{nullptr};

} // namespace

CAppServices &CAppServices::Get() {
  CAppServices *services = g_services.load(std::memory_order_acquire);
  return services ? *services : g_noServices;
}

void CAppServices::Register(CAppServices *services) {
  g_services.store(services, std::memory_order_release);
}
