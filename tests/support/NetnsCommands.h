// Changes to the test's own network namespace (tests/support/netns-run): iproute2's `ip` and
// the namespace's sysctls. Never for the machine's own namespace.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs `ip ARGS...`; false when it fails, with what it said in *error.
bool RunIp(const std::vector<std::string>& args, std::string* error = nullptr);

// Writes a value under /proc/sys/net/, e.g. WriteNetSysctl("ipv4/conf/kcut0/route_localnet", "1").
bool WriteNetSysctl(const std::string& key, const std::string& value);

// A new veth pair whose ends are up unless `farEndUp` is false; true when it exists already.
bool EnsureVethPair(const std::string& name, const std::string& farEnd, bool farEndUp);

}  // namespace testsupport
