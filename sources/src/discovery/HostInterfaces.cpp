/*
 * Decides whether a camera's IPv4 address lies in the subnet of the host interface it was heard
 * on, and reports that interface's mask and name. The snapshot form reads the host's interfaces
 * once and caches index-to-name lookups until Forget. It then hands both to the list-based form,
 * which looks for the entry carrying both the interface's name and the host address, and compares
 * the two addresses under that entry's mask.
 */
#include "HostInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "log.h"

namespace {

// inet_pton returns 1 only for a valid dotted IPv4 text, so null and malformed text both give
// false.
bool ParseIPv4(const char* text, in_addr& out) { return text != nullptr && inet_pton(AF_INET, text, &out) == 1; }

std::string AddressText(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    // Any family but IPv4, including a null netmask, yields "", which ParseIPv4 later rejects, so
    // such an entry never matches.
    if (address == nullptr || address->sa_family != AF_INET) return "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
    return text;
}

}  // namespace

bool ReadHostInterfaces(std::vector<HostInterfaceAddress>& out) {
    ifaddrs* list = nullptr;
    // On failure out keeps whatever it held before.
    if (getifaddrs(&list) != 0) return false;
    out.clear();
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address, or of another family such as IPv6, are skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        out.push_back(
            {entry->ifa_name ? entry->ifa_name : "", AddressText(entry->ifa_addr), AddressText(entry->ifa_netmask)});
    }
    freeifaddrs(list);
    return true;
}

bool GetReceivedIP(const char* deviceIP, int ifIndex, const char* receivedIP, std::string& subnetMask,
                   std::string& ifName) {
    return HostInterfaceSnapshot().GetReceivedIP(deviceIP, ifIndex, receivedIP, subnetMask, ifName);
}

bool HostInterfaceSnapshot::GetReceivedIP(const char* deviceIP, int ifIndex, const char* receivedIP,
                                          std::string& subnetMask, std::string& ifName) {
    in_addr parsed{};
    if (!ParseIPv4(receivedIP, parsed)) {
        LOG_PRINTF("pReceivedIP:%s is invalid", receivedIP ? receivedIP : "null");
        return false;
    }
    // parsed is scratch only: these checks fail early, before any interface read, and the
    // list-based form repeats them.
    if (!ParseIPv4(deviceIP, parsed)) {
        LOG_PRINTF("pDeviceIP:%s is invalid", deviceIP ? deviceIP : "null");
        return false;
    }
    // A failed read leaves m_read false, so the next lookup tries again.
    if (!m_read && !ReadHostInterfaces(m_interfaces)) {
        LOG_PRINTF("getifaddrs is failed");
        return false;
    }
    m_read = true;
    auto name = m_names.find(ifIndex);
    if (name == m_names.end()) {
        char text[IF_NAMESIZE] = {};
        // An index the host does not know fails without being cached, so the next lookup asks
        // again.
        if (if_indextoname(static_cast<unsigned>(ifIndex), text) == nullptr) {
            const int error = errno;
            LOG_PRINTF("if_indextoname() failed with errno =  %d %s \n", error, strerror(error));
            return false;
        }
        name = m_names.emplace(ifIndex, text).first;
    }
    return ::GetReceivedIP(deviceIP, name->second, receivedIP, m_interfaces, subnetMask, ifName);
}

void HostInterfaceSnapshot::Forget() {
    m_read = false;
    m_interfaces.clear();
    m_names.clear();
}

bool GetReceivedIP(const char* deviceIP, const std::string& indexName, const char* receivedIP,
                   const std::vector<HostInterfaceAddress>& interfaces, std::string& subnetMask, std::string& ifName) {
    in_addr host{};
    in_addr device{};
    if (!ParseIPv4(receivedIP, host)) {
        LOG_PRINTF("pReceivedIP:%s is invalid", receivedIP ? receivedIP : "null");
        return false;
    }
    if (!ParseIPv4(deviceIP, device)) {
        LOG_PRINTF("pDeviceIP:%s is invalid", deviceIP ? deviceIP : "null");
        return false;
    }
    for (const HostInterfaceAddress& entry : interfaces) {
        in_addr address{};
        in_addr mask{};
        if (entry.name != indexName || !ParseIPv4(entry.address.c_str(), address) || address.s_addr != host.s_addr ||
            !ParseIPv4(entry.netmask.c_str(), mask)) {
            continue;
        }
        if (((host.s_addr ^ device.s_addr) & mask.s_addr) != 0) {
            LOG_PRINTF("ifa_name:%s, deviceIP:%s, addressIP:%s, subnetMask:%s is mismatch.", entry.name.c_str(),
                       deviceIP, entry.address.c_str(), entry.netmask.c_str());
            return false;
        }
        subnetMask = entry.netmask;
        ifName = entry.name;
        return true;
    }
    // No entry of that name carries the host address: false, with no log line.
    return false;
}
