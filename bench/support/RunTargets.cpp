/*
 * Parses the end-to-end benchmark options for kit, simulator, kit list and rounds into RunTargets,
 * and holds their help text.
 */
#include "RunTargets.h"

#include "OptionList.h"

namespace bench {

const char kRunTargetsHelp[] =
    "--kit LIB_DIR: the kit of another build (its lib/: libTorvane_api.so, Drivers/, Config/); the\n"
    "run checks in /proc/self/maps that it loaded that kit and its plug-ins. --kits OLD,NEW[,...]:\n"
    "runs the whole benchmark with each kit in turn, --rounds N times (default 3), and ends with\n"
    "the median of every 'result' figure per kit and its ratio to the first kit's. --sim: another\n"
    "camera-sim program.\n";

bool RunTargets::Take(const std::string& name, const std::string& value) {
    if (name == "--kit") kit = value;
    if (name == "--sim") sim = value;
    if (name == "--kits") kits = SplitList(value);
    // The value goes through atoi, so text that is not a number arrives as 0; TakeNumber decides
    // whether the value is accepted.
    if (name == "--rounds") return TakeNumber({{"--rounds", 1, &rounds}}, name, std::atoi(value.c_str()));
    // --kits is stored even when it names fewer than two kits, but it is then reported as refused.
    return name == "--kit" || name == "--sim" || (name == "--kits" && kits.size() >= 2);
}

}  // namespace bench
