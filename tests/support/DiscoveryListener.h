// The host's side of discovery as tests see it: a UDP socket on port 9007 that reports, for
// each datagram, where it came from and the interface and local address it reached
// (IP_PKTINFO), as the kit's discovery reads them.
#pragma once
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace testsupport {

struct HeardDatagram {
    std::array<uint8_t, 128> bytes{};
    size_t size = 0;
    std::string source;   // the sender's address
    std::string specDst;  // the local address it reached (ipi_spec_dst)
    std::string interfaceName;

    // A NUL-terminated text field of the announcement.
    std::string Text(size_t offset, size_t width) const {
        const char* begin = reinterpret_cast<const char*>(bytes.data() + offset);
        return std::string(begin, strnlen(begin, width));
    }
};

class DiscoveryListener {
public:
    // Every address by default, as the kit binds.
    explicit DiscoveryListener(const char* address = "0.0.0.0", uint16_t port = 9007) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(port);
        inet_pton(AF_INET, address, &bound.sin_addr);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) == 0;
    }
    ~DiscoveryListener() { close(m_fd); }
    DiscoveryListener(const DiscoveryListener&) = delete;
    DiscoveryListener& operator=(const DiscoveryListener&) = delete;

    bool Bound() const { return m_bound; }

    // The next datagram within `wait`, or nothing.
    std::optional<HeardDatagram> Receive(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        timeval timeout{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        if (wait.count() == 0) timeout.tv_usec = 1;  // zero would mean no time-out at all
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        HeardDatagram heard;
        char control[256];
        sockaddr_in from{};
        iovec iov{heard.bytes.data(), heard.bytes.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof(from);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t size = recvmsg(m_fd, &msg, 0);
        if (size < 0) return std::nullopt;
        heard.size = static_cast<size_t>(size);
        char text[INET_ADDRSTRLEN] = {};
        heard.source = inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof(info));
            heard.specDst = inet_ntop(AF_INET, &info.ipi_spec_dst, text, sizeof(text));
            char name[IF_NAMESIZE] = {};
            if (if_indextoname(static_cast<unsigned>(info.ipi_ifindex), name)) heard.interfaceName = name;
        }
        return heard;
    }

    // Skips what is queued already.
    void Drain() {
        while (Receive(std::chrono::milliseconds(0))) {
        }
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace testsupport
