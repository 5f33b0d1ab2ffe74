// tavio-calibrate's connection to the driver's IPC server: a wxWidgets TCP
// inter-process client on the configured port, with the topic "Orient"
// (screen calibration) or "SideKey" (side-key ends). A start-advise request
// whose item is the number of points starts the calibration; the driver
// advises "fin" after each measured point; a stop-advise request ends the
// calibration without saving.
//
// Main thread only; the callbacks run from the event loop.
#ifndef CALIBRATE_DAEMONLINK_H
#define CALIBRATE_DAEMONLINK_H

#include <functional>
#include <memory>
#include <string>

class DaemonLink {
public:
  enum class StartResult {
    kStarted,
    kNoDaemon, // nothing accepted the connection on the port
    kRefused,  // connected, but the start-advise request was refused (the
               // driver has no board attached)
  };

  // onFin: one point measured. onLost: the driver dropped the connection.
  DaemonLink(std::function<void()> onFin, std::function<void()> onLost);
  ~DaemonLink();
  DaemonLink(const DaemonLink &) = delete;
  DaemonLink &operator=(const DaemonLink &) = delete;

  StartResult Start(int port, const std::string &topic, int points);
  // Ends the calibration without saving (stop advise), then disconnects.
  void Cancel();
  // Disconnects without a stop advise (after the last point, whose
  // calibration the driver is applying).
  void Close();

  class Connection;

private:
  std::function<void()> m_onFin;
  std::function<void()> m_onLost;
  std::unique_ptr<Connection> m_connection;
  std::string m_item;
};

#endif // CALIBRATE_DAEMONLINK_H
