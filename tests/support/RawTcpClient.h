// A raw TCP client on 127.0.0.1 (or another local address) for tests that
// play a peer which does not speak the protocol it connects to (silent, cut
// or garbage clients), or that must choose the addresses of a connection.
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
  explicit RawClient(unsigned short port) : RawClient("127.0.0.1", port) {}
  // Connects to host:port (dotted IPv4), from the local address source when
  // one is given (its port chosen by the system).
  RawClient(const char *host, unsigned short port,
            const char *source = nullptr) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = sockaddr_in();
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    sockaddr_in local = sockaddr_in();
    local.sin_family = AF_INET;
    const bool ok =
        m_fd >= 0 && inet_pton(AF_INET, host, &address.sin_addr) == 1 &&
        (!source || (inet_pton(AF_INET, source, &local.sin_addr) == 1 &&
                     bind(m_fd, reinterpret_cast<sockaddr *>(&local),
                          sizeof local) == 0)) &&
        connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
            0;
    if (!ok && m_fd >= 0) {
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
