// What the links to the whiteboard software ask of the application: whether
// a board works, and commands for its work thread. The IPC connection
// (MyConnection) and the UDP channel (through SoftwareLink) reach the
// application only through these, as the hotplug monitor does through
// CBoardAttachTarget.
#ifndef CWORKCOMMANDTARGET_H
#define CWORKCOMMANDTARGET_H

class CWorkCommandTarget {
public:
  virtual ~CWorkCommandTarget() = default;
  // A board is attached (set even when its work thread could not start).
  // Any thread.
  virtual bool IsBoardWorking() const = 0;
  // OnCommand of the work thread, when there is one; false otherwise. Main
  // thread.
  virtual bool CommandWork(int type, int value) = 0;
};

// The IPC server's connections also ask for a rescan of the video devices
// when the software leaves while no board works.
class CIpcCommandTarget : public CWorkCommandTarget {
public:
  // Main thread.
  virtual void RescanVideoDevices() = 0;
};

#endif // CWORKCOMMANDTARGET_H
