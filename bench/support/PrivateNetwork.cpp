/*
 * Moves the benchmark into a private network namespace by re-executing itself through NETNS_RUN
 * with an environment mark set. The re-executed run sees the mark and only checks that loopback is
 * its sole interface. StartInPrivateNetwork handles usage first, then runs alternation when kits
 * are listed, and otherwise enters the namespace.
 */
#include "PrivateNetwork.h"

#include <net/if.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Alternation.h"
#include "OptionList.h"

namespace bench {
namespace {

// Set in the environment before exec, so the relaunched run knows it is already inside.
constexpr const char* kInsideMark = "BENCH_IN_PRIVATE_NETWORK";

bool LoopbackOnly() {
    struct if_nameindex* names = if_nameindex();
    if (!names) return false;
    bool loopbackOnly = true;
    for (const struct if_nameindex* i = names; i->if_index != 0; ++i)
        if (std::strcmp(i->if_name, "lo") != 0) loopbackOnly = false;
    if_freenameindex(names);
    if (!loopbackOnly) std::fprintf(stderr, "this network namespace has more than loopback\n");
    return loopbackOnly;
}

}  // namespace

bool EnterPrivateNetwork(char** argv, const std::string& kitFolder) {
    // Inside, no second exec happens.
    if (std::getenv(kInsideMark)) return LoopbackOnly();
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    if (!kitFolder.empty()) {
        // Searched before the path the program was linked with (a run path, not an rpath).
        char folder[PATH_MAX];
        if (!realpath(kitFolder.c_str(), folder)) {
            std::perror(kitFolder.c_str());
            return false;
        }
        // This replaces any LD_LIBRARY_PATH already set.
        setenv("LD_LIBRARY_PATH", folder, 1);
    }
    setenv(kInsideMark, "1", 1);
    // NETNS_RUN receives the resolved executable path followed by the original arguments.
    std::vector<char*> args{const_cast<char*>(NETNS_RUN), self};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    // execv returns only on failure.
    execv(NETNS_RUN, args.data());
    std::perror("netns-run");
    return false;
}

std::optional<int> StartInPrivateNetwork(bool parsed, const char* usage, char** argv, const RunTargets& targets) {
    if (const auto exit = UsageExit(argv, parsed, usage)) return exit;
    // With a kit list, this process only alternates children and returns their combined result.
    if (!targets.kits.empty()) return RunAlternately(argv, targets.kits, targets.rounds);
    if (!EnterPrivateNetwork(argv, targets.kit)) return 1;
    // An empty result means the caller goes on to run the benchmark.
    return std::nullopt;
}

}  // namespace bench
