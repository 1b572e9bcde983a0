/*
 * Fakes the device transport: SetCmd records each command, then answers from the queued replies
 * and falls back to the responder, while open and close count their calls and track whether the
 * link is open.
 */
#include "ScriptedIO.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

int ScriptedIO::OpenDevice() {
    ++opens;
    if (onOpen) onOpen();
    // A failed open leaves an already open link open; only a successful open clears a cut command
    // link.
    isOpen = isOpen || openResult == 0;
    if (openResult == 0) commandLinkCut = false;
    return openResult;
}

int ScriptedIO::CloseDevice() {
    ++closes;
    isOpen = false;
    if (onClose) onClose();
    return 0;
}

bool ScriptedIO::SetAddresses(const char* ip, const char* host) {
    if (isOpen) return false;
    deviceIp = ip;
    hostIp = host;
    return true;
}

int ScriptedIO::SetCmd(int cmd, char* buf, int bufSize, unsigned char len, CMDTYPE type) {
    // The recorded payload holds at most 64 bytes and is empty for a null buffer.
    const size_t n = buf ? std::min<size_t>(len, 64) : 0;
    Sent sent{cmd, type, std::vector<uint8_t>(buf, buf + n), bufSize};
    m_sent.push_back(sent);
    constexpr int kNoAnswer = -104;
    if (commandLinkCut) return kNoAnswer;
    Reply reply;
    if (!m_replies.empty()) {
        reply = std::move(m_replies.front());
        m_replies.pop_front();
    } else if (m_responder) {
        reply = m_responder(sent);
    }
    if (reply.cutsLink) {
        commandLinkCut = true;
        return kNoAnswer;
    }
    // As on the wire: a set with an id below 0x80 reads no reply.
    const bool readsReply = type != CMDTYPE_SET || (cmd & 0x80) != 0;
    // Data is copied only for a zero result on a command that reads a reply, cut to bufSize; a set
    // with id 0x05 never gets any.
    if (reply.result == 0 && readsReply && reply.data && !reply.data->empty() && buf && bufSize > 0) {
        std::memcpy(buf, reply.data->data(), std::min<size_t>(reply.data->size(), static_cast<size_t>(bufSize)));
    }
    return reply.result;
}

int ScriptedIO::ReadData(unsigned char*, int, int*) { return -1; }

}  // namespace testsupport
