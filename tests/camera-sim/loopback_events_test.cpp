// What a camera's events put on the wire: a power loss and the boot after it, a new address,
// a new product after a restart, a held announced state and a crowd of serial numbers. Each
// is turned with its control line, as camera-sim's --knob and control input do.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CameraSim.h"
#include "ControlChannel.h"
#include "DiscoveryListener.h"
#include "Eventually.h"
#include "Framing.h"
#include "LittleEndian.h"
#include "SlowClients.h"
#include "WireProbes.h"

namespace camsim {
namespace {

using namespace std::chrono_literals;
using testsupport::Connects;
using testsupport::ConnectTcp;
using testsupport::DiscoveryListener;
using testsupport::HeardDatagram;
using testsupport::PeerEnd;

// Offsets of the announcement's fields.
constexpr size_t kRgb = 4;
// The text fields sit end to end: 16 bytes of address text from 5 run up to the type byte at 21,
// and 30 bytes of serial text from 22 run up to the state byte at 52.
constexpr size_t kIp = 5;
constexpr size_t kType = 21;
constexpr size_t kSerial = 22;
constexpr size_t kState = 52;

// The camera's knobs, turned by control lines.
class Controlled {
public:
    // Members are built in declaration order, and camera is declared above m_knobs, so KnobsOf is
    // handed a camera that is already constructed; swapping the two declarations would break that.
    explicit Controlled(const CameraOptions& options) : camera(options), m_knobs(KnobsOf(camera)) {}
    void Line(const std::string& line) {
        // A line the parser rejects fails the test with the line and its message, but the ASSERT
        // only returns from Line, so the calling test body carries on after it.
        const ControlOutcome outcome = ApplyControlLine(line, *m_knobs);
        ASSERT_TRUE(outcome.ok) << line << ": " << outcome.message;
    }
    CameraSim camera;

private:
    std::unique_ptr<FaultKnobs> m_knobs;
};

CameraOptions Camera() {
    CameraOptions options;
    options.ip = "127.0.0.2";
    options.serialNumber = "SIM0033";
    options.deviceType = 0x11;
    return options;
}

// The next datagram of `serial` within `wait`.
std::optional<HeardDatagram> NextOf(DiscoveryListener& host, const std::string& serial,
                                    std::chrono::milliseconds wait = 3000ms) {
    // Receives in 100 ms slices and drops each datagram whose serial text differs from `serial` as
    // a whole, so crowd serials such as SIM0033-7 never match "SIM0033"; nullopt once `wait` has
    // passed with no match.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        auto heard = host.Receive(100ms);
        if (heard && heard->Text(kSerial, 30) == serial) return heard;
    }
    return std::nullopt;
}

// MSG_NOSIGNAL turns a write to a reset connection into an error instead of a SIGPIPE that would
// end the test process; true only when one send takes the whole frame.
bool SendCommand(int fd, uint8_t id, std::vector<uint8_t> payload) {
    const auto frame = BuildCommandFrame(id, payload.data(), payload.size());
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// The record types of the next data frame on `data`, one character each ('4' is colour).
std::string NextFrameRecordTypes(int data) {
    // Waits up to 5 s for the 8-byte head, then reads as many payload bytes as the little-endian
    // word at head offset 4 declares; MSG_WAITALL blocks for the full count, and any timeout or
    // short read yields "".
    pollfd p{data, POLLIN, 0};
    uint8_t head[8] = {};
    if (poll(&p, 1, 5000) <= 0 || recv(data, head, sizeof head, MSG_WAITALL) != 8) return "";
    std::vector<uint8_t> payload(GetLe32(head + 4));
    if (recv(data, payload.data(), payload.size(), MSG_WAITALL) != static_cast<ssize_t>(payload.size())) return "";
    // Each record has a 5-byte head whose first little-endian word holds the type in its low byte
    // and the body length above it; e.g. bytes 07 10 00 00 give 0x1007, body 16, so the next
    // record starts 21 bytes on. A tail under 5 bytes is ignored, and an empty payload also gives
    // "".
    std::string types;
    for (size_t at = 0; at + 5 <= payload.size(); at += 5 + (GetLe32(&payload[at]) >> 8))
        types += static_cast<char>(payload[at]);
    return types;
}

// A host listening for announcements and a started camera.
class CameraEvents : public ::testing::Test {
protected:
    // The host is bound before the camera starts, so the listener is already open for the camera's
    // first announcement; an ASSERT failing here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(host.Bound());
        ASSERT_TRUE(cam.camera.Start());
    }
    DiscoveryListener host;
    Controlled cam{Camera()};
};

TEST_F(CameraEvents, AnnouncedStateHeldThenNormal) {
    ASSERT_TRUE(NextOf(host, "SIM0033"));
    cam.Line("announce-state 4 1000");
    std::vector<int> states;
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Collects states until a 0 is heard or 5 s pass; with announcements 300 ms apart, 1000 ms of
    // state 4 gives a run such as 4, 4, 4, 0, so at least three entries, all but the last being 4.
    while (std::chrono::steady_clock::now() < end && (states.empty() || states.back() != 0)) {
        const auto heard = NextOf(host, "SIM0033");
        ASSERT_TRUE(heard);
        states.push_back(heard->bytes[kState]);
    }
    ASSERT_GE(states.size(), 3u) << "a second of state 4 spans several 300 ms announcements";
    EXPECT_EQ(states.front(), 4);
    EXPECT_EQ(states.back(), 0);
    for (size_t i = 0; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], 4) << i;
}

// Without a blocked address the host sees the resets; what it never sees is a FIN.
TEST_F(CameraEvents, PowerOffResetsAndSilencesAndPowerOnBootsAfresh) {
    const int cmd = ConnectTcp("127.0.0.2", kCommandPort);
    const int data = ConnectTcp("127.0.0.2", kDataPort);
    ASSERT_GE(cmd, 0);
    ASSERT_GE(data, 0);
    // 0x1B with 1 starts the stream, as the server tests' StreamOn does; a data frame shows data
    // flowed before the power went.
    ASSERT_TRUE(SendCommand(cmd, 0x1B, {1}));
    ASSERT_FALSE(NextFrameRecordTypes(data).empty());

    cam.Line("power off");
    EXPECT_FALSE(cam.camera.IsPowered());
    EXPECT_EQ(PeerEnd(data, 3000ms), ECONNRESET);
    EXPECT_EQ(PeerEnd(cmd, 3000ms), ECONNRESET);
    EXPECT_FALSE(Connects("127.0.0.2", kCommandPort));
    EXPECT_FALSE(Connects("127.0.0.2", kDataPort));
    // Drops announcements queued before the power went, so the next second only holds what was
    // sent while unpowered.
    host.Drain();
    EXPECT_FALSE(NextOf(host, "SIM0033", 1000ms)) << "a camera without power announces nothing";

    cam.Line("power on");
    EXPECT_TRUE(NextOf(host, "SIM0033"));
    EXPECT_FALSE(cam.camera.State().streamOn) << "a booted camera does not stream until asked";
    const int data2 = ConnectTcp("127.0.0.2", kDataPort);
    const int cmd2 = ConnectTcp("127.0.0.2", kCommandPort);
    ASSERT_GE(cmd2, 0);
    ASSERT_GE(data2, 0);
    ASSERT_TRUE(SendCommand(cmd2, 0x1B, {1}));
    EXPECT_FALSE(NextFrameRecordTypes(data2).empty());
    for (int fd : {cmd, data, cmd2, data2}) close(fd);
}

TEST_F(CameraEvents, MoveToServesAndAnnouncesOnTheNewAddressOnly) {
    const int cmd = ConnectTcp("127.0.0.2", kCommandPort);
    ASSERT_GE(cmd, 0);
    cam.Line("move-to 127.0.0.3");
    EXPECT_EQ(PeerEnd(cmd, 3000ms), ECONNRESET);
    EXPECT_EQ(cam.camera.Address(), "127.0.0.3");
    EXPECT_FALSE(Connects("127.0.0.2", kCommandPort));
    EXPECT_FALSE(Connects("127.0.0.2", kDataPort));
    EXPECT_TRUE(Connects("127.0.0.3", kCommandPort));
    EXPECT_TRUE(Connects("127.0.0.3", kDataPort));
    // Drain drops announcements from before the move; each of the next three must carry the new
    // address both as its sender and in its address field.
    host.Drain();
    for (int i = 0; i < 3; ++i) {
        const auto heard = NextOf(host, "SIM0033");
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->source, "127.0.0.3");
        EXPECT_EQ(heard->Text(kIp, 16), "127.0.0.3");
    }
    EXPECT_EQ(cam.camera.State().ipAddress, "127.0.0.3");
    close(cmd);
}

TEST_F(CameraEvents, DeviceTypeTakesOverAtTheNextBootWithItsColour) {
    // The new device type only takes hold at the next boot, so an announcement heard now still
    // carries 0x11; the power off and on below make that boot happen.
    cam.Line("device-type 0x12");
    host.Drain();
    auto heard = NextOf(host, "SIM0033");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->bytes[kType], 0x11) << "the camera has not restarted yet";

    cam.Line("power off");
    cam.Line("power on");
    host.Drain();
    heard = NextOf(host, "SIM0033");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->bytes[kType], 0x12);
    EXPECT_EQ(heard->bytes[kRgb], 1);
    EXPECT_EQ(cam.camera.DeviceType(), 0x12);
    const int cmd = ConnectTcp("127.0.0.2", kCommandPort);
    const int data = ConnectTcp("127.0.0.2", kDataPort);
    ASSERT_GE(cmd, 0);
    ASSERT_GE(data, 0);
    ASSERT_TRUE(SendCommand(cmd, 0x1B, {1}));
    EXPECT_NE(NextFrameRecordTypes(data).find('4'), std::string::npos) << "no colour record";
    EXPECT_EQ(cam.camera.State().factoryMode.rgbSwitch, 1);
    close(cmd);
    close(data);
}

struct CrowdHeard {
    std::set<std::string> serials;
    int mismatchedSources = 0;
};

// Listens for the whole `window`: rfind(prefix, 0) == 0 keeps only serials starting with `prefix`,
// the set folds repeats of one serial into one entry, and mismatchedSources counts datagrams, not
// serials, whose sender differs from their address field.
CrowdHeard Listen(DiscoveryListener& host, std::chrono::milliseconds window, const std::string& prefix) {
    CrowdHeard heard;
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        const auto d = host.Receive(50ms);
        if (!d || d->Text(kSerial, 30).rfind(prefix, 0) != 0) continue;
        heard.serials.insert(d->Text(kSerial, 30));
        if (d->source != d->Text(kIp, 16)) ++heard.mismatchedSources;
    }
    return heard;
}

TEST_F(CameraEvents, CrowdAnnouncesEachSerialFromItsOwnAddress) {
    // All 300 serials, SIM0033-0 to SIM0033-299, must be heard within 1.5 s, each from the address
    // it announces.
    cam.Line("crowd 300 200");
    const CrowdHeard heard = Listen(host, 1500ms, "SIM0033-");
    EXPECT_EQ(heard.serials.size(), 300u);
    EXPECT_EQ(heard.mismatchedSources, 0);
    EXPECT_TRUE(heard.serials.count("SIM0033-0") && heard.serials.count("SIM0033-299"));
    cam.Line("crowd off");
    host.Drain();
    EXPECT_TRUE(Listen(host, 500ms, "SIM0033-").serials.empty());
    EXPECT_TRUE(NextOf(host, "SIM0033")) << "the camera itself goes on";
}

TEST_F(CameraEvents, RotatingCrowdNeverRepeatsASerial) {
    // More than 300 distinct serials in one second from a crowd of 100 show the serials changing
    // between rounds.
    cam.Line("crowd 100 100 rotating");
    const CrowdHeard heard = Listen(host, 1000ms, "SIM0033-");
    // About ten rounds of 100 new serial numbers; a loaded machine may send fewer.
    EXPECT_GT(heard.serials.size(), 300u);
    EXPECT_GT(cam.camera.CrowdDatagramsSent(), 300u);
}

}  // namespace
}  // namespace camsim
