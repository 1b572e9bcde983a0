/*
 * Records what the receive path does with the plug-in so tests can check it after the fact. One
 * mutex guards every recorded container and the answer table, and one condition variable wakes
 * both `WaitForDeliveries`, signalled by `ProcessData`, and `WaitUntilDrained`, signalled by
 * `IsFrameReady`. The reading side calls `LendReadBuffer`, `MarkReadBuffer`, `CheckImgData` and
 * `ProcessData`. The grouping side calls `IsFrameReady`, `GetFrame` and `RecycleFrame` against
 * frames the test queued with `QueueFrame`. The accessors return copies taken under the lock, so a
 * test can read them while the path's thread keeps appending.
 */
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ReadBufferLender.h"
#include "ToF_API.h"

namespace receivetest {

// A ToF plug-in that answers CheckImgData by record type, records every record it is given,
// and hands out the frames a test queued for Sync, counting those given back.
class RecordingToF : public ToF_API, public ReadBufferLender {
public:
    // One ProcessData call: the bytes it was given, copied, the info passed with them, and the
    // address they were passed at.
    struct Delivery {
        std::vector<uint8_t> record;
        FrameSyncInfo info;
        const uint8_t* at;  // where the record lay
    };

    // Answer of CheckImgData per record type; types not named answer -255.
    void Answer(uint8_t type, int answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[type] = answer;
    }
    // A copy taken under the lock, in the order ProcessData was called.
    std::vector<Delivery> Deliveries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    // Record types offered to CheckImgData, in order.
    std::vector<uint8_t> Offered() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_offered;
    }
    // The count is cumulative over the object's life, so asking for 2 after 1 arrived waits for
    // one more. It returns false if the timeout passes first.
    bool WaitForDeliveries(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] { return m_deliveries.size() >= count; });
    }
    void QueueFrame(Frame* frame) {
        const FrameType type = frame->frameType;  // Frame is packed: no reference to its fields
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queuing clears the drained flag, so a later WaitUntilDrained waits until this frame has
        // been taken and the queue asked again.
        m_ready[type].push_back(frame);
        m_drained[type] = false;
    }
    // Waits until the grouping asked for a frame of that kind and found none left: it has
    // then taken (and, for a complete group, published) everything queued.
    bool WaitUntilDrained(FrameType type, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // operator[] creates a false flag for a type never asked about, so such a wait runs to its
        // timeout.
        return m_cond.wait_for(lock, timeout, [&] { return m_drained[type]; });
    }
    // Counts RecycleFrame calls; the frames themselves are not touched.
    int Returned() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_returned;
    }

    // Captured by Init and not owned; they stay null until Init runs.
    CommonControl* control = nullptr;
    Consumer* consumer = nullptr;
    APIImgPreProcess* preProcess = nullptr;
    // What GetIntrinsic returns, so a test can make it fail.
    int intrinsicResult = 0;
    int recycleCacheCalls = 0;
    std::vector<uint8_t> loan;                // set before the path starts
    std::function<void()> beforeProcessData;  // set before the path starts

    int Init(CommonControl* c, Consumer* s, APIImgPreProcess* p) override {
        control = c;
        consumer = s;
        preProcess = p;
        return 0;
    }
    // The first byte is taken as the record type, so the record must hold at least one byte. The
    // size is not used.
    int CheckImgData(uint8_t* record, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_offered.push_back(record[0]);
        const auto it = m_answers.find(record[0]);
        return it == m_answers.end() ? -255 : it->second;
    }
    int ProcessData(uint8_t* record, int size, FrameSyncInfo info) override {
        // The hook runs before the lock is taken, so it may block the path's thread without
        // blocking the test's accessors.
        if (beforeProcessData) beforeProcessData();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both a copy and the original address are kept, so tests can check where the record lay
        // as well as what it held.
        m_deliveries.push_back({std::vector<uint8_t>(record, record + size), info, record});
        m_cond.notify_all();
        return -1;
    }
    // Lends `loan` when a test gave it bytes, as the real plug-in lends its raw frames.
    bool LendReadBuffer(uint8_t** buffer, uint32_t* capacity) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no bytes in the loan, returning false tells the path to read into its own buffer.
        if (loan.empty()) return false;
        *buffer = loan.data();
        *capacity = static_cast<uint32_t>(loan.size());
        return true;
    }
    void MarkReadBuffer(uint32_t bytes) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_marks.push_back(bytes);
    }
    std::vector<uint32_t> Marks() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_marks;
    }
    // Writes 9 zeros, so `out` must have room for 9 values.
    int GetIntrinsic(double* out) override {
        for (int i = 0; i < 9; ++i) out[i] = 0;
        return intrinsicResult;
    }
    // Writes 8 zeros, so `out` must have room for 8 values.
    int GetDistortion(double* out) override {
        for (int i = 0; i < 8; ++i) out[i] = 0;
        return 0;
    }
    void RecycleCache() override { ++recycleCacheCalls; }
    // Answering false is what marks the type drained: the grouping has asked and found nothing
    // left to take.
    bool IsFrameReady(FrameType type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready[type].empty()) return true;
        m_drained[type] = true;
        m_cond.notify_all();
        return false;
    }
    int GetFrame(FrameType type, Frame** out) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& queue = m_ready[type];
        // An empty queue yields -1 and leaves `out` untouched; otherwise frames come out in the
        // order they were queued.
        if (queue.empty()) return -1;
        *out = queue.front();
        queue.pop_front();
        return 0;
    }
    int RecycleFrame(Frame*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_returned;
        return 0;
    }

    // Not reached by the receive path.
    int SetConfigFilePath(const char*) override { return 0; }
    int SetIntrinsicParams(const double*, const double*) override { return 0; }
    int SetOpenState(bool) override { return 0; }
    int SetStream(bool) override { return 0; }
    void SetRawDepthCut(bool) override {}
    int SetFrameEnable(FrameType, bool) override { return 0; }
    int GetFrameEnable(FrameType, bool*) override { return 0; }
    int SetIRGMMGain(int) override { return 0; }
    int GetIRGMMGain(int*) override { return 0; }
    int SetDepthRange(const int&) override { return 0; }
    int GetDepthRange(int&) override { return 0; }
    int SetDatamode(const int&) override { return 0; }
    int GetDatamode(int&) override { return 0; }
    // Unlike the other stubs, the property calls answer -255, the same value CheckImgData gives
    // for unknown types.
    int SetProperty(const char*, const void*, int) override { return -255; }
    int GetProperty(const char*, void*, int) override { return -255; }
    int SetTimeFilterParams(TimeFilterParams) override { return 0; }
    int GetTimeFilterParams(TimeFilterParams*) override { return 0; }
    int SetConfidenceFilterParams(ConfidenceFilterParams) override { return 0; }
    int GetConfidenceFilterParams(ConfidenceFilterParams*) override { return 0; }
    int SetFlyingPixelFilterParams(FlyingPixelFilterParams) override { return 0; }
    int GetFlyingPixelFilterParams(FlyingPixelFilterParams*) override { return 0; }
    int SetFillHoleFilterParams(FillHoleFilterParams) override { return 0; }
    int GetFillHoleFilterParams(FillHoleFilterParams*) override { return 0; }
    int SetSpatialFilterParams(SpatialFilterParams) override { return 0; }
    int GetSpatialFilterParams(SpatialFilterParams*) override { return 0; }
    int SetExposureControlMode(int) override { return 0; }
    int GetExposureControlMode(int*) override { return 0; }
    int SetExposureTime(ExposureTimeParams) override { return 0; }
    int GetExposureTime(ExposureTimeParams*) override { return 0; }
    int SetDistortionCorrectionEnabled(bool) override { return 0; }
    int GetDistortionCorrectionEnabled(bool*) override { return 0; }
    int GetResolutionList(ResolutionList*) override { return 0; }
    int ConvertDepthFrameToPointCloudVector(const Frame*, Vector3f*) override { return 0; }
    int SetHDRModeEnabled(bool) override { return 0; }
    int GetHDRModeEnabled(bool*) override { return 0; }

private:
    // Locked by every method above that touches the containers below or the loan.
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<uint8_t, int> m_answers;
    std::vector<uint8_t> m_offered;
    std::vector<Delivery> m_deliveries;
    std::vector<uint32_t> m_marks;
    // One FIFO per frame type, filled by QueueFrame and emptied by GetFrame.
    std::map<FrameType, std::deque<Frame*>> m_ready;
    // True once IsFrameReady found the type's queue empty; QueueFrame sets it back to false.
    std::map<FrameType, bool> m_drained;
    int m_returned = 0;
};

}  // namespace receivetest
