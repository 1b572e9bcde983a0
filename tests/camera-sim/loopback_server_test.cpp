/*
 * Exercises a CameraSim on loopback addresses from a bare host that frames commands itself and
 * reads replies and data frames byte by byte, checking what each behaviour and fault knob puts on
 * the wire. Host opens one command and one data connection in its constructor; Send, Get and Reply
 * use the command socket, Frame and CountFrames the data socket, and every read is bounded by poll
 * deadlines through ReadExactly. The Loopback fixture starts one camera at kCameraIp with
 * announcements off before each test, the out-of-step tests build a camera per row on its own
 * address with its knob set before Start, and the announcer test binds the discovery port itself.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CameraSim.h"
#include "Framing.h"
#include "LittleEndian.h"
#include "WireProbes.h"

namespace camsim {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using testsupport::PeerEnd;

constexpr const char* kCameraIp = "127.0.0.2";

// Blocking connect; a refused or failed connect closes the socket and returns -1, which
// Host::Connected and the refusal loops read as not accepted.
int Connect(const char* ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, ip, &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly `size` bytes unless the peer closes or `timeout` passes.
bool ReadExactly(int fd, uint8_t* out, size_t size, std::chrono::milliseconds timeout) {
    // The deadline is fixed once and each pass polls only for what is left, so several partial
    // reads together never wait past `timeout`; recv returning 0 for an orderly close, or an
    // error, gives false with the bytes read so far left in `out`. Example: 8 bytes arriving as 3
    // then 5 take two passes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = recv(fd, out + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// True when the peer closed the connection within `timeout`, in order or not.
bool ClosedWithin(int fd, std::chrono::milliseconds timeout) { return PeerEnd(fd, timeout) != -1; }

// type is the head's first little-endian word, and payload holds exactly as many bytes as the
// head's second word declares.
struct DataFrame {
    uint32_t type = 0;
    Bytes payload;
};

// A bare host: one command and one data connection, no kit code.
class Host {
public:
    // Both connections open in the constructor, command first; either may fail and hold -1, which
    // Connected reports and the destructor skips.
    explicit Host(const char* ip = kCameraIp) : m_cmd(Connect(ip, kCommandPort)), m_data(Connect(ip, kDataPort)) {}
    ~Host() {
        if (m_cmd >= 0) close(m_cmd);
        if (m_data >= 0) close(m_data);
    }
    bool Connected() const { return m_cmd >= 0 && m_data >= 0; }
    int CommandFd() const { return m_cmd; }
    int DataFd() const { return m_data; }

    void Send(uint8_t id, const Bytes& payload) {
        const Bytes frame = BuildCommandFrame(id, payload.data(), payload.size());
        // The ASSERT inside a void member only returns from Send; SendRaw checks nothing at all.
        ASSERT_EQ(send(m_cmd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }
    void SendRaw(const Bytes& bytes) { send(m_cmd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    std::optional<Command> Reply(std::chrono::milliseconds timeout = 2000ms) {
        uint8_t head[kFrameHeadSize];
        // The head comes first, then a body whose length is the little-endian word at head offset
        // 4; e.g. a length word of 3 sizes the frame to kFrameHeadSize + 3. Each read gets the
        // full timeout, so a reply may take up to twice `timeout`, and a timeout, a close or any
        // parse result other than Complete gives nullopt.
        if (!ReadExactly(m_cmd, head, sizeof head, timeout)) return std::nullopt;
        Bytes frame(head, head + sizeof head);
        frame.resize(kFrameHeadSize + GetLe32(head + 4));
        if (!ReadExactly(m_cmd, frame.data() + kFrameHeadSize, frame.size() - kFrameHeadSize, timeout))
            return std::nullopt;
        Command reply;
        size_t consumed = 0;
        if (ParseReplyFrame(frame.data(), frame.size(), reply, consumed) != ParseStatus::Complete) return std::nullopt;
        return reply;
    }

    std::optional<Command> Get(uint8_t id, const Bytes& payload) {
        // Setting bit 0x80 turns a set id into its get: 0x02 goes out as 0x82 and 0x1C as 0x9C,
        // while an id that already has the bit, such as 0x9C, goes out unchanged. Sets draw no
        // reply, so the next reply read is taken as this get's answer.
        Send(id | 0x80, payload);
        return Reply();
    }

    std::optional<DataFrame> Frame(std::chrono::milliseconds timeout = 2000ms) {
        uint8_t head[kFrameHeadSize];
        // The head must come within `timeout`, while the payload gets 5 s more, so a large or
        // slowly sent body is not cut short by a deadline meant for the frame's start.
        if (!ReadExactly(m_data, head, sizeof head, timeout)) return std::nullopt;
        DataFrame f;
        f.type = GetLe32(head);
        f.payload.resize(GetLe32(head + 4));
        if (!ReadExactly(m_data, f.payload.data(), f.payload.size(), timeout + 5000ms)) return std::nullopt;
        return f;
    }

    // Frames that arrive within `window`.
    int CountFrames(std::chrono::milliseconds window) {
        // Each Frame call gets only what is left of the window, and counting stops at the first
        // call that returns nothing; a frame whose head lands just before the end still counts,
        // though its body may come up to 5 s later.
        const auto end = std::chrono::steady_clock::now() + window;
        int count = 0;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Frame(left)) return count;
            ++count;
        }
    }

private:
    int m_cmd;
    int m_data;
};

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        CameraOptions options;
        options.ip = kCameraIp;
        // With announcements off the camera sends no discovery datagrams here; it lives on the
        // heap and goes with the fixture after each test.
        options.announce = false;
        m_camera = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(m_camera->Start());
    }

    // Stream on at `fps`, waiting until the camera confirms.
    void StreamOn(Host& host, uint8_t fps) {
        // Sets draw no reply, so the get of 0x1B afterwards is the only sign the camera has
        // handled both; byte 1 of its payload reads 1 once streaming is on, and at(1) throws on a
        // shorter reply.
        host.Send(0x04, {fps});
        host.Send(0x1B, {1});
        const auto state = host.Get(0x1B, {0, 0});
        ASSERT_TRUE(state.has_value());
        ASSERT_EQ(state->payload.at(1), 1);
    }

    std::unique_ptr<CameraSim> m_camera;
};

TEST_F(Loopback, AnswersGetsAndIgnoresSetsOverTcp) {
    Host host;
    ASSERT_TRUE(host.Connected());
    // Mode 2 is set without a reply, so the first reply read must be the get's, with id 0x82 and
    // the mode just set.
    host.Send(0x02, {2});
    const auto mode = host.Get(0x02, {0});
    ASSERT_TRUE(mode.has_value()) << "the set had no reply ahead of this one";
    EXPECT_EQ(mode->id, 0x82);
    EXPECT_EQ(mode->payload, Bytes{2});
    const auto beat = host.Get(0x9C, {1});
    ASSERT_TRUE(beat.has_value());
    EXPECT_EQ(beat->id, 0x9C);
}

TEST_F(Loopback, StreamsDataFramesAtTheSetRate) {
    Host host;
    ASSERT_TRUE(host.Connected());
    EXPECT_FALSE(host.Frame(300ms).has_value()) << "no frames while the stream is off";
    StreamOn(host, 10);
    const auto first = host.Frame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, kDataFrameType);
    EXPECT_GT(first->payload.size(), 0u);
    EXPECT_LE(first->payload.size(), kMaxDataFramePayload);

    // At 10 fps two seconds hold about 20 frames; the bounds 10 and 30 leave room for a slow start
    // or a burst.
    const int frames = host.CountFrames(2000ms);
    EXPECT_GE(frames, 10) << "10 fps for 2 s";
    EXPECT_LE(frames, 30) << "10 fps for 2 s";

    host.Send(0x1B, {0});
    ASSERT_TRUE(host.Get(0x1B, {0, 0}).has_value());
    host.CountFrames(300ms);  // frames already on the way
    EXPECT_EQ(host.CountFrames(500ms), 0) << "the stream stopped";
}

TEST_F(Loopback, TriggerModesSendOneFramePerTrigger) {
    Host host;
    ASSERT_TRUE(host.Connected());
    // In mode 2 a stream at 30 fps sends nothing until software triggers 0x1F arrive, then exactly
    // one frame per trigger.
    host.Send(0x02, {2});
    StreamOn(host, 30);
    EXPECT_EQ(host.CountFrames(300ms), 0) << "software-trigger mode waits for triggers";
    for (int i = 0; i < 3; ++i) host.Send(0x1F, {0});
    EXPECT_EQ(host.CountFrames(1000ms), 3);

    host.Send(0x02, {1});
    // The get confirms mode 1 is in place before the software trigger goes out; only
    // TriggerHardware then yields frames, one per call.
    ASSERT_TRUE(host.Get(0x02, {0}).has_value());
    host.Send(0x1F, {0});
    EXPECT_EQ(host.CountFrames(300ms), 0) << "a software trigger does nothing in hardware mode";
    m_camera->TriggerHardware();
    m_camera->TriggerHardware();
    EXPECT_EQ(host.CountFrames(1000ms), 2);
}

TEST_F(Loopback, NewConnectionPairReplacesTheOld) {
    Host first;
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(first.Get(0x9C, {1}).has_value());
    // Opening a second pair makes the camera close both connections of the first, found closed
    // within 2 s; the second pair then streams.
    Host second;
    ASSERT_TRUE(second.Connected());
    EXPECT_TRUE(ClosedWithin(first.CommandFd(), 2000ms));
    EXPECT_TRUE(ClosedWithin(first.DataFd(), 2000ms));
    StreamOn(second, 30);
    EXPECT_TRUE(second.Frame().has_value());
}

TEST_F(Loopback, RefusedReconnectsFailUntilTheKnobIsCleared) {
    Host host;
    ASSERT_TRUE(host.Connected());
    m_camera->RefuseReconnects(true);
    m_camera->CloseConnections();
    EXPECT_TRUE(ClosedWithin(host.CommandFd(), 2000ms));
    EXPECT_TRUE(ClosedWithin(host.DataFd(), 2000ms));

    // Each port's server closes its listener on its own next pass.
    const auto refusedWithin = [](uint16_t port) {
        // Up to 40 tries 50 ms apart, about two seconds: each accepted connect is closed at once
        // and retried, and the result is true only when a connect failed; 40 accepted connects
        // leave fd at the last closed, non-negative descriptor and give false.
        int fd = -1;
        for (int i = 0; i < 40 && (fd = Connect(kCameraIp, port)) >= 0; ++i) {
            close(fd);
            std::this_thread::sleep_for(50ms);
        }
        return fd < 0;
    };
    EXPECT_TRUE(refusedWithin(kCommandPort));
    EXPECT_TRUE(refusedWithin(kDataPort));

    m_camera->RefuseReconnects(false);
    std::unique_ptr<Host> again;
    // After the knob is cleared the listeners may take a few passes to reopen, so the pair is
    // rebuilt until both connect; the last attempt stays in `again`.
    for (int i = 0; i < 40; ++i) {
        again = std::make_unique<Host>();
        if (again->Connected()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(again->Connected());
    EXPECT_TRUE(again->Get(0x9C, {1}).has_value());
}

// Connects to the data port until it accepts or `attempts` are spent; true when it accepted.
bool DataPortAccepts(int attempts) {
    // One attempt tells whether the listener is open right now; 40 attempts allow about two
    // seconds for it to reopen.
    for (int i = 0; i < attempts; ++i) {
        const int fd = Connect(kCameraIp, kDataPort);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(Loopback, DataPortFaultsLeaveTheCommandPortWorking) {
    struct Row {
        const char* name;
        void (*fault)(CameraSim&);
        // 0 for an orderly close, ECONNRESET for a reset; -1 would mean the connection is still
        // open.
        int end;  // as PeerEnd gives it
    };
    const Row rows[] = {
        {"closed", [](CameraSim& c) { c.CloseDataConnection(); }, 0},
        {"reset", [](CameraSim& c) { c.ResetDataConnection(); }, ECONNRESET},
    };
    for (const Row& row : rows) {
        // Each row connects a fresh Host to the same camera, so the second row also shows the data
        // port accepting again after the first row's fault.
        SCOPED_TRACE(row.name);
        Host host;
        ASSERT_TRUE(host.Connected());
        StreamOn(host, 30);
        ASSERT_TRUE(host.Frame().has_value());
        row.fault(*m_camera);
        EXPECT_EQ(PeerEnd(host.DataFd(), 2000ms), row.end);
        // No end within 200 ms counts as still open; the heartbeat get that follows shows the
        // connection still carries commands.
        EXPECT_EQ(PeerEnd(host.CommandFd(), 200ms), -1) << "the command connection stays";
        const auto beat = host.Get(0x9C, {1});
        ASSERT_TRUE(beat.has_value());
        EXPECT_EQ(beat->id, 0x9C);
        EXPECT_TRUE(DataPortAccepts(1)) << "the data port still takes connections";
    }
}

TEST_F(Loopback, RefusedDataPortKeepsCommandsAndAcceptsAgainOnceCleared) {
    Host host;
    ASSERT_TRUE(host.Connected());
    StreamOn(host, 30);
    ASSERT_TRUE(host.Frame().has_value()) << "the data connection was accepted";
    m_camera->RefuseDataConnections(true);
    m_camera->CloseDataConnection();
    EXPECT_EQ(PeerEnd(host.DataFd(), 2000ms), 0);
    // The listener may still be closing.
    bool refused = false;
    for (int i = 0; i < 40 && !refused; ++i) {
        const int fd = Connect(kCameraIp, kDataPort);
        refused = fd < 0;
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(refused);
    const int cmd = Connect(kCameraIp, kCommandPort);
    EXPECT_GE(cmd, 0) << "the command port still takes connections";
    if (cmd >= 0) close(cmd);

    // RefuseReconnects and RefuseDataConnections are separate knobs: clearing the first leaves the
    // data port refused, and only clearing the second lets DataPortAccepts succeed within about
    // two seconds.
    m_camera->RefuseReconnects(false);
    EXPECT_LT(Connect(kCameraIp, kDataPort), 0) << "clearing the other knob keeps the data port refused";
    m_camera->RefuseDataConnections(false);
    EXPECT_TRUE(DataPortAccepts(40));
}

TEST_F(Loopback, StalledCameraStopsAnsweringAndRecovers) {
    Host host;
    ASSERT_TRUE(host.Connected());
    m_camera->StallHeartbeat(true);
    host.Send(0x9C, {1});
    // No reply comes within 500 ms while stalled. Whether that request is later answered or
    // dropped, the next reply read carries 0x9C, so the check after the stall holds either way.
    EXPECT_FALSE(host.Reply(500ms).has_value());
    m_camera->StallHeartbeat(false);
    const auto beat = host.Get(0x9C, {1});
    ASSERT_TRUE(beat.has_value());
    EXPECT_EQ(beat->id, 0x9C);
}

TEST_F(Loopback, CommandFaultKnobsReachTheWire) {
    Host host;
    ASSERT_TRUE(host.Connected());
    m_camera->SetWrongReplyId(0x9C, true);
    const auto wrong = host.Get(0x9C, {1});
    ASSERT_TRUE(wrong.has_value());
    EXPECT_NE(wrong->id, 0x9C);
    // 0x9B is the get form of 0x1B, so SetNoReply(0x1B) silences it.
    m_camera->SetNoReply(0x1B, true);
    host.Send(0x9B, {0, 0});
    EXPECT_FALSE(host.Reply(500ms).has_value());
    m_camera->RefuseSetting(0x04, std::nullopt, true);
    host.Send(0x04, {5});
    // With the set refused the rate stays at 30, so the get reads 30 rather than the 5 just sent.
    EXPECT_EQ(host.Get(0x04, {0})->payload, Bytes{30});
    // The log holds the four commands sent in order, 0x9C, 0x9B, 0x04 and 0x84, so entry 1 is the
    // get whose reply was kept back.
    ASSERT_GE(m_camera->CommandLog().size(), 4u);
    EXPECT_EQ(m_camera->CommandLog()[1].id, 0x9B);
}

TEST_F(Loopback, MalformedCommandFrameClosesTheConnection) {
    Host host;
    ASSERT_TRUE(host.Connected());
    // One head's worth of bytes and no body; the camera must end the connection on these alone
    // within 2 s.
    host.SendRaw({0xAA, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    EXPECT_TRUE(ClosedWithin(host.CommandFd(), 2000ms));
}

TEST_F(Loopback, DataFaultsAreWellFramedOrDeclareWhatTheySend) {
    Host host;
    ASSERT_TRUE(host.Connected());
    StreamOn(host, 30);
    const auto normal = host.Frame();
    ASSERT_TRUE(normal.has_value());

    // The faults go out in the order queued, one per frame: after any normal frames in flight, a
    // type 3 frame of normal size, a data frame cut to half the normal payload, a normal-size
    // payload of other bytes, one declaring and sending kMaxDataFramePayload + 1 bytes, then
    // normal frames again.
    m_camera->InjectDataFault(DataFault::ForeignType);
    m_camera->InjectDataFault(DataFault::TruncatedRecord);
    m_camera->InjectDataFault(DataFault::RandomPayload);
    m_camera->InjectDataFault(DataFault::OversizedLength);
    // Frames built before the faults were queued may still be on the way.
    std::optional<DataFrame> f;
    // Up to five frames of the normal type are skipped; the loop stops at the first other type, a
    // failed read, or after five, in which case the type check below fails.
    for (int i = 0; i < 5 && (f = host.Frame()) && f->type == kDataFrameType; ++i) {
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->type, 3u);
    EXPECT_EQ(f->payload.size(), normal->payload.size());

    const auto truncated = host.Frame();
    ASSERT_TRUE(truncated.has_value());
    EXPECT_EQ(truncated->type, kDataFrameType);
    EXPECT_EQ(truncated->payload.size(), normal->payload.size() / 2);

    const auto random = host.Frame();
    ASSERT_TRUE(random.has_value());
    EXPECT_EQ(random->payload.size(), normal->payload.size());
    EXPECT_NE(random->payload, normal->payload);

    // The oversized frame gets 5 s for its head and, through Frame's extra 5 s, 10 s for its body.
    const auto oversized = host.Frame(5000ms);
    ASSERT_TRUE(oversized.has_value()) << "every declared byte arrives";
    EXPECT_EQ(oversized->payload.size(), kMaxDataFramePayload + 1);

    const auto after = host.Frame();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->type, kDataFrameType);
    EXPECT_EQ(after->payload.size(), normal->payload.size());
}

TEST_F(Loopback, SlowCameraStillSendsWholeFrames) {
    Host host;
    ASSERT_TRUE(host.Connected());
    // One frame at 5 fps with slowed sending must still arrive whole within the 10 s head timeout
    // plus Frame's 5 s for the body.
    m_camera->SetSlowSending(2ms);
    StreamOn(host, 5);
    const auto f = host.Frame(10000ms);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->type, kDataFrameType);
}

// At 1 fps three seconds hold at most four frames; at full speed they hold many, and a rate of 0
// still stops the camera.
TEST_F(Loopback, FullSpeedSendsBackToBackAtAnyPositiveRate) {
    Host host;
    ASSERT_TRUE(host.Connected());
    m_camera->SetFullSpeed(true);
    StreamOn(host, 1);
    EXPECT_GE(host.CountFrames(3000ms), 10);

    host.Send(0x04, {0});
    ASSERT_TRUE(host.Get(0x04, {0}).has_value());
    host.CountFrames(500ms);  // frames already on the way
    EXPECT_EQ(host.CountFrames(500ms), 0) << "rate 0 stops the frames";
}

// The timestamp record reads the machine's monotonic clock at the frame's send.
TEST_F(Loopback, SendClockStampsTheSendTime) {
    // Microseconds on CLOCK_MONOTONIC: e.g. 2 s and 500000000 ns give 2000000 + 500000 = 2500000.
    const auto micros = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    };
    Host host;
    ASSERT_TRUE(host.Connected());
    m_camera->SetSendClock(true);
    // The first stamp must be no earlier than the moment before the stream was asked for, each
    // later one no earlier than the one before, and each no later than its frame's receipt.
    const uint64_t asked = micros();
    StreamOn(host, 30);
    uint64_t last = asked;
    for (int i = 0; i < 3; ++i) {
        const auto f = host.Frame();
        const uint64_t received = micros();
        ASSERT_TRUE(f.has_value());
        // The timestamp record has type byte 0x1F and a 5-byte head, so its 8-byte little-endian
        // stamp sits at offsets 5 to 12, needing at least 13 bytes.
        ASSERT_GE(f->payload.size(), 13u);
        ASSERT_EQ(f->payload[0], 0x1F);
        const uint64_t stamp = GetLe64(f->payload.data() + 5);
        EXPECT_GE(stamp, last) << i;
        EXPECT_LE(stamp, received) << i;
        last = stamp;
    }
}

// Each row: a camera of its own with one knob set before the host connects, so that the knob
// falls on the first bytes of its data connection (or the first reply to the id).
struct OutOfStepRow {
    const char* name;
    // Captureless lambdas convert to these plain function pointers, so the rows below can be
    // written inline.
    void (*knob)(CameraSim&);
    void (*check)(Host&);
};

// Reads the first data frame, whole and well framed; true when it is.
bool WholeFrame(Host& host, Bytes* head = nullptr) {
    // The head is handed out even when its type is wrong; a wrong type returns false without
    // reading the payload, and a right one must be followed by its full declared payload within 5
    // s.
    uint8_t h[kFrameHeadSize];
    if (!ReadExactly(host.DataFd(), h, sizeof h, 3000ms)) return false;
    if (head) head->assign(h, h + sizeof h);
    if (GetLe32(h) != kDataFrameType) return false;
    Bytes payload(GetLe32(h + 4));
    return ReadExactly(host.DataFd(), payload.data(), payload.size(), 5000ms);
}

// The first `offset` bytes come at once; the next one only after about `pause`.
void ExpectPauseAt(Host& host, size_t offset, std::chrono::milliseconds pause) {
    // The buffer holds max(offset + 1, head size) bytes: for offset 4 that is the 8-byte head, so
    // the pause falls inside it; for offset 20 it is 21 bytes, the head and 13 payload bytes. The
    // second read must wait out the pause.
    Bytes frame(std::max(offset + 1, kFrameHeadSize));
    ASSERT_TRUE(ReadExactly(host.DataFd(), frame.data(), offset, 3000ms));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadExactly(host.DataFd(), frame.data() + offset, frame.size() - offset, 3000ms));
    // Measured from after the first bytes were read, which a busy machine may delay well into
    // the pause; without one the rest would come at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, pause / 2);
    EXPECT_EQ(GetLe32(frame.data()), kDataFrameType);
    // The rest of the frame, then a good one.
    Bytes rest(kFrameHeadSize + GetLe32(frame.data() + 4) - frame.size());
    ASSERT_TRUE(ReadExactly(host.DataFd(), rest.data(), rest.size(), 5000ms));
    EXPECT_TRUE(WholeFrame(host));
}

TEST(LoopbackOutOfStep, EachKnobPutsOnTheWireWhatItSays) {
    const OutOfStepRow rows[] = {
        {"pause inside the head", [](CameraSim& c) { c.PauseNextDataFrame(600ms, 4); },
         [](Host& h) { ExpectPauseAt(h, 4, 600ms); }},
        {"pause inside the payload", [](CameraSim& c) { c.PauseNextDataFrame(600ms, 20); },
         [](Host& h) { ExpectPauseAt(h, 20, 600ms); }},
        {"unframed bytes", [](CameraSim& c) { c.SendUnframedData(1000); },
         [](Host& h) {
             // The 1000 noise bytes must not begin like a data frame and must not all be one
             // repeated byte.
             Bytes noise(1000);
             ASSERT_TRUE(ReadExactly(h.DataFd(), noise.data(), noise.size(), 3000ms));
             EXPECT_NE(GetLe32(noise.data()), kDataFrameType);
             EXPECT_NE(noise, Bytes(1000, noise[0])) << "no constant filler";
             EXPECT_TRUE(WholeFrame(h)) << "a good frame follows";
         }},
        {"lone head", [](CameraSim& c) { c.SendLoneDataHead(0x1234, 0xF0000000u); },
         [](Host& h) {
             uint8_t head[kFrameHeadSize];
             ASSERT_TRUE(ReadExactly(h.DataFd(), head, sizeof head, 3000ms));
             // The lone head declares 0xF0000000 payload bytes but sends none, so the next 8 bytes
             // are already the head of a good frame.
             EXPECT_EQ(GetLe32(head), 0x1234u);
             EXPECT_EQ(GetLe32(head + 4), 0xF0000000u);
             EXPECT_TRUE(WholeFrame(h)) << "no payload: a good frame follows at once";
         }},
        {"oversized reply", [](CameraSim& c) { c.OversizeNextReply(0x9C, 5000); },
         [](Host& h) {
             h.Send(0x9C, {1});
             uint8_t head[kFrameHeadSize];
             ASSERT_TRUE(ReadExactly(h.CommandFd(), head, sizeof head, 3000ms));
             EXPECT_EQ(GetLe32(head), kCommandFrameType);
             // The body is the ordinary reply, starting with the marker and id 0x9C, stretched to
             // the declared 5000 bytes and ending in a 0 byte.
             ASSERT_EQ(GetLe32(head + 4), 5000u);
             Bytes body(5000, 0xEE);
             ASSERT_TRUE(ReadExactly(h.CommandFd(), body.data(), body.size(), 3000ms));
             EXPECT_EQ(body[0], kCommandMarker);
             EXPECT_EQ(body[1], 0x9C) << "the reply's own start";
             EXPECT_EQ(body[4999], 0);
             // 0x1C goes out as 0x9C through Get's bit 0x80, so this asks for the heartbeat again;
             // a plain reply shows the oversize hit one reply only.
             const auto beat = h.Get(0x1C, {1});  // once only: the next reply is plain
             ASSERT_TRUE(beat.has_value());
             EXPECT_EQ(beat->id, 0x9C);
         }},
        {"trickled reply", [](CameraSim& c) { c.TrickleNextReply(0x04, 600ms); },
         [](Host& h) {
             const auto start = std::chrono::steady_clock::now();
             h.Send(0x84, {0});
             const auto rate = h.Reply(20000ms);
             ASSERT_TRUE(rate.has_value()) << "every byte arrives, in order";
             // A 12-byte reply with 600 ms between bytes has 11 gaps, 6.6 s, less 100 ms of slack:
             // at least 6.5 s. 0x84 is already the get form of 0x04, so Send is used directly.
             EXPECT_GE(std::chrono::steady_clock::now() - start, 11 * 600ms - 100ms) << "12 bytes, 600 ms apart";
             EXPECT_EQ(rate->id, 0x84);
             EXPECT_EQ(rate->payload, Bytes{30});
             // Once only: a trickled head would take 4.2 s.
             h.Send(0x84, {0});
             const auto again = h.Reply(4000ms);
             ASSERT_TRUE(again.has_value());
             EXPECT_EQ(again->payload, Bytes{30});
         }},
    };
    int n = 10;
    for (const OutOfStepRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string ip = "127.0.0." + std::to_string(n++);
        CameraOptions options;
        options.ip = ip;
        options.announce = false;
        CameraSim camera(options);
        row.knob(camera);
        ASSERT_TRUE(camera.Start());
        Host host(ip.c_str());
        ASSERT_TRUE(host.Connected());
        host.Send(0x04, {30});
        host.Send(0x1B, {1});
        row.check(host);
    }
}

// A host that gave up on a crawling reply and hung up is not kept waiting by the rest of it:
// the camera takes the host's next connection and answers at once.
TEST(LoopbackOutOfStep, ATrickledReplyEndsWhenTheHostHangsUp) {
    CameraOptions options;
    options.ip = "127.0.0.20";
    options.announce = false;
    CameraSim camera(options);
    // Far apart, so that neither the next byte nor the host's reset of it ends the trickle first.
    camera.TrickleNextReply(0x9C, 10000ms);
    ASSERT_TRUE(camera.Start());
    Host gaveUp(options.ip.c_str());
    ASSERT_TRUE(gaveUp.Connected());
    gaveUp.Send(0x9C, {1});
    uint8_t first = 0;
    // One byte read shows the trickle has begun; shutdown in both directions then hangs up, while
    // the descriptor stays open until Host's destructor closes it.
    ASSERT_TRUE(ReadExactly(gaveUp.CommandFd(), &first, 1, 3000ms));
    EXPECT_EQ(first, 0xAA) << "the head's type word starts the reply";
    shutdown(gaveUp.CommandFd(), SHUT_RDWR);

    // A new pair on the same address must get its heartbeat answered within 4 s, well inside the
    // 10 s gap before the trickle's next byte.
    Host next(options.ip.c_str());
    ASSERT_TRUE(next.Connected());
    next.Send(0x9C, {1});
    const auto beat = next.Reply(4000ms);
    ASSERT_TRUE(beat.has_value()) << "answered well before the next byte was due";
    EXPECT_EQ(beat->id, 0x9C);
}

TEST(LoopbackAnnouncer, AnnouncesTheCameraAndItsState) {
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    CameraOptions options;
    options.ip = "127.0.0.3";
    options.serialNumber = "SIM0042";
    options.alias = "bench";
    options.deviceType = 0x10;
    CameraSim camera(options);
    ASSERT_TRUE(camera.Start());

    DiscoveryInfo expected;
    expected.ip = options.ip;
    expected.deviceType = options.deviceType;
    expected.serialNumber = options.serialNumber;
    expected.peerIp = "127.0.0.1";
    expected.alias = options.alias;
    // Waits up to 2 s and accepts only a datagram of exactly DiscoveryDatagram's size.
    auto receive = [udp](DiscoveryDatagram& d) {
        pollfd p{udp, POLLIN, 0};
        return poll(&p, 1, 2000) > 0 && recv(udp, d.data(), d.size(), 0) == static_cast<ssize_t>(d.size());
    };
    DiscoveryDatagram d{};
    ASSERT_TRUE(receive(d));
    // The first datagram must equal, byte for byte, one built from the same options with the state
    // left at its default.
    EXPECT_EQ(d, BuildDiscoveryDatagram(expected));

    camera.SetAnnouncedState(AnnouncedState::Leaving);
    expected.state = AnnouncedState::Leaving;
    bool seen = false;
    // Datagrams sent before the change still carry the old state, so up to ten are read until one
    // matches the Leaving form.
    for (int i = 0; i < 10 && !seen && receive(d); ++i) seen = d == BuildDiscoveryDatagram(expected);
    EXPECT_TRUE(seen);
    camera.Stop();
    close(udp);
}

}  // namespace
}  // namespace camsim
