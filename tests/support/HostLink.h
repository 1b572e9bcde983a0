// A host interface of the test's own, for tests where the host's address matters: a veth pair
// whose host end ("khost0") carries the host's address, a /24 in 127.0.0.0/8 (route_localnet
// on), and cameras at addresses of that /24.
//
// How it looks like a real link from the host's side: a camera announces to the link's
// broadcast address (CameraOptions::announceTo = Broadcast()); the datagram leaves through
// khost0 and its local copy reaches the host's discovery socket on khost0, with the host's
// address on khost0 as the address it reached (IP_PKTINFO's ipi_spec_dst). That address is the
// preferred source of the camera's route, which AddCamera makes a local /32 (so the simulator can
// bind it) with the host's address as its source. TCP between the host's address and a camera
// runs over loopback, as in every other test. The copy that crosses the veth is dropped on the
// far end (its source is local), so each announcement is heard once.
//
// MoveHostAddress replaces the host's address: sockets bound to the old one can neither send
// nor be reached, binding it fails, and the next announcement reaches the new one.
//
//     testsupport::HostLink link;                     // host 127.10.0.1/24 on khost0
//     ASSERT_TRUE(link.Up()) << link.Error();
//     ASSERT_TRUE(link.AddCamera("127.10.0.2"));
//     options.ip = "127.10.0.2";
//     options.announceTo = link.Broadcast();          // "127.10.0.255"
//     ...
//     ASSERT_TRUE(link.MoveHostAddress("127.10.0.9"));
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class HostLink {
public:
    static constexpr const char* kInterface = "khost0";

    explicit HostLink(std::string hostAddress = "127.10.0.1");
    ~HostLink();  // removes the pair and the cameras' routes
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    bool Up() const { return m_up; }
    const std::string& Error() const { return m_error; }
    const std::string& HostAddress() const { return m_host; }
    // The /24's broadcast address, where cameras announce.
    std::string Broadcast() const;

    // `camera` (in the link's /24) becomes an address a camera can serve on, reached from the
    // host's address.
    bool AddCamera(const std::string& camera);
    // The host's address becomes `next`, in the same /24.
    bool MoveHostAddress(const std::string& next);

private:
    bool RouteCamera(const std::string& camera);

    std::string m_host;
    std::vector<std::string> m_cameras;
    bool m_up = false;
    std::string m_error;
};

}  // namespace testsupport
