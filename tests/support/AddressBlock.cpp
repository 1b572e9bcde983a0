#include "AddressBlock.h"

#include <vector>

#include "NetnsCommands.h"

namespace testsupport {
namespace {

constexpr const char* kCutLink = "kcut0";
constexpr const char* kCutFarEnd = "kcut1";
constexpr const char* kCutTable = "233";
constexpr const char* kBlockPriority = "100";
constexpr const char* kLocalPriority = "1000";

// The link that swallows blocked packets, its table, and the local table's rule behind the
// blocks; once per namespace.
bool PrepareNamespace(std::string* error) {
    if (!EnsureVethPair(kCutLink, kCutFarEnd, false)) {
        *error = "cannot make the veth pair kcut0/kcut1";
        return false;
    }
    if (!RunIp({"link", "set", kCutLink, "arp", "off"}, error) ||
        !WriteNetSysctl(std::string("ipv4/conf/") + kCutLink + "/route_localnet", "1") ||
        !RunIp({"route", "replace", "default", "dev", kCutLink, "table", kCutTable}, error)) {
        return false;
    }
    // Adding the moved rule first keeps the local table reachable throughout; the old one may
    // be gone already (a second block in the same namespace).
    RunIp({"rule", "add", "priority", kLocalPriority, "lookup", "local"});
    RunIp({"rule", "del", "priority", "0", "lookup", "local"});
    return true;
}

std::vector<std::string> Rule(const char* verb, const char* direction, const std::string& address) {
    return {"rule", verb, "priority", kBlockPriority, direction, address, "lookup", kCutTable};
}

}  // namespace

AddressBlock::AddressBlock(std::string address) : m_address(std::move(address)) {
    if (!PrepareNamespace(&m_error)) return;
    if (!RunIp(Rule("add", "to", m_address), &m_error)) return;
    if (!RunIp(Rule("add", "from", m_address), &m_error)) {
        RunIp(Rule("del", "to", m_address));
        return;
    }
    m_active = true;
}

AddressBlock::~AddressBlock() { Lift(); }

void AddressBlock::Lift() {
    if (!m_active) return;
    RunIp(Rule("del", "to", m_address));
    RunIp(Rule("del", "from", m_address));
    m_active = false;
}

}  // namespace testsupport
