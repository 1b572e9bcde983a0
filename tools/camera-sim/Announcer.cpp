/*
 * Sends a discovery datagram to a loopback UDP target over and over from a worker thread, while
 * other threads change what it says. Start checks the target, opens the socket, binds it to the
 * source if one is given, connects it, and then starts Run. Stop raises m_stop, wakes Run through
 * m_wake, joins the thread and closes the socket. Every mutable field is shared under m_mutex,
 * which Run holds except while it waits. SetState and UpdateInfo reach the next datagram, while
 * SetSource and SetTarget are read only by the next Start.
 */
#include "Announcer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace camsim {

namespace {

bool ToAddress(const std::string& text, uint16_t port, sockaddr_in& address) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

bool IsLoopback(const sockaddr_in& address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

}  // namespace

Announcer::Announcer(DiscoveryInfo info, std::string sourceIp, std::string targetIp, uint16_t targetPort,
                     std::chrono::milliseconds interval)
    : m_targetPort(targetPort),
      m_interval(interval),
      m_sourceIp(std::move(sourceIp)),
      m_targetIp(std::move(targetIp)),
      m_info(std::move(info)) {}

Announcer::~Announcer() { Stop(); }

bool Announcer::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    sockaddr_in target{};
    // A target that does not parse or is not loopback fails before any socket exists, and a thread
    // left unjoined also makes Start fail.
    if (m_thread.joinable() || !ToAddress(m_targetIp, m_targetPort, target) || !IsLoopback(target)) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A subnet's broadcast address is a target too.
    const int on = 1;
    // Set before connect so that a broadcast target works from the first datagram; its return
    // value is not checked.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    if (!m_sourceIp.empty()) {
        sockaddr_in source{};
        // Port 0 lets the kernel choose the source port, so only the address is fixed.
        if (!ToAddress(m_sourceIp, 0, source) ||
            bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) != 0) {
            close(fd);
            return false;
        }
    }
    // The connected socket lets Run call send without an address. Each failure path closes fd, so
    // no descriptor is left open.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        close(fd);
        return false;
    }
    m_socket = fd;
    // Stop leaves m_stop true, so it is cleared here for a later restart.
    m_stop = false;
    // The thread starts while m_mutex is held, so Run waits at its own lock until Start returns.
    m_thread = std::thread(&Announcer::Run, this);
    return true;
}

// The flag is set under the lock so that Run's wait predicate sees it. The join happens unlocked
// because Run needs the mutex to leave its wait. The socket is closed only after the join, so Run
// never sends on a closed descriptor. A second call finds nothing to join and m_socket at -1.
void Announcer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
}

bool Announcer::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable() && !m_stop;
}

void Announcer::SetState(AnnouncedState state, std::chrono::milliseconds hold) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info.state = state;
        // A zero or negative hold stores the epoch, which means no hold. A hold of 2000 ms set at
        // time t ends at t+2 s.
        m_holdEnds =
            hold.count() > 0 ? std::chrono::steady_clock::now() + hold : std::chrono::steady_clock::time_point{};
    }
    m_wake.notify_all();  // the sender's wait now ends with the hold
}

AnnouncedState Announcer::GetState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.state;
}

void Announcer::UpdateInfo(const std::function<void(DiscoveryInfo&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The state is restored after the callback, so a change can never alter it.
    const AnnouncedState state = m_info.state;
    change(m_info);
    m_info.state = state;  // the state has its own setter, with its hold
}

void Announcer::SetSource(const std::string& sourceIp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sourceIp = sourceIp;
}

void Announcer::SetTarget(const std::string& targetIp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetIp = targetIp;
}

void Announcer::Run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point none{};
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // A hold always ends in Normal, not in the state that was announced before it.
        if (m_holdEnds != none && Clock::now() >= m_holdEnds) {
            m_info.state = AnnouncedState::Normal;
            m_holdEnds = none;
        }
        const DiscoveryDatagram datagram = BuildDiscoveryDatagram(m_info);
        // A refused or dropped datagram is simply sent again next interval, as
        // a camera on a quiet network would.
        (void)send(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The end of a hold, or a new one, sends at once rather than at the next interval.
        const Clock::time_point holdEnds = m_holdEnds;
        const Clock::time_point next = Clock::now() + m_interval;
        // Wakes at whichever comes first. With a 300 ms interval and a hold ending in 120 ms, Run
        // wakes after 120 ms, reverts and sends at once. Only a change of m_holdEnds ends the wait
        // early, so a SetState with no hold while none is held goes out at the next interval.
        m_wake.wait_until(lock, holdEnds != none && holdEnds < next ? holdEnds : next,
                          [&] { return m_stop || m_holdEnds != holdEnds; });
    }
}

}  // namespace camsim
