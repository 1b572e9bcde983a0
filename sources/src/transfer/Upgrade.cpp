/*
 * Drives a firmware upgrade as a transfer controller kept as a single shared instance.
 * CheckFirmwareVersion validates the image for the device and records its length and checksum.
 * Copy2U relies on those recorded values to accept the file and copy it to USB storage. Step then
 * moves the transfer through reconnecting, waiting for the camera, and sending the checksums. From
 * then on, statuses offset by upgrade::kFollowing follow the camera's own upgrade state through
 * ProcessStatus.
 */
#include "Upgrade.h"

#include "CommandRecords.h"
#include "DeviceCommonProtocol.h"
#include "DeviceInfo.h"
#include "FirmwareImage.h"
#include "ImgHead.h"
#include "StatusCodes.h"
#include "TransferSteps.h"
#include "UsbStorageList.h"
#include "log.h"

using namespace transferstep;

// Statuses at or above upgrade::kFollowing are camera states shifted by that base, up to
// camera::kFirmwareDone.
Upgrade::Upgrade(Timing timing)
    : TransferController("Upgrade", "SetDetectParams_P", timing,
                         Following{upgrade::kFollowing, camera::kFirmwareDone, "Upgrade"}) {}

// Stops and joins the worker before the members it uses are destroyed.
Upgrade::~Upgrade() { StopAndJoin(); }

Upgrade* Upgrade::GetInstance() { return TransferInstance<Upgrade>::Get(); }

Upgrade* Upgrade::Existing() { return TransferInstance<Upgrade>::Existing(); }

void Upgrade::Release() { TransferInstance<Upgrade>::Release(); }

// Length and checksum are stored only on kOk, so a failed check leaves the values from an earlier
// successful check in place.
int Upgrade::CheckFirmwareVersion(const char* oldFW, const char* pImgPath, DeviceInfo* info) {
    const char* tag = info != nullptr ? info->serialNumber : "";
    if (info == nullptr) {
        LOG_PRINTF("info is NULL.");
        return status::kImageUnusable;
    }
    const FirmwareImage::Result result = FirmwareImage::Check(oldFW, pImgPath, info->deviceType, tag);
    if (result.status == status::kOk) {
        m_imgFileLen = result.fileLen;
        m_imgChecksum = result.checksum;
    }
    return result.status;
}

// Stops the running transfer first, so the path and protocol are replaced while it is stopped; a
// null path is stored as empty.
void Upgrade::SetImgPath(const char* pImgPath, DeviceCommonProtocol* protocol) {
    StopForHandOver();
    StoreImgPath(pImgPath != nullptr ? pImgPath : "");
    SetProtocol(protocol);
}

// Fails unless the file opens and its length equals the length recorded by the last successful
// CheckFirmwareVersion.
int Upgrade::Copy2U() {
    const std::string tag = Tag();
    const std::string path = ImgPath();
    const usbstorage::Source source = usbstorage::OpenSource(path);
    if (!source.file) {
        LOG_DEVICE(tag.c_str(), "open %s failed.", path.c_str());
        return status::kFailed;
    }
    // Compared in 64 bits: an image of 4 GiB or more never passes for a checked one.
    if (source.length != m_imgFileLen) {
        LOG_DEVICE(tag.c_str(), "%s size is notmatch(%llu,%u).", path.c_str(),
                   static_cast<unsigned long long>(source.length), m_imgFileLen.load());
        return status::kFailed;
    }
    // The header size, unsigned file sum, recorded length and checksum travel with the job to
    // every listed USB storage device.
    const usbstorage::CopyJob job{source.file.get(),  "Firmware.img", sizeof(IMG_HEAD),
                                  &FileSum::Unsigned, m_imgFileLen,   m_imgChecksum};
    return usbstorage::CopyToEach(UsbStorageDevices(), job, tag);
}

void Upgrade::SetUpgradeStatusCallback(UpgradeStatusCallback const& callback, const void* userData) {
    LOG_PRINTF("pCallback:%p, pUserData:%p", reinterpret_cast<void*>(callback), userData);
    SetCallback(callback, userData);
}

// One pass of the state machine; camera-following statuses are handled before the local ones.
TransferController::Pass Upgrade::Step(int status, DeviceCommonProtocol& protocol) {
    if (FollowsCamera(status)) return FollowCamera(protocol);
    switch (status) {
        case kIdle: return Pass::End;
        case kSetUp: return Reconnecting();
        case kReconnected:
            // Sleeps and retries this state until the camera is ready, reopening it if the
            // connection was cut.
            if (!CameraReady(protocol, Reopen::IfCut)) return Pass::Sleep;
            SetStatus(upgrade::kCameraReady);
            Report(report::kCameraReady, kPassed);
            return Pass::Next;
        case upgrade::kCameraReady: return SendChecksum(protocol);
        default: LOG_DEVICE(Tag().c_str(), "status:%d", status); return Pass::End;
    }
}

TransferController::Pass Upgrade::Reconnecting() {
    Report(report::kReconnecting, kPassed);
    if (!Reconnect()) return Pass::End;
    Report(report::kReconnected, kPassed);
    return Pass::Next;
}

TransferController::Pass Upgrade::SendChecksum(DeviceCommonProtocol& protocol) {
    if (!SendFileSums(protocol)) return Pass::End;
    ResetWaitCount();
    SetStatus(upgrade::kChecksumSent);
    return Pass::Next;
}

// A missing protocol counts as kFailed; success sets kReconnected, which Step then polls for
// camera readiness.
int Upgrade::OpenDevice_P() {
    DeviceCommonProtocol* protocol = Protocol();
    const int ret = protocol != nullptr ? protocol->SetOpenState(true) : status::kFailed;
    if (ret == 0) {
        SetStatus(kReconnected);
        return 0;
    }
    LOG_DEVICE(Tag().c_str(), "Upgrade::OpenDevice failed ret:%d", ret);
    return ret;
}

int Upgrade::ProcessStatus(int status, int params) {
    // For example, status upgrade::kFollowing + camera::kFirmwareStep1 gives state
    // camera::kFirmwareStep1.
    const int state = status - upgrade::kFollowing;
    switch (state) {
        case camera::kChecking: return result::kGoOn;
        case camera::kFirmwareStep1:
        case camera::kFirmwareStep2:
            // A firmware step whose parameter is not kPassed ends as a failed step reported under
            // that camera state.
            if (params != kPassed) return FailedStep(status, params, report::OfCameraState(state));
            Report(report::OfCameraState(state), kPassed);
            return result::kGoOn;
        default: return CommonStep(status, state, params);
    }
}

int Upgrade::QueryCamera(DeviceCommonProtocol& protocol, CameraState& out) {
    return QueryWith(protocol, &DeviceCommonProtocol::GetUpgradeState, out);
}

int Upgrade::SendCamera(DeviceCommonProtocol& protocol, int state, int param1, int param2) {
    return SendWith(protocol, &DeviceCommonProtocol::SetUpgradeState, state, param1, param2);
}
