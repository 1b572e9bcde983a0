/*
 * Finds cameras on the local network by listening for their UDP discovery broadcasts on a
 * background thread and turning them into device records. The receive thread (Run, ReceiveOne,
 * AcceptDatagram) parses each datagram and updates or adds an entry in m_devices, keyed by serial
 * number, under m_lock, along with the interface index and host address it arrived on.
 * UpdateDeviceListInfo merges those entries into the caller's DeviceInfo list under the same lock.
 * It drops long-silent entries, builds records from the matching product profile in "/Config/",
 * follows address, alias and camera-state changes, and marks unheard records gone after repeated
 * misses. Stop wakes the receive poll through an eventfd so the thread ends promptly.
 */
#include "EnumSocketDevice.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "FixedText.h"
#include "HostInterfaces.h"
#include "log.h"
#include "pathtools.h"

// Shared by every instance: each constructor clears it and fills it again from its own "/Drivers/"
// folder.
std::vector<std::string> EnumSocketDevice::m_driverlist;

namespace {

using fixedtext::CopyField;

// Stop also writes the eventfd, which ends the wait before this timeout.
constexpr int kReceiveWaitMs = 1000;     // a stop is noticed within about this long
constexpr size_t kReceiveBuffer = 1024;  // room for any datagram, far above a camera's 89 bytes
// Older cameras of one model still announce its former type.
constexpr uint8_t kAnnouncedLegacyType = 0x0B;
// AcceptDatagram records an announced 0x0B as this type, so such a camera's profile is looked up
// by the ending "11.json".
constexpr uint8_t kLegacyTypeRecordedAs = 0x11;
// The products the kit takes without a profile of their type in "/Config/".
constexpr uint8_t kBuiltInTypes[] = {0x0B, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};

// Values of the datagram's camerastate as FollowEntry handles them; any other value is taken as
// leaving.
constexpr int kStateNormal = 0;
constexpr int kStateUnchanged = 1;
constexpr int kStateLeaving = 2;
constexpr int kStateUpgrade = 3;
constexpr int kStateFour = 4;

// For example, "/m/Config/P_0E.json" gives "P_0E.json"; a path without '/' is returned whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using Records = EnumSocketDevice::Records;

// The record of a serial number, or the list's end.
Records::iterator FindRecord(Records& list, const char* sn) {
    // At most sizeof(serialNumber) bytes are compared, so a serial number that fills the field
    // without a terminator still matches.
    return std::find_if(list.begin(), list.end(), [sn](const std::unique_ptr<DeviceInfo>& record) {
        return std::strncmp(record->serialNumber, sn, sizeof(record->serialNumber)) == 0;
    });
}

void LogDatagram(const char* lead, const DiscoveryDatagram& d) {
    LOG_PRINTF(
        "%s0x%x, bcc:0x%x, len:%d, tof:%d, rgb:%d, ip:%s, deviceType:%d, sn:%s, camerastate:%d, peerip:%s, "
        "alias:%s",
        lead, d.header, d.bcc, d.len, d.tof, d.rgb, d.ip, d.deviceType, d.sn, d.camerastate, d.peerip, d.alias);
}

}  // namespace

// The folder must end in '/', since names are appended to it directly. If scandir fails it returns
// -1, the loop is skipped and the list stays empty. alphasort keeps the list sorted by name, and
// matchJsonFile relies on that order because it keeps the last match.
void getFiles(const std::string& folder, std::vector<std::string>& list, const std::string& suffix) {
    list.clear();
    dirent** entries = nullptr;
    const int count = scandir(folder.c_str(), &entries, nullptr, alphasort);
    for (int i = 0; i < count; ++i) {
        const std::string name = entries[i]->d_name;
        // Suffix test, for example: "P_0E.json" is 9 characters and ".json" is 5, so characters 4
        // to 8 are compared.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string path = folder + name;
            LOG_PRINTF("fullFileName:%s", path.c_str());
            list.push_back(path);
        }
        free(entries[i]);
    }
    free(entries);
}

// The socket and the eventfd are created here. A failure leaves -1, which Run and Stop check
// before using either one.
EnumSocketDevice::EnumSocketDevice(const std::string& moduleDir)
    : StoppableThread("EnumSocketDevice"),
      m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      // Called by the merge only, under the lock.
      m_subnetMatcher(
          [this](const char* deviceIP, int ifIndex, const char* hostIP, std::string& mask, std::string& ifName)
              REQUIRES(m_lock) { return m_hostInterfaces.GetReceivedIP(deviceIP, ifIndex, hostIP, mask, ifName); }),
      m_clock([] { return std::chrono::steady_clock::now(); }) {
    // An empty moduleDir falls back to the module's own directory.
    const std::string folder = moduleDir.empty() ? Path_GetModuleDir() : moduleDir;
    LOG_PRINTF("moduleDir:%s", folder.c_str());
    getFiles(folder + "/Config/", m_profiles, ".json");
    getFiles(folder + "/Drivers/", m_driverlist, ".so");
    // Must come after m_profiles is filled, since the accepted types are parsed from those file
    // names.
    InitDeviceTypeVec(m_profiles);
}

// Stop comes before Join so a blocked poll wakes up. The descriptors are closed only once the
// thread has ended, so ReceiveOne never polls a closed descriptor.
EnumSocketDevice::~EnumSocketDevice() {
    Stop();
    Join();
    if (m_socket >= 0) close(m_socket);
    m_socket = 0;
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// The base class clears the running flag first. The eventfd write then makes fds[1] readable, so
// poll returns at once. ReceiveOne finds no POLLIN on the socket and returns, and Run's loop sees
// the flag. The eventfd is never read, so it stays readable.
void EnumSocketDevice::Stop() {
    StoppableThread::Stop();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof(one)) < 0) LOG_PRINTF("wake write failed: %s", strerror(errno));
    }
}

// Example: "/m/Config/P_0E.json" becomes "P_0E.json", then "0E.json", then "0E", which is accepted
// as 14. "abc.json" has no '_' and becomes "abc", which %x reads as 2748 and is therefore refused.
void EnumSocketDevice::InitDeviceTypeVec(const std::vector<std::string>& profiles) {
    for (const std::string& path : profiles) {
        // The type is read from the file's own name, so a folder with '_' in it cannot change it.
        const std::string name = BaseName(path);
        const size_t underscore = name.rfind('_');
        std::string text = underscore == std::string::npos ? name : name.substr(underscore + 1);
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos) text.resize(dot);
        unsigned value = 0;
        if (std::sscanf(text.c_str(), "%x", &value) != 1) value = 0;
        if (value >= 1 && value <= 254) {  // fits the datagram's type byte; 0 and 0xFF are refused
            m_deviceTypes.push_back(static_cast<uint8_t>(value));
            LOG_PRINTF("support deviceType:%d", value);
        } else {
            LOG_PRINTF("json:%s is invalid", path.c_str());
        }
    }
}

bool EnumSocketDevice::IsProductProfileEmpty() const {
    if (!m_profiles.empty()) return false;
    LOG_PRINTF("product profile is empty!");
    return true;
}

// The built-in list is checked first, then the types parsed from profile names. A type in both
// lists is harmless.
bool EnumSocketDevice::IsValidDeviceType(uint8_t type) const {
    for (uint8_t known : kBuiltInTypes) {
        if (known == type) return true;
    }
    for (uint8_t known : m_deviceTypes) {
        if (known == type) return true;
    }
    return false;
}

// Type 0x0E gives the ending "0E.json", and a path must be longer than the ending. The comparison
// is case-sensitive, so only names ending in uppercase hex match. When several match, the last one
// in the sorted list wins. An empty result means no profile was found.
std::string EnumSocketDevice::matchJsonFile(int type) const {
    char ending[16];
    std::snprintf(ending, sizeof(ending), "%02X.json", type & 0xFF);
    const size_t length = std::strlen(ending);
    std::string match;
    for (const std::string& path : m_profiles) {
        if (path.size() > length && path.compare(path.size() - length, length, ending) == 0) match = path;
    }
    return match;
}

// Runs on the receive thread. The type check and the clock read happen before the lock is taken.
void EnumSocketDevice::AcceptDatagram(const DiscoveryDatagram& datagram, int ifIndex, const std::string& hostIP) {
    if (!IsValidDeviceType(datagram.deviceType)) {
        LogDatagram("error header:", datagram);
        return;
    }
    const int deviceType = datagram.deviceType == kAnnouncedLegacyType ? kLegacyTypeRecordedAs : datagram.deviceType;
    const TimePoint now = m_clock();
    LockGuard lock(m_lock);
    for (auto& entry : m_devices) {
        // Matches on the first kSnWidth bytes of the serial number.
        if (std::strncmp(entry->sn, datagram.sn, DiscoveryDatagram::kSnWidth) != 0) continue;
        if (entry->camerastate != datagram.camerastate) {
            LogDatagram(" camerastate change:", datagram);
            entry->camerastate = datagram.camerastate;
        }
        // Only tof and rgb follow a type change here; UpdateDeviceListInfo decides whether the
        // record is rebuilt.
        if (entry->deviceType != deviceType) {
            // A firmware change made it another product; the merge follows.
            LOG_DEVICE(entry->sn, "deviceType change: 0x%X -> 0x%X", entry->deviceType, deviceType);
            entry->deviceType = deviceType;
            entry->tof = datagram.tof;
            entry->rgb = datagram.rgb;
        }
        entry->ifIndex = ifIndex;
        // A datagram whose host address could not be read keeps the previous one.
        if (!hostIP.empty()) CopyField(entry->hostIP, hostIP.c_str());
        if (std::strcmp(entry->alias, datagram.alias) != 0) {
            LOG_PRINTF("%s alias: %s -> %s", entry->sn, entry->alias, datagram.alias);
            CopyField(entry->alias, datagram.alias);
        }
        if (std::strcmp(entry->ip, datagram.ip) != 0)
            LOG_PRINTF("%s ip change: %s -> %s", entry->sn, entry->ip, datagram.ip);
        CopyField(entry->ip, datagram.ip);
        // updated tells the next merge that there is news for this entry; lastHeard drives
        // ForgetSilent and RoomForNew.
        entry->updated = true;
        entry->lastHeard = now;
        return;
    }
    // An unknown serial number is added only while RoomForNew allows it.
    if (!RoomForNew(datagram, now)) return;
    LogDatagram(" new device:", datagram);
    auto entry = std::make_unique<SocKetDevice>();
    entry->tof = datagram.tof;
    entry->rgb = datagram.rgb;
    CopyField(entry->ip, datagram.ip);
    entry->deviceType = deviceType;
    CopyField(entry->sn, datagram.sn);
    entry->camerastate = datagram.camerastate;
    CopyField(entry->alias, datagram.alias);
    entry->ifIndex = ifIndex;
    CopyField(entry->hostIP, hostIP.c_str());
    entry->updated = true;
    entry->lastHeard = now;
    m_devices.push_back(std::move(entry));
}

// With kMaxCameras entries, one of them silent for at least kForgetAfter gives present =
// kMaxCameras - 1, so the new camera is admitted. m_devices can then hold more than kMaxCameras
// entries until a merge drops the silent one.
bool EnumSocketDevice::RoomForNew(const DiscoveryDatagram& datagram, TimePoint now) {
    if (m_devices.size() < kMaxCameras) return true;
    // Entries silent long enough count no more; the next merge drops them.
    const size_t present = static_cast<size_t>(std::count_if(
        m_devices.begin(), m_devices.end(),
        [now](const std::unique_ptr<SocKetDevice>& entry) { return now - entry->lastHeard < kForgetAfter; }));
    if (present < kMaxCameras) return true;
    // One line for a whole flood: its first refusal after a quiet spell.
    if (!m_refused || now - m_lastRefusal >= kForgetAfter)
        LOG_PRINTF("sn:%s ignored: %zu cameras are known already", datagram.sn, present);
    m_refused = true;
    m_lastRefusal = now;
    return false;
}

// When the camera is not on a host subnet, sameSubnet becomes false and subnetMask and ifName keep
// their previous text.
void EnumSocketDevice::UpdateSubnet(const SocKetDevice& entry, DeviceInfo& record) {
    std::string mask;
    std::string ifName;
    record.sameSubnet = m_subnetMatcher(entry.ip, entry.ifIndex, record.hostIP, mask, ifName);
    if (record.sameSubnet) {
        CopyField(record.subnetMask, mask.c_str());
        CopyField(record.ifName, ifName.c_str());
    }
}

// The list holds at most one record for each entry, so the entries' bound is the list's too.
void EnumSocketDevice::CreateRecord(SocKetDevice& entry, Records& list, ProfilesRead& profiles) {
    // Without a profile for the type no record is made, because the record's config and product
    // name come from it.
    const std::string path = matchJsonFile(entry.deviceType);
    LOG_PRINTF("<%s> deviceType:0x%X, ip:%s, alias:%s jsonPath:%s", entry.sn, entry.deviceType, entry.ip, entry.alias,
               path.c_str());
    if (path.empty()) {
        LOG_PRINTF("<%s> deviceType:%d is invalid.", entry.sn, entry.deviceType);
        return;  // the entry stays updated: the next pass tries again
    }
    auto record = std::make_unique<DeviceInfo>();
    record->deviceType = entry.deviceType;
    record->pendingEvent = 0;
    CopyField(record->hostIP, entry.hostIP);
    record->ifIndex = entry.ifIndex;
    UpdateSubnet(entry, *record);
    // profiles lives for one merge, so two cameras of the same type read their profile file only
    // once per pass.
    auto profile = profiles.find(path);
    if (profile == profiles.end()) {
        profile = profiles.emplace(path, DeviceTypeConfig()).first;
        profile->second.Init(path);
    }
    record->config = profile->second;
    const std::string& productName = record->config.GetProductName();
    // The uri is the profile's product name, a colon, then the serial number; snprintf truncates
    // it to the field.
    std::snprintf(record->uri, sizeof(record->uri), "%s:%s", productName.c_str(), entry.sn);
    // An empty announced alias falls back to the serial number.
    CopyField(record->alias, entry.alias[0] != '\0' ? entry.alias : entry.sn);
    CopyField(record->productName, productName.c_str());
    CopyField(record->serialNumber, entry.sn);
    CopyField(record->ip, entry.ip);
    // Cleared only once a record exists, so a failed attempt is retried on the next pass.
    entry.updated = false;
    list.push_back(std::move(record));
}

// The host address is checked before the camera address. If both changed, the host is copied and
// then cleared, and the next merge copies it again and reruns the subnet match against the new
// camera address.
void EnumSocketDevice::FollowAddresses(const SocKetDevice& entry, DeviceInfo& record) {
    const char* sn = record.serialNumber;
    if (std::strncmp(entry.hostIP, record.hostIP, sizeof(record.hostIP)) != 0) {
        LOG_PRINTF("<%s> peerip %s != %s", sn, record.hostIP, entry.hostIP);
        CopyField(record.hostIP, entry.hostIP);
        UpdateSubnet(entry, record);
    }
    if (std::strcmp(entry.ip, record.ip) != 0) {
        LOG_PRINTF("<%s> ip: %s -> %s", sn, record.ip, entry.ip);
        record.hostIP[0] = '\0';  // the next merge takes the host address again
        CopyField(record.ip, entry.ip);
    }
}

void EnumSocketDevice::FollowEntry(SocKetDevice& entry, DeviceInfo& record) {
    const char* sn = record.serialNumber;
    // Without a hold callback, the default RecordHold is used as is, so the record follows the
    // entry's addresses.
    const RecordHold hold = m_holdOf ? m_holdOf(record) : RecordHold{};
    if (!hold.addresses) {
        FollowAddresses(entry, record);
        // Clearing it lets a later kept-aside address be logged again.
        entry.keptAsideLogged.clear();
    } else if (std::strcmp(entry.ip, record.ip) != 0 ||
               (entry.hostIP[0] != '\0' && std::strncmp(entry.hostIP, record.hostIP, sizeof(record.hostIP)) != 0)) {
        // Another datagram, or the camera somewhere new: its device stays where it is connected
        // until it is closed or lost.
        std::string announced = std::string(entry.ip) + " from " + entry.hostIP;
        // Logged once for each distinct announced address, not once per datagram.
        if (announced != entry.keptAsideLogged) {
            LOG_DEVICE(sn, "announced at %s: %s and %s kept while its device holds them", announced.c_str(), record.ip,
                       record.hostIP);
            entry.keptAsideLogged = std::move(announced);
        }
    }
    // A gone record keeps its miss count; any other heard record starts counting misses from zero
    // again.
    if (record.status != QlDeviceGone) record.missCount = 0;
    // An empty announced alias never clears the record's alias.
    if (entry.alias[0] != '\0' && std::strcmp(entry.alias, record.alias) != 0) {
        LOG_PRINTF("<%s> alias: %s -> %s", sn, record.alias, entry.alias);
        CopyField(record.alias, entry.alias);
    }
    switch (entry.camerastate) {
        case kStateNormal:
            // An opened record's status is left unchanged.
            if (record.status == QlDeviceOpened) {
                LOG_PRINTF("<%s> wait for  remove first Opened", sn);
            } else if (record.status == QlDeviceRemoving && record.reportedEvent == 0) {
                record.status = QlDeviceAvailable;
            } else {
                record.status = QlDeviceAvailable;
                // pendingEvent set to 0 goes with the "add" log line. A record with no device is
                // announced when reportedEvent is 1, or when both values are -1. One with a device
                // is announced only when pendingEvent is -1 and reportedEvent is not 0.
                const bool announce =
                    record.device == nullptr
                        ? record.reportedEvent == 1 || (record.pendingEvent == -1 && record.reportedEvent == -1)
                        : record.pendingEvent == -1 && record.reportedEvent != 0;
                if (announce) {
                    LOG_PRINTF("<%s> setCallBackStatus add", sn);
                    record.pendingEvent = 0;
                }
            }
            break;
        case kStateUnchanged: break;
        case kStateLeaving:
            if (record.status == QlDeviceGone) break;
            record.status = QlDeviceRemoving;
            // A remove is requested (pendingEvent 1) only when nothing was reported yet and no
            // remove is pending.
            if (record.reportedEvent != 0 || record.pendingEvent == 1) {
                LOG_PRINTF("<%s> %d %d ", sn, record.pendingEvent, record.reportedEvent);
            } else {
                LOG_PRINTF("<%s> setCallBackStatus remove", sn);
                record.pendingEvent = 1;
            }
            break;
        case kStateUpgrade:
        case kStateFour:
            // An opened record keeps its status here.
            if (hold.opened) {
                // Outside a transfer the camera may be restarting: its heartbeats tell.
                LOG_DEVICE(sn, "camerastate %d while opened: watched by its heartbeats", entry.camerastate);
            } else {
                record.status = entry.camerastate == kStateUpgrade ? QlUpgradeUnconnected : QlDeviceCameraState4;
            }
            break;
        default:
            // Taken as leaving: a camera already gone stays so, its loss reported once.
            if (record.status != QlDeviceGone) record.status = QlDeviceRemoving;
            break;
    }
    entry.updated = false;
}

// A record is kept while it has a device, or while the hold callback reports it in use.
bool EnumSocketDevice::Held(const DeviceInfo& record) const {
    return record.device != nullptr || (m_holdOf && m_holdOf(record).inUse);
}

// Silent entries whose record is held survive. Other silent entries are erased, along with their
// records. An entry that never got a record is erased alone. The record pointers are collected
// first and the list is erased in a single pass afterwards.
void EnumSocketDevice::ForgetSilent(Records& list, TimePoint now) {
    std::unordered_set<const DeviceInfo*> dropped;
    const auto forgotten = [&](const std::unique_ptr<SocKetDevice>& entry) {
        if (now - entry->lastHeard < kForgetAfter) return false;
        const auto record = FindRecord(list, entry->sn);
        if (record != list.end()) {
            if (Held(**record)) return false;
            dropped.insert(record->get());
        }
        LOG_DEVICE(entry->sn, "no udp for %lld s: forgotten", static_cast<long long>(kForgetAfter.count()));
        return true;
    };
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(), forgotten), m_devices.end());
    if (dropped.empty()) return;
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const std::unique_ptr<DeviceInfo>& record) { return dropped.count(record.get()) != 0; }),
        list.end());
}

// The whole merge runs under m_lock, so the receive thread waits meanwhile. The list belongs to
// the caller, and records are erased from it as well as added.
void EnumSocketDevice::UpdateDeviceListInfo(Records& list) {
    LockGuard lock(m_lock);
    ForgetSilent(list, m_clock());
    m_hostInterfaces.Forget();
    ProfilesRead profiles;
    for (auto& entry : m_devices) {
        const auto found = FindRecord(list, entry->sn);
        DeviceInfo* record = found == list.end() ? nullptr : found->get();
        // A record still held keeps its old type; the check repeats on later passes while updated
        // stays set.
        if (record != nullptr && entry->updated && record->deviceType != entry->deviceType && !Held(*record)) {
            // Another product under a known serial number: its record is made afresh, as a new
            // camera's. One still held keeps its product until it is let go.
            LOG_DEVICE(record->serialNumber, "deviceType:0x%X -> 0x%X: a new product", record->deviceType,
                       entry->deviceType);
            list.erase(found);
            record = nullptr;
        }
        if (record == nullptr) {
            // A new record is made only for a camera announcing the normal or upgrade state.
            if (entry->camerastate == kStateNormal || entry->camerastate == kStateUpgrade) {
                CreateRecord(*entry, list, profiles);
            }
        } else if (entry->updated) {
            FollowEntry(*entry, *record);
        } else if (record->status != QlDeviceGone && record->device == nullptr) {
            // Without datagrams and without a device, missCount goes 0 to 1, then 1 to 2, and on
            // the third pass 2 > 1 marks the record gone.
            if (record->missCount > 1) {
                LOG_PRINTF("<%s> has no udp ", record->serialNumber);
                record->missCount = 0;
                record->status = QlDeviceGone;
            } else {
                ++record->missCount;
            }
        }
    }
}

// Failing to enable broadcast or to bind closes the socket and leaves -1, so Run returns. The
// other options are only logged when they fail.
bool EnumSocketDevice::OpenSocket() {
    const int on = 1;
    if (setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        LOG_PRINTF("Error in setting Broadcast option");
        close(m_socket);
        m_socket = -1;
        return false;
    }
    const timeval timeout{1, 0};
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
        LOG_PRINTF("Error in setting Broadcast option  timeout");
    }
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        LOG_PRINTF("setsockopt() error, errno[%d], info: %s", errno, strerror(errno));
    }
    // ReceiveOne accepts only datagrams carrying this control message, since the interface index
    // and host address come from it.
    if (setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
        LOG_PRINTF("setsockopt() error, errno[%d], info: %s", errno, strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDiscoveryPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        LOG_PRINTF("Error in BINDING:%d ,info: %s", errno, strerror(errno));
        close(m_socket);
        m_socket = -1;
        return false;
    }
    return true;
}

// Returns on timeout, poll error or a wake by Stop, and reads at most one datagram per call.
void EnumSocketDevice::ReceiveOne() {
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    if (poll(fds, 2, kReceiveWaitMs) <= 0 || !(fds[0].revents & POLLIN)) return;
    uint8_t buffer[kReceiveBuffer] = {};
    uint8_t control[kReceiveBuffer] = {};
    iovec io{buffer, sizeof(buffer)};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(m_socket, &message, MSG_DONTWAIT);
    if (received < 0) return;
    // The first IP_PKTINFO message is used; a datagram without one is dropped.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof(info));
        // The host's own address on the interface; for a broadcast ipi_addr is the
        // broadcast address itself.
        char hostIP[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &info.ipi_spec_dst, hostIP, sizeof(hostIP));
        // The parser gets the length actually received, not the buffer size.
        AcceptDatagram(ParseDiscoveryDatagram(buffer, static_cast<size_t>(received)), info.ipi_ifindex, hostIP);
        return;
    }
}

// A socket that failed in the constructor or in OpenSocket ends the thread without receiving
// anything.
void EnumSocketDevice::Run() {
    if (m_socket < 0 || !OpenSocket()) return;
    while (IsRunning()) ReceiveOne();
}
