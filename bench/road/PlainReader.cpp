/*
 * Acts as a kit-free TCP client of the camera. Connect opens the data and command ports, gives
 * both sockets one-second timeouts and the kit's receive buffer, sends a stream-on set and a
 * stream-state get in one write, and then waits for the get's reply. Read pulls whole frames from
 * the data socket through ReadFrame. ReadFrame reads a head, takes the little-endian length at
 * offset 4, and reads the payload into a buffer sized once to the largest data frame. Exactly
 * loops recv until its count is filled. Before Connect, m_data is -1, so the first recv fails and
 * Read returns an empty reading.
 */
#include "PlainReader.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "CommandIds.h"
#include "CommandServer.h"
#include "DataServer.h"
#include "Framing.h"
#include "HostRecords.h"
#include "LittleEndian.h"
#include "RecordEnvelope.h"
#include "SendClock.h"
#include "SlowClients.h"

namespace bench {
namespace {

constexpr int kKitReceiveBuffer = 819200;                 // what the kit asks for on both connections
// A payload counts as stamped only when it holds at least this offset plus 8 bytes and its byte 0
// is the timestamp record type.
constexpr size_t kTimestampAt = camsim::kRecordHeadSize;  // the u64 after the timestamp record's head

// Gives the CPU time of the calling thread only, so the difference Read takes across its window is
// the reader's own work, not the whole process's. The status of clock_gettime is not checked; on
// failure cpu stays zeroed.
double ThreadCpuSeconds() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

// The one-second timeouts bound every recv in Exactly, so a silent camera ends a read with false
// instead of blocking. The receive buffer matches the size the kit asks for.
void SetTimeouts(int fd) {
    const timeval second{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kKitReceiveBuffer, sizeof kKitReceiveBuffer);
}

}  // namespace

PlainReader::PlainReader(std::string ip) : m_ip(std::move(ip)), m_payload(camsim::kMaxDataFramePayload) {}

PlainReader::~PlainReader() {
    if (m_command >= 0) close(m_command);
    if (m_data >= 0) close(m_data);
}

// Returns true only once all size bytes have arrived. A closed peer (0), an error or a timeout
// (-1) ends it with false and leaves out partly filled. With size 0 it returns true without
// calling recv.
bool PlainReader::Exactly(int fd, uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, out + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool PlainReader::Connect() {
    // Both connections are made before either is checked, so when one fails the other's descriptor
    // still sits in its member for the destructor to close.
    m_data = testsupport::ConnectTcp(m_ip.c_str(), camsim::kDataPort);
    m_command = testsupport::ConnectTcp(m_ip.c_str(), camsim::kCommandPort);
    if (m_data < 0 || m_command < 0) return false;
    SetTimeouts(m_data);
    SetTimeouts(m_command);
    const uint8_t on = 1;
    const uint8_t query[] = {0, 0};
    // The set and the get go out in a single send. Afterwards exactly one frame is read from the
    // command socket and parsed as the reply.
    std::vector<uint8_t> out = camsim::BuildCommandFrame(camsim::cmd::kStreamState, &on, 1);
    const std::vector<uint8_t> get =
        camsim::BuildCommandFrame(camsim::cmd::kStreamState | camsim::cmd::kReplyBit, query, sizeof query);
    out.insert(out.end(), get.begin(), get.end());
    if (send(m_command, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return false;
    // The reply to the get: the stream is on once it says 1.
    uint8_t head[camsim::kFrameHeadSize];
    if (!Exactly(m_command, head, sizeof head)) return false;
    std::vector<uint8_t> frame(head, head + sizeof head);
    // The length comes from head bytes 4..7, little-endian, and is not bounded here; the frame
    // vector grows to the head plus that length.
    frame.resize(sizeof head + camsim::GetLe32(head + 4));
    if (!Exactly(m_command, frame.data() + sizeof head, frame.size() - sizeof head)) return false;
    camsim::Command reply;
    size_t consumed = 0;
    return camsim::ParseReplyFrame(frame.data(), frame.size(), reply, consumed) == camsim::ParseStatus::Complete &&
           reply.payload.size() >= 2 && reply.payload[1] == 1;
}

bool PlainReader::ReadFrame(uint64_t& sentUs) {
    uint8_t head[camsim::kFrameHeadSize];
    if (!Exactly(m_data, head, sizeof head)) return false;
    const uint32_t length = camsim::GetLe32(head + 4);
    // A length above the buffer's size fails the read instead of overrunning it; m_payload never
    // grows after construction.
    if (length > m_payload.size() || !Exactly(m_data, m_payload.data(), length)) return false;
    const bool stamped = length >= kTimestampAt + 8 && m_payload[0] == camsim::kTimestampRecordType;
    // An unstamped frame yields 0, which Read passes to MsSinceSend like any other stamp.
    sentUs = stamped ? camsim::GetLe64(m_payload.data() + kTimestampAt) : 0;
    return true;
}

// Warm-up frames are read and dropped, and a failed read during warm-up returns an all-zero
// reading. The window loop checks the clock before each read, so seconds is measured to the real
// stop rather than taken from window.
PlainReading PlainReader::Read(std::chrono::milliseconds warmUp, std::chrono::milliseconds window) {
    using Clock = std::chrono::steady_clock;
    PlainReading reading;
    uint64_t sent = 0;
    const auto warm = Clock::now() + warmUp;
    while (Clock::now() < warm)
        if (!ReadFrame(sent)) return reading;
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    const auto end = start + window;
    while (Clock::now() < end && ReadFrame(sent)) {
        // The latency is taken right after the frame's last byte. Negative results still count as
        // frames but stay out of latencyMs.
        const double ms = MsSinceSend(sent, SendClockNow());
        ++reading.frames;
        if (ms >= 0) reading.latencyMs.push_back(ms);
    }
    reading.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Example: 0.25 s of thread CPU over a 10 s window gives 2.5 (% of one core).
    if (reading.seconds > 0) reading.cpuPercent = 100.0 * (ThreadCpuSeconds() - cpuStart) / reading.seconds;
    return reading;
}

}  // namespace bench
