/*
 * Resamples an image in place through a table of taps taken once from an UndistortMap, one per
 * pixel in row order. Apply copies the image's bytes into the mutable m_copy buffer and then
 * dispatches on the element type to a Resample instantiation that reads the copy and writes the
 * image. Each tap gives the top-left source pixel and two weights in 1/256 units; a negative index
 * means a pixel the lens never saw, which becomes zero. Nearest sampling rounds the weights to
 * pick one of four neighbours, and bilinear blends all four with rounding.
 */
#include "ReferenceUndistort.h"

#include <cstring>

namespace preproc_test {

namespace {

using Sampling = kpimg::UndistortMap::Sampling;

// Weights are fixed point with 8 fraction bits, so kWeightOne is 256, a whole pixel.
constexpr int kWeightBits = 8;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

template <typename Sample>
Sample Load(const uint8_t* pixels, size_t index) {
    Sample value;
    // Copying byte-wise lets a sample be read at any offset without the buffer being aligned for
    // Sample.
    std::memcpy(&value, pixels + sizeof(Sample) * index, sizeof value);
    return value;
}

template <typename Sample>
void Store(uint8_t* pixels, size_t index, Sample value) {
    std::memcpy(pixels + sizeof(Sample) * index, &value, sizeof value);
}

// Any type other than 16U and 8UC3 is counted as one byte per pixel.
size_t BytesPerPixel(ALG_ElemType type) { return type == ALG_ELEM_16U ? 2 : type == ALG_ELEM_8UC3 ? 3 : 1; }

}  // namespace

ReferenceUndistort::ReferenceUndistort(const kpimg::UndistortMap& map, int width, int height) : m_width(width) {
    m_taps.resize(static_cast<size_t>(width) * height);
    for (size_t at = 0; at < m_taps.size(); ++at) m_taps[at] = map.TapAt(at);
}

void ReferenceUndistort::Apply(PreProcImage& image, Sampling sampling) const {
    // The size comes from the taps, width times height at construction, so the image must be at
    // least that large.
    const size_t bytes = m_taps.size() * BytesPerPixel(image.elemType);
    m_copy.resize(bytes);
    // The copy is needed because resampling writes into image.data while later pixels still read
    // their neighbours' original values.
    std::memcpy(m_copy.data(), image.data, bytes);
    // Other element types match no case and leave the image unchanged.
    switch (image.elemType) {
        case ALG_ELEM_8U: Resample<uint8_t, 1>(m_copy.data(), image.data, sampling); break;
        case ALG_ELEM_16U: Resample<uint16_t, 1>(m_copy.data(), image.data, sampling); break;
        case ALG_ELEM_8UC3: Resample<uint8_t, 3>(m_copy.data(), image.data, sampling); break;
    }
}

template <typename Sample, int Channels>
void ReferenceUndistort::Resample(const uint8_t* source, uint8_t* target, Sampling sampling) const {
    // One row in samples, so in + down is the pixel below the tap.
    const size_t down = static_cast<size_t>(m_width) * Channels;
    for (size_t at = 0; at < m_taps.size(); ++at) {
        const kpimg::UndistortMap::Tap tap = m_taps[at];
        const size_t out = at * Channels;
        if (tap.index < 0) {
            for (int c = 0; c < Channels; ++c) Store<Sample>(target, out + c, 0);
            continue;
        }
        const size_t in = static_cast<size_t>(tap.index) * Channels;
        if (sampling == Sampling::Nearest) {
            // A weight of half or more (128 of 256) takes the right or lower neighbour: wx 128 and
            // wy 127 pick in + Channels on the same row.
            const size_t pick = in + (tap.wx * 2 >= kWeightOne ? Channels : 0) + (tap.wy * 2 >= kWeightOne ? down : 0);
            for (int c = 0; c < Channels; ++c) Store<Sample>(target, out + c, Load<Sample>(source, pick + c));
            continue;
        }
        // For wx 64 and wy 192: w11 12288, w10 4096, w01 36864, w00 12288, which sum to 65536.
        const uint32_t w11 = uint32_t{tap.wx} * tap.wy;
        const uint32_t w10 = uint32_t{tap.wx} * (kWeightOne - tap.wy);
        const uint32_t w01 = (kWeightOne - tap.wx) * uint32_t{tap.wy};
        const uint32_t w00 = (kWeightOne - tap.wx) * (kWeightOne - tap.wy);
        for (int c = 0; c < Channels; ++c) {
            // The weights sum to 2^16, so a 16-bit sample's sum stays below 2^32.
            const uint32_t sum = w00 * Load<Sample>(source, in + c) + w10 * Load<Sample>(source, in + Channels + c) +
                                 w01 * Load<Sample>(source, in + down + c) +
                                 w11 * Load<Sample>(source, in + down + Channels + c);
            // Adding 2^15 before the 16-bit shift rounds half up: four samples of 200 give
            // (200*65536 + 32768) >> 16 = 200.
            Store<Sample>(target, out + c,
                          static_cast<Sample>((sum + (1u << (2 * kWeightBits - 1))) >> (2 * kWeightBits)));
        }
    }
}

}  // namespace preproc_test
