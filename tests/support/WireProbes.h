// What tests read off the network: whether a TCP port takes connections, how a peer ended a
// connection, and little-endian fields of a command payload.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline bool Connects(const char* ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// How the peer ended the connection within `timeout` (data before it is skipped): 0 an
// orderly close (a FIN), an errno (ECONNRESET for a reset) for a failure, -1 when it stayed open.
inline int PeerEnd(int fd, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    uint8_t sink[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n == 0) return 0;
        if (n < 0) return errno;
    }
    return -1;
}

inline uint32_t U32At(const std::vector<uint8_t>& payload, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | payload[at + static_cast<size_t>(i)];
    return v;
}

}  // namespace testsupport
