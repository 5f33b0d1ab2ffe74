#include "app/CAppServices.h"

#include <atomic>

namespace {

class CNoAppServices final : public CAppServices {
public:
  void PostAppEvent(int) override {}
  void SendConnectToSoft(bool) override {}
  void SendToSoftware(const char *, int) override {}
  void AdviseSoftware(const wxString &) override {}
  void OpenDualSocket(unsigned short) override {}
  void CloseDualSocket() override {}
  void SendDualPoint(int, int, int) override {}
  void SendDualTouch(int, int, int, int) override {}
  bool IsSoftStarted() override { return false; }
  void SetSoftStarted(bool) override {}
  bool IsInBoardFrame() override { return false; }
  void SetInBoardFrame(bool) override {}
  void ReloadConversion() override {}
  void LogLine(int, const wxString &, int) override {}
};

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
