// A simulated camera for tests and the demo: command and data ports, the discovery
// announcement, and the fault knobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Announcer.h"
#include "CalibrationAgent.h"
#include "CommandHandler.h"
#include "CommandServer.h"
#include "Crowd.h"
#include "DataServer.h"
#include "TransferAgent.h"

namespace camsim {

struct CameraOptions {
    std::string ip = "127.0.0.2";
    uint8_t deviceType = 0x11;
    std::string serialNumber = "SIM0001";
    std::string alias;
    Scene scene = Scene::Wall(1500);
    ToFRecordKind record = ToFRecordKind::Computed;
    int8_t depthRange = 0;  // the camera's depth range until the host sets one
    bool colour = false;
    bool announce = true;  // send the discovery datagram to announceTo:9007
    // Where the datagram goes: the host's address, or the broadcast address of a link of the
    // test's own (the kit then hears the camera on that link, with the host's address there).
    std::string announceTo = "127.0.0.1";
    EventSink events;  // what the host does, as text lines; may be empty
};

class CameraSim {
public:
    explicit CameraSim(CameraOptions options);
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    // False when a port cannot be bound or the announcer cannot start.
    bool Start();
    void Stop();

    std::vector<LoggedCommand> CommandLog() const { return m_handler.Log(); }
    void ClearCommandLog() { m_handler.ClearLog(); }
    CameraState State() const { return m_handler.State(); }
    void UpdateState(const std::function<void(CameraState&)>& change) { m_handler.Update(change); }
    void SetScene(const Scene& scene) { m_data.SetScene(scene); }
    void TriggerHardware() { m_data.TriggerHardware(); }
    uint64_t FramesSent() const { return m_data.FramesSent(); }

    // Command faults; ids with or without the reply bit.
    void SetNoReply(uint8_t id, bool on) { m_handler.SetNoReply(id, on); }
    void SetWrongReplyId(uint8_t id, bool on) { m_handler.SetWrongReplyId(id, on); }
    void RefuseSetting(uint8_t id, std::optional<uint8_t> firstByte, bool on) {
        m_handler.SetRefused(id, firstByte, on);
    }
    // Connection faults.
    void StallHeartbeat(bool on) { m_handler.SetSilent(on); }
    void CloseConnections();
    void RefuseReconnects(bool on);
    // The command port alone; the data connection stays as it is.
    void CloseCommandConnection() { m_commands.CloseConnection(); }
    void RefuseCommandConnections(bool on);
    // The data port alone; the command port keeps working.
    void CloseDataConnection() { m_data.CloseConnection(); }
    void ResetDataConnection() { m_data.ResetConnection(); }
    void RefuseDataConnections(bool on);
    void InjectDataFault(DataFault fault, int count = 1) { m_data.InjectFault(fault, count); }
    // Late command replies and data trickling in 4 KiB pieces; SetSlowSending sets both.
    void SetReplyDelay(std::chrono::milliseconds delay) { m_commands.SetReplyDelay(delay); }
    void SetDataChunkPause(std::chrono::milliseconds pause) { m_data.SetChunkPause(pause); }
    void SetSlowSending(std::chrono::milliseconds pause);
    // Streams put out of step, once each: see DataServer and CommandServer.
    void PauseNextDataFrame(std::chrono::milliseconds pause, size_t offset) { m_data.PauseNextFrame(pause, offset); }
    void SendUnframedData(size_t count) { m_data.SendUnframed(count); }
    void SendLoneDataHead(uint32_t type, uint32_t length) { m_data.SendLoneHead(type, length); }
    void OversizeNextReply(uint8_t id, uint32_t length) { m_commands.OversizeNextReply(id, length); }
    void TrickleNextReply(uint8_t id, std::chrono::milliseconds pause) { m_commands.TrickleNextReply(id, pause); }

    // With a hold, the camera announces the state that long and then its normal state again.
    void SetAnnouncedState(AnnouncedState state, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // A camera that stops announcing itself; may be set before Start.
    void SetAnnouncing(bool on);

    // A power loss: the camera vanishes from the network at once. Its sockets close with a
    // reset in place of a FIN, its ports close and it stops announcing; a test that blocks the
    // camera's address first (tests/support AddressBlock) keeps even the resets from the host.
    // Transfers under way are not cut.
    void PowerOff();
    // Boots again: the state the camera started with (stream off, the host's settings gone),
    // fresh listeners, announcing; a product set with SetDeviceTypeAfterRestart takes over.
    // False when a port cannot be bound. A camera that is on stays as it is.
    bool PowerOn();
    bool IsPowered() const;
    // A new address for the running camera (a new lease): its connections vanish as at a
    // power loss, and it serves and announces on `ip` from then on; the old address is
    // silent. Keeps its state. False when the new address cannot be served.
    bool MoveTo(const std::string& ip);
    std::string Address() const;
    // The product the camera is after its next power on (a firmware change): it announces the
    // type and serves as that product, colour records included when the type has colour.
    void SetDeviceTypeAfterRestart(uint8_t deviceType);
    uint8_t DeviceType() const;
    // Besides itself, `count` more cameras announce themselves, each every `every`, from
    // 127.1.0.1 on, with serial numbers "<own serial>-<n>" (Crowd); rotating: a new set of
    // serial numbers each round. A count of 0 ends it. False when the crowd cannot be sent.
    bool StartCrowd(uint32_t count, std::chrono::milliseconds every, bool rotating);
    uint64_t CrowdDatagramsSent() const { return m_crowd.Sent(); }

    // Calibration-file transfers: a slow camera waits before each one; uploads go out in
    // chunks of this many bytes.
    void SetCalibrationDelay(std::chrono::milliseconds delay) { m_calibration.SetStartDelay(delay); }
    void SetCalibrationChunkSize(size_t bytes) { m_calibration.SetChunkSize(bytes); }

    // Firmware and JSON transfers.
    void SetUpgradeFault(TransferFault fault) { m_upgrade.SetFault(fault); }
    void SetJsonFault(TransferFault fault) { m_json.SetFault(fault); }
    // A slow camera's fetches of the host's files: 4 KiB pieces this far apart (0 ends it).
    void SetFetchPause(std::chrono::milliseconds pause);

private:
    // What a camera of this product at this address holds when it boots.
    CameraState BootState(const std::string& ip, bool colour) const;
    DiscoveryInfo Announcement() const;
    CameraHooks Hooks();
    // Announcing and serving on m_address, and their end; with m_lifecycleMutex held.
    bool Serve();
    void GoDark();
    // A reboot refuses connections for its pause, on top of the knob.
    void SetRebooting(bool on);
    void ApplyRefusal();

    const CameraOptions m_options;
    CommandHandler m_handler;
    CalibrationAgent m_calibration;
    TransferAgent m_upgrade;
    TransferAgent m_json;
    CommandServer m_commands;
    DataServer m_data;
    std::unique_ptr<Announcer> m_announcer;
    Crowd m_crowd;
    // Guards the camera's power, address and product below; taken before m_announceMutex.
    mutable std::mutex m_lifecycleMutex;
    bool m_powered = false;
    bool m_poweredOff = false;  // the next PowerOn is a boot after a power loss
    std::string m_address;
    uint8_t m_deviceType;
    bool m_colour;
    std::optional<uint8_t> m_nextDeviceType;
    std::mutex m_refusalMutex;
    bool m_refuseKnob = false;
    bool m_refuseCommandKnob = false;
    bool m_refuseDataKnob = false;
    bool m_rebooting = false;
    std::mutex m_announceMutex;  // guards m_announcing and m_running with the announcer's start and stop
    bool m_announcing = true;
    bool m_running = false;
};

}  // namespace camsim
