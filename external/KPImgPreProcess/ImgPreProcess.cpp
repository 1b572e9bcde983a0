/*
 * Implements the preprocessing entry points: setters that replace the shared parameter snapshot,
 * and operations that undistort, map between depth and colour, flip or rotate images. Each
 * operation reads one snapshot at its start. Setters and most operations run inside Guarded, so an
 * exception comes back as kRefused instead of crossing the library boundary. Undistortion gets a
 * map per sensor, copies the pixels into a padded per-thread scratch buffer, and resamples them
 * back into the caller's buffer.
 */
#include "ImgPreProcess.h"

#include <cstring>

#include "ImageCheck.h"
#include "ImageMapping.h"
#include "ImageOrientation.h"
#include "PreProcStatus.h"
#include "ScratchBuffer.h"

namespace kpimg {

namespace {

// Where SetCalibrationParams finds each part in its 64 doubles.
constexpr int kToFMatrixAt = 0;
// The offsets leave nine doubles for each 3 x 3 matrix and eight for each distortion set.
constexpr int kToFDistortionAt = 9;
constexpr int kColorMatrixAt = 17;
constexpr int kColorDistortionAt = 26;
constexpr int kRotationAt = 34;
constexpr int kTranslationAt = 43;

// Nothing may leave through the library boundary: a failed allocation is a failed call.
template <typename Operation>
int Guarded(Operation&& operation) noexcept {
    // Guarded is noexcept, so an exception of any type must end here; it becomes kRefused.
    try {
        return operation();
    } catch (...) {
        return kRefused;
    }
}

}  // namespace

// The result of Guarded is dropped, so a failed update keeps the previous parameters without
// telling the caller. A null `params` is ignored.
void ImgPreProcess::SetCalibrationParams(const double* params, int /*flags*/) {
    if (params == nullptr) return;
    Guarded([&] {
        m_params.Update([params](PreProcParams& p) {
            p.tof.camera = PinholeCamera::FromMatrix(params + kToFMatrixAt);
            p.tof.distortion = LensDistortion(params + kToFDistortionAt);
            // The sizes go back to the calibrated ones, which overrides any size set earlier by
            // SetSensorIntrinsic.
            p.tof.width = PreProcParams::kToFCalibratedWidth;
            p.tof.height = PreProcParams::kToFCalibratedHeight;
            p.color.camera = PinholeCamera::FromMatrix(params + kColorMatrixAt);
            p.color.distortion = LensDistortion(params + kColorDistortionAt);
            p.color.width = PreProcParams::kColorCalibratedWidth;
            p.color.height = PreProcParams::kColorCalibratedHeight;
            std::memcpy(p.depthToColor.rotation.data(), params + kRotationAt, sizeof p.depthToColor.rotation);
            std::memcpy(p.depthToColor.translation.data(), params + kTranslationAt, sizeof p.depthToColor.translation);
        });
        return kDone;
    });
}

// A sensor of 0 or 1 matches the values of the Sensor enum; any other value, or a size outside 1
// to kMaxImageSide, is ignored.
void ImgPreProcess::SetSensorIntrinsic(int sensor, const double* K, int width, int height) {
    if (K == nullptr || (sensor != 0 && sensor != 1) || width <= 0 || height <= 0 || width > kMaxImageSide ||
        height > kMaxImageSide) {
        return;
    }
    Guarded([&] {
        m_params.Update([&](PreProcParams& p) {
            // Only the camera matrix and size are replaced; the sensor's distortion stays as it
            // was.
            SensorCalibration& calibration = p.Of(static_cast<Sensor>(sensor));
            calibration.camera = PinholeCamera::FromMatrix(K);
            calibration.width = width;
            calibration.height = height;
        });
        return kDone;
    });
}

void ImgPreProcess::SetDepthRangeValue(int, int, int) {
    // Nothing here depends on the measuring range: pixels without depth arrive as 0 or 65535.
}

void ImgPreProcess::SetDistortionCorrection(bool enable) {
    Guarded([&] {
        m_params.Update([enable](PreProcParams& p) { p.distortionCorrection = enable; });
        return kDone;
    });
}

int ImgPreProcess::ProcessImage(PreProcImage* image) {
    // Accepts 8- or 16-bit single-sample images and samples them bilinearly.
    if (!IsUsable(image, ALG_ELEM_8U) && !IsUsable(image, ALG_ELEM_16U)) return kRefused;
    return Undistort(Sensor::ToF, *image, UndistortMap::Sampling::Bilinear);
}

int ImgPreProcess::ProcessDepthImage(PreProcImage* image) {
    if (!IsUsable(image, ALG_ELEM_16U)) return kRefused;
    // Depth uses nearest sampling because blending would invent depths. For example, averaging a
    // missing 0 with 1000 gives 500, which lies on neither surface.
    return Undistort(Sensor::ToF, *image, UndistortMap::Sampling::Nearest);
}

int ImgPreProcess::ProcessColorImage(PreProcImage* image) {
    if (!IsUsable(image, ALG_ELEM_8UC3)) return kRefused;
    return Undistort(Sensor::Color, *image, UndistortMap::Sampling::Bilinear);
}

int ImgPreProcess::Undistort(Sensor sensor, PreProcImage& image, UndistortMap::Sampling sampling) {
    return Guarded([&] {
        // One snapshot serves the whole call, so a setter running on another thread cannot change
        // the parameters partway through.
        const auto params = m_params.Snapshot();
        const SensorCalibration& calibration = params->Of(sensor);
        // Only the ToF sensor has a switch; colour images are corrected whenever this is called.
        const bool switchedOff = sensor == Sensor::ToF && !params->distortionCorrection;
        // With the switch off or zero distortion, the image is left as it is and the call still
        // succeeds.
        if (switchedOff || calibration.distortion.IsZero()) return kDone;
        const PinholeCamera camera = calibration.CameraAt(image.width, image.height);
        // Images narrower or shorter than two pixels are refused.
        if (!camera.IsCalibrated() || !calibration.distortion.IsFinite() || image.width < 2 || image.height < 2) {
            return kRefused;
        }
        // Maps are kept apart for each sensor, indexed by the Sensor value, 0 or 1.
        const auto map =
            m_undistort[static_cast<int>(sensor)].Get(camera, calibration.distortion, image.width, image.height);
        // In place: the one copy is of the pixels the resample reads.
        const size_t bytes = ByteCount(image);
        // Adds kSourcePadding bytes because the vector loops load a whole 32-bit word at the last
        // pixels. The copy is needed because the resample writes into `image.data` while reading
        // the source.
        uint8_t* source = ScratchBuffer::ForThisThread(bytes + kSourcePadding);
        std::memcpy(source, image.data, bytes);
        map->Apply(source, image.data, image.elemType, sampling);
        return kDone;
    });
}

int ImgPreProcess::MapDepthPointToColor(QlDepthVector3 depthPoint, QlVector2u16 colorSize, QlVector2u16* colorPoint) {
    // A null output point is refused before any mapping work.
    if (colorPoint == nullptr) return kRefused;
    return Guarded(
        [&] { return kpimg::MapDepthPointToColor(*m_params.Snapshot(), depthPoint, colorSize, *colorPoint); });
}

int ImgPreProcess::MapDepthToColor(const PreProcImage* color, const PreProcImage* depth, PreProcImage* output) {
    if (color == nullptr || depth == nullptr || output == nullptr) return kRefused;
    return Guarded([&] { return kpimg::MapDepthToColor(*m_params.Snapshot(), *color, *depth, *output); });
}

int ImgPreProcess::MapColorToDepth(const PreProcImage* depth, const PreProcImage* color, PreProcImage* output) {
    if (color == nullptr || depth == nullptr || output == nullptr) return kRefused;
    return Guarded([&] { return kpimg::MapColorToDepth(*m_params.Snapshot(), *depth, *color, *output); });
}

int ImgPreProcess::Flip(PreProcImage* image, int flipCode) {
    // IsUsable is called without an element type here, so any element type gets past this check.
    if (!IsUsable(image)) return kRefused;
    return kpimg::Flip(*image, flipCode);
}

int ImgPreProcess::Rotate(PreProcImage* image, int rotationMode) {
    if (!IsUsable(image)) return kRefused;
    return Guarded([&] { return kpimg::Rotate(*image, rotationMode); });
}

int ImgPreProcess::AdjustIntrinsic(double* K, const double* D, int packedSize) {
    // The size is packed as width in the low 16 bits and height in the high 16. For example, (480
    // << 16) | 640 gives width 640 and height 480.
    const int width = packedSize & 0xFFFF;
    const int height = (packedSize >> 16) & 0xFFFF;
    if (K == nullptr || D == nullptr || width == 0 || height == 0) return kRefused;
    // Undistortion keeps the camera matrix of the image it corrects (see UndistortMap), so
    // the matrix of the corrected image at this size is K itself.
    return kDone;
}

void ImgPreProcess::SetDeviceTag(const char*) {
    // The library writes no log, so it has no use for the camera's tag.
}

}  // namespace kpimg
