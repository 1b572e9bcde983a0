#include "HostLink.h"

#include "NetnsCommands.h"

namespace testsupport {
namespace {

constexpr const char* kFarEnd = "kfar0";

std::string Slash24(const std::string& address) { return address + "/24"; }

}  // namespace

HostLink::HostLink(std::string hostAddress) : m_host(std::move(hostAddress)) {
    if (!EnsureVethPair(kInterface, kFarEnd, true)) {
        m_error = "cannot make the veth pair khost0/kfar0";
        return;
    }
    // Broadcasts from a loopback source leave through khost0 only with route_localnet.
    const std::string conf = std::string("ipv4/conf/") + kInterface + "/";
    if (!WriteNetSysctl(conf + "route_localnet", "1") || !WriteNetSysctl(conf + "promote_secondaries", "1")) {
        m_error = "cannot set route_localnet and promote_secondaries on khost0";
        return;
    }
    m_up = RunIp({"addr", "add", Slash24(m_host), "dev", kInterface}, &m_error);
}

HostLink::~HostLink() {
    for (const std::string& camera : m_cameras)
        RunIp({"route", "del", "local", camera + "/32", "dev", "lo", "table", "local"});
    RunIp({"link", "del", kInterface});  // takes its far end and addresses with it
}

std::string HostLink::Broadcast() const { return m_host.substr(0, m_host.rfind('.')) + ".255"; }

bool HostLink::RouteCamera(const std::string& camera) {
    return RunIp({"route", "replace", "local", camera + "/32", "dev", "lo", "src", m_host, "table", "local"}, &m_error);
}

bool HostLink::AddCamera(const std::string& camera) {
    if (!m_up || !RouteCamera(camera)) return false;
    m_cameras.push_back(camera);
    return true;
}

bool HostLink::MoveHostAddress(const std::string& next) {
    if (!m_up) return false;
    if (!RunIp({"addr", "add", Slash24(next), "dev", kInterface}, &m_error)) return false;
    const std::string old = m_host;
    m_host = next;
    for (const std::string& camera : m_cameras)
        if (!RouteCamera(camera)) return false;
    // Gone last, so that the cameras' routes never lose their source address; the new address,
    // a secondary one until then, takes its place (promote_secondaries).
    return RunIp({"addr", "del", Slash24(old), "dev", kInterface}, &m_error);
}

}  // namespace testsupport
