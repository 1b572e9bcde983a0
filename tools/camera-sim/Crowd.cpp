#include "Crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace camsim {
namespace {

using Clock = std::chrono::steady_clock;

// The datagrams of one round go out in slices this far apart, so that a host reading one
// datagram at a time is not handed the whole crowd in one burst.
constexpr std::chrono::milliseconds kSlice{5};
constexpr size_t kBatch = 64;  // datagrams per sendmmsg

bool ParseLoopback(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return (address >> 24) == 127;
}

std::string AddressText(uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof(text));
}

}  // namespace

Crowd::~Crowd() { Stop(); }

std::string Crowd::SerialOf(const std::string& base, uint64_t index) { return base + "-" + std::to_string(index); }

bool Crowd::Start(const CrowdOptions& options) {
    Stop();
    if (options.count == 0) return true;
    uint32_t first = 0;
    uint32_t target = 0;
    if (options.count > kMaxCount || options.every < kMinEvery || !ParseLoopback(options.firstAddress, first) ||
        !ParseLoopback(options.targetIp, target) || ((first + options.count - 1) >> 24) != 127) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socket = fd;
    m_stop = false;
    m_thread = std::thread(&Crowd::Run, this, options, first);
    return true;
}

void Crowd::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
}

// Each datagram leaves from the address it announces (IP_PKTINFO's source), as if each
// camera sent its own.
void Crowd::Run(CrowdOptions options, uint32_t firstAddress) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, options.targetIp.c_str(), &target.sin_addr);

    struct Slot {
        DiscoveryDatagram datagram;
        iovec iov;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    };
    std::vector<Slot> slots(kBatch);
    std::vector<mmsghdr> messages(kBatch);

    const size_t slicesPerRound = std::max<size_t>(1, static_cast<size_t>(options.every / kSlice));
    uint64_t round = 0;
    uint32_t next = 0;  // the next camera of this round
    auto sliceStart = Clock::now();
    auto roundStart = sliceStart;
    size_t slice = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // The cameras this slice owes: an even share of the round.
        const uint32_t due = static_cast<uint32_t>(options.count * (slice + 1) / slicesPerRound);
        while (next < due) {
            const size_t n = std::min<size_t>(kBatch, due - next);
            for (size_t k = 0; k < n; ++k) {
                const uint32_t i = next + static_cast<uint32_t>(k);
                DiscoveryInfo info = options.pattern;
                info.ip = AddressText(firstAddress + i);
                info.serialNumber =
                    SerialOf(options.pattern.serialNumber, options.rotating ? round * options.count + i : i);
                Slot& s = slots[k];
                s.datagram = BuildDiscoveryDatagram(info);
                s.iov = iovec{s.datagram.data(), s.datagram.size()};
                std::memset(s.control, 0, sizeof(s.control));
                msghdr& m = messages[k].msg_hdr;
                m = msghdr{};
                m.msg_name = &target;
                m.msg_namelen = sizeof(target);
                m.msg_iov = &s.iov;
                m.msg_iovlen = 1;
                m.msg_control = s.control;
                m.msg_controllen = sizeof(s.control);
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo pktinfo{};
                pktinfo.ipi_spec_dst.s_addr = htonl(firstAddress + i);
                std::memcpy(CMSG_DATA(c), &pktinfo, sizeof(pktinfo));
            }
            // What the socket does not take now is not sent again, as on a busy network.
            const int sent = sendmmsg(m_socket, messages.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
            if (sent > 0) m_sent += static_cast<uint64_t>(sent);
            next += static_cast<uint32_t>(n);
        }
        if (++slice == slicesPerRound) {
            slice = 0;
            next = 0;
            ++round;
            roundStart += options.every;
            sliceStart = roundStart;
        } else {
            sliceStart += kSlice;
        }
        // A machine that fell behind goes on from here rather than catching up in a burst.
        const auto now = Clock::now();
        if (sliceStart < now - options.every) {
            sliceStart = now;
            roundStart = now - slice * kSlice;
        }
        m_wake.wait_until(lock, sliceStart, [this] { return m_stop; });
    }
}

}  // namespace camsim
