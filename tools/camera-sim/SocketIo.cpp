/*
 * Socket helpers that a camera thread can stop within about 50 ms, however slow the host is.
 * SendAll polls for writability in short steps and sends without blocking, in 4 KiB pieces with
 * pauses between them when a chunk pause is set. It gives up once the peer has taken nothing for
 * the stall limit. SendByteByByte builds on SendAll and, between bytes, watches for the host
 * hanging up.
 */
#include "SocketIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace camsim {
namespace {

constexpr size_t kChunk = 4096;  // what a slow camera sends between two pauses
constexpr int kPollStepMs = 50;  // how soon a stop is noticed while waiting

// Waits `duration`; false as soon as the host hangs up (or the connection fails) or on stop.
bool PauseWhileHostStays(int fd, std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd, POLLRDHUP, 0};
        // Each wait lasts at most 50 ms, so a stop is seen within that time even during a long
        // pause.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), kPollStepMs)));
        // An interrupted poll just loops and computes the time left again.
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) return false;  // POLLRDHUP, POLLHUP or POLLERR
    }
    return false;
}

}  // namespace

bool SendAll(int fd, const uint8_t* data, size_t size, const std::atomic<bool>& stop,
             std::chrono::milliseconds chunkPause, std::chrono::milliseconds stallLimit) {
    // Without a chunk pause the whole remainder is offered to each send, and the kernel takes what
    // fits.
    const bool slow = chunkPause.count() > 0;
    auto lastProgress = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < size) {
        if (stop) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, kPollStepMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) {
            // The stall limit counts from the last byte accepted, not from the start, so a large
            // frame to a host that reads slowly still goes through.
            if (std::chrono::steady_clock::now() - lastProgress > stallLimit) return false;
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        // With a pause set, 10000 bytes go out as 4096, 4096 and 1808, with two pauses between
        // them. A send can still take fewer bytes, and the next piece then starts where it
        // stopped.
        const size_t want = slow ? std::min(kChunk, size - sent) : size - sent;
        const ssize_t n = send(fd, data + sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // Would-block and interrupted sends go back to poll, which bounds the wait.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
        lastProgress = std::chrono::steady_clock::now();
        // The pause falls only between pieces, never after the last one.
        if (slow && sent < size) SleepUnlessStopped(chunkPause, stop);
    }
    return true;
}

bool SendByteByByte(int fd, const uint8_t* data, size_t size, std::chrono::milliseconds pause,
                    const std::atomic<bool>& stop) {
    for (size_t i = 0; i < size; ++i) {
        if (i > 0 && !PauseWhileHostStays(fd, pause, stop)) return false;
        // Each single byte gets SendAll's default 5-second stall limit.
        if (!SendAll(fd, data + i, 1, stop)) return false;
    }
    return true;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    // A poll error also reads as not readable.
    return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void SleepUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stop) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        // Sleeping in steps of at most 50 ms keeps the stop prompt.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kPollStepMs)));
    }
}

}  // namespace camsim
