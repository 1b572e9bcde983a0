// End-to-end benchmarks run in a private network namespace of their own, so the fixed ports of
// the kit and the simulator never collide and nothing leaves loopback.
#pragma once

#include <string>

namespace bench {

// Outside the namespace: re-runs the program with the same arguments under
// tests/support/netns-run and does not return unless that fails (false). With a `kitFolder`,
// the re-run loads the kit from that folder (a build's lib/) instead of the one it was linked
// with. Inside: true when loopback is the only interface.
bool EnterPrivateNetwork(char** argv, const std::string& kitFolder = "");

// The start of an end-to-end benchmark's main: options not `parsed` print `usage` and give 2;
// else it enters the private network as above, giving 1 when that fails and 0 inside it.
int StartInPrivateNetwork(bool parsed, const char* usage, char** argv, const std::string& kitFolder = "");

}  // namespace bench
