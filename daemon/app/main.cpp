// Tavio_Driver: the whiteboard daemon. No command-line options; the working
// directory is /usr/share/BoardDriver/DVT unless BOARD_DRIVER_HOME names
// another.
#include "app/CConsoleLog.h"
#include "app/CKestoBoardApp.h"
#include "app/SingleInstanceLock.h"

wxIMPLEMENT_APP_NO_MAIN(CKestoBoardApp);

int main(int argc, char **argv) {
  // One daemon per user, decided before anything else happens (above all
  // before the IPC and UDP ports are bound). The lock lives as long as this
  // process.
  SingleInstanceLock lock;
  const std::string path = SingleInstanceLock::DefaultPath();
  switch (lock.Acquire(path)) {
  case SingleInstanceLock::Result::Acquired:
    break;
  case SingleInstanceLock::Result::HeldElsewhere:
    CConsoleLog::Line(
        "**KestoLog**Tavio_Driver is already running for this user" +
        (lock.Holder() > 0 ? " (process " + std::to_string(lock.Holder()) + ")"
                           : std::string()) +
        "; this instance exits");
    return 1;
  case SingleInstanceLock::Result::Unavailable:
    // Without the lock the daemon still runs: a second instance would then
    // fail on the ports instead.
    CConsoleLog::Line("**KestoLog**Cannot lock " + lock.Error() +
                      "; starting without the single-instance check");
    break;
  }
  return wxEntry(argc, argv);
}
