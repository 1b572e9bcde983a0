// What an end-to-end benchmark's run measures: the kit, the simulator, and the kits to measure
// in turn.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct RunTargets {
    explicit RunTargets(std::string simBinary) : sim(std::move(simBinary)) {}

    // Takes --kit LIB_DIR, --sim CAMERA_SIM, --kits LIB_DIR,LIB_DIR... and --rounds N; false for
    // other names and for a value they refuse.
    bool Take(const std::string& name, const std::string& value);

    std::string kit;  // a build's lib folder; empty: the kit the program was linked with
    std::string sim;
    std::vector<std::string> kits;  // measured in turn (see RunAlternately)
    int rounds = 3;
};

// The options' lines for a usage text.
extern const char kRunTargetsHelp[];

}  // namespace bench
