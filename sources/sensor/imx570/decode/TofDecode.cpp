/*
 * Runs the decode thread between a raw-frame producer and three output queues. Run pulls each raw
 * record, and DecodeOne decodes it into the currently held depth, IR and confidence frames. It
 * uses a settings snapshot, then hands the flagged frames to their queues and takes fresh ones
 * from the pools. Range records live in an immutable RangeTable that setters replace whole through
 * PublishRanges, so a record in flight keeps the table it started with. Optional preprocessing and
 * the filters work in place on the decoded frames. The point cloud table is sized from the data
 * mode.
 */
#include "TofDecode.h"

#include <cstring>

#include "CalibrationFile.h"
#include "DecodeKernels.h"
#include "StatusCodes.h"
#include "ToFRecordLayout.h"
#include "log.h"

using namespace tofrecord;

TofDecode::TofDecode(Producer* producer, const std::string& calibrationFolder)
    : StoppableThread("TofDecode"),
      m_producer(producer),
      m_calibrationFolder(calibrationFolder),
      m_filter(calibrationFolder),
      m_depthQueue(FRAME_DEPTH, kQueuedFrames, kPoolFrames),
      m_irQueue(FRAME_IR, kQueuedFrames, kPoolFrames),
      m_confidenceQueue(FRAME_CONFIDENCE, kQueuedFrames, kPoolFrames),
      m_ranges(std::make_shared<RangeTable>()),
      m_irBackground(kFullPixels, 0),
      m_wdrPixels(2 * kFullPixels) {
    // Takes one frame from each pool now so the loop starts with targets. A dry pool leaves a null
    // that is retried later.
    TakeMissingFrames();
    m_wdrReference.frameType = FRAME_DEPTH;
    // The fusion reference always points at m_wdrPixels. FuseDualRange copies headers into it but
    // restores this data pointer and capacity.
    m_wdrReference.data = m_wdrPixels.data();
    m_wdrReference.capacity = 2 * kFullPixels;
    if (!ReadUint16Table(m_calibrationFolder + "ir_background.bin", m_irBackground)) {
        LOG_PRINTF("ir_background.bin not read, IR has no background");
        // An empty background vector is how DecodeRaw knows to pass null. Shrinking also frees the
        // full-size buffer.
        m_irBackground.clear();
        m_irBackground.shrink_to_fit();
    }
}

TofDecode::~TofDecode() {
    // The thread is stopped and joined before the held frames go back, so Run cannot still be
    // writing into them.
    Stop();
    Join();
    m_depthQueue.RecycleFrame(m_depthFrame);
    m_irQueue.RecycleFrame(m_irFrame);
    m_confidenceQueue.RecycleFrame(m_confidenceFrame);
}

void TofDecode::Init(Consumer* consumer, APIImgPreProcess* preprocess) {
    m_consumer = consumer;
    m_preprocess = preprocess;
    // The preprocessing object undistorts by its own switch, which must start as this one.
    SetDistortionCorrectionEnabled(m_distortionCorrection);
}

int TofDecode::SetTemperatureOffsetEnable(bool on) {
    m_temperatureOffsetEnable = on;
    return 0;
}

int TofDecode::SetDistortionCorrectionEnabled(bool on) {
    // Two callers at once still leave both switches with the same value.
    std::lock_guard<std::mutex> guard(m_correctionMutex);
    m_distortionCorrection = on;
    if (m_preprocess != nullptr) {
        m_preprocess->SetDistortionCorrection(on);
    }
    return 0;
}

// ---- ranges ----

void TofDecode::SetDualFreqFusionEnable(bool on) {
    // Outside a dual-range mode the request is ignored and the flag keeps its value.
    if (!IsDualRangeMode(m_dataMode)) {
        return;
    }
    m_dualFreqFusion = on;
    if (on) {
        adaptRangeValue(5);
    }
}

void TofDecode::SetDepthRange(int range) {
    // In a multi-frequency mode the request is dropped and m_depthRange is left as it is.
    if (IsMultiFrequencyMode(m_dataMode)) {
        return;
    }
    m_depthRange = range;
    adaptRangeValue(range);
}

void TofDecode::SetDataMode(int mode) {
    // Only a change into a multi-frequency mode re-adapts the limits to range 5; setting the
    // current mode again does nothing.
    if (mode != m_dataMode && IsMultiFrequencyMode(mode)) {
        adaptRangeValue(5);
    }
    m_dataMode = mode;
}

void TofDecode::SetDualRangeParams(const DualRangeParams& params) {
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    m_dualRangeParams = params;
}

DualRangeParams TofDecode::GetDualRangeParams() const {
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_dualRangeParams;
}

void TofDecode::InitRangeValue(const uint16_t depthMax[6], const uint16_t effectDepthMax[6],
                               const uint16_t effectDepthMin[6]) {
    if (depthMax == nullptr || effectDepthMax == nullptr || effectDepthMin == nullptr) {
        LOG_PRINTF("range tables are invalid.");
        return;
    }
    // Serialises whole read-modify-publish cycles, so two loaders cannot start from the same table
    // and lose one update.
    std::lock_guard<std::mutex> loading(m_rangeLoadMutex);
    std::vector<MeasuringRange> ranges = Ranges()->Ranges();
    // Only positions that already exist in the current list and have a nonzero depthMax are
    // overwritten; a zero keeps the old record.
    for (int r = 0; r < kDepthRangeCount && static_cast<size_t>(r) < ranges.size(); ++r) {
        if (depthMax[r] != 0) {
            ranges[static_cast<size_t>(r)] =
                MeasuringRange{static_cast<uint8_t>(r), effectDepthMax[r], effectDepthMin[r], depthMax[r]};
        }
    }
    PublishRanges(std::move(ranges));
}

void TofDecode::InitRangeValue(const std::vector<MeasuringRange>& list) {
    std::lock_guard<std::mutex> loading(m_rangeLoadMutex);
    PublishRanges(list);
}

void TofDecode::PublishRanges(std::vector<MeasuringRange> ranges) {
    // The files are read outside the settings lock, so the decode thread's snapshot never
    // waits for them.
    std::shared_ptr<const RangeTable> next = RangeTable::Load(std::move(ranges), *Ranges(), m_calibrationFolder);
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    // The pointer swap is the only write. Holders of the previous value, such as a snapshot in
    // use, keep it alive.
    m_ranges = std::move(next);
}

std::shared_ptr<const RangeTable> TofDecode::Ranges() const {
    std::lock_guard<std::mutex> guard(m_settingsMutex);
    return m_ranges;
}

void TofDecode::SetRangeValue(int range, unsigned max, unsigned min) {
    m_filter.SetMeasuringRange(range, max, min);
    if (m_preprocess != nullptr) {
        m_preprocess->SetDepthRangeValue(range, static_cast<int>(max), static_cast<int>(min));
    }
}

// The minimum passed on is always 0. The maximum is effectDepthMax with the raw depth cut, and
// depthMax without it.
void TofDecode::adaptRangeValue(int range) { SetRangeValue(range, Ranges()->RangeValueAt(range, m_rawDepthCut), 0); }

uint16_t TofDecode::GetSonyMaxDepth(int range) const { return Ranges()->LastDepthMaxFor(range); }

// ---- frames for the kit ----

FrameQueue* TofDecode::QueueFor(FrameType type) {
    switch (type) {
        case FRAME_DEPTH: return &m_depthQueue;
        case FRAME_IR: return &m_irQueue;
        case FRAME_CONFIDENCE: return &m_confidenceQueue;
        default: return nullptr;
    }
}

int TofDecode::GetFrame(FrameType type, Frame** out) {
    if (out == nullptr) {
        return status::kFailed;
    }
    FrameQueue* queue = QueueFor(type);
    *out = queue != nullptr ? queue->Pop(type) : nullptr;
    return *out != nullptr ? 0 : status::kFailed;
}

bool TofDecode::IsFrameReady(FrameType type) {
    FrameQueue* queue = QueueFor(type);
    return queue == nullptr || queue->Size() > 0;
}

int TofDecode::RecycleFrame(Frame* frame) {
    FrameQueue* queue = frame != nullptr ? QueueFor(frame->frameType) : nullptr;
    // A frame goes back to the queue of its own frameType. A null frame or an unknown type fails
    // without effect.
    if (queue == nullptr) {
        return status::kFailed;
    }
    queue->RecycleFrame(frame);
    return 0;
}

// ---- filters ----

int TofDecode::SetTimeFilterParams(TimeFilterParams params) { return m_filter.SetTimeFilterParams(params); }
int TofDecode::GetTimeFilterParams(TimeFilterParams* params) const { return m_filter.GetTimeFilterParams(params); }
int TofDecode::SetConfidenceFilterParams(ConfidenceFilterParams params) {
    return m_filter.SetConfidenceFilterParams(params);
}
int TofDecode::GetConfidenceFilterParams(ConfidenceFilterParams* params) const {
    return m_filter.GetConfidenceFilterParams(params);
}
int TofDecode::SetFlyingPixelFilterParams(FlyingPixelFilterParams params) {
    return m_filter.SetFlyingPixelFilterParams(params);
}
int TofDecode::GetFlyingPixelFilterParams(FlyingPixelFilterParams* params) const {
    return m_filter.GetFlyingPixelFilterParams(params);
}
int TofDecode::SetSpatialFilterParams(SpatialFilterParams params) { return m_filter.SetSpatialFilterParams(params); }
int TofDecode::GetSpatialFilterParams(SpatialFilterParams* params) const {
    return m_filter.GetSpatialFilterParams(params);
}
int TofDecode::SetFillHoleFilterParams(FillHoleFilterParams params) { return m_filter.SetFillHoleFilterParams(params); }
int TofDecode::GetFillHoleFilterParams(FillHoleFilterParams* params) const {
    return m_filter.GetFillHoleFilterParams(params);
}

// ---- point cloud ----

namespace {

void TableSize(int dataMode, int& width, int& height) {
    width = IsBinnedMode(dataMode) ? 320 : 640;
    height = IsBinnedMode(dataMode) ? 240 : 480;
}

}  // namespace

int TofDecode::InitDepthFrame2WorldTab(const double* intrinsic, const double* distortion, int /*width*/,
                                       int /*height*/) {
    int width, height;
    // The size comes from the data mode: 320x240 binned, 640x480 otherwise. The caller's width and
    // height are not used.
    TableSize(m_dataMode, width, height);
    return m_depth2World.Build(intrinsic, distortion, width, height);
}

int TofDecode::ConvertDepthFrameToPointCloudVector(const Frame* frame, Vector3f* out) {
    int width, height;
    TableSize(m_dataMode, width, height);
    // Convert rejects a frame whose size differs from the current mode's size, and also fails when
    // the table was built under a mode of another size.
    return m_depth2World.Convert(frame, width, height, out);
}

// ---- the decode loop ----

void TofDecode::Run() {
    if (m_producer == nullptr) {
        LOG_PRINTF("no producer, nothing to decode");
        return;
    }
    while (IsRunning()) {
        // While streaming is off or a cache flush is requested, raw frames are drained back to the
        // producer instead of being decoded.
        if (!m_stream || m_recycleCache) {
            Flush();
            continue;
        }
        Frame* raw = nullptr;
        if (m_producer->GetRawData(&raw) != 0 || raw == nullptr) {
            // A failed fetch is also used to retry taking any frame a pool could not supply.
            TakeMissingFrames();
            continue;
        }
        DecodeOne(raw);
    }
}

void TofDecode::Flush() {
    Frame* raw = nullptr;
    // With streaming on, one frame is recycled and the loop ends. With streaming off, frames are
    // discarded until the producer has none or the thread stops.
    while (IsRunning() && m_producer->GetRawData(&raw) == 0 && raw != nullptr) {
        m_producer->RecycleRawFrame(raw);
        if (m_stream) {
            break;
        }
    }
    // Clearing the request lets the next pass of Run decode again.
    m_recycleCache = false;
}

bool TofDecode::TakeMissingFrames() {
    if (m_depthFrame == nullptr) {
        m_depthFrame = m_depthQueue.AllocFrame(FRAME_DEPTH);
    }
    if (m_irFrame == nullptr) {
        m_irFrame = m_irQueue.AllocFrame(FRAME_IR);
    }
    if (m_confidenceFrame == nullptr) {
        m_confidenceFrame = m_confidenceQueue.AllocFrame(FRAME_CONFIDENCE);
    }
    return m_depthFrame != nullptr && m_irFrame != nullptr && m_confidenceFrame != nullptr;
}

bool TofDecode::DecodeOne(Frame* raw) {
    if (raw == nullptr || m_producer == nullptr) {
        return false;
    }
    if (m_depthFrame == nullptr || m_irFrame == nullptr || m_confidenceFrame == nullptr) {
        // A pool ran dry: this record is dropped.
        m_producer->RecycleRawFrame(raw);
        TakeMissingFrames();
        return false;
    }
    // A snapshot is taken per record, so setting changes apply from the next record on.
    const bool decoded = DecodeRecord(*raw, TakeSnapshot());
    if (decoded) {
        HandOut(*raw);
    }
    // The raw frame goes back to the producer whether or not decoding succeeded.
    m_producer->RecycleRawFrame(raw);
    return decoded;
}

TofDecode::Snapshot TofDecode::TakeSnapshot() const {
    // The range table and dual-range parameters are read together under the lock; the remaining
    // fields are read outside it.
    Snapshot snapshot;
    {
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        snapshot.ranges = m_ranges;
        snapshot.dualRange = m_dualRangeParams;
    }
    snapshot.dataMode = m_dataMode;
    snapshot.dualFreqFusion = m_dualFreqFusion;
    snapshot.rawDepthCut = m_rawDepthCut;
    snapshot.temperatureOffset = m_temperatureOffsetEnable;
    snapshot.irPixelFormat = m_irPixelFormat;
    snapshot.distortionCorrection = m_distortionCorrection;
    return snapshot;
}

bool TofDecode::DecodeRecord(const Frame& raw, const Snapshot& snapshot) {
    if (raw.data == nullptr || raw.length < kHeadSize) {
        return false;
    }
    const uint8_t type = raw.data[0];
    const size_t payloadLength = PayloadLength(type);
    // A payload length of 0 marks a record type that cannot be decoded.
    if (payloadLength == 0) {
        return false;
    }
    if (raw.length < kHeadSize + payloadLength || raw.length > raw.capacity) {
        LOG_PRINTF("typeId:0x%x length:%u capacity:%u is invalid.", type, raw.length, raw.capacity);
        return false;
    }
    const int range = HeadDepthRange(raw.data);
    // The range is validated before it indexes the phase factors and the range table.
    if (range >= kDepthRangeCount) {
        return false;
    }
    const uint8_t* payload = raw.data + kHeadSize;
    if (type == kRawFull || type == kRawBinned) {
        return DecodeRaw(payload, type, range, snapshot);
    }
    return DecodeComputed(payload, type, range, snapshot);
}

bool TofDecode::DecodeRaw(const uint8_t* payload, uint8_t type, int range, const Snapshot& snapshot) {
    const RawLayout& layout = type == kRawFull ? kRawFullLayout : kRawBinnedLayout;
    // The range's depthMax becomes the wrap distance; a range without a record gives 0, which
    // leaves depths unwrapped.
    const RawRecordSettings settings{range, snapshot.ranges->DepthMaxAt(range), snapshot.ranges->OffsetTableFor(range),
                                     snapshot.temperatureOffset,
                                     m_irBackground.empty() ? nullptr : m_irBackground.data()};
    DecodeTargets targets = Targets();
    if (!DecodeRawRecord(payload, layout, settings, targets)) {
        return false;
    }
    // Frames are marked written before fusion and filtering, which then work in place on the same
    // buffers.
    MarkDecoded();
    // A record stored as the fusion reference stops here, with no preprocessing, filtering or IR
    // conversion.
    if (FuseDualRange(type, range, snapshot)) {
        return true;
    }
    if (m_preprocess != nullptr) {
        SendToPreProcess(*m_depthFrame, ALG_ELEM_16U, true);
        m_filter.TimeFilter(*m_depthFrame);
    }
    if (snapshot.irPixelFormat == PIXEL_FORMAT_GRAY8) {
        // The conversion is in place: the 8-bit result fills the first n bytes, and the length
        // shrinks from 2n to n.
        const size_t n = static_cast<size_t>(m_irFrame->width) * m_irFrame->height;
        tofdecode::ConvertIrTo8Bit(m_irFrame->data, n, kIrGain);
        m_irFrame->pixelFormat = PIXEL_FORMAT_GRAY8;
        m_irFrame->length = static_cast<uint32_t>(n);
    }
    postProcFrame(true, true, snapshot);
    // Confidence is undistorted only with correction on, and only after postProcFrame has sent IR
    // and filtered depth.
    if (m_preprocess != nullptr && snapshot.distortionCorrection) {
        SendToPreProcess(*m_confidenceFrame, ALG_ELEM_16U, false);
    }
    // The confidence filter runs whether or not a preprocessing object is set.
    m_filter.ConfidenceFilter(*m_depthFrame, *m_confidenceFrame);
    return true;
}

void TofDecode::MarkDecoded() {
    m_depthQueue.MarkWritten(m_depthFrame, m_depthFrame->length);
    m_irQueue.MarkWritten(m_irFrame, m_irFrame->length);
    m_confidenceQueue.MarkWritten(m_confidenceFrame, m_confidenceFrame->length);
}

bool TofDecode::FuseDualRange(uint8_t type, int range, const Snapshot& snapshot) {
    // The dual-range modes of the record's resolution: 9 and 10 at full size, 15 binned.
    const bool dualRange = (type == kRawFull && (snapshot.dataMode == 9 || snapshot.dataMode == 10)) ||
                           (type == kRawBinned && snapshot.dataMode == 15);
    if (!dualRange || !snapshot.dualFreqFusion) {
        return false;
    }
    Frame& depth = *m_depthFrame;
    // A range1 record becomes the reference. The header is copied, but the data pointer and
    // capacity stay the reference buffer's before the pixels are copied in.
    if (range == snapshot.dualRange.range1) {
        Frame header = depth;
        header.data = m_wdrReference.data;
        header.capacity = m_wdrReference.capacity;
        m_wdrReference = header;
        std::memcpy(m_wdrReference.data, depth.data, depth.length);
        return true;
    }
    // range2 depths are unwrapped in place against the stored reference, and decoding then
    // continues normally, hence the false.
    if (range == snapshot.dualRange.range2) {
        const int maxDepth = snapshot.ranges->DepthMaxAt(range);
        if (m_wdrReference.width != depth.width || m_wdrReference.height != depth.height || maxDepth == 0) {
            // A reference of the other resolution (the mode just changed) or a range without
            // its maximum depth cannot be fused.
            LOG_PRINTF("fusion skipped: reference %dx%d, frame %dx%d, depthMax:%d", m_wdrReference.width,
                       m_wdrReference.height, depth.width, depth.height, maxDepth);
            return false;
        }
        tofdecode::UnwrapAgainstReference(reinterpret_cast<uint16_t*>(depth.data),
                                          reinterpret_cast<const uint16_t*>(m_wdrReference.data),
                                          static_cast<size_t>(depth.width) * depth.height, maxDepth);
    }
    // Every range other than range1 continues through the normal path.
    return false;
}

bool TofDecode::DecodeComputed(const uint8_t* payload, uint8_t type, int range, const Snapshot& snapshot) {
    const bool full = type == kComputedFull;
    DecodeTargets targets = Targets();
    if (!DecodeComputedRecord(payload, full ? kComputedFullLayout : kComputedBinnedLayout, range, targets)) {
        return false;
    }
    MarkDecoded();
    // In the single-range multi-frequency modes of the record's resolution the range stays as the mode set it.
    const bool keepsRange = full ? (snapshot.dataMode == 5 || snapshot.dataMode == 7) : snapshot.dataMode == 17;
    if (!keepsRange) {
        // In the other modes the record's own range becomes the active one.
        FollowDepthRange(range, snapshot);
    }
    postProcFrame(true, false, snapshot);
    return true;
}

void TofDecode::postProcFrame(bool depth, bool ir, const Snapshot& snapshot) {
    // Without a preprocessing object, IR and depth are not processed and the active range does not
    // follow the frame.
    if (m_preprocess == nullptr) {
        return;
    }
    if (ir) {
        SendToPreProcess(*m_irFrame, m_irFrame->pixelFormat == PIXEL_FORMAT_GRAY16 ? ALG_ELEM_16U : ALG_ELEM_8U, false);
    }
    if (depth) {
        if (!IsMultiFrequencyMode(snapshot.dataMode)) {
            FollowDepthRange(static_cast<int>(m_depthFrame->depthRange), snapshot);
        }
        m_filter.Depth(*m_depthFrame);
    }
}

void TofDecode::FollowDepthRange(int range, const Snapshot& snapshot) {
    // exchange stores the new range and returns the old one, so the limits are pushed only when
    // the range actually changes.
    if (range != m_depthRange.exchange(range)) {
        SetRangeValue(range, snapshot.ranges->RangeValueAt(range, snapshot.rawDepthCut), 0);
    }
}

void TofDecode::SendToPreProcess(Frame& frame, ALG_ElemType type, bool depthImage) {
    PreProcImage image{frame.data, type, frame.width, frame.height};
    // A failing preprocessing call is only logged, and the frame is still handed out.
    const int ret = depthImage ? m_preprocess->ProcessDepthImage(&image) : m_preprocess->ProcessImage(&image);
    if (ret != 0) {
        LOG_PRINTF("frameType:%d preprocessing ret:%d", static_cast<int>(frame.frameType), ret);
    }
}

void TofDecode::HandOut(const Frame& raw) {
    // Only the frame types the raw record flags are handed out. An unflagged frame stays held and
    // is overwritten by the next record.
    const HasFrameType bits = raw.hasFrameType;
    if (bits & HAS_DEPTH_FRAME) {
        HandOutOne(m_depthQueue, m_depthFrame, FRAME_DEPTH, HAS_DEPTH_FRAME, raw);
    }
    if (bits & HAS_IR_FRAME) {
        HandOutOne(m_irQueue, m_irFrame, FRAME_IR, HAS_IR_FRAME, raw);
    }
    if (bits & HAS_CONFIDENCE_FRAME) {
        HandOutOne(m_confidenceQueue, m_confidenceFrame, FRAME_CONFIDENCE, HAS_CONFIDENCE_FRAME, raw);
    }
}

void TofDecode::HandOutOne(FrameQueue& queue, Frame*& frame, FrameType type, HasFrameType bit, const Frame& raw) {
    // When a cache flush was requested in the meantime, the decoded frame goes back to its pool
    // instead of the queue.
    if (m_recycleCache) {
        queue.RecycleFrame(frame);
    } else {
        frame->frameIndex = raw.frameIndex;
        frame->hasFrameType = raw.hasFrameType;
        frame->timestamp = raw.timestamp;
        queue.Push(frame);
        if (m_consumer != nullptr) {
            m_consumer->SetSingleFrameReady(bit);
        }
    }
    // A replacement is taken in both cases. If the pool is dry the pointer stays null, and
    // DecodeOne drops records until TakeMissingFrames succeeds.
    frame = queue.AllocFrame(type);
}
