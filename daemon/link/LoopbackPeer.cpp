/*
 * Decides whether a socket peer address lies in the loopback range, in IPv4, IPv6 or IPv4-mapped
 * IPv6 form. A family counts only when length covers its whole address structure.
 */
#include "link/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace {

bool IsLoopbackV4(in_addr_t networkOrder) {
  return (ntohl(networkOrder) >> 24) == 127; // 127.0.0.0/8
}

} // namespace

bool IsLoopbackPeer(const sockaddr *address, socklen_t length) {
  if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t)))
    return false;
  // The caller's buffer is read by copy, so that any sockaddr storage works
  // whatever its alignment.
  if (address->sa_family == AF_INET &&
      length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return IsLoopbackV4(v4.sin_addr.s_addr);
  }
  if (address->sa_family == AF_INET6 &&
      length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr))
      return true;
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
      return false;
    in_addr_t mapped;
    // The last four bytes of ::ffff:a.b.c.d hold the IPv4 address in network order.
    std::memcpy(&mapped, v6.sin6_addr.s6_addr + 12, sizeof mapped);
    return IsLoopbackV4(mapped);
  }
  return false;
}
