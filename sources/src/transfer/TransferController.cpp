/*
 * Runs the shared worker loop of a camera transfer and the locking around it. Run calls the
 * subclass's Step on each pass, sleeps one poll when a pass asks for it, and times out once the
 * wait count reaches the limit. Statuses in the followed range poll the camera and turn its states
 * into reports to the application's callback, usually ending in a camera reboot. Other threads
 * start, replace and stop the worker through SetStatus, SetDetectParams_P, Detach and Shutdown,
 * which take the start lock so that a start and a stop never interleave. The command set,
 * callback, hooks and path sit under m_lock, while the wait count and last camera state belong to
 * the worker.
 */
#include "TransferController.h"

#include <algorithm>
#include <utility>

#include "DeviceCommonProtocol.h"
#include "StatusCodes.h"
#include "TransferSteps.h"
#include "WebServer.h"
#include "log.h"

using namespace transferstep;

namespace {
constexpr int kReconnectTries = 3;  // a camera still rebooting into its transfer mode gets two more chances
}

TransferController::TransferController(const char* threadName, const char* detectedText, Timing timing,
                                       Following following)
    : StoppableThread(threadName), m_detectedText(detectedText), m_timing(timing), m_following(following) {}

TransferController::~TransferController() { StopAndJoin(); }

// The stop comes before the join; joining alone would wait on a worker that may sleep or wait for
// a file without end.
void TransferController::StopAndJoin() {
    StopWorker();
    Join();
}

void TransferController::StopWorker() {
    {
        // The flag is set under the lock that guards Sleep's predicate check, so the notify cannot
        // fall between that check and the wait and be lost until the poll elapses.
        LockGuard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    Stop();
}

void TransferController::StartWorker() {
    // Both flags are cleared before Start, so the new worker does not see the last worker's stop
    // or restart.
    m_stop = false;
    m_restart = false;
    Start();
}

bool TransferController::OnWorkerThread() const { return m_workerId.load() == std::this_thread::get_id(); }

bool TransferController::Sleep() {
    UniqueLock lock(m_lock);
    // With a predicate, wait_for returns true when the stop ended the wait. Sleep therefore
    // returns true only after a full poll, and returns at once when a stop is already set.
    return !m_wake.wait_for(lock.Native(), m_timing.poll, [this] { return m_stop.load(); });
}

void TransferController::SetStatus(int status) {
    const auto publish = [this, status] {
        const int old = m_Status.exchange(status, std::memory_order_acq_rel);
        LOG_DEVICE(Tag().c_str(), "m_Status:%d -> %d", old, status);
    };
    if (status != kSetUp) {
        publish();
        return;
    }
    const auto begin = [this, &publish] {
        publish();
        m_active = true;
        // The hook is copied out under m_lock and run without it.
        if (const auto hook = Hook(&TransferController::m_begunHook)) hook();
    };
    if (OnWorkerThread()) {
        // The worker's own callback began the next transfer: the worker goes on with it
        // instead of waiting for itself.
        begin();
        // This worker takes up the new transfer itself, so a pending detection must not start
        // another. m_restart makes Run start over instead of leaving when the current pass ends.
        m_detectPending = false;
        m_restart = true;
        return;
    }
    // The status turns 1 only once the last worker is gone, so that a detection in between
    // cannot start a worker that this stop would then end.
    LockGuard guard(m_startLock);
    StopAndJoin();
    begin();
    // A detection that came before this transfer was set up starts the worker now; without one,
    // SetDetectParams_P starts it later.
    if (m_detectPending.exchange(false)) StartWorker();
}

bool TransferController::Serves(const DeviceCommonProtocol* protocol) const {
    LockGuard guard(m_lock);
    // With no active transfer or no command set held, any command set is served, so a first
    // hand-over is not refused.
    return !m_active.load() || m_pProtocol == nullptr || m_pProtocol == protocol;
}

bool TransferController::Transfers(const DeviceCommonProtocol* protocol) const {
    LockGuard guard(m_lock);
    return protocol != nullptr && m_active.load() && m_pProtocol == protocol;
}

void TransferController::StopForHandOver() {
    if (OnWorkerThread()) return;
    LockGuard guard(m_startLock);
    StopAndJoin();
}

int TransferController::SetDetectParams_P() {
    LOG_PRINTF("%s", m_detectedText);
    // The flag is set before the lock is taken, so a SetStatus that holds the lock at that moment
    // sees the flag after its join and starts the worker itself. For example, a detection at
    // status 0 only leaves the flag, and the later SetStatus(1) starts the worker.
    m_detectPending = true;
    LockGuard guard(m_startLock);
    if (Status() == kSetUp && !IsRunning()) {
        StartWorker();
        m_detectPending = false;
    }
    return 0;
}

void TransferController::RebootAndrm() {
    DeviceCommonProtocol* protocol = Protocol();
    if (protocol == nullptr) return;
    // Order: the server is stopped and the storage list emptied, the camera is rebooted, the
    // status becomes 0, and then the link is closed.
    WebServer::getInstance()->stop();
    m_usbStorage.Clear();
    protocol->Reboot();
    SetStatus(kIdle);
    protocol->SetOpenState(false);
}

void TransferController::Detach(DeviceCommonProtocol* protocol) {
    if (protocol == nullptr || Protocol() != protocol) return;
    if (OnWorkerThread()) {
        // Closed from our own callback: the next pass finds no command set and ends.
        SetProtocol(nullptr);
        return;
    }
    int status = 0;
    {
        // Decided under the start lock, so that a transfer begun meanwhile is not ended.
        LockGuard guard(m_startLock);
        StopAndJoin();
        // This is checked again after the join, because while this thread waited a new hand-over
        // may have replaced the command set, and that transfer must keep running.
        if (Protocol() != protocol) return;
        const std::string tag = Tag();
        SetProtocol(nullptr);
        status = Status();
        // With no active transfer, for example one that already ended, the status is left as it is
        // and nothing is reported.
        if (!EndTransfer()) return;
        m_Status = kIdle;
        // Idle: the transfer's end was under way and its last report made.
        if (status == kIdle) return;
        LOG_DEVICE(tag.c_str(), "device closed during the transfer, status:%d", status);
    }
    // Without the start lock: the application may begin the next transfer from the report.
    Report(status, report::kFailed);
}

void TransferController::Shutdown() {
    // On the worker itself (a callback that shuts the kit down) another thread may hold the
    // start lock while it joins this worker.
    if (OnWorkerThread()) {
        EndForShutdown();
        return;
    }
    LockGuard guard(m_startLock);
    EndForShutdown();
}

void TransferController::EndForShutdown() {
    StopAndJoin();
    // A transfer whose end is under way (its camera rebooted, idle) is left alone.
    if (m_active.load() && Status() != kIdle) RebootAndrm();
    SetProtocol(nullptr);
    // When a transfer was active, EndTransfer runs the ended hook; shut-down makes no report to
    // the application.
    EndTransfer();
}

void TransferController::SetTransferHooks(std::function<void()> begun, std::function<void()> ended) {
    LockGuard guard(m_lock);
    m_begunHook = std::move(begun);
    m_endedHook = std::move(ended);
}

std::function<void()> TransferController::Hook(std::function<void()> TransferController::*which) {
    LockGuard guard(m_lock);
    // Returns a copy, so that the hook runs without m_lock held.
    return this->*which;
}

void TransferController::Dispose() {
    if (OnWorkerThread()) {
        // Deleting here would free the object the worker is still running in; Run deletes it after
        // its last use instead.
        m_disposeAtEnd = true;
        return;
    }
    delete this;
}

bool TransferController::EndTransfer() {
    // The exchange lets only one of several racing callers, such as the worker and a stopping
    // thread, run the ended hook.
    if (!m_active.exchange(false)) return false;
    if (const auto hook = Hook(&TransferController::m_endedHook)) hook();
    return true;
}

void TransferController::EndDetached() {
    const int status = Status();
    if (!EndTransfer()) return;
    m_Status = kIdle;
    // The transfer's last word, even when a stop arrived after it ended: whoever stops the
    // worker waits for this report.
    Deliver(status, report::kFailed);
}

void TransferController::StoreImgPath(const std::string& path) {
    LockGuard guard(m_lock);
    m_imgPath = path;
}

std::string TransferController::ImgPath() const {
    LockGuard guard(m_lock);
    return m_imgPath;
}

void TransferController::SetCallback(Callback callback, const void* userData) {
    LockGuard guard(m_lock);
    m_pCallback = callback;
    m_pUserData = const_cast<void*>(userData);
}

TransferController::Callback TransferController::GetCallback() const {
    LockGuard guard(m_lock);
    return m_pCallback;
}

void TransferController::SetProtocol(DeviceCommonProtocol* protocol) {
    LockGuard guard(m_lock);
    m_pProtocol = protocol;
}

DeviceCommonProtocol* TransferController::Protocol() const {
    LockGuard guard(m_lock);
    return m_pProtocol;
}

std::string TransferController::Tag() const {
    DeviceCommonProtocol* protocol = Protocol();
    const char* sn = protocol != nullptr ? protocol->GetDeviceSN() : nullptr;
    return sn != nullptr ? sn : "";
}

int TransferController::Report(int status, int params) {
    // A worker told to stop (its transfer replaced, detached or shut down) reports nothing more.
    if (OnWorkerThread() && StopRequested()) return status::kFailed;
    return Deliver(status, params);
}

int TransferController::Deliver(int status, int params) {
    // The callback and its data are read together under the lock and called outside it, so a
    // callback that calls back into the controller, such as SetCallback or SetImgPath, does not
    // meet m_lock held.
    Callback callback;
    void* userData;
    {
        LockGuard guard(m_lock);
        callback = m_pCallback;
        userData = m_pUserData;
    }
    if (callback == nullptr) {
        NoCallback();
        return status::kFailed;
    }
    callback(status, params, userData);
    return 0;
}

bool TransferController::Reconnect() {
    ResetWaitCount();
    // Trace with every open failing: try 1, a poll's sleep, try 2, a sleep, try 3, a sleep, then
    // the failure report. A stop ends the loop at the next check or during a sleep.
    for (int tries = 1; tries <= kReconnectTries && !StopRequested(); ++tries) {
        if (OpenDevice_P() == 0) {
            ResetWaitCount();
            return true;
        }
        LOG_DEVICE(Tag().c_str(), "try:%d", tries);
        if (!Sleep()) break;
    }
    // The camera stays waiting for its transfer: no reboot.
    if (!StopRequested()) Report(report::kReconnected, report::kFailed);
    return false;
}

TransferController::Recovery TransferController::RecoverLink(DeviceCommonProtocol& protocol, Reopen reopen) {
    Recovery recovery;
    // A link the transport did not cut is reopened only for AfterAnyFailure, and that result is
    // ignored; such a recovery reports nothing mended and no polls held.
    if (!protocol.CommandLinkCut()) {
        if (reopen == Reopen::AfterAnyFailure) protocol.SetOpenState(true);
        return recovery;
    }
    const std::string tag = Tag();
    LOG_DEVICE(tag.c_str(), "status:%d the command link was cut short: connecting it again", Status());
    const auto start = std::chrono::steady_clock::now();
    const int ret = protocol.SetOpenState(true);
    if (ret == 0) {
        recovery.mended = true;
        return recovery;
    }
    // The connect's own wait and pause count as the polls they held up, so that a camera that
    // cannot be reached ends the step in its usual time.
    const auto poll = std::max(m_timing.poll, std::chrono::milliseconds(1));
    // Example: with a 100 ms poll, a failed connect that took 350 ms counts 3 polls. The 1 ms
    // floor keeps a zero poll from dividing by zero.
    recovery.pollsHeld = static_cast<int>((std::chrono::steady_clock::now() - start) / poll);
    LOG_DEVICE(tag.c_str(), "status:%d connecting the command link again failed ret:%d", Status(), ret);
    return recovery;
}

bool TransferController::CameraReady(DeviceCommonProtocol& protocol, Reopen reopen) {
    CameraState now;
    const int ret = QueryCamera(protocol, now);
    // Ready means state kReady with parameter kPassed; a reply with any other values counts as one
    // poll, without any reconnect.
    if (ret == 0 && now.state == camera::kReady && now.param1 == kPassed) {
        m_waitCount = 0;
        return true;
    }
    // A failed query adds the polls its reconnect held, then one more for this poll.
    if (ret != 0) m_waitCount += RecoverLink(protocol, reopen).pollsHeld;
    ++m_waitCount;
    return false;
}

int TransferController::SendToCamera(DeviceCommonProtocol& protocol, int state, int param1, int param2) {
    const int ret = SendCamera(protocol, state, param1, param2);
    // A second send happens only when the link was cut and then connected again; any other failure
    // returns the first result.
    if (ret == 0 || !RecoverLink(protocol, Reopen::IfCut).mended) return ret;
    return SendCamera(protocol, state, param1, param2);
}

bool TransferController::FollowsCamera(int status) const {
    // The range is inclusive, from the offset plus the check state to the offset plus the done
    // state.
    return status >= m_following.offset + camera::kChecking && status <= m_following.offset + m_following.doneState;
}

TransferController::Pass TransferController::FollowCamera(DeviceCommonProtocol& protocol) {
    CameraState now;
    const int ret = QueryCamera(protocol, now);
    LOG_DEVICE(Tag().c_str(), "WaitCount:%d state:%d,%d temp:%d, %d, %d", m_waitCount, m_last.state, m_last.param1,
               now.state, now.param1, now.param2);
    // A failed query, or an unchanged state and first parameter, counts as a poll without
    // progress; a change in the second parameter alone does not reset the wait count.
    if (ret != 0 || (now.state == m_last.state && now.param1 == m_last.param1)) {
        if (ret != 0) m_waitCount += RecoverLink(protocol, Reopen::IfCut).pollsHeld;
        ++m_waitCount;
        return Pass::Sleep;
    }
    // The camera may jump from its last progress step straight to the next state.
    const bool progressCut = m_last.state == camera::kProgress && m_last.param1 < report::kFullProgress;
    if (progressCut && now.state == camera::kAfterProgress && now.param1 == kPassed) {
        // The missing last step is reported as full progress before the next state, so the
        // application's progress still reaches full.
        Report(report::kProgress, report::kFullProgress);
    }
    const int next = now.state + m_following.offset;
    if (next != Status()) {
        LOG_DEVICE(Tag().c_str(), "%d   %d", Status(), next);
        SetStatus(next);
    }
    // ProcessStatus may reboot and report; any result other than go-on ends the pass with
    // Pass::End.
    const int r = ProcessStatus(next, now.param1);
    // The wait count starts again after any change of state.
    m_waitCount = 0;
    m_last = now;
    return r != result::kGoOn ? Pass::End : Pass::Sleep;
}

int TransferController::CommonStep(int status, int state, int params) {
    if (state == camera::kChecked) {
        // A passed check answers the camera with go-on; a failed one reboots and reports the
        // camera's parameter.
        return params == kPassed ? GoOn(report::kChecked) : FailedStep(status, params, report::kChecked);
    }
    if (state == camera::kProgress) {
        LOG_DEVICE(Tag().c_str(), "%sDoing percent:%d%%", m_following.name, params);
        Report(report::kProgress, params);
        return result::kGoOn;
    }
    if (state == m_following.doneState) return Finish(params);
    // A camera state we do not know: no reboot.
    LOG_DEVICE(Tag().c_str(), "invalid status:%d params:%d", status, params);
    Report(report::OfCameraState(state), report::kFailed);
    return result::kFailed;
}

int TransferController::Finish(int params) {
    const int done = report::OfCameraState(m_following.doneState);
    if (params != kPassed) {
        LOG_DEVICE(Tag().c_str(), "%s NG.", m_following.name);
        return FailWithReboot(done, params);
    }
    LOG_DEVICE(Tag().c_str(), "%s OK.", m_following.name);
    // The reboot sets status 0 before the final report, so a new transfer that the callback starts
    // (status 1) is not overwritten by that 0.
    RebootAndrm();
    Report(done, kPassed);
    return result::kSucceeded;
}

int TransferController::GoOn(int reportStatus) {
    DeviceCommonProtocol* protocol = Protocol();
    if (protocol == nullptr || SendToCamera(*protocol, host::kGoOn, 0, 0) != 0) {
        LOG_DEVICE(Tag().c_str(), "send go on failed.");
        return FailWithReboot(reportStatus, report::kFailed);
    }
    Report(reportStatus, kPassed);
    return result::kGoOn;
}

int TransferController::FailWithReboot(int reportStatus, int params) {
    RebootAndrm();
    // A parameter of 0 is replaced by the failure value, so a failure is never reported with
    // parameter 0.
    Report(reportStatus, params != 0 ? params : report::kFailed);
    return result::kFailed;
}

int TransferController::FailedStep(int status, int params, int reportStatus) {
    LOG_DEVICE(Tag().c_str(), "status:%d params:%d", status, params);
    return FailWithReboot(reportStatus, params);
}

void TransferController::AbortWithReboot(const char* what) {
    LOG_DEVICE(Tag().c_str(), "%s", what);
    FailWithReboot(report::kChecked, report::kFailed);
}

bool TransferController::SendFileSums(DeviceCommonProtocol& protocol) {
    // Both unsigned values go into the record as signed 32-bit fields.
    if (SendToCamera(protocol, host::kChecksum, static_cast<int32_t>(m_imgChecksum.load()),
                     static_cast<int32_t>(m_imgFileLen.load())) == 0) {
        return true;
    }
    AbortWithReboot("send Checksum failed.");
    return false;
}

TransferController::Pass TransferController::TimeOut() {
    LOG_DEVICE(Tag().c_str(), "timeout on status:%d ", Status());
    // The report names the camera's last seen state, mapped to its report step.
    FailWithReboot(report::OfCameraState(m_last.state), report::kFailed);
    return Pass::End;
}

void TransferController::Run() {
    // The worker's id is recorded first, so that SetStatus, Detach, Report and the stop paths can
    // tell the calls made from this worker's callbacks.
    m_workerId = std::this_thread::get_id();
    m_waitCount = 0;
    m_last = CameraState();
    while (!StopRequested()) {
        Pass pass;
        DeviceCommonProtocol* protocol = Protocol();
        const int status = Status();
        // The time-out is checked before each pass, so a step that keeps sleeping ends after
        // waitLimit counted polls.
        if (m_waitCount >= m_timing.waitLimit) {
            pass = TimeOut();
        } else if (protocol == nullptr) {
            // With the command set gone, a transfer whose status is not yet 0 ends with its
            // failure report.
            if (status != 0) EndDetached();
            pass = Pass::End;
        } else {
            LOG_DEVICE(Tag().c_str(), "status:%d WaitCount:%d", status, m_waitCount);
            pass = Step(status, *protocol);
        }
        if (pass == Pass::End) {
            // A new transfer begun from this worker's own callback continues on this thread, with
            // a fresh wait count and camera state.
            if (!m_restart.exchange(false)) break;
            m_waitCount = 0;
            m_last = CameraState();
        } else if (pass == Pass::Sleep) {
            // Next loops at once, while Sleep waits one poll or until a stop.
            Sleep();
        }
    }
    m_waitCount = 0;
    // After a stop, the transfer is not ended here; Detach and Shutdown end it after their join.
    // Otherwise the worker's end is the transfer's end and runs the ended hook.
    if (!StopRequested()) EndTransfer();
    // The id is cleared so that OnWorkerThread is false for every thread once the worker has left.
    m_workerId = std::thread::id();
    // Released from our own callback: nothing of this object is used after this.
    if (m_disposeAtEnd) delete this;
}
