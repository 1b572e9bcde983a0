/*
 * Streams generated frames to the host over one connection slot from a single thread. Run loops
 * until m_stop: it waits up to kServiceWait on the slot, reads the host only to notice that it
 * left, takes the handler's CameraState, and sends as many frames as FramesDue allows. Other
 * threads change the scene, colour, queued faults, lead-in bytes and the one pause under m_mutex,
 * and the frame thread takes them once per frame. Stop and Vanish set m_stop and join the thread
 * before releasing the slot, so the slot is never torn down under a send.
 */
#include "DataServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "Framing.h"
#include "SocketIo.h"

namespace camsim {
namespace {

// Short against the frame period: a pass waits this long for the host, then sends what is due.
constexpr std::chrono::milliseconds kServiceWait(5);
constexpr uint32_t kForeignType = 3;  // a data-frame type the host does not know

// Any size other than the two named falls back to 640x480; for example 1024x768 gives R640x480.
ColourResolution ResolutionOf(const ColourSettings& c) {
    if (c.width == 800 && c.height == 600) return ColourResolution::R800x600;
    if (c.width == 1600 && c.height == 1200) return ColourResolution::R1600x1200;
    return ColourResolution::R640x480;
}

// The dual-range (WDR) data modes, whose frames alternate between two depth ranges.
bool IsDualRange(uint8_t dataMode) { return dataMode == 9 || dataMode == 10 || dataMode == 15; }

}  // namespace

DataServer::DataServer(const std::string& ip, CommandHandler& handler, StreamSource source, EventSink events,
                       uint16_t port)
    : m_handler(handler), m_events(events), m_slot(ip, port, "data", events), m_source(std::move(source)) {}

DataServer::~DataServer() { Stop(); }

bool DataServer::Start() {
    // A second Start while the thread runs returns true and opens nothing.
    if (m_thread.joinable()) return true;
    if (!m_slot.OpenListener()) return false;
    m_stop = false;
    m_thread = std::thread(&DataServer::Run, this);
    return true;
}

void DataServer::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_slot.Drop("camera stopped");
}

void DataServer::Vanish() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_slot.Vanish("camera lost power");
}

// The address can change only while no thread runs; a running server returns false.
bool DataServer::SetAddress(const std::string& ip) { return !m_thread.joinable() && m_slot.SetAddress(ip); }

void DataServer::SetScene(const Scene& scene) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source.scene = scene;
}

void DataServer::SetColour(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source.colour = on;
}

void DataServer::InjectFault(DataFault fault, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each fault is queued separately and used up by one frame; a count of 0 or less queues
    // nothing.
    for (int i = 0; i < count; ++i) m_faults.push_back(fault);
}

void DataServer::PauseNextFrame(std::chrono::milliseconds pause, size_t offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pause = pause;
    m_pauseOffset = offset;
}

void DataServer::SendUnframed(size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unframed += count;
}

void DataServer::SendLoneHead(uint32_t type, uint32_t length) {
    const std::vector<uint8_t> head = BuildDataFrameHead(length, type);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loneHeads.insert(m_loneHeads.end(), head.begin(), head.end());
}

// Hands over the queued lone heads and then m_unframed random bytes, to go before the next frame.
// The pause offset is reset so that only one frame pauses, while m_pause stays as set.
std::vector<uint8_t> DataServer::TakeLeadIn(std::optional<size_t>& pauseOffset, std::chrono::milliseconds& pause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> leadIn;
    leadIn.swap(m_loneHeads);
    for (; m_unframed > 0; --m_unframed) leadIn.push_back(static_cast<uint8_t>(m_random()));
    pauseOffset = m_pauseOffset;
    pause = m_pause;
    m_pauseOffset.reset();
    return leadIn;
}

// Head and payload, in pieces when the camera is slow, with the one pause when one is due.
bool DataServer::SendFrameBytes(const std::vector<uint8_t>& head, std::optional<size_t> pauseOffset,
                                std::chrono::milliseconds pause) {
    const std::chrono::milliseconds chunkPause(m_chunkPauseMs.load());
    const size_t split = pauseOffset.value_or(0);
    const struct {
        const uint8_t* data;
        size_t size;
    } parts[] = {{head.data(), head.size()}, {m_payload.data(), m_payload.size()}};
    size_t at = 0;  // offset of the current part in the frame
    for (const auto& part : parts) {
        size_t first = 0;
        // The pause falls in whichever part holds the offset. With a head of 8 bytes, offset 3
        // sends 3 head bytes, pauses, sends the other 5, then the payload; offset 10 sends the
        // whole head and 2 payload bytes before the pause.
        if (pauseOffset && split >= at && split < at + part.size) {
            first = split - at;
            if (!SendAll(m_slot.Connection(), part.data, first, m_stop, chunkPause)) return false;
            if (m_events) m_events("pause in frame at byte " + std::to_string(split));
            SleepUnlessStopped(pause, m_stop);
        }
        if (!SendAll(m_slot.Connection(), part.data + first, part.size - first, m_stop, chunkPause)) return false;
        at += part.size;
    }
    // At this point `at` is the frame's full size, so an offset equal to or beyond it pauses after
    // the last byte.
    if (pauseOffset && split >= at) SleepUnlessStopped(pause, m_stop);  // an offset past the frame: after it
    return true;
}

void DataServer::Run() {
    while (!m_stop) {
        if (m_slot.Service(kServiceWait)) DrainHost();
        const CameraState state = m_handler.State();
        const bool streaming = state.streamOn;
        if (streaming != m_wasStreaming && m_events) m_events(streaming ? "stream on" : "stream off");
        m_wasStreaming = streaming;
        const int due = FramesDue(state, std::chrono::steady_clock::now());
        // The connection is checked on each pass, so a burst stops as soon as a send drops it.
        for (int i = 0; i < due && m_slot.Connection() >= 0 && !m_stop; ++i) SendFrame(state);
    }
}

// The host sends nothing on this port; reading only notices that it went away.
void DataServer::DrainHost() {
    uint8_t sink[512];
    const ssize_t n = recv(m_slot.Connection(), sink, sizeof sink, MSG_DONTWAIT);
    // A read of 0 is an orderly close. Any error other than would-block or an interrupt also drops
    // the connection.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) m_slot.Drop("host closed it");
}

int DataServer::FramesDue(const CameraState& state, std::chrono::steady_clock::time_point now) {
    // Triggers count only while the stream is on in their own mode.
    const uint64_t software = state.softwareTriggers - m_seenSoftwareTriggers;
    const uint64_t hardware = m_hardwareTriggers.load() - m_seenHardwareTriggers;
    m_seenSoftwareTriggers = state.softwareTriggers;
    m_seenHardwareTriggers += hardware;
    if (!state.streamOn || m_slot.Connection() < 0) {
        // Clearing the schedule makes the first frame after the stream comes back on go out at
        // once.
        m_nextFrame = {};
        return 0;
    }
    switch (state.workMode) {
        case kActiveMode: {
            if (state.frameRate <= 0) return 0;
            // Integer division: 30 frames per second gives a period of 33333 microseconds.
            const auto period = std::chrono::microseconds(1000000 / state.frameRate);
            // A schedule more than one period late restarts at now: one frame goes out, not a
            // burst to catch up.
            if (m_nextFrame == std::chrono::steady_clock::time_point{} || now - m_nextFrame > period)
                m_nextFrame = now;  // first frame at once; no burst after a stall
            if (now < m_nextFrame) return 0;
            m_nextFrame += period;
            return 1;
        }
        case kHardwareTriggerMode: return static_cast<int>(hardware);
        case kSoftwareTriggerMode: return static_cast<int>(software);
        default: return 0;
    }
}

FrameParams DataServer::Params(const CameraState& state) {
    FrameParams p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        p.scene = m_source.scene;
        p.tofKind = m_source.tofKind;
        p.colour = m_source.colour;
    }
    p.dataMode = state.dataMode;
    p.depthRange = static_cast<uint8_t>(state.depthRange);
    if (IsDualRange(state.dataMode)) {
        // The two ranges of the dual-frequency setting alternate, range 1 first.
        p.depthRange = state.dualFreq[1];
        p.alternateDepthRange = state.dualFreq[2];
    }
    // Without an exposure for range 0, p keeps its default exposure time.
    const auto exposure = state.exposure.find(0);  // range 0's exposure goes into the frames
    if (exposure != state.exposure.end()) p.exposureTime = exposure->second;
    p.colourResolution = ResolutionOf(state.colour);
    p.timestamp = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_started).count());
    // This is read before SendFrame increments it, so each frame carries the number of frames
    // built before it.
    p.frameCounter = m_frameCounter;
    return p;
}

// Returns the type word of the frame to send.
uint32_t DataServer::ApplyFault(std::vector<uint8_t>& payload) {
    DataFault fault;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_faults.empty()) return kDataFrameType;
        fault = m_faults.front();
        m_faults.pop_front();
    }
    switch (fault) {
        case DataFault::ForeignType: return kForeignType;
        // The payload is padded with zeros to one byte past the limit, and the head built
        // afterwards announces that length.
        case DataFault::OversizedLength: payload.resize(kMaxDataFramePayload + 1, 0); break;
        case DataFault::TruncatedRecord: payload.resize(payload.size() / 2); break;
        case DataFault::RandomPayload:
            for (uint8_t& b : payload) b = static_cast<uint8_t>(m_random());
            break;
    }
    return kDataFrameType;
}

void DataServer::SendFrame(const CameraState& state) {
    try {
        m_builder.Build(Params(state), m_payload);
    } catch (const std::invalid_argument& e) {
        if (m_events) m_events(std::string("no frame: ") + e.what());
        return;
    }
    // The counter advances even when the send fails; only m_framesSent depends on the whole frame
    // going out.
    ++m_frameCounter;
    const uint32_t type = ApplyFault(m_payload);
    const std::vector<uint8_t> head = BuildDataFrameHead(static_cast<uint32_t>(m_payload.size()), type);
    std::optional<size_t> pauseOffset;
    std::chrono::milliseconds pause{0};
    const std::vector<uint8_t> leadIn = TakeLeadIn(pauseOffset, pause);
    // The lead-in goes ahead of the head, so stray bytes reach the host between frames rather than
    // inside one.
    if (!SendAll(m_slot.Connection(), leadIn.data(), leadIn.size(), m_stop) ||
        !SendFrameBytes(head, pauseOffset, pause)) {
        // A send cut short by a stop leaves the connection to the stop, which may be a power loss's reset.
        if (!m_stop) m_slot.Drop("frame not sent");
        return;
    }
    ++m_framesSent;
}

}  // namespace camsim
