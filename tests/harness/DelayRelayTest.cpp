#include "DelayRelay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <numeric>
#include <vector>

#include "NetPeers.h"
#include "SlowClients.h"
#include "WireProbes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ConnectTcp;
using testsupport::DelayRelay;
using testsupport::LinkShape;
using testsupport::PeerEnd;

constexpr const char* kRelay = "127.0.0.20";
constexpr const char* kCamera = "127.0.0.2";
constexpr uint16_t kPort = 9300;

// Reads exactly `size` bytes within `wait`; false when the peer ends first.
bool ReadAll(int fd, std::vector<uint8_t>& out, size_t size, std::chrono::milliseconds wait) {
    // The deadline covers the whole read, and a poll time-out just loops to recheck it. A recv of
    // 0 or an error means the peer ended before `size` bytes came.
    out.assign(size, 0);
    size_t got = 0;
    const auto end = Clock::now() + wait;
    while (got < size && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, out.data() + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return got == size;
}

bool SendAllBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The value i * 7 wraps at 256, and the i / 251 term shifts later runs: byte 1 is 7, byte 251
    // is (1757 + 1) mod 256 = 222. A misplaced or repeated block therefore shows as a mismatch.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// A host connected through the relay to a camera's port.
class ThroughRelay : public ::testing::Test {
protected:
    void Open(const LinkShape& shape) {
        listener = harness::Listen(kCamera, kPort);
        ASSERT_GE(listener, 0);
        ASSERT_TRUE(relay.Start(shape));
        host = ConnectTcp(kRelay, kPort);
        ASSERT_GE(host, 0);
        camera = harness::AcceptWithin(listener, 3000ms);
        ASSERT_GE(camera, 0);
    }
    void TearDown() override {
        // Descriptors still at -1 were never opened, because a failed assert in Open returns
        // early.
        for (int fd : {host, camera, listener})
            if (fd >= 0) close(fd);
        relay.Stop();
    }
    DelayRelay relay{kRelay, kPort, kCamera, kPort};
    int listener = -1;
    int host = -1;
    int camera = -1;
};

// The delay is the equipment's promise, so its lower bound is checked; how late bytes may come
// on a loaded machine is not.
TEST_F(ThroughRelay, BytesKeepTheirOrderBothWaysAndWaitTheDelayEachWay) {
    Open({100ms});
    const std::vector<uint8_t> request = Pattern(300000);
    const auto sent = Clock::now();
    ASSERT_TRUE(SendAllBytes(host, request));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadAll(camera, got, request.size(), 10000ms));
    EXPECT_GE(Clock::now() - sent, 100ms);
    EXPECT_EQ(got, request);

    const std::vector<uint8_t> reply = Pattern(1000);
    const auto replied = Clock::now();
    ASSERT_TRUE(SendAllBytes(camera, reply));
    ASSERT_TRUE(ReadAll(host, got, reply.size(), 10000ms));
    EXPECT_GE(Clock::now() - replied, 100ms);
    EXPECT_EQ(got, reply);
    // Both directions ran over one accepted connection.
    EXPECT_EQ(relay.Accepted(), 1);
}

TEST_F(ThroughRelay, ARateBoundSpreadsTheBytes) {
    // The rate here is 1000000 bytes a second, so 500000 bytes ideally take 500 ms; the check
    // allows 100 ms below that.
    Open({0ms, 1000000});
    const std::vector<uint8_t> bytes = Pattern(500000);
    const auto sent = Clock::now();
    ASSERT_TRUE(SendAllBytes(camera, bytes));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadAll(host, got, bytes.size(), 20000ms));
    EXPECT_GE(Clock::now() - sent, 400ms) << "half a megabyte at a megabyte a second";
    EXPECT_EQ(got, bytes);
}

TEST_F(ThroughRelay, AFinFollowsTheBytesBeforeIt) {
    Open({50ms});
    ASSERT_TRUE(SendAllBytes(camera, Pattern(1000)));
    // Half-closes after the data, so the host must read all 1000 bytes first and only then see the
    // FIN as 0 from PeerEnd.
    shutdown(camera, SHUT_WR);
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadAll(host, got, 1000, 5000ms));
    EXPECT_EQ(PeerEnd(host, 5000ms), 0);
}

TEST_F(ThroughRelay, AResetOnOneSideResetsTheOther) {
    Open({50ms});
    harness::Abort(camera);
    // Abort already closed the descriptor, so -1 keeps TearDown from closing it a second time.
    camera = -1;
    EXPECT_EQ(PeerEnd(host, 5000ms), ECONNRESET);
}

TEST(DelayRelay, ACameraThatRefusesMakesTheRelayRefuse) {
    // The host's connect to the relay succeeds. The relay's own connect to the camera is then
    // refused, and that refusal reaches the host as a reset, not as a refused connect.
    DelayRelay relay(kRelay, kPort, kCamera, kPort);  // nothing listens at the camera
    ASSERT_TRUE(relay.Start({10ms}));
    const int host = ConnectTcp(kRelay, kPort);
    ASSERT_GE(host, 0);
    EXPECT_EQ(PeerEnd(host, 5000ms), ECONNRESET);
    close(host);
}

}  // namespace
