/*
 * Serves the camera's command port on a thread of its own. Start opens the listener in the
 * PeerSlot and runs Run, which services the slot every 20 ms and empties the byte buffer whenever
 * the connected socket changes. Readable data goes to ReadCommands, which cuts each whole frame
 * out of m_pending and passes it to Answer. Answer asks the CommandHandler for a reply, waits the
 * configured delay and sends the reply, reshaped by any one-shot NextReply knob. Stop and Vanish
 * set m_stop and join the thread before closing the slot.
 */
#include "CommandServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "LittleEndian.h"
#include "SocketIo.h"

namespace camsim {
namespace {

constexpr std::chrono::milliseconds kServiceWait(20);  // how soon a stop or a new host is noticed
constexpr size_t kReadChunk = 4096;                    // many command frames of at most 75 bytes

// Renders a command for the event sink. For example, id 0x1A with payload {0x01, 0xFF} gives
// "command 0x1A [01 FF]"; only bytes after the first get a leading space.
std::string Describe(const Command& c) {
    std::string text;
    char part[8];
    std::snprintf(part, sizeof part, "0x%02X", c.id);
    text = std::string("command ") + part + " [";
    for (size_t i = 0; i < c.payload.size(); ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", c.payload[i]);
        text += part;
    }
    return text + "]";
}

}  // namespace

CommandServer::CommandServer(const std::string& ip, CommandHandler& handler, EventSink events, uint16_t port)
    : m_handler(handler), m_events(events), m_slot(ip, port, "command", events) {}

CommandServer::~CommandServer() { Stop(); }

bool CommandServer::Start() {
    // A running server is left as it is, so a second Start neither reopens the port nor starts
    // another thread.
    if (m_thread.joinable()) return true;
    if (!m_slot.OpenListener()) return false;
    // Cleared before the thread starts; otherwise a server stopped earlier would still see the
    // flag and Run would return at once.
    m_stop = false;
    m_thread = std::thread(&CommandServer::Run, this);
    return true;
}

void CommandServer::Stop() {
    m_stop = true;
    // Joined before the slot is dropped, so Run is no longer reading or answering when the
    // connection goes.
    if (m_thread.joinable()) m_thread.join();
    m_slot.Drop("camera stopped");
}

void CommandServer::Vanish() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_slot.Vanish("camera lost power");
}

bool CommandServer::SetAddress(const std::string& ip) { return !m_thread.joinable() && m_slot.SetAddress(ip); }

void CommandServer::Run() {
    while (!m_stop) {
        const bool readable = m_slot.Service(kServiceWait);
        // A changed descriptor, including -1 after a drop, means a new byte stream, so an
        // unfinished frame from the old host is not prefixed to the new host's first frame.
        if (m_slot.Connection() != m_pendingFd) {
            m_pending.clear();  // a new host starts a new byte stream
            m_pendingFd = m_slot.Connection();
        }
        if (readable) ReadCommands();
    }
}

void CommandServer::ReadCommands() {
    uint8_t chunk[kReadChunk];
    // Non-blocking, so a readiness that yields nothing returns to Run's loop and a stop is still
    // noticed.
    const ssize_t n = recv(m_slot.Connection(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Zero bytes is an orderly close by the host; any other error also ends the connection.
    if (n <= 0) {
        m_slot.Drop("host closed it");
        return;
    }
    m_pending.insert(m_pending.end(), chunk, chunk + n);
    for (;;) {
        Command command;
        size_t consumed = 0;
        const ParseStatus status = ParseCommandFrame(m_pending.data(), m_pending.size(), command, consumed);
        // A partial frame stays buffered until later reads complete it.
        if (status == ParseStatus::NeedMore) return;
        if (status == ParseStatus::Malformed) {
            m_pending.clear();
            m_slot.Drop("malformed command frame");
            return;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(consumed));
        Answer(command);
        // A failed or trickled send may have dropped the connection; any frames still buffered are
        // then cleared by Run, because the descriptor has changed.
        if (m_slot.Connection() < 0) return;
    }
}

void CommandServer::OversizeNextReply(uint8_t id, uint32_t length) {
    std::lock_guard<std::mutex> lock(m_nextReplyMutex);
    // Masking with 0x7F makes an id and its reply-bit form share one entry. A length set here
    // keeps any pause already queued for that id, and the reverse.
    m_nextReply[id & 0x7F].bodyLength = length;
}

void CommandServer::TrickleNextReply(uint8_t id, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(m_nextReplyMutex);
    m_nextReply[id & 0x7F].bytePause = pause;
}

CommandServer::NextReply CommandServer::TakeNextReply(uint8_t id) {
    std::lock_guard<std::mutex> lock(m_nextReplyMutex);
    const auto it = m_nextReply.find(id & 0x7F);
    if (it == m_nextReply.end()) return {};
    const NextReply next = it->second;
    // Erased on taking, so each knob shapes one reply only; a missing entry yields zero length and
    // zero pause, which leave the reply unchanged.
    m_nextReply.erase(it);
    return next;
}

void CommandServer::Answer(const Command& command) {
    if (m_events) m_events(Describe(command));
    const auto reply = m_handler.Handle(command);
    if (!reply) return;
    // The delay is read again for each reply, and a stop cuts the wait short.
    SleepUnlessStopped(std::chrono::milliseconds(m_replyDelayMs.load()), m_stop);
    std::vector<uint8_t> frame = BuildReplyFrame(reply->id, reply->payload);
    // Taken only after the handler has produced a reply, so a command that gets no reply keeps its
    // knobs for a later one.
    const NextReply next = TakeNextReply(command.id);
    // Only a longer body applies. With a 10-byte body and a length of 100, 90 zero bytes are
    // appended and the length word at offset 4 is rewritten to 100.
    if (next.bodyLength > frame.size() - kFrameHeadSize) {
        frame.resize(kFrameHeadSize + next.bodyLength, 0);
        PutLe32(frame.data() + 4, next.bodyLength);
        if (m_events) m_events("reply of " + std::to_string(next.bodyLength) + " body bytes");
    }
    if (next.bytePause.count() > 0) {
        if (m_events) m_events("reply trickles a byte every " + std::to_string(next.bytePause.count()) + " ms");
        if (!SendByteByByte(m_slot.Connection(), frame.data(), frame.size(), next.bytePause, m_stop))
            m_slot.Drop("trickled reply cut short");
        return;
    }
    // A send cut short by a stop leaves the connection to the stop, which may be a power loss's reset.
    if (!SendAll(m_slot.Connection(), frame.data(), frame.size(), m_stop) && !m_stop) m_slot.Drop("reply not sent");
}

}  // namespace camsim
