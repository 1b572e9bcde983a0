/*
 * Post-filters ToF depth frames in place. The filters are a confidence test of amplitude against a
 * per-depth table and per-pixel factors, a temporal blend with the previous frame, and
 * flying-pixel, spatial and fill-hole filters. Parameters and depth limits are set from any thread
 * under m_paramLock. Each filter copies what it needs under that lock before touching pixels, so
 * the pixel loops run unlocked. Depth runs the three neighbourhood filters in order from one
 * snapshot, while the single-filter methods each take their own.
 */
#include "Filter.h"

#include <algorithm>

#include "ConfidenceTable.h"
#include "DepthPlane.h"
#include "FilterKernels.h"
#include "StatusCodes.h"
#include "log.h"
#include "pathtools.h"

namespace {

// A pixel the confidence filter rejects gets this value; a depth below the nearest bound gets 0
// instead.
constexpr uint16_t kInvalid = 0xFFFF;
constexpr char kConfidenceFactorFile[] = "ConfidenceFactor.bin";
// Depths outside these bounds fail the confidence filter whatever their amplitude.
constexpr uint32_t kConfidenceNearest = 100;
constexpr uint32_t kConfidenceFarthest = 4999;
constexpr uint32_t kMinAmplitude = 10;    // weaker returns give no usable phase at any depth
constexpr unsigned kAmplitudeShift = 13;  // the per-pixel factors are fixed point, 8192 for 1.0
constexpr uint32_t kPercent = 100;        // the amplitude as a percentage of the table's at that depth

// Clamps into the 16-bit range of DepthLimits, e.g. 70000 becomes 65535.
uint16_t Saturate16(unsigned value) { return value > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(value); }

// One pass of the confidence filter; `CheckExposure` false when the exposure limit cannot fail.
template <bool CheckExposure>
void CheckConfidence(uint16_t* depth, const uint16_t* amplitude, const uint16_t* factor, uint32_t count, float limit) {
    const uint16_t* table = pConfidenceTab().data();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = depth[i];
        // Two 16-bit values: the product is exact in 32 unsigned bits.
        const uint32_t a = (static_cast<uint32_t>(factor[i]) * amplitude[i]) >> kAmplitudeShift;
        bool weak = a < kMinAmplitude;
        if (CheckExposure) {
            // The depth is clamped into the table's span before indexing, so near and far depths
            // still read an entry; their fate is decided after the test.
            const uint32_t index = std::min(std::max(d, kConfidenceNearest), kConfidenceFarthest) -
                                   static_cast<uint32_t>(kConfidenceTabFirstDepth);
            // For example, a = 50 against a table entry of 5000 gives 50 * 100 / 5000 = 1, so any
            // limit above 1 rejects the pixel.
            weak = weak || limit > static_cast<float>(a * kPercent) / static_cast<float>(table[index]);
        }
        uint16_t out = weak || d > kConfidenceFarthest ? kInvalid : static_cast<uint16_t>(d);
        // Applied last: a depth below 100 becomes 0 even when it was also weak.
        out = d < kConfidenceNearest ? uint16_t{0} : out;
        depth[i] = out;
    }
}

}  // namespace

Filter::Filter(const std::string& calibrationFolder) { LoadConfidenceFactors(calibrationFolder); }

Filter::~Filter() = default;

void Filter::LoadConfidenceFactors(const std::string& calibrationFolder) {
    const std::string path = Path_Join(calibrationFolder, kConfidenceFactorFile);
    // A shorter file fills the leading factors; the rest stay 0 and fail the filter.
    m_confidenceFactor.assign(kFactorCount, 0);
    unsigned int length = kFactorCount * sizeof(uint16_t);
    if (!ReadData(path.c_str(), reinterpret_cast<unsigned char*>(m_confidenceFactor.data()), length)) {
        LOG_PRINTF("%s is not loaded, confidence filter off", path.c_str());
        // An empty vector is what ConfidenceFilter checks to skip the filter; shrink_to_fit
        // releases the storage.
        m_confidenceFactor.clear();
        m_confidenceFactor.shrink_to_fit();
    }
}

// Every setter and getter shares m_paramLock, so a copy is never torn by a concurrent Store.
template <typename Record>
Record Filter::Snapshot(const Record& record) const {
    std::lock_guard<std::mutex> lock(m_paramLock);
    return record;
}

template <typename Record>
int Filter::Store(Record& target, const Record& value) {
    std::lock_guard<std::mutex> lock(m_paramLock);
    target = value;
    // Values are stored unchecked, and 0 is always returned.
    return 0;
}

template <typename Record>
int Filter::Load(const Record& source, Record* out, const char* getter) const {
    if (out == nullptr) {
        LOG_PRINTF("%s: params is null", getter);
        return status::kInvalidParameter;
    }
    *out = Snapshot(source);
    return 0;
}

int Filter::SetTimeFilterParams(TimeFilterParams params) { return Store(m_timeParams, params); }
int Filter::GetTimeFilterParams(TimeFilterParams* params) const { return Load(m_timeParams, params, __func__); }
int Filter::SetConfidenceFilterParams(ConfidenceFilterParams params) { return Store(m_confidenceParams, params); }
int Filter::GetConfidenceFilterParams(ConfidenceFilterParams* params) const {
    return Load(m_confidenceParams, params, __func__);
}
int Filter::SetFlyingPixelFilterParams(FlyingPixelFilterParams params) { return Store(m_flyingPixelParams, params); }
int Filter::GetFlyingPixelFilterParams(FlyingPixelFilterParams* params) const {
    return Load(m_flyingPixelParams, params, __func__);
}
int Filter::SetSpatialFilterParams(SpatialFilterParams params) { return Store(m_spatialParams, params); }
int Filter::GetSpatialFilterParams(SpatialFilterParams* params) const {
    return Load(m_spatialParams, params, __func__);
}
int Filter::SetFillHoleFilterParams(FillHoleFilterParams params) { return Store(m_fillHoleParams, params); }
int Filter::GetFillHoleFilterParams(FillHoleFilterParams* params) const {
    return Load(m_fillHoleParams, params, __func__);
}

// No order is checked between min and max. With min at or above max, DepthLimits::Inside holds for
// no value.
int Filter::SetMeasuringRange(int range, unsigned max, unsigned min) {
    std::lock_guard<std::mutex> lock(m_paramLock);
    m_range = range;
    m_limits.maxDepth = Saturate16(max);
    m_limits.minDepth = Saturate16(min);
    return 0;
}

DepthLimits Filter::SnapshotLimits() const { return Snapshot(m_limits); }

void Filter::TimeFilter(Frame& depth) {
    const TimeFilterParams params = Snapshot(m_timeParams);
    if (params.enable == 0) {
        return;
    }
    const DepthLimits limits = SnapshotLimits();
    const DepthPlane plane = DepthPlane::Of(depth);
    const uint32_t count = plane.Count();
    // On the first run or after a size change, the history is seeded from this frame, which passes
    // through unchanged.
    if (count != m_history.size()) {
        m_history.assign(plane.pixels, plane.pixels + count);
        return;
    }
    // Masking the threshold with 31 keeps k within 0 to 31, as HistoryBlend requires; the shift
    // comes from m_timeShift.
    const filterkernels::HistoryBlend blend{static_cast<uint32_t>(params.threshold) & 31u, m_timeShift, limits.minDepth,
                                            limits.maxDepth};
    // Writes both the frame and m_history, so the next frame blends against this result.
    filterkernels::RowKernelsOf(pixelisa::BestPixelIsa()).blendHistory(plane.pixels, m_history.data(), count, blend);
}

void Filter::Depth(Frame& depth) {
    FlyingPixelFilterParams flying;
    SpatialFilterParams spatial;
    FillHoleFilterParams fillHole;
    DepthLimits limits;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        flying = m_flyingPixelParams;
        spatial = m_spatialParams;
        fillHole = m_fillHoleParams;
        limits = m_limits;
    }
    const DepthPlane plane = DepthPlane::Of(depth);
    // The order matters: the spatial and fill-hole filters see the pixels the flying-pixel filter
    // has already made invalid.
    if (flying.enable != 0) {
        m_flyingPixel.Apply(plane, flying.threshold);
    }
    if (spatial.enable != 0) {
        m_spatial.Apply(plane, spatial, limits);
    }
    if (fillHole.enable != 0) {
        m_fillHole.Apply(plane, fillHole, limits);
    }
}

void Filter::FlyingPixelFilter(Frame& depth) {
    const FlyingPixelFilterParams params = Snapshot(m_flyingPixelParams);
    if (params.enable != 0) {
        m_flyingPixel.Apply(DepthPlane::Of(depth), params.threshold);
    }
}

void Filter::SpatialFilter(Frame& depth) {
    const SpatialFilterParams params = Snapshot(m_spatialParams);
    if (params.enable != 0) {
        // Here the limits are copied under a separate lock from params, unlike in Depth.
        m_spatial.Apply(DepthPlane::Of(depth), params, SnapshotLimits());
    }
}

void Filter::FillHoleFilter(Frame& depth) {
    const FillHoleFilterParams params = Snapshot(m_fillHoleParams);
    if (params.enable != 0) {
        m_fillHole.Apply(DepthPlane::Of(depth), params, SnapshotLimits());
    }
}

void Filter::ConfidenceFilter(Frame& depth, const Frame& confidence) {
    const ConfidenceFilterParams params = Snapshot(m_confidenceParams);
    if (params.enable == 0 || m_confidenceFactor.empty()) {
        return;
    }
    const DepthPlane plane = DepthPlane::Of(depth);
    // When the depth, amplitude and factor counts differ, only their common leading pixels are
    // tested.
    const uint32_t count =
        std::min({plane.Count(), DepthPlane::CountOf(confidence), static_cast<uint32_t>(m_confidenceFactor.size())});
    const auto* amplitude = reinterpret_cast<const uint16_t*>(confidence.data);
    // For example, an exposureTime of 500 with threshold 10 gives 500 / 1000000 * 10 = 0.005.
    const float limit = confidence.exposureTime / 1000000.0f * static_cast<float>(params.threshold);
    // The amplitude side is never negative, so a limit of 0 or below (exposure 0) never fails.
    if (limit > 0.0f) {
        // The template is chosen once per frame, so the table lookup stays out of the loop when
        // the limit cannot fail.
        CheckConfidence<true>(plane.pixels, amplitude, m_confidenceFactor.data(), count, limit);
    } else {
        CheckConfidence<false>(plane.pixels, amplitude, m_confidenceFactor.data(), count, limit);
    }
}
