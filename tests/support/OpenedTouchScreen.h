// A touch screen opened through libLumo's exported functions, with a
// callback manager on it: what the callback tests and benchmarks start from.
//
//   OpenedTouchScreen lumo;
//   ASSERT_TRUE(lumo.Open(screen.sysPath)) << lumo.Failure();
//   LumoRegisterTouchCallback(lumo.Manager(), OnTouch, &user);
//   ...   // at the end the manager is deleted (its callbacks unregistered,
//         // its threads stopped), then the screen is closed
//
// Header only, so that it calls the libLumo the program links: the shared
// library or the static internal one (whose calls a test may wrap).
#ifndef TESTS_SUPPORT_OPENEDTOUCHSCREEN_H
#define TESTS_SUPPORT_OPENEDTOUCHSCREEN_H

#include <Lumo/Lumo.h>

#include <string>

class OpenedTouchScreen {
public:
  OpenedTouchScreen() = default;
  ~OpenedTouchScreen() { Close(); }
  OpenedTouchScreen(const OpenedTouchScreen &) = delete;
  OpenedTouchScreen &operator=(const OpenedTouchScreen &) = delete;

  // Opens the touch screen at sysPath (its udev path or its node) and
  // creates a callback manager for it. False when either fails; Failure()
  // says which, and whatever did open is closed again at the end.
  bool Open(const std::string &sysPath) {
    void *device = nullptr;
    int result = LumoOpenTouchScreenA(sysPath.c_str(), &device);
    if (result != 0) {
      m_failure = "LumoOpenTouchScreenA(\"" + sysPath + "\") returned " +
                  std::to_string(result);
      return false;
    }
    m_device = device;
    void *manager = nullptr;
    result = LumoCreateCallbackManager(&manager, m_device);
    if (result != 0) {
      m_failure =
          "LumoCreateCallbackManager returned " + std::to_string(result);
      return false;
    }
    m_manager = manager;
    return true;
  }
  const std::string &Failure() const { return m_failure; }

  void *Device() const { return m_device; }
  void *Manager() const { return m_manager; }

  // Deletes the manager now, which unregisters its callbacks and stops its
  // threads: LumoDeleteCallbackManager's result, 0 when there is no manager
  // (any more). A manager that refused stays, for a later attempt.
  int DeleteManager() {
    if (!m_manager)
      return 0;
    const int result = LumoDeleteCallbackManager(m_manager);
    if (result == 0)
      m_manager = nullptr;
    return result;
  }

  // Deletes the manager if it is still there, then closes the screen:
  // LumoCloseTouchScreen's result, 0 when the screen is not open (any more).
  int Close() {
    DeleteManager();
    if (!m_device)
      return 0;
    const int result = LumoCloseTouchScreen(m_device);
    m_device = nullptr;
    return result;
  }

private:
  void *m_device = nullptr;
  void *m_manager = nullptr;
  std::string m_failure;
};

#endif // TESTS_SUPPORT_OPENEDTOUCHSCREEN_H
