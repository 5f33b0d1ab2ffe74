// A USB-to-serial bridge of the cp210x family, through the kernel's cp210x
// tty driver: the open, close, read, write, interface-enable and
// line-settings operations that the serial board device (CDeviceCom) uses.
//
// The port is the tty whose USB device is the board: the one under the
// board's sysfs path when there is one, else the first tty whose USB device
// has the board's vendor and product. It is opened in raw mode: no echo, no
// CR/LF translation, no XON/XOFF, every byte passes unchanged.
//
// Threads: one thread at a time (the owner of the device).
#ifndef CCP210XPORT_H
#define CCP210XPORT_H

#include <string>
#include <termios.h>

class CCp210xPort {
public:
  CCp210xPort() = default;
  ~CCp210xPort() { Close(); }
  CCp210xPort(const CCp210xPort &) = delete;
  CCp210xPort &operator=(const CCp210xPort &) = delete;

  // Finds and opens the bridge's tty (see above); devPath may be null.
  bool Open(int vid, int pid, const char *devPath);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The tty's node, empty when closed.
  const std::string &Node() const { return m_node; }

  // Interface enable: the kernel enables the bridge's UART when the tty is
  // opened, so there is nothing left to do.
  bool SetIFC(int enable);
  // The line's control flags (termios c_cflag).
  bool GetTermios(tcflag_t &cflag);
  // Writes the control flags and the speed in bits per second. False when
  // the speed is not one the tty knows or the tty refuses the settings.
  bool SetTermios(tcflag_t cflag, int baud);

  // Waits until len bytes have arrived or timeoutMs has passed; returns the
  // bytes read (0 when none came), -1 on an error or when the bridge has
  // gone.
  int Read(void *buf, int len, int timeoutMs);
  // Writes all len bytes, waiting at most timeoutMs for room; returns len,
  // or -1 on an error.
  int Write(const void *buf, int len, int timeoutMs);

  // The termios speed constant of a rate in bits per second; false for a
  // rate the tty does not know.
  static bool SpeedOf(int baud, speed_t &speed);

private:
  int m_fd = -1;
  std::string m_node;
};

#endif // CCP210XPORT_H
