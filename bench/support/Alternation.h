// Before-and-after figures from alternating runs: the program runs once per kit in turn, for a
// number of rounds, and the medians of every figure its 'result' records carry are set side by
// side per kit, with their ratio to the first kit's.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Runs this program (argv, less its --kits and --rounds options) with --kit K for each of
// `kits` in turn, `rounds` times, passing its output through; then prints the medians. Each
// 'result NAME key=value ...' line of a run is a record; values that are not numbers are left
// out. Gives 0 when every run succeeded.
int RunAlternately(char** argv, const std::vector<std::string>& kits, int rounds);

}  // namespace bench
