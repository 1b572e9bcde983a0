/*
 * Owns one non-blocking listening socket. Open is idempotent and leaves no descriptor behind when
 * it fails. The address can change only while the socket is closed, and it takes effect at the
 * next Open.
 */
#include "TcpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim {

TcpListener::TcpListener(std::string ip, uint16_t port) : m_ip(std::move(ip)), m_port(port) {}

TcpListener::~TcpListener() { Close(); }

bool TcpListener::Open() {
    // An open listener is left as it is, so Service can call Open on every step.
    if (m_fd >= 0) return true;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    // The address is parsed before the socket is made, so text that is not an IPv4 address costs
    // no descriptor.
    if (inet_pton(AF_INET, m_ip.c_str(), &addr.sin_addr) != 1) return false;
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again at once after Vanish or Stop closes it. The queue
    // holds up to 4 pending connects.
    if (setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 4) != 0) {
        Close();
        return false;
    }
    return true;
}

void TcpListener::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool TcpListener::SetIp(const std::string& ip) {
    if (m_fd >= 0) return false;
    m_ip = ip;
    return true;
}

int TcpListener::AcceptPending() {
    if (m_fd < 0) return -1;
    // On this non-blocking socket, -1 means no host is waiting as well as an accept error.
    // Accepted connections are non-blocking too, which SocketIo's polling expects.
    return accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

}  // namespace camsim
