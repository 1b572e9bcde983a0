/*
 * Checks the harness's power and address faults against a simulated camera. Before each test, a
 * fixture binds a discovery listener and starts the camera at 127.0.0.2. Each test opens TCP
 * connections to ports 9008 and 9009, then cuts the camera's power, cuts it for a set time, or
 * moves the camera to another address. HeardWithin filters the heard announcements by serial, and
 * StreamOn sends the command frame that makes frames flow on the data connection.
 */
#include "CameraPower.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "DiscoveryListener.h"
#include "Framing.h"
#include "NetPeers.h"
#include "SlowClients.h"
#include "WireProbes.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ConnectTcp;
using testsupport::PeerEnd;

// Announcements are matched by this serial, so datagrams from any other sender on the port are
// ignored.
constexpr const char* kSerial = "SIM0133";

camsim::CameraOptions Camera() {
    camsim::CameraOptions options;
    options.ip = "127.0.0.2";
    options.serialNumber = kSerial;
    return options;
}

// Keeps receiving in 50 ms slices until the deadline, so unrelated datagrams do not end the wait;
// it returns true on the first datagram whose text at 22, 30 equals the serial.
bool HeardWithin(testsupport::DiscoveryListener& host, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        const auto heard = host.Receive(50ms);
        if (heard && heard->Text(22, 30) == kSerial) return true;
    }
    return false;
}

bool StreamOn(int command) {
    const uint8_t on = 1;
    // The payload is one byte of 1. The call reports success only if the whole frame went out, and
    // MSG_NOSIGNAL turns a reset peer into an error return instead of SIGPIPE.
    const auto frame = camsim::BuildCommandFrame(0x1B, &on, 1);
    return send(command, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

class CameraPower : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test before its body when the listener or the camera could not
        // start.
        ASSERT_TRUE(host.Bound());
        ASSERT_TRUE(camera.Start());
    }
    testsupport::DiscoveryListener host;
    camsim::CameraSim camera{Camera()};
};

TEST_F(CameraPower, TheHostSeesNothingWhileDarkAndAResetOnItsNextSegmentAfter) {
    const int command = ConnectTcp("127.0.0.2", 9008);
    const int data = ConnectTcp("127.0.0.2", 9009);
    ASSERT_GE(command, 0);
    ASSERT_GE(data, 0);
    ASSERT_TRUE(StreamOn(command));
    pollfd p{data, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1) << "frames flow before the power loss";

    {
        // Restore is asserted inside this scope, so every check after the block runs with power
        // back on.
        testsupport::PowerCut cut(camera);
        ASSERT_TRUE(cut.Active()) << cut.Error();
        EXPECT_FALSE(camera.IsPowered());
        std::string states;
        // The non-listening sockets on both ports are summed: a total of 0 means no socket is left
        // that could send a FIN or a reset later.
        EXPECT_EQ(harness::SocketsAt("127.0.0.2", 9008, &states) + harness::SocketsAt("127.0.0.2", 9009, &states), 0)
            << states;
        EXPECT_EQ(PeerEnd(command, 500ms), -1) << "no FIN, no reset";
        EXPECT_EQ(PeerEnd(data, 500ms), -1) << "no FIN, no reset; the frames stop";
        // Drops announcements queued before the cut, so only the silence during it is measured.
        host.Drain();
        EXPECT_FALSE(HeardWithin(host, 700ms)) << "no announcement";
        EXPECT_FALSE(testsupport::Connects("127.0.0.3", 9008)) << "nothing else serves";
        ASSERT_TRUE(cut.Restore());
    }
    EXPECT_TRUE(camera.IsPowered());
    EXPECT_TRUE(HeardWithin(host, 3000ms));
    // The connections survive the dark unseen; only a segment the host sends next draws the reset.
    EXPECT_EQ(PeerEnd(command, 300ms), -1) << "still no FIN once back";
    ASSERT_TRUE(StreamOn(command));  // the host's next segment
    EXPECT_EQ(PeerEnd(command, 5000ms), ECONNRESET);
    // A one-byte send does for the data connection what StreamOn does for the command one.
    EXPECT_EQ(send(data, "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(PeerEnd(data, 5000ms), ECONNRESET);
    EXPECT_FALSE(camera.State().streamOn) << "a camera that lost power boots without its stream";
    EXPECT_TRUE(testsupport::Connects("127.0.0.2", 9008));
    close(command);
    close(data);
}

TEST_F(CameraPower, PowerLossForComesBackAfterTheDark) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::PowerLossFor(camera, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(camera.IsPowered());
    EXPECT_TRUE(testsupport::Connects("127.0.0.2", 9009));
}

TEST_F(CameraPower, AMovedCameraServesOnItsNewAddressAndTheOldOneIsSilent) {
    const int command = ConnectTcp("127.0.0.2", 9008);
    ASSERT_GE(command, 0);
    testsupport::CameraMove move(camera, "127.0.0.3");
    ASSERT_TRUE(move.Moved()) << move.Error();
    EXPECT_EQ(move.From(), "127.0.0.2");
    EXPECT_EQ(PeerEnd(command, 500ms), -1) << "the old connection vanished unseen";

    const int connecting = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in old{};
    old.sin_family = AF_INET;
    old.sin_port = htons(9008);
    inet_pton(AF_INET, "127.0.0.2", &old.sin_addr);
    connect(connecting, reinterpret_cast<sockaddr*>(&old), sizeof(old));
    pollfd p{connecting, POLLOUT, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0) << "the old address answers nothing, not even a refusal";

    EXPECT_TRUE(testsupport::Connects("127.0.0.3", 9008));
    EXPECT_TRUE(testsupport::Connects("127.0.0.3", 9009));
    host.Drain();
    const auto heard = host.Receive(2000ms);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->source, "127.0.0.3");
    EXPECT_EQ(heard->Text(5, 16), "127.0.0.3");
    close(connecting);
    close(command);
}

}  // namespace
