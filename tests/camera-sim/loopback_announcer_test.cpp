/*
 * Runs a real Announcer against a UDP listener on loopback and checks what arrives: the datagram's
 * size, source and bytes, the repeat interval, state changes in byte 52, held states, moving
 * source, target and fields, prompt stopping, restarting and refused addresses. Each test binds
 * its listener before Start, so the first datagram has somewhere to land. Drain discards datagrams
 * queued before a change, so the next Receive shows the new content.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "Announcer.h"
#include "DiscoveryListener.h"

namespace camsim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using Listener = testsupport::DiscoveryListener;

// The announcement's bytes as heard.
DiscoveryDatagram BytesOf(const testsupport::HeardDatagram& heard) {
    // Copies only as many bytes as a DiscoveryDatagram holds, so the result compares directly with
    // BuildDiscoveryDatagram's output.
    DiscoveryDatagram d{};
    std::copy(heard.bytes.begin(), heard.bytes.begin() + d.size(), d.begin());
    return d;
}

DiscoveryInfo Camera() {
    DiscoveryInfo info;
    info.ip = "127.0.0.5";
    info.serialNumber = "SIM0005";
    info.alias = "loop";
    return info;
}

TEST(Announcer, DatagramReachesTheHostPortFromTheCameraAddress) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5");
    ASSERT_TRUE(announcer.Start());
    const auto r = host.Receive();
    ASSERT_TRUE(r);
    // 89 bytes heard, sent from the camera's own address to the listener's address.
    EXPECT_EQ(r->size, 89u);
    EXPECT_EQ(r->source, "127.0.0.5");
    EXPECT_EQ(r->specDst, "127.0.0.1");
    EXPECT_EQ(BytesOf(*r), BuildDiscoveryDatagram(Camera()));
}

TEST(Announcer, RepeatsAtItsInterval) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5");
    ASSERT_TRUE(announcer.Start());
    ASSERT_TRUE(host.Receive());
    // Timing starts at a received datagram, so the two receives after it span two intervals.
    const auto first = Clock::now();
    ASSERT_TRUE(host.Receive());
    ASSERT_TRUE(host.Receive());
    // Two intervals of 300 ms; only the lower bound, a loaded machine may be late.
    EXPECT_GE(Clock::now() - first, milliseconds(550));
}

TEST(Announcer, StateChangeIsInTheNextDatagram) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5");
    ASSERT_TRUE(announcer.Start());
    ASSERT_TRUE(host.Receive());
    // Each new state must show in byte 52 of the first datagram after the drain, and in GetState.
    for (AnnouncedState state : {AnnouncedState::Leaving, AnnouncedState::UpgradeWaiting, AnnouncedState::Normal}) {
        announcer.SetState(state);
        host.Drain();  // datagrams sent before the change are already queued
        const auto r = host.Receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(static_cast<int8_t>(r->bytes[52]), static_cast<int8_t>(state));
        EXPECT_EQ(announcer.GetState(), state);
    }
}

// With an interval far beyond the test, every datagram after the first is one the hold sent.
TEST(Announcer, HeldStateGoesOutAtOnceAndNormalFollowsWhenTheHoldEnds) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5", "127.0.0.1", 9007, std::chrono::seconds(30));
    ASSERT_TRUE(announcer.Start());
    ASSERT_TRUE(host.Receive());
    const auto set = Clock::now();
    // State 4 is held for 400 ms. Both it and the Normal (0) that follows when the hold ends must
    // arrive within their 5 s receive windows.
    announcer.SetState(static_cast<AnnouncedState>(4), milliseconds(400));
    const auto held = host.Receive(milliseconds(5000));
    ASSERT_TRUE(held) << "the held state goes out without waiting for the interval";
    EXPECT_EQ(held->bytes[52], 4);
    const auto normal = host.Receive(milliseconds(5000));
    ASSERT_TRUE(normal) << "the end of the hold goes out without waiting for the interval";
    EXPECT_GE(Clock::now() - set, milliseconds(400));
    EXPECT_EQ(normal->bytes[52], 0);
    EXPECT_EQ(announcer.GetState(), AnnouncedState::Normal);
}

TEST(Announcer, ANewStateEndsAHold) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5");
    ASSERT_TRUE(announcer.Start());
    // The 300 ms hold is replaced by Leaving with no hold. Four datagrams at the default interval
    // reach past 300 ms and must all still show 2, so the replaced hold's end does not revert the
    // state.
    announcer.SetState(AnnouncedState::UpgradeWaiting, milliseconds(300));
    announcer.SetState(AnnouncedState::Leaving);
    host.Drain();
    for (int i = 0; i < 4; ++i) {  // past the first hold's end
        const auto r = host.Receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->bytes[52], 2);
    }
}

// A link's broadcast address is a target; source and fields change with the next start.
TEST(Announcer, BroadcastsAndMovesItsSourceAndFields) {
    Listener host;
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5", "127.255.255.255");
    ASSERT_TRUE(announcer.Start());
    auto r = host.Receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, "127.0.0.5");
    announcer.Stop();
    // Source, target and info are changed while stopped and are checked on the next run.
    announcer.SetSource("127.0.0.6");
    announcer.SetTarget("127.0.0.1");
    announcer.UpdateInfo([](DiscoveryInfo& info) {
        info.ip = "127.0.0.6";
        info.deviceType = 0x12;
    });
    ASSERT_TRUE(announcer.Start());
    host.Drain();
    r = host.Receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, "127.0.0.6");
    EXPECT_EQ(r->specDst, "127.0.0.1");
    // The ip text sits in bytes 5 to 20 and deviceType in byte 21.
    EXPECT_EQ(r->Text(5, 16), "127.0.0.6");
    EXPECT_EQ(r->bytes[21], 0x12);
}

TEST(Announcer, StopsPromptlyAndSendsNothingAfter) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5", "127.0.0.1", 9007, std::chrono::seconds(30));
    ASSERT_TRUE(announcer.Start());
    ASSERT_TRUE(host.Receive());
    const auto before = Clock::now();
    announcer.Stop();
    EXPECT_LT(Clock::now() - before, milliseconds(1000)) << "Stop must not wait out the 30 s interval";
    EXPECT_FALSE(announcer.IsRunning());
    host.Drain();
    // A 0 ms receive sees only what is already queued, and after the drain that is nothing.
    EXPECT_FALSE(host.Receive(milliseconds(0)));
}

TEST(Announcer, RestartsAfterStop) {
    Listener host("127.0.0.1");
    ASSERT_TRUE(host.Bound());
    Announcer announcer(Camera(), "127.0.0.5");
    ASSERT_TRUE(announcer.Start());
    // A second Start while running returns false.
    EXPECT_FALSE(announcer.Start()) << "already running";
    announcer.Stop();
    host.Drain();
    ASSERT_TRUE(announcer.Start());
    EXPECT_TRUE(host.Receive());
}

TEST(Announcer, RefusesTargetsOffLoopbackAndUnknownSources) {
    struct Case {
        const char* source;
        const char* target;
    };
    // Every pair is refused: targets off loopback, the global broadcast, an unparsable target, a
    // source outside loopback and an unparsable source.
    for (const Case& c : {Case{"", "10.0.0.1"}, Case{"", "255.255.255.255"}, Case{"", "not-an-address"},
                          Case{"192.0.2.77", "127.0.0.1"}, Case{"bad", "127.0.0.1"}}) {
        Announcer announcer(Camera(), c.source, c.target);
        EXPECT_FALSE(announcer.Start()) << c.source << " -> " << c.target;
        EXPECT_FALSE(announcer.IsRunning());
    }
}

}  // namespace
}  // namespace camsim
