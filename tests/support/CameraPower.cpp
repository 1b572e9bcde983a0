#include "CameraPower.h"

#include <thread>

namespace testsupport {

PowerCut::PowerCut(camsim::CameraSim& camera) : m_camera(camera), m_block(camera.Address()) {
    // Without the block the camera's resets would reach the host: no power loss, then.
    if (m_block.Active()) m_camera.PowerOff();
}

PowerCut::~PowerCut() { Restore(); }

bool PowerCut::Restore() {
    if (m_restored || !m_block.Active()) return m_restored;
    // As a camera that boots: its address answers again (closed ports reset), then it serves
    // and its first announcement goes out at once.
    m_block.Lift();
    m_restored = m_camera.PowerOn();
    return m_restored;
}

bool PowerLossFor(camsim::CameraSim& camera, std::chrono::milliseconds dark) {
    PowerCut cut(camera);
    if (!cut.Active()) return false;
    std::this_thread::sleep_for(dark);
    return cut.Restore();
}

CameraMove::CameraMove(camsim::CameraSim& camera, const std::string& to)
    : m_from(camera.Address()), m_block(std::make_unique<AddressBlock>(m_from)) {
    m_moved = m_block->Active() && camera.MoveTo(to);
}

std::string CameraMove::Error() const {
    if (!m_block->Active()) return m_block->Error();
    return m_moved ? std::string() : "the camera cannot serve on its new address";
}

}  // namespace testsupport
