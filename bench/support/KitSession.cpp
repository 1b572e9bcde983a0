/*
 * Holds a private log folder and the kit's initialisation and shutdown for one session. Its static
 * helpers poll the kit until a deadline passes.
 */
#include "KitSession.h"

#include <thread>

#include "TempDir.h"

namespace bench {

using namespace std::chrono_literals;

// m_logs is declared first, so the folder exists before the kit is initialised with its path.
KitSession::KitSession() : m_logs(std::make_unique<testsupport::TempDir>()) {
    m_ok = QL_InitializeWithLogPath(m_logs->Path().c_str()) == 0;
}

KitSession::~KitSession() {
    // Shutdown is called only if initialisation succeeded.
    if (m_ok) QL_Shutdown();
}

const std::string& KitSession::LogFolder() const { return m_logs->Path(); }

bool KitSession::WaitListed(uint32_t count, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        uint32_t listed = 0;
        // The count is checked before the deadline, so even a zero bound gets one try.
        if (QL_GetDeviceCount(&listed) == 0 && listed >= count) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

QlDeviceHandle KitSession::Open(const std::string& ip, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        QlDeviceHandle handle = nullptr;
        // Each failed open is retried after 100 ms until the bound passes, then null is returned.
        if (QL_OpenDeviceByIP(ip.c_str(), &handle) == 0) return handle;
        if (std::chrono::steady_clock::now() > end) return nullptr;
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace bench
