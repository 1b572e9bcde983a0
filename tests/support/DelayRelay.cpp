/*
 * Listens, then connects each accepted host to the target and shuttles bytes in both directions
 * with the configured delay, rate and queue bound. `Start` binds the listener and runs `Accept` on
 * its own thread. `Accept` polls in 20 ms steps so it notices `m_stop`, and starts one `Relay`
 * thread per host. `Relay` timestamps every read chunk with its due time, and sends a chunk only
 * once the chunk ahead of it has been sent and its own time has come. The shape is shared under
 * `m_mutex` and reread on every loop pass. `Stop` joins the acceptor before the connection
 * threads, so none is added after they are collected.
 */
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds every poll, so each thread sees m_stop within about this long.
constexpr std::chrono::milliseconds kStopPoll{20};  // how soon a stop is noticed
constexpr std::chrono::milliseconds kConnectBound{3000};
// The most that one recv takes; a larger burst becomes several chunks.
constexpr size_t kReadChunk = 64 * 1024;

// Builds an IPv4 address with the port in network byte order.
sockaddr_in AddressOf(const std::string& ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// A non-blocking connection to ip:port within kConnectBound, or -1.
int ConnectWithin(const std::string& ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in target = AddressOf(ip, port);
    // A non-blocking connect normally returns EINPROGRESS; any other failure ends the attempt at
    // once.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof(error);
    // The socket becoming writable only says the connect finished; SO_ERROR says whether it
    // succeeded. A timeout or a refusal both yield -1.
    if (poll(&p, 1, static_cast<int>(kConnectBound.count())) <= 0 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The relay adds the delay it is asked for and nothing else: no small segment waits for an ACK.
void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A linger time of zero makes close send a reset and drop unsent data instead of an orderly FIN.
void CloseWithReset(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    close(fd);
}

// A read's bytes, the time they may go out, and how many have gone so far after partial sends.
struct Chunk {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to go to `to`.
struct Direction {
    Direction(int fromFd, int toFd) : from(fromFd), to(toFd) {}
    int from;
    int to;
    std::deque<Chunk> queue;
    // Bytes read but not yet fully sent. Reading stops once this reaches queueBytes, so the kernel
    // buffers fill and the sender's window closes.
    size_t queued = 0;
    Clock::time_point linkFree{};  // when the bounded link has sent what it holds
    bool ended = false;            // `from` sent its FIN
    // Set once the FIN has been passed to `to` with SHUT_WR; both directions must reach it for the
    // connection to end cleanly.
    bool finPassed = false;

    // Only the front chunk is checked. A later chunk with an earlier due time, after the shape was
    // lowered, waits behind it, so byte order is kept.
    bool Due(Clock::time_point now) const { return !queue.empty() && queue.front().due <= now; }
    bool Done() const { return finPassed; }
};

}  // namespace

DelayRelay::DelayRelay(std::string listenIp, uint16_t listenPort, std::string targetIp, uint16_t targetPort)
    : m_listenIp(std::move(listenIp)),
      m_listenPort(listenPort),
      m_targetIp(std::move(targetIp)),
      m_targetPort(targetPort) {}

DelayRelay::~DelayRelay() { Stop(); }

// The shape is set before any thread can read it. SO_REUSEADDR lets the port be bound again while
// earlier connections linger.
bool DelayRelay::Start(const LinkShape& shape) {
    SetShape(shape);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const sockaddr_in address = AddressOf(m_listenIp, m_listenPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    m_listener = fd;
    // Cleared here, so a relay can be started again after Stop.
    m_stop = false;
    m_acceptor = std::thread(&DelayRelay::Accept, this);
    return true;
}

// Joining the acceptor first means no thread is added to m_connections after the swap. The
// connection threads then see m_stop within one poll and reset both their sockets.
void DelayRelay::Stop() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    std::list<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    for (std::thread& t : connections) t.join();
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
}

void DelayRelay::SetShape(const LinkShape& shape) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shape = shape;
}

LinkShape DelayRelay::Shape() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shape;
}

// Failed accepts and poll timeouts are simply retried until stop.
void DelayRelay::Accept() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kStopPoll.count())) <= 0) continue;
        const int host = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (host < 0) continue;
        ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread is stored under the lock because Stop swaps the list out under the same lock.
        m_connections.emplace_back(&DelayRelay::Relay, this, host);
    }
}

// Owns `host` and the camera socket until it returns, closing both on every path out.
void DelayRelay::Relay(int host) {
    const int camera = ConnectWithin(m_targetIp, m_targetPort);
    if (camera < 0) {
        CloseWithReset(host);  // the camera refused: so does its link
        return;
    }
    NoDelay(host);
    NoDelay(camera);
    // Direction 0 carries host to camera and direction 1 camera to host, so fds[d] is where
    // direction d reads and fds[1 - d] is where it writes.
    Direction directions[2] = {Direction(host, camera), Direction(camera, host)};
    bool broken = false;
    std::vector<uint8_t> buffer(kReadChunk);
    // Runs until stop, an error on either socket, or FINs passed both ways.
    while (!m_stop && !broken && !(directions[0].Done() && directions[1].Done())) {
        const LinkShape shape = Shape();
        const auto now = Clock::now();
        // Each socket is read for one direction and written for the other.
        pollfd fds[2] = {{host, 0, 0}, {camera, 0, 0}};
        // The wait shrinks to the next chunk's due time plus 1 ms, since the cast truncates: due
        // in 2.4 ms gives 2 + 1 = 3 ms, so poll does not wake just before the chunk is due.
        auto wait = kStopPoll;
        for (int d = 0; d < 2; ++d) {
            Direction& dir = directions[d];
            // Reading stops after the FIN, or while the direction holds its queue bound.
            if (!dir.ended && dir.queued < shape.queueBytes) fds[d].events |= POLLIN;
            // Writability is asked for only when a chunk is due, so an idle socket does not wake
            // poll.
            if (dir.Due(now)) fds[1 - d].events |= POLLOUT;
            if (!dir.queue.empty() && !dir.Due(now))
                wait =
                    std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(dir.queue.front().due - now) +
                                       std::chrono::milliseconds(1));
        }
        poll(fds, 2, static_cast<int>(wait.count()));
        const LinkShape current = Shape();  // a shape set during the wait holds for what it brought
        for (int d = 0; d < 2 && !broken; ++d) {
            Direction& dir = directions[d];
            // A hang-up or error is also read, so recv reports how the peer ended.
            if (!(fds[d].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // After the FIN nothing more is read, but an error on that socket still ends the
            // connection.
            if (dir.ended) {
                if (fds[d].revents & POLLERR) broken = true;
                continue;
            }
            const ssize_t n = recv(dir.from, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n == 0) {
                dir.ended = true;
            } else if (n < 0) {
                // EAGAIN, EWOULDBLOCK and EINTR only mean nothing was ready; any other error
                // breaks the connection.
                broken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            } else {
                const auto read = Clock::now();
                // Without a rate, a chunk is due one delay after it was read.
                Chunk chunk{read + current.oneWay, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)};
                // With a rate, chunks queue on the link. At 1,000,000 bytes a second, a 5000-byte
                // read on an idle link finishes 5 ms after the read and is due 5 ms plus the delay
                // after it; a read landing while the link is busy starts when the link frees.
                if (current.bytesPerSecond > 0) {
                    // The link sends one chunk after another at its rate, each then takes the delay.
                    dir.linkFree =
                        std::max(dir.linkFree, read) +
                        std::chrono::microseconds(static_cast<uint64_t>(n) * 1000000 / current.bytesPerSecond);
                    chunk.due = dir.linkFree + current.oneWay;
                }
                dir.queued += static_cast<size_t>(n);
                dir.queue.push_back(std::move(chunk));
            }
        }
        for (Direction& dir : directions) {
            // Keeps sending while chunks are due. A short send advances `sent` and stops for now,
            // leaving the chunk at the front until the socket is writable again.
            while (!broken && dir.Due(Clock::now())) {
                Chunk& chunk = dir.queue.front();
                const ssize_t n = send(dir.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0) {
                    broken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                    break;
                }
                chunk.sent += static_cast<size_t>(n);
                if (chunk.sent < chunk.bytes.size()) break;
                // The queued count drops only when a whole chunk has gone, so a partly sent chunk
                // still counts toward the bound.
                dir.queued -= chunk.bytes.size();
                dir.queue.pop_front();
            }
            // The FIN is passed only after every byte read before it has been sent. SHUT_WR
            // half-closes, so the other direction keeps flowing.
            if (dir.ended && dir.queue.empty() && !dir.finPassed) {
                shutdown(dir.to, SHUT_WR);
                dir.finPassed = true;
            }
        }
    }
    // An error or a stop resets both sides, so a failure on one side reaches the other as a reset.
    // A clean end on both sides closes them normally.
    if (broken || m_stop) {
        CloseWithReset(host);
        CloseWithReset(camera);
    } else {
        close(host);
        close(camera);
    }
}

}  // namespace testsupport
