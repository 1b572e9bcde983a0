/*
 * Drives the JSON-configuration transfer to a camera. A worker thread reconnects the camera, waits
 * for the application's file and checks that the camera is ready. It then sends the file's
 * checksum and length, and the shared base follows the camera's reported states. The application
 * first calls SetUpgradeJsonStatusCallback, then hands over the file with SetImgPath, which moves
 * the status so that the waiting worker picks the file up on its next pass. The path, command set
 * and callback live in the base under its lock. Copy2U and CopyJson2Local move a config file
 * between that path, USB storage and the local configuration folder.
 */
#include "JsonCtl.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "CommandRecords.h"
#include "DeviceCommonProtocol.h"
#include "FileSum.h"
#include "StatusCodes.h"
#include "TransferSteps.h"
#include "UniqueFile.h"
#include "UsbStorageList.h"
#include "log.h"
#include "pathtools.h"

using namespace transferstep;

// While the base follows the camera, the status is the camera's state plus json::kFollowing, up to
// the camera's kJsonDone state, and its progress lines begin with "Json".
JsonCtl::JsonCtl(Timing timing)
    : TransferController("JsonCtl", "JsonCtl::SetDetectParams_P", timing,
                         Following{json::kFollowing, camera::kJsonDone, "Json"}) {}

// The worker is stopped and joined here, while the JsonCtl overrides still exist; by the time the
// base destructor runs, its virtual calls would no longer reach them.
JsonCtl::~JsonCtl() { StopAndJoin(); }

JsonCtl* JsonCtl::GetInstance() { return TransferInstance<JsonCtl>::Get(); }

JsonCtl* JsonCtl::Existing() { return TransferInstance<JsonCtl>::Existing(); }

void JsonCtl::Release() { TransferInstance<JsonCtl>::Release(); }

void JsonCtl::SetUpgradeJsonStatusCallback(::UpgradeJsonStatusCallback const& callback, const void* userData,
                                           DeviceCommonProtocol* protocol) {
    LOG_PRINTF("pCallback:%p, pUserData:%p", reinterpret_cast<void*>(callback), userData);
    // Called from the worker's own callback, this stops nothing, because a thread cannot join
    // itself; the running worker then goes on with the new command set and callback.
    StopForHandOver();
    SetProtocol(protocol);
    SetCallback(callback, userData);
}

void JsonCtl::NoCallback() { LOG_DEVICE(Tag().c_str(), "m_pCallback is NULL!"); }

int JsonCtl::SetImgPath(const char* pImgPath, DeviceCommonProtocol* protocol) {
    if (pImgPath == nullptr || protocol == nullptr) {
        LOG_PRINTF("pImgPath:%p protocol:%p is invalid.", static_cast<const void*>(pImgPath),
                   static_cast<void*>(protocol));
        return status::kInvalidParameter;
    }
    // The file goes to the camera whose transfer waits for it, not to another one.
    if (!Serves(protocol)) {
        LOG_DEVICE(Tag().c_str(), "pImgPath:%s is not for the camera of the transfer, status:%d", pImgPath, Status());
        return status::kJsonPathRefused;
    }
    // The path is stored before the status moves, so that SendChecksum, which reads ImgPath, opens
    // this file. A failed SetJsonPath_P leaves the path and command set stored but the status
    // unchanged.
    StoreImgPath(pImgPath);
    SetProtocol(protocol);
    const int ret = protocol->SetJsonPath_P(pImgPath);
    if (ret == 0) SetStatus(json::kFileHandedOver);
    return ret;
}

int JsonCtl::Copy2U() {
    const std::string tag = Tag();
    const std::string path = ImgPath();
    const usbstorage::Source source = usbstorage::OpenSource(path);
    if (!source.file) {
        LOG_DEVICE(tag.c_str(), "open %s failed. ECode:%d", path.c_str(), source.error);
        return status::kFailed;
    }
    // The length kept for the camera is 32 bits wide; a larger file must not wrap.
    if (source.length > std::numeric_limits<uint32_t>::max()) {
        LOG_DEVICE(tag.c_str(), "read IMG_HEAD failed:%llu", static_cast<unsigned long long>(source.length));
        return status::kFailed;
    }
    // The whole file is read once for its signed sum. The copy job carries the sum function
    // together with the expected length and checksum.
    const FileSum::Result sum = FileSum::Signed(source.file.get());
    if (!sum.ok) {
        LOG_DEVICE(tag.c_str(), "read IMG_HEAD failed:%llu", static_cast<unsigned long long>(sum.bytes));
        return status::kFailed;
    }
    m_imgFileLen = static_cast<uint32_t>(source.length);
    m_imgChecksum = sum.sum;
    const usbstorage::CopyJob job{source.file.get(), "config.json", 0, &FileSum::Signed, m_imgFileLen, m_imgChecksum};
    // Returns whatever CopyToEach returns over the listed USB storage devices.
    return usbstorage::CopyToEach(UsbStorageDevices(), job, tag);
}

int JsonCtl::CopyJson2Local() {
    const std::string tag = Tag();
    const std::vector<std::string> devices = UsbStorageDevices();
    // With no USB storage device listed, this fails without a log line. Only the first device in
    // the list is read.
    if (devices.empty()) return status::kFailed;
    const std::string path = devices.front() + "/Android/data/configOrig.json";
    const usbstorage::Source source = usbstorage::OpenSource(path);
    if (!source.file) {
        LOG_DEVICE(tag.c_str(), "create %s ECode:%d failed.", path.c_str(), source.error);
        return status::kFailed;
    }
    const std::string folder = GetConfigPath();
    // Without an application-data folder the copy would land in the working directory.
    if (folder.empty() || (!IsDirectoryExist(folder.c_str()) && !CreateDirectory_(folder.c_str()))) {
        LOG_DEVICE(tag.c_str(), "open %s failed. ECode:%d", folder.c_str(), errno);
        return status::kFailed;
    }
    const std::string destPath = Path_Join(folder, "config.json");
    // The copy is stored under the name config.json in the configuration folder, not under the
    // device's name configOrig.json.
    const bool copied = usbstorage::CopyFileTo(source.file.get(), destPath, 0, usbstorage::CopyLog::ToLocal, tag);
    return copied ? status::kOk : status::kFailed;
}

// A normal pass order: kSetUp runs Reconnect, whose OpenDevice_P sets kReconnected; the camera is
// checked ready, then kWaitingForFile holds until SetImgPath sets kFileHandedOver; the camera is
// checked ready again, then kFileReady sends the sums.
TransferController::Pass JsonCtl::Step(int status, DeviceCommonProtocol& protocol) {
    if (FollowsCamera(status)) return FollowCamera(protocol);
    switch (status) {
        case kIdle: return Pass::End;
        case kSetUp: return Reconnect() ? Pass::Next : Pass::End;
        case kReconnected:
            // Until the camera is ready, each poll counts toward the time-out through the wait
            // count that CameraReady keeps.
            if (!CameraReady(protocol, Reopen::IfCut)) return Pass::Sleep;
            SetStatus(json::kWaitingForFile);
            Report(report::kJsonModeReady, 0);  // parameter 0: a wait begins, no step has passed
            return Pass::Next;
        // This state has no time-out, because KeepAlive counts no poll and CameraReady cleared the
        // count on the way in.
        case json::kWaitingForFile: return KeepAlive(protocol);
        case json::kFileHandedOver:
            // After the hand-over, a failed query reopens the link even when it was not cut,
            // unlike the check after the reconnect.
            if (!CameraReady(protocol, Reopen::AfterAnyFailure)) return Pass::Sleep;
            SetStatus(json::kFileReady);
            return Pass::Next;
        case json::kFileReady: return SendChecksum(protocol);
        // Any status without a case here ends the worker.
        default: LOG_DEVICE(Tag().c_str(), "status:%d", status); return Pass::End;
    }
}

// Waits without a time-out for the application's file: a failed reconnect counts no poll.
TransferController::Pass JsonCtl::KeepAlive(DeviceCommonProtocol& protocol) {
    if (protocol.HeartbeatCheck() != 0) RecoverLink(protocol, Reopen::AfterAnyFailure);
    return Pass::Sleep;
}

TransferController::Pass JsonCtl::SendChecksum(DeviceCommonProtocol& protocol) {
    // Backslash separators become forward slashes before fopen; the "e" mode flag asks for
    // close-on-exec.
    const std::string path = DeviceCommonProtocol::customreplace_(ImgPath(), "\\", "/");
    const UniqueFile file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        LOG_DEVICE(Tag().c_str(), "open %s failed. ECode:%d", path.c_str(), errno);
        AbortWithReboot("json file unusable.");
        return Pass::End;
    }
    const FileSum::Result sum = FileSum::Signed(file.get());
    // An empty file, or one whose length does not fit the 32-bit length sent to the camera, ends
    // the transfer with a reboot, the same as a read failure.
    if (!sum.ok || sum.bytes == 0 || sum.bytes > std::numeric_limits<uint32_t>::max()) {
        LOG_DEVICE(Tag().c_str(), "read IMG_HEAD failed:%llu", static_cast<unsigned long long>(sum.bytes));
        AbortWithReboot("json file unusable.");
        return Pass::End;
    }
    m_imgChecksum = sum.sum;
    m_imgFileLen = static_cast<uint32_t>(sum.bytes);
    LOG_DEVICE(Tag().c_str(), "upgradeFileCheckSum: %d . nFileLen:%u", static_cast<int32_t>(sum.sum),
               m_imgFileLen.load());
    // On failure, SendFileSums has already rebooted and reported, so only the worker's pass ends
    // here.
    if (!SendFileSums(protocol)) return Pass::End;
    SetStatus(json::kChecksumSent);
    return Pass::Next;
}

int JsonCtl::OpenDevice_P() {
    DeviceCommonProtocol* protocol = Protocol();
    if (protocol == nullptr) return status::kFailed;
    // The link is closed before it is opened, so each reconnect starts from a fresh connection;
    // the result of the close is ignored.
    protocol->SetOpenState(false);
    const int ret = protocol->SetOpenState(true);
    if (ret == 0) {
        // The next Step pass takes up kReconnected once Reconnect returns true.
        SetStatus(kReconnected);
        return 0;
    }
    LOG_DEVICE(Tag().c_str(), "failed ret:%d", ret);
    return ret;
}

int JsonCtl::ProcessStatus(int status, int params) {
    LOG_DEVICE(Tag().c_str(), "%d,%d", status, params);
    // The camera's state is the status less the JSON offset. Its check state needs no reply and
    // only keeps the worker polling; every other state goes to the shared handling.
    const int state = status - json::kFollowing;
    if (state != camera::kChecking) return CommonStep(status, state, params);
    LOG_DEVICE(Tag().c_str(), "JsonChecking");
    return result::kGoOn;
}

int JsonCtl::QueryCamera(DeviceCommonProtocol& protocol, CameraState& out) {
    // Adapts the JSON state query to CameraState through QueryWith; out keeps its old value when
    // the query fails.
    return QueryWith(protocol, &DeviceCommonProtocol::GetJsonState, out);
}

int JsonCtl::SendCamera(DeviceCommonProtocol& protocol, int state, int param1, int param2) {
    return SendWith(protocol, &DeviceCommonProtocol::SetJsonState, state, param1, param2);
}
