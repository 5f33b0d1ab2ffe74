// Which peers the links to the whiteboard software serve: the address test
// on a table of IPv4 and IPv6 addresses, in the forms accept and recvfrom
// give them.
#include "link/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

namespace {

// The text as a socket address of its family (port 4242), with its length.
struct Peer {
  sockaddr_storage storage;
  socklen_t length = 0;
  const sockaddr *get() const {
    return reinterpret_cast<const sockaddr *>(&storage);
  }
};

Peer Parse(const char *text) {
  Peer p;
  std::memset(&p.storage, 0, sizeof p.storage);
  sockaddr_in v4 = sockaddr_in();
  sockaddr_in6 v6 = sockaddr_in6();
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(4242);
    std::memcpy(&p.storage, &v4, sizeof v4);
    p.length = sizeof v4;
  } else if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(4242);
    std::memcpy(&p.storage, &v6, sizeof v6);
    p.length = sizeof v6;
  }
  return p;
}

TEST(LoopbackPeer, AddressTable) {
  const struct {
    const char *address;
    bool loopback;
  } cases[] = {
      // IPv4: the whole of 127.0.0.0/8, nothing else.
      {"127.0.0.1", true},
      {"127.0.1.1", true}, // Debian's address of the host name
      {"127.0.0.0", true},
      {"127.1.2.3", true},
      {"127.255.255.254", true},
      {"127.255.255.255", true},
      {"126.255.255.255", false},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"10.0.0.1", false},
      {"172.16.0.1", false},
      {"192.168.1.1", false},
      {"192.0.2.2", false},
      {"169.254.1.1", false},
      {"255.255.255.255", false},
      {"1.0.0.127", false}, // the 127 in the wrong byte
      // IPv6: ::1, and IPv4 loopback addresses in IPv6 form.
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.0.1.1", true},
      {"::ffff:127.255.255.254", true},
      {"::ffff:128.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:0.0.0.0", false},
      {"::", false},
      {"::2", false},
      {"::127.0.0.1", false}, // IPv4-compatible, not mapped: not loopback
      {"fe80::1", false},
      {"fd00::2", false},
      {"2001:db8::1", false},
      {"1::", false},          // ::1 with its bytes the other way round
      {"::ffff:7f00:1", true}, // ::ffff:127.0.0.1 written in hexadecimal
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    const Peer p = Parse(c.address);
    ASSERT_NE(p.length, 0u);
    EXPECT_EQ(IsLoopbackPeer(p.get(), p.length), c.loopback);
  }
}

TEST(LoopbackPeer, AddressesThatCannotBeReadAreRefused) {
  // Null, and loopback addresses cut short of their address bytes.
  EXPECT_FALSE(IsLoopbackPeer(nullptr, 0));
  EXPECT_FALSE(IsLoopbackPeer(nullptr, sizeof(sockaddr_in)));
  const Peer v4 = Parse("127.0.0.1");
  const Peer v6 = Parse("::1");
  EXPECT_FALSE(IsLoopbackPeer(v4.get(), 0));
  EXPECT_FALSE(IsLoopbackPeer(v4.get(), sizeof(sa_family_t)));
  EXPECT_FALSE(IsLoopbackPeer(v4.get(), sizeof(sockaddr_in) - 1));
  EXPECT_FALSE(IsLoopbackPeer(v6.get(), sizeof(sockaddr_in)));
  EXPECT_FALSE(IsLoopbackPeer(v6.get(), sizeof(sockaddr_in6) - 1));
  EXPECT_TRUE(IsLoopbackPeer(v4.get(), sizeof(sockaddr_in)));
  EXPECT_TRUE(IsLoopbackPeer(v6.get(), sizeof(sockaddr_in6)));

  // Other families: a local socket's peer is no network peer at all.
  sockaddr_un local = sockaddr_un();
  local.sun_family = AF_UNIX;
  std::strcpy(local.sun_path, "/tmp/127.0.0.1");
  EXPECT_FALSE(
      IsLoopbackPeer(reinterpret_cast<const sockaddr *>(&local), sizeof local));
  sockaddr_storage unspec = sockaddr_storage();
  unspec.ss_family = AF_UNSPEC;
  EXPECT_FALSE(IsLoopbackPeer(reinterpret_cast<const sockaddr *>(&unspec),
                              sizeof unspec));
}

} // namespace
