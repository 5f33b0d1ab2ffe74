#include "ReceiveUntilQuiet.h"

#include "WxTestApp.h"
#include "support/UdpPeer.h"

#include <utility>

std::vector<std::string> ReceiveUntilQuiet(UdpPeer &peer, int quietMs) {
  std::vector<std::string> all;
  std::string one;
  for (;;) {
    bool got = false;
    WxTestApp::PumpUntil([&] { return got = peer.Receive(one, 0); }, quietMs);
    if (!got)
      return all;
    all.push_back(one);
  }
}

std::vector<std::string> TextsUntilQuiet(UdpPeer &peer, int quietMs) {
  std::vector<std::string> texts;
  for (std::string &one : ReceiveUntilQuiet(peer, quietMs))
    if (one.compare(0, 4, "#KB@") != 0)
      texts.push_back(std::move(one));
  return texts;
}
