// What the touch-processing classes (work threads, pointer control,
// orientation, side keys) ask of the application.
//
// The application object implements it and registers itself for its
// lifetime; the classes reach it through CAppServices::Get(). While no
// application is registered, Get() returns a service that does nothing, so
// each class also works (and can be tested) on its own. A test may register
// its own implementation.
//
// Every operation may be called from any thread.
#ifndef CAPPSERVICES_H
#define CAPPSERVICES_H

class wxString;

class CAppServices {
public:
  virtual ~CAppServices() = default;

  // kind: AppEventKind (WorkCommands.h); the work runs later on the main
  // thread.
  virtual void PostAppEvent(int kind) = 0;
  // Tells the whiteboard software over UDP that the board is there or lost.
  virtual void SendConnectToSoft(bool attached) = 0;
  // Sends len bytes to the whiteboard software (UDP), opening the channel
  // first when there is none.
  virtual void SendToSoftware(const char *data, int len) = 0;
  // Up to three characters to the IPC advise item of the connected software.
  virtual void AdviseSoftware(const wxString &text) = 0;
  // The second user's TCP link to the whiteboard software.
  virtual void OpenDualSocket(unsigned short port) = 0;
  virtual void CloseDualSocket() = 0;
  virtual void SendDualPoint(int action, int x, int y) = 0;
  virtual void SendDualTouch(int slot, int event, int x, int y) = 0;
  // What the whiteboard software last said over UDP: that it started
  // ("Start" / "Close"), and whether the pointer is inside its board frame.
  // Cleared by the work threads when the board stops answering, and before a
  // tray key asks the software again.
  virtual bool IsSoftStarted() = 0;
  virtual void SetSoftStarted(bool started) = 0;
  virtual bool IsInBoardFrame() = 0;
  virtual void SetInBoardFrame(bool inFrame) = 0;
  // The running work thread rebuilds its conversion from config.xml.
  virtual void ReloadConversion() = 0;
  // kind: LogLineKind.
  virtual void LogLine(int kind, const wxString &text, int value) = 0;

  // The registered application, or the do-nothing service.
  static CAppServices &Get();
  // Registers services (null: back to the do-nothing service). The
  // application registers itself in its constructor and unregisters in its
  // destructor.
  static void Register(CAppServices *services);
};

// The do-nothing service Get() returns while no application is registered;
// a test double overrides only what it looks at.
class CNoAppServices : public CAppServices {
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

#endif // CAPPSERVICES_H
