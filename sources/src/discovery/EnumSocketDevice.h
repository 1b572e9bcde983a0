#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "DiscoveryDatagram.h"
#include "HostInterfaces.h"
#include "Mutex.h"
#include "StoppableThread.h"

// What discovery last heard from one camera, keyed by its serial number.
struct SocKetDevice {
    int32_t tof = 0;
    int32_t rgb = 0;
    char ip[DiscoveryDatagram::kIpWidth + 1] = {};
    int32_t deviceType = 0;
    char sn[DiscoveryDatagram::kSnWidth + 1] = {};
    int32_t camerastate = 0;
    int32_t ifIndex = 0;
    char hostIP[32] = {};  // an IPv4 text, with room to spare
    char alias[DiscoveryDatagram::kAliasWidth + 1] = {};
    bool updated = false;
    std::chrono::steady_clock::time_point lastHeard;  // by the discovery clock
};

// Listens for the cameras' broadcasts on UDP 9007 and merges what it heard into the
// manager's camera records. Also lists the product profiles and plug-in files beside the kit.
//
// It keeps the cameras present, not every camera ever heard: an entry silent for
// kForgetAfter is forgotten with its record, unless something still holds that record (its
// device, or what the manager says is in use, RecordHold); a camera heard again after that is
// new.
class EnumSocketDevice : public StoppableThread {
public:
    using Records = std::vector<std::unique_ptr<DeviceInfo>>;
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Cameras present at once: further serial numbers, spoofed ones say, are refused, so
    // neither memory nor the merge's work grows with them.
    static constexpr size_t kMaxCameras = 256;
    static constexpr std::chrono::seconds kForgetAfter{30};
    static constexpr uint16_t kDiscoveryPort = 9007;

    using SubnetMatcher = std::function<bool(const char* deviceIP, int ifIndex, const char* hostIP,
                                             std::string& subnetMask, std::string& ifName)>;
    // What the manager, which sees a record's device and the transfers, tells the merge about
    // a record; the merge sees only what the cameras announce.
    struct RecordHold {
        // Its device is open, being opened or lent to a transfer: the record keeps the
        // addresses that device connects to, whatever a datagram announces.
        bool addresses = false;
        // Its device is open and no transfer of its camera is under way: an announced state 3
        // or 4 leaves the record opened, watched by its heartbeats.
        bool opened = false;
        // An open under way or a heartbeat out points at the record: like one with a device, it
        // is neither forgotten nor made afresh for another device type.
        bool inUse = false;
    };
    using RecordHoldOf = std::function<RecordHold(const DeviceInfo&)>;

    // moduleDir: the folder holding "/Config/" and "/Drivers/"; by default the kit's own.
    explicit EnumSocketDevice(const std::string& moduleDir = std::string());
    ~EnumSocketDevice() override;

    // Asks the thread to end and wakes its receive wait at once.
    void Stop();

    // Merges the entries into the manager's records; called with the manager's list lock held.
    // Drops the records of cameras forgotten or become another product, unless held.
    void UpdateDeviceListInfo(Records& list) EXCLUDES(m_lock);

    bool IsProductProfileEmpty() const;
    bool IsValidDeviceType(uint8_t type) const;
    // The last profile, in name order, whose name ends in "%02X.json" of the type; "" if none.
    std::string matchJsonFile(int type) const;
    const std::vector<std::string>& Profiles() const { return m_profiles; }
    const std::vector<uint8_t>& DeviceTypes() const { return m_deviceTypes; }

    // One received datagram, as the receive loop hands it on (tests call it directly).
    void AcceptDatagram(const DiscoveryDatagram& datagram, int ifIndex, const std::string& hostIP) EXCLUDES(m_lock);
    // Replaces the subnet check of the merge (tests); by default GetReceivedIP.
    void SetSubnetMatcher(SubnetMatcher matcher) { m_subnetMatcher = std::move(matcher); }
    // Set once, before the first merge, which calls it with the manager's list lock held; by
    // default nothing holds a record.
    void SetRecordHold(RecordHoldOf holdOf) { m_holdOf = std::move(holdOf); }
    // Replaces the clock that tells how long a camera has been silent (tests, before any
    // datagram); by default the steady clock.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Full paths of the plug-in files in "/Drivers/", in name order; filled by each construction.
    static std::vector<std::string> m_driverlist;

protected:
    void Run() override;

private:
    void InitDeviceTypeVec(const std::vector<std::string>& profiles);
    bool OpenSocket();
    void ReceiveOne();
    // The profiles one merge pass has read, by path: many cameras of a product heard at once
    // cost one read.
    using ProfilesRead = std::map<std::string, DeviceTypeConfig>;

    // Under the lock, which the entry belongs to.
    void CreateRecord(SocKetDevice& entry, Records& list, ProfilesRead& profiles) REQUIRES(m_lock);
    // Drops the entries silent for kForgetAfter, with their records, unless a record is held.
    void ForgetSilent(Records& list, TimePoint now) REQUIRES(m_lock);
    // A record goes only when nothing points at it any more.
    bool Held(const DeviceInfo& record) const;
    // Whether a new serial number finds room; logs the first refusal of a flood.
    bool RoomForNew(const DiscoveryDatagram& datagram, TimePoint now) REQUIRES(m_lock);
    void FollowEntry(SocKetDevice& entry, DeviceInfo& record) REQUIRES(m_lock);
    // The record takes the announced addresses; a new camera address leaves the host's unknown
    // until the next datagram.
    void FollowAddresses(const SocKetDevice& entry, DeviceInfo& record) REQUIRES(m_lock);
    void UpdateSubnet(const SocKetDevice& entry, DeviceInfo& record) REQUIRES(m_lock);

    int m_socket = -1;
    int m_wakeFd = -1;  // an event fd written by Stop
    Mutex m_lock;
    // The entries too are the lock's, which the analysis cannot see through the pointers.
    std::vector<std::unique_ptr<SocKetDevice>> m_devices GUARDED_BY(m_lock);
    std::vector<uint8_t> m_deviceTypes;
    std::vector<std::string> m_profiles;
    SubnetMatcher m_subnetMatcher;
    RecordHoldOf m_holdOf;
    HostInterfaceSnapshot m_hostInterfaces GUARDED_BY(m_lock);  // read again by each merge pass
    Clock m_clock;
    // When a new serial number was last refused: a flood is logged once, at its first.
    bool m_refused GUARDED_BY(m_lock) = false;
    TimePoint m_lastRefusal GUARDED_BY(m_lock);
};

// The files of a folder, sorted by name, whose names end in the suffix, as full paths.
void getFiles(const std::string& folder, std::vector<std::string>& list, const std::string& suffix);
