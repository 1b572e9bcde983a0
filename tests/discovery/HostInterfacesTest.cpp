/*
 * Tests GetReceivedIP, which tells whether a camera address shares a subnet with a host address on
 * a given interface and, on a match, fills in the mask and interface name. One overload takes an
 * interface list and a name. Another takes an interface index and reads this host's own
 * interfaces. HostInterfaceSnapshot is expected to answer exactly as the index form does, both
 * before and after Forget.
 */
#include <net/if.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostInterfaces.h"

namespace {

// eth1 carries two addresses, so a match must consider every address on an interface, not only its
// first.
const std::vector<HostInterfaceAddress> kInterfaces = {
    {"eth0", "10.0.0.5", "255.255.255.0"},
    {"eth1", "192.168.1.2", "255.255.0.0"},
    {"eth1", "172.16.0.1", "255.255.255.0"},
};

struct SubnetCase {
    const char* name;
    const char* device;
    const char* indexName;
    const char* host;
    bool same;
    const char* mask;
};

TEST(HostInterfacesTest, SubnetMatchTable) {
    const SubnetCase cases[] = {
        {"same subnet", "10.0.0.9", "eth0", "10.0.0.5", true, "255.255.255.0"},
        {"other subnet", "10.0.1.9", "eth0", "10.0.0.5", false, ""},
        {"wider mask", "192.168.7.7", "eth1", "192.168.1.2", true, "255.255.0.0"},
        {"second address of the interface", "172.16.0.9", "eth1", "172.16.0.1", true, "255.255.255.0"},
        {"address on another interface", "10.0.0.9", "eth1", "10.0.0.5", false, ""},
        {"no such host address", "10.0.0.9", "eth0", "10.0.0.6", false, ""},
        {"host not an address", "10.0.0.9", "eth0", "10.0.0", false, ""},
        {"camera not an address", "x", "eth0", "10.0.0.5", false, ""},
    };
    for (const SubnetCase& c : cases) {
        std::string mask;
        std::string name;
        EXPECT_EQ(GetReceivedIP(c.device, c.indexName, c.host, kInterfaces, mask, name), c.same) << c.name;
        EXPECT_EQ(mask, c.mask) << c.name;
        EXPECT_EQ(name, c.same ? c.indexName : "") << c.name;
    }
}

TEST(HostInterfacesTest, LoopbackOfThisHost) {
    std::string mask;
    std::string name;
    // Uses this host's real loopback interface; index 9999 is taken to name no interface, and a
    // null camera address gives false.
    EXPECT_TRUE(GetReceivedIP("127.0.0.2", static_cast<int>(if_nametoindex("lo")), "127.0.0.1", mask, name));
    EXPECT_EQ(mask, "255.0.0.0");
    EXPECT_EQ(name, "lo");
    EXPECT_FALSE(GetReceivedIP("127.0.0.2", 9999, "127.0.0.1", mask, name));  // no such interface
    EXPECT_FALSE(GetReceivedIP(nullptr, 1, "127.0.0.1", mask, name));
}

// One snapshot serves many lookups as each lookup alone would answer them.
TEST(HostInterfacesTest, SnapshotAnswersAsLookupsAlone) {
    const int lo = static_cast<int>(if_nametoindex("lo"));
    struct Lookup {
        const char* device;
        int index;
        const char* host;
    };
    const Lookup lookups[] = {
        {"127.0.0.2", lo, "127.0.0.1"}, {"127.0.0.2", 9999, "127.0.0.1"}, {"127.1.2.3", lo, "127.0.0.1"},
        {"10.0.0.1", lo, "127.0.0.1"},  {"127.0.0.2", lo, "10.0.0.1"},    {nullptr, lo, "127.0.0.1"},
    };
    HostInterfaceSnapshot snapshot;
    // Two rounds with Forget in between check that the answers match whether the snapshot is fresh
    // or already in use.
    for (int round = 0; round < 2; ++round) {
        for (const Lookup& l : lookups) {
            std::string mask, name, aloneMask, aloneName;
            EXPECT_EQ(snapshot.GetReceivedIP(l.device, l.index, l.host, mask, name),
                      GetReceivedIP(l.device, l.index, l.host, aloneMask, aloneName))
                << (l.device ? l.device : "null") << " " << l.index << " " << l.host;
            EXPECT_EQ(mask, aloneMask);
            EXPECT_EQ(name, aloneName);
        }
        snapshot.Forget();
    }
}

}  // namespace
