// End-to-end benchmarks run in a private network namespace of their own, so the fixed ports of
// the kit and the simulator never collide and nothing leaves loopback.
#pragma once

#include <optional>
#include <string>

#include "RunTargets.h"

namespace bench {

// Outside the namespace: re-runs the program with the same arguments under
// tests/support/netns-run and does not return unless that fails (false). With a `kitFolder`,
// the re-run loads the kit from that folder (a build's lib/) instead of the one it was linked
// with. Inside: true when loopback is the only interface.
bool EnterPrivateNetwork(char** argv, const std::string& kitFolder = "");

// The start of an end-to-end benchmark's main. Nothing: carry on, inside the private network
// (entered as above, with the targets' kit). Else the exit status: 2 with `usage` printed when
// the options were not `parsed`, 1 when the network could not be entered, or that of the runs
// with each of the targets' kits in turn (RunAlternately).
std::optional<int> StartInPrivateNetwork(bool parsed, const char* usage, char** argv, const RunTargets& targets);

}  // namespace bench
