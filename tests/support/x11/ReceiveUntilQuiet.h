// What a UDP peer receives from code that sends from the wxWidgets event loop
// of the test process (the application's channel to the whiteboard
// software): the loop runs while the peer waits, and the wait ends once
// nothing has come for a while.
#ifndef TESTS_SUPPORT_X11_RECEIVEUNTILQUIET_H
#define TESTS_SUPPORT_X11_RECEIVEUNTILQUIET_H

#include <string>
#include <vector>

class UdpPeer;

// The datagrams peer receives, in order, until none comes for quietMs.
std::vector<std::string> ReceiveUntilQuiet(UdpPeer &peer, int quietMs = 200);
// The same without the channel's own status messages ("#KB@..."): the texts
// a board sends to the software.
std::vector<std::string> TextsUntilQuiet(UdpPeer &peer, int quietMs = 200);

#endif
