// A raw TCP client on 127.0.0.1 for tests that play a peer which does not
// speak the protocol it connects to (silent, cut or garbage clients).
#ifndef TESTS_SUPPORT_RAWTCPCLIENT_H
#define TESTS_SUPPORT_RAWTCPCLIENT_H

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Connected at construction; closed with the object.
class RawClient {
public:
  explicit RawClient(unsigned short port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = sockaddr_in();
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&address),
                             sizeof address) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~RawClient() {
    if (m_fd >= 0)
      close(m_fd);
  }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool Connected() const { return m_fd >= 0; }
  bool Send(const std::string &bytes) {
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(bytes.size());
  }
  // Everything received so far, without waiting; closed: the server ended
  // the connection.
  std::string Received(bool &closed) {
    std::string bytes;
    char buffer[256];
    closed = false;
    for (;;) {
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      return bytes;
    }
  }
  bool ClosedByServer() {
    bool closed = false;
    Received(closed);
    return closed;
  }

private:
  int m_fd = -1;
};

#endif
