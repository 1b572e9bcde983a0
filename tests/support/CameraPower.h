// A simulated camera's power loss and its move to a new address, as the host's network sees
// them, in the test's network namespace (AddressBlock.h says how nothing gets through).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "AddressBlock.h"
#include "CameraSim.h"

namespace testsupport {

// The camera is without power while a PowerCut lives: its address is blocked, then it vanishes
// (its sockets close with resets that the block swallows), so the host sees neither a FIN nor a
// reset, and nothing the host sends reaches it. Restore lifts the block and boots the camera
// afresh (stream off, fresh listeners, its first announcement at once): the host's next segment
// on an old connection is answered with a reset.
//
//     testsupport::PowerCut cut(*sim);
//     ASSERT_TRUE(cut.Active()) << cut.Error();
//     std::this_thread::sleep_for(2s);    // dark for 2 s
//     sim->SetAnnouncedState(static_cast<camsim::AnnouncedState>(4), 2s);
//     ASSERT_TRUE(cut.Restore());         // or let it go out of scope
class PowerCut {
public:
    explicit PowerCut(camsim::CameraSim& camera);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    bool Active() const { return m_block.Active(); }
    const std::string& Error() const { return m_block.Error(); }
    // Power back on; false when the camera could not serve its ports again.
    bool Restore();

private:
    camsim::CameraSim& m_camera;
    AddressBlock m_block;
    bool m_restored = false;
};

// Cuts the power for `dark`, then restores it.
bool PowerLossFor(camsim::CameraSim& camera, std::chrono::milliseconds dark);

// The camera takes a new address, as with a new lease: while a CameraMove lives, its old
// address is silent (blocked, as an address nobody holds), and the camera serves and announces
// on the new one from the start. Its connections vanish unseen; it keeps its state.
//
//     testsupport::CameraMove move(*sim, "127.0.0.3");
//     ASSERT_TRUE(move.Moved()) << move.Error();
class CameraMove {
public:
    CameraMove(camsim::CameraSim& camera, const std::string& to);

    bool Moved() const { return m_moved; }
    std::string Error() const;
    const std::string& From() const { return m_from; }

private:
    const std::string m_from;
    std::unique_ptr<AddressBlock> m_block;
    bool m_moved = false;
};

}  // namespace testsupport
