#include "AddressBlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "DiscoveryListener.h"
#include "NetPeers.h"
#include "SlowClients.h"
#include "WireProbes.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AddressBlock;
using testsupport::ConnectTcp;
using testsupport::PeerEnd;

constexpr const char* kCamera = "127.0.0.2";
constexpr uint16_t kPort = 9100;

// What a camera that loses power does to a host's connection: its socket is closed with a
// reset while its address is blocked, so the host learns nothing until its next segment after
// the block, which is answered with a reset.
TEST(AddressBlock, ATcpPeerSeesNoFinAndThenAReset) {
    int listener = harness::Listen(kCamera, kPort);
    ASSERT_GE(listener, 0);
    const int host = ConnectTcp(kCamera, kPort);
    ASSERT_GE(host, 0);
    const int camera = harness::AcceptWithin(listener, 2000ms);
    ASSERT_GE(camera, 0);

    AddressBlock block(kCamera);
    ASSERT_TRUE(block.Active()) << block.Error();
    harness::Abort(camera);
    close(listener);
    std::string states;
    EXPECT_EQ(harness::SocketsAt(kCamera, kPort, &states), 0) << "left at the camera to send a FIN later: " << states;
    EXPECT_EQ(PeerEnd(host, 500ms), -1) << "neither a FIN nor a reset reached the host";
    EXPECT_EQ(send(host, "x", 1, MSG_NOSIGNAL), 1) << "the host's segment is lost without a local error";

    listener = harness::Listen(kCamera, kPort);  // the camera is back, with a fresh listener
    ASSERT_GE(listener, 0);
    block.Lift();
    // The host sends its segment again; the first thing it hears is the reset (a FIN would end
    // the wait with 0 first).
    EXPECT_EQ(PeerEnd(host, 5000ms), ECONNRESET) << "the host's next segment is answered with a reset";
    close(host);
    close(listener);
}

TEST(AddressBlock, NothingGetsThroughEitherWayAndOtherAddressesStillTalk) {
    const int listener = harness::Listen(kCamera, kPort);
    ASSERT_GE(listener, 0);
    testsupport::DiscoveryListener host;
    ASSERT_TRUE(host.Bound());
    AddressBlock block(kCamera);
    ASSERT_TRUE(block.Active()) << block.Error();

    // A connect is neither refused nor answered: it waits, as for a camera without power. Bound
    // to the host's address, as the kit binds.
    const int connecting = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in hostAddress{};
    hostAddress.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &hostAddress.sin_addr);
    ASSERT_EQ(bind(connecting, reinterpret_cast<sockaddr*>(&hostAddress), sizeof(hostAddress)), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, kCamera, &address.sin_addr);
    ASSERT_EQ(connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof(address)), -1);
    EXPECT_EQ(errno, EINPROGRESS);
    pollfd p{connecting, POLLOUT, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0) << "no answer at all";

    // Nothing leaves the camera's address.
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, kCamera, &source.sin_addr);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9007);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    EXPECT_EQ(sendto(udp, "hi", 2, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 2);
    EXPECT_FALSE(host.Receive(300ms));

    const int other = harness::Listen("127.0.0.3", kPort);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(testsupport::Connects("127.0.0.3", kPort)) << "only the blocked address is cut off";

    block.Lift();
    EXPECT_EQ(poll(&p, 1, 5000), 1) << "the connect's next SYN gets through once lifted";
    EXPECT_EQ(sendto(udp, "hi", 2, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 2);
    EXPECT_TRUE(host.Receive(2000ms));
    for (int fd : {connecting, udp, other, listener}) close(fd);
}

}  // namespace
