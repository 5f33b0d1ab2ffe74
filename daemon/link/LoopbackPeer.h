// Which peers the links to the whiteboard software serve: programs on this
// machine only. The software may address the daemon as "localhost"
// (127.0.0.1) or by the machine's host name, which Debian maps to 127.0.1.1,
// so the whole loopback range counts, not one address; a peer from any other
// address could be another host steering the daemon, and is refused.
#ifndef LOOPBACKPEER_H
#define LOOPBACKPEER_H

#include <sys/socket.h>

// True when address (length bytes, as accept or recvfrom filled it) is a
// loopback address: IPv4 127.0.0.0/8, IPv6 ::1, or an IPv4 loopback address
// in IPv6 form (::ffff:127.x.x.x). False for every other address, for other
// families and for a null or short address.
bool IsLoopbackPeer(const sockaddr *address, socklen_t length);

#endif // LOOPBACKPEER_H
