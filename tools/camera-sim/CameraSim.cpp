/*
 * Builds one simulated camera from a command handler, three transfer agents, the command and data
 * servers, an optional announcer and a crowd, and drives their life cycle. The handler's set
 * listener passes each set command to the agents, and the agents call back through Hooks to change
 * the announced state or to mark a reboot. Power, address and product live under m_lifecycleMutex.
 * Announcer start and stop happen under m_announceMutex, which is taken after it. The refusal
 * knobs have their own m_refusalMutex. Start starts the agents and then powers on, and PowerOff
 * and MoveTo go dark through GoDark and serve again through Serve.
 */
#include "CameraSim.h"

#include "ProductTypes.h"

namespace camsim {
namespace {

bool HasColour(uint8_t deviceType) { return KindOf(deviceType) == ProductKind::ToFAndColour; }

}  // namespace

CameraState CameraSim::BootState(const std::string& ip, bool colour) const {
    CameraState s;
    s.deviceSerial = m_options.serialNumber;
    // The sensor serial is derived: "SIM0001" gives "TOFSIM0001".
    s.sensorSerial = "TOF" + m_options.serialNumber;
    s.ipAddress = ip;
    s.depthRange = m_options.depthRange;
    s.factoryMode.rgbSwitch = colour ? 1 : 0;
    return s;
}

CameraSim::CameraSim(CameraOptions options)
    : m_options(std::move(options)),
      m_handler(BootState(m_options.ip, m_options.colour)),
      m_calibration(m_handler),
      m_upgrade(m_handler, TransferAgent::Kind::Firmware, Hooks()),
      m_json(m_handler, TransferAgent::Kind::Json, Hooks()),
      m_commands(m_options.ip, m_handler, m_options.events),
      m_data(m_options.ip, m_handler, StreamSource{m_options.scene, m_options.record, m_options.colour},
             m_options.events),
      m_address(m_options.ip),
      m_deviceType(m_options.deviceType),
      m_colour(m_options.colour) {
    // Announcement reads m_address, m_deviceType and m_colour, so the announcer is made in the
    // body after the initializer list has set them.
    if (m_options.announce)
        m_announcer = std::make_unique<Announcer>(Announcement(), m_options.ip, m_options.announceTo);
    // Every set command reaches all three agents, in this order.
    m_handler.SetSetListener([this](uint8_t id, const std::vector<uint8_t>& payload) {
        m_calibration.OnSet(id, payload);
        m_upgrade.OnSet(id, payload);
        m_json.OnSet(id, payload);
    });
}

CameraSim::~CameraSim() { Stop(); }

DiscoveryInfo CameraSim::Announcement() const {
    DiscoveryInfo info;
    info.rgb = m_colour ? 1 : 0;
    info.ip = m_address;
    info.deviceType = m_deviceType;
    info.serialNumber = m_options.serialNumber;
    info.peerIp = m_options.announceTo;
    info.alias = m_options.alias;
    return info;
}

CameraHooks CameraSim::Hooks() {
    // Agent callbacks set a state with no hold and switch the reboot refusal.
    return CameraHooks{[this](AnnouncedState state) { SetAnnouncedState(state); },
                       [this](bool on) { SetRebooting(on); }};
}

bool CameraSim::Start() {
    m_calibration.Start();
    m_upgrade.Start();
    m_json.Start();
    // A failed power on calls Stop, which ends the agents started above and any server that did
    // start.
    if (!PowerOn()) {
        Stop();
        return false;
    }
    return true;
}

// Both locks are taken in the documented order, and m_running is cleared under them, so a
// concurrent SetAnnouncing cannot restart the announcer. The servers and agents stop after the
// locks are released.
void CameraSim::Stop() {
    {
        std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
        std::lock_guard<std::mutex> lock(m_announceMutex);
        m_running = false;
        m_powered = false;
        if (m_announcer) m_announcer->Stop();
    }
    m_crowd.Stop();
    m_data.Stop();
    m_commands.Stop();
    m_json.Stop();
    m_upgrade.Stop();
    m_calibration.Stop();
}

bool CameraSim::Serve() {
    // The data server is not started when the command server fails.
    bool ok = m_commands.Start() && m_data.Start();
    std::lock_guard<std::mutex> lock(m_announceMutex);
    m_running = true;
    // The announcer starts only when announcing is enabled. Its failure makes the result false
    // even when both servers are up.
    if (m_announcer && m_announcing) ok = m_announcer->Start() && ok;
    return ok;
}

// Unlike Stop, this leaves the agents running; only announcing and the two servers end.
void CameraSim::GoDark() {
    {
        std::lock_guard<std::mutex> lock(m_announceMutex);
        m_running = false;
        if (m_announcer) m_announcer->Stop();
    }
    m_data.Vanish();
    m_commands.Vanish();
}

bool CameraSim::PowerOn() {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    // A camera that is on ignores this call, and a pending product waits for the next real boot.
    if (m_powered) return true;
    // A product set with SetDeviceTypeAfterRestart applies only here. Colour is recomputed from
    // it, and the announcer's fields are rebuilt while its announced state is kept.
    if (m_nextDeviceType) {
        m_deviceType = *m_nextDeviceType;
        m_colour = HasColour(m_deviceType);
        m_nextDeviceType.reset();
        m_data.SetColour(m_colour);
        if (m_announcer) m_announcer->UpdateInfo([this](DiscoveryInfo& info) { info = Announcement(); });
    }
    // The boot state is reloaded only after a PowerOff, because the constructor already booted.
    // This lets a first Start keep changes made with UpdateState before it.
    if (m_poweredOff) {
        const CameraState boot = BootState(m_address, m_colour);
        m_handler.Update([&boot](CameraState& s) { s = boot; });
        m_poweredOff = false;
    }
    m_powered = Serve();
    return m_powered;
}

void CameraSim::PowerOff() {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    GoDark();
    m_powered = false;
    m_poweredOff = true;
}

bool CameraSim::IsPowered() const {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    return m_powered;
}

bool CameraSim::MoveTo(const std::string& ip) {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    const bool powered = m_powered;
    // An unpowered camera only records the new address, and the next PowerOn serves it.
    if (powered) GoDark();
    m_address = ip;
    m_commands.SetAddress(ip);
    m_data.SetAddress(ip);
    if (m_announcer) {
        // Read by the next Announcer::Start, which Serve performs below.
        m_announcer->SetSource(ip);
        m_announcer->UpdateInfo([&ip](DiscoveryInfo& info) { info.ip = ip; });
    }
    m_handler.Update([&ip](CameraState& s) { s.ipAddress = ip; });
    if (!powered) return true;
    m_powered = Serve();
    return m_powered;
}

std::string CameraSim::Address() const {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    return m_address;
}

void CameraSim::SetDeviceTypeAfterRestart(uint8_t deviceType) {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    m_nextDeviceType = deviceType;
}

uint8_t CameraSim::DeviceType() const {
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    return m_deviceType;
}

bool CameraSim::StartCrowd(uint32_t count, std::chrono::milliseconds every, bool rotating) {
    CrowdOptions crowd;
    crowd.count = count;
    crowd.every = every;
    crowd.rotating = rotating;
    {
        std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
        // Taken under the lifecycle lock because it reads the address and the product.
        crowd.pattern = Announcement();
    }
    crowd.pattern.alias.clear();  // each listed by its own serial number
    crowd.targetIp = m_options.announceTo;
    return m_crowd.Start(crowd);
}

void CameraSim::CloseConnections() {
    m_commands.CloseConnection();
    m_data.CloseConnection();
}

void CameraSim::RefuseReconnects(bool on) {
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    m_refuseKnob = on;
    ApplyRefusal();
}

void CameraSim::RefuseCommandConnections(bool on) {
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    m_refuseCommandKnob = on;
    ApplyRefusal();
}

void CameraSim::RefuseDataConnections(bool on) {
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    m_refuseDataKnob = on;
    ApplyRefusal();
}

void CameraSim::SetRebooting(bool on) {
    std::lock_guard<std::mutex> lock(m_refusalMutex);
    m_rebooting = on;
    // Open connections are closed at the start of a reboot, and new ones are refused below.
    if (on) CloseConnections();
    ApplyRefusal();
}

void CameraSim::ApplyRefusal() {
    // A reboot refuses both ports on top of the knobs. If the command knob is on when a reboot
    // ends, commands stay refused and data is accepted again.
    const bool refuse = m_refuseKnob || m_rebooting;
    m_commands.RefuseConnections(refuse || m_refuseCommandKnob);
    m_data.RefuseConnections(refuse || m_refuseDataKnob);
}

void CameraSim::SetSlowSending(std::chrono::milliseconds pause) {
    SetReplyDelay(pause);
    SetDataChunkPause(pause);
}

void CameraSim::SetFetchPause(std::chrono::milliseconds pause) {
    m_upgrade.SetFetchPause(pause);
    m_json.SetFetchPause(pause);
}

void CameraSim::SetAnnouncing(bool on) {
    std::lock_guard<std::mutex> lock(m_announceMutex);
    m_announcing = on;
    // Before Start, or while dark, the choice is only recorded, and Serve applies it.
    if (!m_announcer || !m_running) return;
    if (on)
        m_announcer->Start();  // false when it runs already
    else
        m_announcer->Stop();
}

void CameraSim::SetAnnouncedState(AnnouncedState state, std::chrono::milliseconds hold) {
    // Does nothing when the options turned announcing off.
    if (m_announcer) m_announcer->SetState(state, hold);
}

}  // namespace camsim
