// Nothing reaches or leaves one address of the test's network namespace while an AddressBlock
// lives, as when the camera there loses power on a switched network.
//
// How: two policy rules, ahead of the local table, send every packet to the address and every
// packet from it into "kcut0", a veth whose far end is down and that needs no ARP. Such a
// packet is dropped inside that link without a word: the sender gets no local error, no ICMP
// and no reset, so a host's connect waits and its segments go unanswered, as on a real wire.
// The rules need the local table's rule moved behind them (from priority 0 to 1000), which is
// done once per namespace and harmless to everything else; kcut0 carries route_localnet, since
// the addresses are in 127.0.0.0/8.
//
// A camera that closes its sockets while its address is blocked leaves no trace either: a
// socket closed with a reset (SO_LINGER 0) is gone at once, and its reset is swallowed, whereas
// an orderly close would leave it in FIN-WAIT, sending its FIN again once the block is lifted.
// So the simulator's power loss (CameraSim::PowerOff) resets its connections, and PowerCut
// (CameraPower.h) blocks the address first. Once the block is lifted, the host's next segment on
// an old connection finds no socket at the address and is answered with a reset.
#pragma once

#include <string>

namespace testsupport {

class AddressBlock {
public:
    explicit AddressBlock(std::string address);
    ~AddressBlock();
    AddressBlock(const AddressBlock&) = delete;
    AddressBlock& operator=(const AddressBlock&) = delete;

    // Whether the block is in force; false when `ip` refused it (the reason is in Error()).
    bool Active() const { return m_active; }
    const std::string& Error() const { return m_error; }
    // Packets pass again; also on destruction.
    void Lift();

private:
    const std::string m_address;
    bool m_active = false;
    std::string m_error;
};

}  // namespace testsupport
