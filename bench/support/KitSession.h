// The kit as an application holds it in an end-to-end benchmark: initialised with a log folder
// of its own, shut down and the folder removed at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Torvane_api.h"

namespace testsupport {
class TempDir;
}

namespace bench {

class KitSession {
public:
    KitSession();
    ~KitSession();
    KitSession(const KitSession&) = delete;
    KitSession& operator=(const KitSession&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& LogFolder() const;
    // Waits until the kit lists at least `count` cameras.
    static bool WaitListed(uint32_t count, std::chrono::seconds bound);
    // Opens the camera at `ip`, trying again while a closed camera is not yet listed again.
    static QlDeviceHandle Open(const std::string& ip, std::chrono::seconds bound);

private:
    std::unique_ptr<testsupport::TempDir> m_logs;
    bool m_ok = false;
};

}  // namespace bench
