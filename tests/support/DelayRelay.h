// A TCP relay that stands for a slow link between the host and a camera: it listens on one
// address and port, connects each host it accepts to the camera's address and port, and holds
// every byte for a one-way delay in each direction (a round trip through it costs twice that),
// optionally at a bounded rate with a bounded queue, as a congested link would. A camera that
// announces the relay's address is then reached through it.
//
// Bytes keep their order; a FIN is passed on once what came before it has been delivered; a
// reset or error on either side resets the other side. Each connection runs on a thread of its
// own until it ends or the relay stops.
//
//     testsupport::DelayRelay commands("127.0.0.20", 9008, "127.0.0.2", 9008);
//     ASSERT_TRUE(commands.Start({std::chrono::milliseconds(50)}));   // 100 ms round trip
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

struct LinkShape {
    std::chrono::microseconds oneWay{0};
    // Bytes a second through each direction; 0: as fast as they come.
    uint64_t bytesPerSecond = 0;
    // What one direction holds before the sender has to wait (its TCP window closes).
    size_t queueBytes = 64u << 20;
};

class DelayRelay {
public:
    DelayRelay(std::string listenIp, uint16_t listenPort, std::string targetIp, uint16_t targetPort);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // False when the listening port cannot be bound.
    bool Start(const LinkShape& shape);
    // Ends every connection (with a reset) and the listener.
    void Stop();
    // Taken by the bytes read from now on.
    void SetShape(const LinkShape& shape);
    LinkShape Shape() const;
    // Connections accepted so far.
    int Accepted() const { return m_accepted; }

private:
    void Accept();
    void Relay(int host);

    const std::string m_listenIp;
    const uint16_t m_listenPort;
    const std::string m_targetIp;
    const uint16_t m_targetPort;
    mutable std::mutex m_mutex;  // guards m_shape and m_connections
    LinkShape m_shape;
    std::list<std::thread> m_connections;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
};

}  // namespace testsupport
