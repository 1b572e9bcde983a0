/*
 * Checks testsupport::HostLink, a link with host and camera addresses under 127.10.0.x. A
 * simulated camera announcing to the link's broadcast must be heard exactly once per announcement,
 * on the link's interface, addressed to the host's address. The camera must also be reachable by
 * TCP from that address. After MoveHostAddress, announcements go to the new host address, and
 * binding to the old one fails with EADDRNOTAVAIL. ConnectFrom and NextAnnouncement are the probes
 * both halves of the test use.
 */
#include "HostLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "CameraSim.h"
#include "DiscoveryListener.h"

namespace {

using namespace std::chrono_literals;

// A TCP connection from `from` (bound, as the kit binds the host's address) to ip:port.
int ConnectFrom(const char* from, const char* ip, uint16_t port, int* bindError) {
    // Binding before connect fixes the source address. A bind failure is reported through
    // bindError, so a missing local address can be told apart from a failed connect, which leaves
    // bindError unchanged.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        *bindError = errno;
        close(fd);
        return -1;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, ip, &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The next announcement of the camera, as the host's discovery hears it.
std::optional<testsupport::HeardDatagram> NextAnnouncement(testsupport::DiscoveryListener& host) {
    // Drains first so a stale announcement from before a move is not taken, then waits up to 20
    // times 200 ms, about 4 s, for one carrying serial LINK01.
    host.Drain();
    for (int i = 0; i < 20; ++i) {
        auto heard = host.Receive(200ms);
        if (heard && heard->Text(22, 30) == "LINK01") return heard;
    }
    return std::nullopt;
}

TEST(HostLink, TheHostHearsTheCameraOnTheLinkWithItsAddressThereAndFollowsAMove) {
    testsupport::HostLink link;
    ASSERT_TRUE(link.Up()) << link.Error();
    ASSERT_TRUE(link.AddCamera("127.10.0.2")) << link.Error();
    EXPECT_EQ(link.Broadcast(), "127.10.0.255");
    testsupport::DiscoveryListener host;
    ASSERT_TRUE(host.Bound());
    camsim::CameraOptions options;
    options.ip = "127.10.0.2";
    options.serialNumber = "LINK01";
    options.announceTo = link.Broadcast();
    camsim::CameraSim camera(options);
    ASSERT_TRUE(camera.Start());

    auto heard = NextAnnouncement(host);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->interfaceName, testsupport::HostLink::kInterface);
    EXPECT_EQ(heard->specDst, "127.10.0.1");
    EXPECT_EQ(heard->source, "127.10.0.2");
    EXPECT_EQ(heard->Text(5, 16), "127.10.0.2");
    EXPECT_FALSE(host.Receive(50ms)) << "one copy of each announcement";
    int bindError = 0;
    int fd = ConnectFrom("127.10.0.1", "127.10.0.2", 9008, &bindError);
    EXPECT_GE(fd, 0) << "the host's address reaches the camera";
    if (fd >= 0) close(fd);

    ASSERT_TRUE(link.MoveHostAddress("127.10.0.9")) << link.Error();
    EXPECT_EQ(link.HostAddress(), "127.10.0.9");
    heard = NextAnnouncement(host);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->interfaceName, testsupport::HostLink::kInterface);
    EXPECT_EQ(heard->specDst, "127.10.0.9");
    // bindError still holds 0 from the first call, so the EADDRNOTAVAIL checked next can only come
    // from this bind.
    EXPECT_EQ(ConnectFrom("127.10.0.1", "127.10.0.2", 9008, &bindError), -1);
    EXPECT_EQ(bindError, EADDRNOTAVAIL) << "the old host address is gone";
    fd = ConnectFrom("127.10.0.9", "127.10.0.2", 9008, &bindError);
    EXPECT_GE(fd, 0) << "the new one reaches the camera";
    if (fd >= 0) close(fd);
    camera.Stop();
}

}  // namespace
