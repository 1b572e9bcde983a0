/*
 * Tests how EnumSocketDevice lists a module folder's profiles and drivers, and how it merges heard
 * discovery datagrams into the caller's record list. The fixture builds a module folder first. It
 * then swaps the object's clock, subnet matcher and record-hold query for lambdas that read
 * fixture fields, so each test controls time, subnet answers and what the manager says holds a
 * record. Tests feed parsed datagrams through Hear and then call Merge, which passes the same
 * records vector on every pass. Fields a test writes into a record between passes are exactly what
 * the next pass sees, and a record object lasts from pass to pass until it is forgotten.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "EnumSocketDevice.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace {

using Records = std::vector<std::unique_ptr<DeviceInfo>>;

// Builds a minimal socket profile with one ToF sensor; the name given here becomes the record's
// productName and the prefix of its uri, as in "Beta:SN1".
std::string Profile(const std::string& name) {
    return R"({"productName":")" + name + R"(","connectType":"socket","toFSensor":[{"type":"halden_tof"}]})";
}

// A module folder with its Config/ and Drivers/ listings; discovery is fed datagrams directly.
class MergeTest : public ::testing::Test {
protected:
    // The folders and files must exist before EnumSocketDevice is constructed, because
    // ListingsBesideTheModule checks both listings right after construction with no other call in
    // between.
    MergeTest() {
        mkdir(dir.File("Config").c_str(), 0755);
        mkdir(dir.File("Drivers").c_str(), 0755);
        // Each profile's device type comes from the hex suffix of its file name, so Alpha_11 and
        // Beta_11 both claim 0x11.
        testsupport::WriteFile(dir.File("Config/Alpha_11.json"), Profile("Alpha"));
        testsupport::WriteFile(dir.File("Config/Beta_11.json"), Profile("Beta"));  // later in name order: wins
        testsupport::WriteFile(dir.File("Config/Gamma_1A.json"), Profile("Gamma"));
        // FF is not accepted as a device type: this profile is logged as invalid and adds no type,
        // yet it still counts among the four listed .json files, while notes.txt does not.
        testsupport::WriteFile(dir.File("Config/Bad_FF.json"), Profile("Bad"));
        testsupport::WriteFile(dir.File("Config/notes.txt"), "x");
        // Empty files are enough here, since only their paths are listed into m_driverlist, which
        // the listing test expects in name order.
        testsupport::WriteFile(dir.File("Drivers/libhalden_tof.so"), "");
        testsupport::WriteFile(dir.File("Drivers/librc1720.so"), "");
        discovery = std::make_unique<EnumSocketDevice>(dir.Path());
        // Discovery reads time only from `now`, so tests age entries with Wait and never sleep.
        discovery->SetClock([this] { return now; });
        // Every subnet computation passes through here: lastHost keeps the host address of the
        // latest call, which tells a test whether a merge recomputed the subnet; the answer
        // follows sameSubnet with a fixed mask and interface name.
        discovery->SetSubnetMatcher([this](const char*, int, const char* host, std::string& mask, std::string& name) {
            lastHost = host;
            mask = "255.0.0.0";
            name = "lo";
            return sameSubnet;
        });
        // What the manager would say of each record.
        discovery->SetRecordHold([this](const DeviceInfo& record) {
            // Serial numbers with no entry in holds get a value-initialised RecordHold.
            const auto found = holds.find(record.serialNumber);
            EnumSocketDevice::RecordHold hold = found == holds.end() ? EnumSocketDevice::RecordHold{} : found->second;
            // inUse is matched by record address, not serial number, so inserting a pointer holds
            // only that one record object.
            hold.inUse = inUse.count(&record) != 0;
            return hold;
        });
    }
    // Parses the raw bytes and hands the datagram over with the receiving interface index and host
    // address; records stay unchanged until the next Merge.
    void Hear(DatagramBytes d, const std::string& hostIP = "127.0.0.1", int ifIndex = 1) {
        discovery->AcceptDatagram(ParseDiscoveryDatagram(d.bytes.data(), d.bytes.size()), ifIndex, hostIP);
    }
    static DatagramBytes Camera(const std::string& sn, int8_t state = 0) {
        DatagramBytes d;
        d.Ip("127.0.0.2").Type(0x11).Sn(sn).State(state);
        return d;
    }
    // One pass of the merge: records is grown, updated and pruned in place.
    void Merge() { discovery->UpdateDeviceListInfo(records); }
    void Wait(std::chrono::seconds span) { now += span; }
    // Returns null when no record has this serial, and AnnouncedStateTable asserts on that.
    DeviceInfo* Find(const std::string& sn) {
        for (auto& r : records) {
            if (sn == r->serialNumber) return r.get();
        }
        return nullptr;
    }

    // Declared before discovery, so it is constructed before that object and destroyed after it,
    // and covers its whole life.
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    std::unique_ptr<EnumSocketDevice> discovery;
    Records records;
    bool sameSubnet = true;
    std::string lastHost;
    // Starts from the real steady time; after that it moves only through Wait.
    EnumSocketDevice::TimePoint now = std::chrono::steady_clock::now();
    std::set<const DeviceInfo*> inUse;                          // what the manager would say points at a record
    std::map<std::string, EnumSocketDevice::RecordHold> holds;  // by serial number; none by default
};

// The manager's answers about a record's device.
constexpr EnumSocketDevice::RecordHold kFree{false, false};
// kOpened and kInTransfer differ only in their second field, and the state table shows that field
// decides whether states 3 and 4 change an opened record's status.
constexpr EnumSocketDevice::RecordHold kOpened{true, true};
constexpr EnumSocketDevice::RecordHold kInTransfer{true, false};

// Profiles come back sorted by name with Alpha first; DeviceTypes has one entry per profile with a
// valid type, so 0x11 appears twice and Bad_FF adds nothing.
TEST_F(MergeTest, ListingsBesideTheModule) {
    EXPECT_EQ(discovery->Profiles().size(), 4u);
    EXPECT_EQ(discovery->Profiles().front(), dir.File("Config/Alpha_11.json"));
    ASSERT_EQ(EnumSocketDevice::m_driverlist.size(), 2u);
    EXPECT_EQ(EnumSocketDevice::m_driverlist[0], dir.File("Drivers/libhalden_tof.so"));
    EXPECT_EQ(discovery->DeviceTypes(), (std::vector<uint8_t>{0x11, 0x11, 0x1A}));
    EXPECT_TRUE(log.Contains("json:" + dir.File("Config/Bad_FF.json") + " is invalid"));
    EXPECT_FALSE(discovery->IsProductProfileEmpty());
}

// 0x0B and 0x13 are valid without any profile, while 0x1A is valid only through Gamma_1A. Where
// two profiles claim a type, matchJsonFile returns the later one in name order, so 0x11 gives
// Beta. A type with no profile gives an empty string.
TEST_F(MergeTest, DeviceTypesAndProfiles) {
    EXPECT_TRUE(discovery->IsValidDeviceType(0x0B));
    EXPECT_TRUE(discovery->IsValidDeviceType(0x13));
    EXPECT_TRUE(discovery->IsValidDeviceType(0x1A));  // added by a profile
    EXPECT_FALSE(discovery->IsValidDeviceType(0x14));
    EXPECT_FALSE(discovery->IsValidDeviceType(0xFF));
    EXPECT_EQ(discovery->matchJsonFile(0x11), dir.File("Config/Beta_11.json"));
    EXPECT_EQ(discovery->matchJsonFile(0x1A), dir.File("Config/Gamma_1A.json"));
    EXPECT_EQ(discovery->matchJsonFile(0x12), "");
}

// Only a file's own name yields a type: the folder's _1B suffix adds none, a name without a suffix
// adds none, and the 00 suffix is not accepted.
TEST(DiscoveryListingTest, FolderNamesDoNotAddDeviceTypes) {
    testsupport::TempDir dir;
    const std::string module = dir.File("kit_1B");
    mkdir(module.c_str(), 0755);
    mkdir((module + "/Config").c_str(), 0755);
    testsupport::WriteFile(module + "/Config/plain.json", Profile("P"));
    testsupport::WriteFile(module + "/Config/Cam_00.json", Profile("Z"));
    EnumSocketDevice discovery(module);
    EXPECT_TRUE(discovery.DeviceTypes().empty());
    EXPECT_FALSE(discovery.IsValidDeviceType(0x1B));
}

// With neither a Config nor a Drivers folder, both listings are empty right after construction.
TEST(DiscoveryListingTest, EmptyModuleFolder) {
    testsupport::TempDir dir;
    EnumSocketDevice discovery(dir.Path());
    EXPECT_TRUE(discovery.IsProductProfileEmpty());
    EXPECT_TRUE(EnumSocketDevice::m_driverlist.empty());
}

// A first datagram in state 0 makes a record in the same pass. Its appearance is pending
// (pendingEvent 0), its product and profile come from Beta_11, and its subnet fields come from the
// matcher.
TEST_F(MergeTest, NewCameraGetsARecordWithAnAppearancePending) {
    Hear(Camera("SN1").Alias("front"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    const DeviceInfo& r = *records[0];
    EXPECT_EQ(r.deviceType, 0x11);
    EXPECT_STREQ(r.productName, "Beta");
    EXPECT_STREQ(r.uri, "Beta:SN1");
    EXPECT_STREQ(r.alias, "front");
    EXPECT_STREQ(r.ip, "127.0.0.2");
    EXPECT_STREQ(r.hostIP, "127.0.0.1");
    EXPECT_TRUE(r.sameSubnet);
    EXPECT_STREQ(r.subnetMask, "255.0.0.0");
    EXPECT_STREQ(r.ifName, "lo");
    EXPECT_EQ(r.status, QlDeviceAvailable);
    EXPECT_EQ(r.pendingEvent, 0);
    EXPECT_EQ(r.config.GetConfigFilePath(), dir.File("Config/Beta_11.json"));
}

// Type 0x0B is accepted but stored as 0x11, and an alias left empty falls back to the serial
// number.
TEST_F(MergeTest, AliasDefaultsToTheSerialNumberAndLegacyTypeIsRecordedAs11) {
    Hear(Camera("SN2").Type(0x0B));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->alias, "SN2");
    EXPECT_EQ(records[0]->deviceType, 0x11);
}

// A type outside the valid set yields no record, only a logged error line.
TEST_F(MergeTest, UnsupportedTypeIsDropped) {
    Hear(Camera("SN3").Type(0x14));
    Merge();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(log.Contains("error header:0x0"));
}

// A valid type with no profile is rejected again on every pass, not remembered as rejected: the
// same line must appear twice, found by searching again after the first match.
TEST_F(MergeTest, SupportedTypeWithoutProfileIsRetriedEveryPass) {
    Hear(Camera("SN4").Type(0x12));
    Merge();
    Merge();
    EXPECT_TRUE(records.empty());
    const std::string text = log.Text();
    const std::string line = "<SN4> deviceType:18 is invalid.";
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos);
}

// State 3 on first hearing still lists the camera as available; a second state-3 datagram then
// moves it to QlUpgradeUnconnected.
TEST_F(MergeTest, FirstHeardInUpgradeStateIsListedThenFollowsTheState) {
    Hear(Camera("SN5", 3));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
    Hear(Camera("SN5", 3));
    Merge();
    EXPECT_EQ(records[0]->status, QlUpgradeUnconnected);
}

// States 1, 2, 4 and -3 heard first make no record at all.
TEST_F(MergeTest, OtherFirstStatesGetNoRecord) {
    for (int8_t state : {1, 2, 4, -3}) {
        Hear(Camera("SN-" + std::to_string(state), state));
    }
    Merge();
    EXPECT_TRUE(records.empty());
}

// The first pass makes the record. The second and third passes hear nothing and leave it
// available, and the fourth, its third silent pass, marks it gone. Its appearance was never
// reported, so no loss is pended either.
TEST_F(MergeTest, SilentCameraWithoutDeviceIsGoneOnTheThirdPass) {
    Hear(Camera("SN6"));
    Merge();
    Merge();
    Merge();
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
    Merge();
    EXPECT_EQ(records[0]->status, QlDeviceGone);
    EXPECT_EQ(records[0]->pendingEvent, 0);  // no loss is reported for it
    // Heard again: listed again.
    Hear(Camera("SN6"));
    Merge();
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
}

// With a device set, the record stays opened through five silent passes; device is reset to null
// before the records vector is destroyed.
TEST_F(MergeTest, SilentCameraWithDeviceIsNeverDropped) {
    Hear(Camera("SN7"));
    Merge();
    records[0]->device = reinterpret_cast<BaseDevice*>(0x1);  // only its presence counts here
    records[0]->status = QlDeviceOpened;
    for (int i = 0; i < 5; ++i) Merge();
    EXPECT_EQ(records[0]->status, QlDeviceOpened);
    records[0]->device = nullptr;
}

// Marked as reported appeared with nothing pending, a state-2 datagram sets QlDeviceRemoving and
// pends a loss (pendingEvent 1).
TEST_F(MergeTest, UnopenedCameraLeavingHasALossPending) {
    Hear(Camera("SN8"));
    Merge();
    records[0]->pendingEvent = -1;
    records[0]->reportedEvent = 0;  // its appearance was reported
    Hear(Camera("SN8", 2));
    Merge();
    EXPECT_EQ(records[0]->status, QlDeviceRemoving);
    EXPECT_EQ(records[0]->pendingEvent, 1);
    EXPECT_TRUE(log.Contains("<SN8> setCallBackStatus remove"));
}

// One row: the record's status, device presence and event fields before the datagram, the
// announced state, the status and pending event expected after it, and the manager's hold (free
// unless given).
struct StateCase {
    const char* name;
    QlDeviceStatus before;
    bool device;
    int pending;
    int reported;
    int8_t state;
    QlDeviceStatus after;
    int pendingAfter;
    EnumSocketDevice::RecordHold hold = kFree;
};

// Example rows: "normal after a reported loss" goes from gone to available and pends an appearance
// (0), because the last report was a loss. "Normal after removing, appearance reported" pends
// nothing (-1), because the last report was already an appearance.
TEST_F(MergeTest, AnnouncedStateTable) {
    const StateCase cases[] = {
        {"normal while opened", QlDeviceOpened, true, -1, 0, 0, QlDeviceOpened, -1},
        {"normal after removing, appearance reported", QlDeviceRemoving, false, -1, 0, 0, QlDeviceAvailable, -1},
        {"normal after a reported loss", QlDeviceGone, false, -1, 1, 0, QlDeviceAvailable, 0},
        {"normal, nothing ever reported", QlDeviceAvailable, false, -1, -1, 0, QlDeviceAvailable, 0},
        {"normal, appearance pending", QlDeviceAvailable, false, 0, -1, 0, QlDeviceAvailable, 0},
        {"normal with device, loss reported", QlDeviceRemoving, true, -1, 1, 0, QlDeviceAvailable, 0},
        {"normal with device, appearance reported", QlDeviceAvailable, true, -1, 0, 0, QlDeviceAvailable, -1},
        {"unchanged", QlDeviceRemoving, false, -1, 0, 1, QlDeviceRemoving, -1},
        {"leaving when gone", QlDeviceGone, false, -1, 1, 2, QlDeviceGone, -1},
        {"leaving, loss already reported", QlDeviceAvailable, false, -1, 1, 2, QlDeviceRemoving, -1},
        // An opened camera outside a transfer stays opened: its heartbeats tell whether it restarts.
        {"upgrade while opened", QlDeviceOpened, true, -1, 0, 3, QlDeviceOpened, -1, kOpened},
        {"state four while opened", QlDeviceOpened, true, -1, 0, 4, QlDeviceOpened, -1, kOpened},
        {"upgrade during its transfer", QlDeviceOpened, true, -1, 0, 3, QlUpgradeUnconnected, -1, kInTransfer},
        {"state four during its transfer", QlDeviceOpened, true, -1, 0, 4, QlDeviceCameraState4, -1, kInTransfer},
        {"upgrade with a lost device", QlDeviceGone, true, -1, 1, 3, QlUpgradeUnconnected, -1},
        {"upgrade", QlDeviceAvailable, false, -1, 0, 3, QlUpgradeUnconnected, -1},
        {"state four", QlDeviceAvailable, false, -1, 0, 4, QlDeviceCameraState4, -1},
        {"leaving while opened", QlDeviceOpened, true, -1, 0, 2, QlDeviceRemoving, 1, kOpened},
        {"unknown state while opened", QlDeviceOpened, true, -1, 0, 9, QlDeviceRemoving, -1, kOpened},
        {"unknown state", QlDeviceAvailable, false, -1, 0, 9, QlDeviceRemoving, -1},
    };
    // Each row gets its own serial number (T0, T1, ...), so no row inherits another row's record.
    int n = 0;
    for (const StateCase& c : cases) {
        const std::string sn = "T" + std::to_string(n++);
        // A normal datagram and a pass create a fresh record, whose fields are then overwritten
        // with the row's before-state.
        Hear(Camera(sn));
        Merge();
        DeviceInfo* r = Find(sn);
        ASSERT_NE(r, nullptr) << c.name;
        r->status = c.before;
        r->device = c.device ? reinterpret_cast<BaseDevice*>(0x1) : nullptr;
        r->pendingEvent = c.pending;
        r->reportedEvent = c.reported;
        // Holds are looked up by serial number, so this sets the manager's answer for this row's
        // record only.
        holds[sn] = c.hold;
        Hear(Camera(sn, c.state));
        Merge();
        EXPECT_EQ(r->status, c.after) << c.name;
        EXPECT_EQ(r->pendingEvent, c.pendingAfter) << c.name;
        // Resets device so later rows and teardown see no device on this record.
        r->device = nullptr;
    }
}

// A new camera address is taken at once, but hostIP is cleared and is recomputed only from the
// next datagram's host address; with sameSubnet false, the mismatch is then logged.
TEST_F(MergeTest, AddressChangeRecomputesTheSubnetOnTheNextDatagram) {
    Hear(Camera("SN9"));
    Merge();
    Hear(Camera("SN9").Ip("127.0.0.9"));
    Merge();
    EXPECT_STREQ(records[0]->ip, "127.0.0.9");
    EXPECT_STREQ(records[0]->hostIP, "");
    sameSubnet = false;
    Hear(Camera("SN9").Ip("127.0.0.9"), "127.0.0.1");
    Merge();
    EXPECT_STREQ(records[0]->hostIP, "127.0.0.1");
    EXPECT_FALSE(records[0]->sameSubnet);
    EXPECT_TRUE(log.Contains("<SN9> peerip  != 127.0.0.1"));
}

// State 4 while held as opened leaves the status opened and logs that its heartbeats now watch it.
TEST_F(MergeTest, AnOpenedCameraInStateThreeOrFourIsLeftToItsHeartbeats) {
    Hear(Camera("SNB"));
    Merge();
    records[0]->status = QlDeviceOpened;
    holds["SNB"] = kOpened;
    Hear(Camera("SNB", 4));
    Merge();
    EXPECT_EQ(records[0]->status, QlDeviceOpened);
    EXPECT_TRUE(log.Contains("<SNB> camerastate 4 while opened: watched by its heartbeats"));
}

// While its device is open or in a transfer, a record keeps the addresses that device is
// connected to; let go, it follows the camera: its address at once, the host's that faces it
// from the next datagram on.
TEST_F(MergeTest, AddressesAreKeptWhileTheDeviceHoldsThemAndFollowedOnceLetGo) {
    // One round for each hold that blocks address changes; clearing records and holds starts each
    // round from a newly created record.
    for (const EnumSocketDevice::RecordHold hold : {kOpened, kInTransfer}) {
        records.clear();
        holds.clear();
        Hear(Camera("SNC"));
        Merge();
        holds["SNC"] = hold;
        // Cleared so that an empty lastHost after the merge shows the matcher was not called.
        lastHost.clear();
        Hear(Camera("SNC").Ip("127.0.0.3"), "127.0.0.5");
        Merge();
        const DeviceInfo& r = *records[0];
        EXPECT_STREQ(r.ip, "127.0.0.2");
        EXPECT_STREQ(r.hostIP, "127.0.0.1");
        EXPECT_EQ(lastHost, "") << "the subnet is not computed again";
        EXPECT_TRUE(
            log.Contains("<SNC> announced at 127.0.0.3 from 127.0.0.5: 127.0.0.2 and 127.0.0.1 kept while its "
                         "device holds them"));

        // Once freed, the camera's new address is taken on this pass, but the facing host address
        // waits for the next datagram.
        holds["SNC"] = kFree;
        Hear(Camera("SNC").Ip("127.0.0.3"), "127.0.0.5");
        Merge();
        EXPECT_STREQ(r.ip, "127.0.0.3");
        EXPECT_STREQ(r.hostIP, "") << "unknown until the next datagram";
        Hear(Camera("SNC").Ip("127.0.0.3"), "127.0.0.5");
        Merge();
        EXPECT_STREQ(r.hostIP, "127.0.0.5");
        EXPECT_EQ(lastHost, "127.0.0.5");
    }
}

// A new alias replaces the old one, and a datagram with no alias leaves the stored one as it was.
TEST_F(MergeTest, AliasChangesButAnEmptyAliasKeepsTheOld) {
    Hear(Camera("SNA").Alias("one"));
    Merge();
    Hear(Camera("SNA").Alias("two"));
    Merge();
    EXPECT_STREQ(records[0]->alias, "two");
    Hear(Camera("SNA"));
    Merge();
    EXPECT_STREQ(records[0]->alias, "two");
}

// At full width, a 30-character serial and a 20-character alias are kept whole, a 16-character
// address is cut to 15, and the uri joins the product name to the whole serial number.
TEST_F(MergeTest, FullWidthTextsStayBounded) {
    const std::string sn(30, 'S');
    Hear(Camera(sn).Alias(std::string(20, 'A')).Ip(std::string(16, '7')));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0]->serialNumber), sn);
    EXPECT_EQ(std::string(records[0]->alias), std::string(20, 'A'));
    EXPECT_EQ(std::string(records[0]->ip), std::string(15, '7'));  // the record's field holds 15
    EXPECT_EQ(std::string(records[0]->uri), "Beta:" + sn);
}

// Of kMaxCameras + 20 distinct serials, only kMaxCameras get records and the excess is logged.
// Once they have all been silent for kForgetAfter, one pass forgets them all and lists NEW as a
// new camera, so the count drops to one.
TEST_F(MergeTest, SpoofedSerialNumbersAreCapped) {
    for (size_t i = 0; i < EnumSocketDevice::kMaxCameras + 20; ++i) Hear(Camera("X" + std::to_string(i)));
    Merge();
    EXPECT_EQ(records.size(), EnumSocketDevice::kMaxCameras);
    EXPECT_TRUE(log.Contains("ignored"));
    // The cap counts the cameras present: once those have been silent long enough, a new one
    // gets its record on the pass after its first datagram.
    Wait(EnumSocketDevice::kForgetAfter);
    Hear(Camera("NEW"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->serialNumber, "NEW");
    EXPECT_EQ(records[0]->pendingEvent, 0);
}

// Timeline with kForgetAfter of 30 s: heard again after 29 s, it keeps the same record object with
// nothing newly pending. Then 29 s of silence still keeps it, and one more second reaches the full
// 30 s and removes it.
TEST_F(MergeTest, SilentCameraIsForgottenAfterThirtySecondsAndComesBackNew) {
    Hear(Camera("SNF"));
    Merge();
    records[0]->pendingEvent = -1;
    records[0]->reportedEvent = 0;  // its appearance was reported
    const DeviceInfo* first = records[0].get();
    // Heard again within the time: the same record, listed again without a report.
    for (int i = 0; i < 4; ++i) Merge();
    EXPECT_EQ(records[0]->status, QlDeviceGone);
    Wait(EnumSocketDevice::kForgetAfter - std::chrono::seconds(1));
    Hear(Camera("SNF"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].get(), first);
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
    EXPECT_EQ(records[0]->pendingEvent, -1);
    // Silent for the whole time: entry and record go, without a report.
    Wait(EnumSocketDevice::kForgetAfter - std::chrono::seconds(1));
    Merge();
    EXPECT_EQ(records.size(), 1u);
    Wait(std::chrono::seconds(1));
    Merge();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(log.Contains("<SNF> no udp for 30 s: forgotten"));
    // Back again: a new camera, whose appearance is reported.
    Hear(Camera("SNF"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
    EXPECT_EQ(records[0]->pendingEvent, 0);
    EXPECT_EQ(records[0]->reportedEvent, -1);
}

// After twice kForgetAfter of silence, a record with a device, or one pointed at through inUse,
// survives the pass; once let go, the very next pass forgets it with no further wait.
TEST_F(MergeTest, RecordIsKeptWhileSomethingHoldsIt) {
    struct HoldCase {
        const char* name;
        bool device;
        bool inUse;
        bool kept;
    };
    const HoldCase cases[] = {
        {"device (opened, or kept after a loss)", true, false, true},
        {"an open or a heartbeat points at it", false, true, true},
        {"nothing", false, false, false},
    };
    for (const HoldCase& c : cases) {
        records.clear();
        inUse.clear();
        Hear(Camera("SNH"));
        Merge();
        ASSERT_EQ(records.size(), 1u) << c.name;
        DeviceInfo* r = records[0].get();
        r->device = c.device ? reinterpret_cast<BaseDevice*>(0x1) : nullptr;  // only its presence counts
        if (c.inUse) inUse.insert(r);
        Wait(EnumSocketDevice::kForgetAfter * 2);
        Merge();
        EXPECT_EQ(records.size(), c.kept ? 1u : 0u) << c.name;
        if (!c.kept) continue;
        // Let go: the next pass forgets it, entry and all.
        r->device = nullptr;
        inUse.clear();
        Merge();
        EXPECT_TRUE(records.empty()) << c.name;
        Hear(Camera("SNH"));
        Merge();
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0]->pendingEvent, 0) << c.name;
        // Ages the re-heard entry away so that the next round's SNH counts as new; records.clear
        // alone would leave discovery's entry in place.
        Wait(EnumSocketDevice::kForgetAfter);
        Merge();
    }
}

// Half the serials use type 0x12, which has no profile, and half announce state 2 first. None
// makes a record, yet together they fill the cap. At kForgetAfter/2 NEW is still refused, and only
// when the others reach kForgetAfter does NEW get listed.
TEST_F(MergeTest, EntriesThatMadeNoRecordAgeToo) {
    // No profile, a first state that makes no record: entries only, and enough to fill the cap.
    for (size_t i = 0; i < EnumSocketDevice::kMaxCameras; ++i) {
        Hear(i % 2 == 0 ? Camera("N" + std::to_string(i)).Type(0x12) : Camera("L" + std::to_string(i), 2));
    }
    Merge();
    EXPECT_TRUE(records.empty());
    Wait(EnumSocketDevice::kForgetAfter / 2);
    Hear(Camera("NEW"));
    Merge();
    EXPECT_TRUE(records.empty());  // no room yet
    Wait(EnumSocketDevice::kForgetAfter / 2);
    Hear(Camera("NEW"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->serialNumber, "NEW");
    EXPECT_TRUE(log.Contains("<N0> no udp for 30 s: forgotten"));
    EXPECT_TRUE(log.Contains("<L1> no udp for 30 s: forgotten"));
}

// 300 new serials each second for 70 s, longer than kForgetAfter, so the cap fills again after
// each forgetting; the ignored line is still logged only once for the whole flood.
TEST_F(MergeTest, RotatingFloodStaysBoundedIsLoggedOnceAndLetsACameraInAfterIt) {
    // Every second, 300 serial numbers never heard before, for longer than the forgetting time.
    size_t serial = 0;
    for (int second = 0; second < 70; ++second) {
        for (int i = 0; i < 300; ++i) Hear(Camera("R" + std::to_string(serial++)));
        Merge();
        ASSERT_LE(records.size(), EnumSocketDevice::kMaxCameras) << "second " << second;
        Wait(std::chrono::seconds(1));
    }
    // The cap was reached again after each forgetting, yet the flood is one line.
    EXPECT_EQ(log.Count("ignored"), 1u);
    // After the flood has been silent for kForgetAfter, AFTER is the only record left.
    Wait(EnumSocketDevice::kForgetAfter);
    Hear(Camera("AFTER"));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->serialNumber, "AFTER");
    // A later flood has its own line.
    for (size_t i = 0; i < EnumSocketDevice::kMaxCameras + 1; ++i) Hear(Camera("S" + std::to_string(i)));
    // The second flood's line is counted right after the Hear calls, with no merge in between, so
    // the refusal is logged as datagrams are accepted.
    EXPECT_EQ(log.Count("ignored"), 2u);
}

// A change from 0x11 to 0x1A while a device holds the record keeps Beta's product and only logs
// the change, while the status still follows the datagram. Once let go, a silent pass changes
// nothing. The next 0x1A datagram rebuilds the record as Gamma, a new camera with its appearance
// pending and reportedEvent back to -1.
TEST_F(MergeTest, NewDeviceTypeMakesANewProductOnceNothingHoldsTheRecord) {
    Hear(Camera("SNT"));
    Merge();
    records[0]->pendingEvent = -1;
    records[0]->reportedEvent = 0;
    // Held by a device: the product stays, and the record follows the camera as before.
    records[0]->device = reinterpret_cast<BaseDevice*>(0x1);
    records[0]->status = QlDeviceGone;
    Hear(Camera("SNT").Type(0x1A));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->uri, "Beta:SNT");
    EXPECT_EQ(records[0]->status, QlDeviceAvailable);
    EXPECT_TRUE(log.Contains("<SNT> deviceType change: 0x11 -> 0x1A"));
    // Let go, then silent: still the old product until the next datagram.
    records[0]->device = nullptr;
    records[0]->status = QlDeviceGone;
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->uri, "Beta:SNT");
    // The next datagram makes the new product, as a new camera, with no loss reported.
    Hear(Camera("SNT").Type(0x1A));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    const DeviceInfo& r = *records[0];
    EXPECT_EQ(r.deviceType, 0x1A);
    EXPECT_STREQ(r.productName, "Gamma");
    EXPECT_STREQ(r.uri, "Gamma:SNT");
    EXPECT_EQ(r.config.GetConfigFilePath(), dir.File("Config/Gamma_1A.json"));
    EXPECT_EQ(r.status, QlDeviceAvailable);
    EXPECT_EQ(r.pendingEvent, 0);
    EXPECT_EQ(r.reportedEvent, -1);
    EXPECT_TRUE(log.Contains("<SNT> deviceType:0x11 -> 0x1A: a new product"));
}

// While inUse holds the record, a change to 0x12, which has no profile, keeps the Beta record.
// Once released, the next 0x12 datagram removes the record, and the entry ages out like any other.
TEST_F(MergeTest, NewDeviceTypeWithoutAProfileLeavesNoRecord) {
    Hear(Camera("SNU"));
    Merge();
    inUse.insert(records[0].get());  // an open under way holds it
    Hear(Camera("SNU").Type(0x12));
    Merge();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0]->uri, "Beta:SNU");
    inUse.clear();
    Hear(Camera("SNU").Type(0x12));
    Merge();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(log.Contains("<SNU> deviceType:18 is invalid."));
    // Its entry ages like any other.
    Wait(EnumSocketDevice::kForgetAfter);
    Merge();
    EXPECT_TRUE(log.Contains("<SNU> no udp for 30 s: forgotten"));
}

}  // namespace
