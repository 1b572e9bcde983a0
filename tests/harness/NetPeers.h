// Bare TCP ends for the harness tests: a listener on an address, and the TCP sockets of this
// namespace as /proc/net/tcp lists them.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace harness {

inline int Listen(const char* ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int AcceptWithin(int listener, std::chrono::milliseconds wait) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Closes with a reset in place of a FIN.
inline void Abort(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    close(fd);
}

// TCP sockets of this namespace whose local end is ip:port, in any state but LISTEN: what
// could still send a segment from there.
inline int SocketsAt(const char* ip, uint16_t port, std::string* states = nullptr) {
    in_addr address{};
    inet_pton(AF_INET, ip, &address);
    char local[32];
    std::snprintf(local, sizeof(local), "%08X:%04X", address.s_addr, port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remote, state;
        fields >> slot >> localField >> remote >> state;
        if (localField == local && state != "0A") {  // 0A: LISTEN
            ++count;
            if (states) *states += state + " " + remote + "; ";
        }
    }
    return count;
}

}  // namespace harness
