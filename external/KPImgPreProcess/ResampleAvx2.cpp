// The resample loops built for AVX2: eight pixels a step, their source words gathered.
#include <immintrin.h>

#include "ResampleVariants.h"
#include "ResampleVectorLoops.h"

namespace kpimg {

namespace {

// The lane operations that NearestLoop16 and BilinearLoop are written against, on eight 32-bit
// lanes of a 256-bit register.
struct Avx2 {
    using Reg = __m256i;
    static constexpr size_t kLanes = 8;

    static Reg Load(const int32_t* at) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(at)); }
    static Reg Load(const uint32_t* at) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(at)); }
    template <int Scale>
    static Reg Gather(const uint8_t* base, Reg index) {
        // Each lane loads the 32-bit word at base + index * Scale bytes. Whole words are read even
        // for 8- or 16-bit pixels, which is why the source needs padding.
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, Scale);
    }
    template <int Scale>
    static Reg GatherInside(const uint8_t* base, Reg index) {
        // A signed compare with -1 marks the lanes whose index is not negative. kOutside lanes are
        // not read, and the zero pass-through leaves them 0.
        const Reg inside = _mm256_cmpgt_epi32(index, Set(static_cast<uint32_t>(kOutside)));
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), index, inside,
                                           Scale);
    }
    static Reg Set(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
    static Reg Add(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg Sub(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
    static Reg Mul(Reg a, Reg b) { return _mm256_mullo_epi32(a, b); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    template <int Bits>
    static Reg ShiftLeft(Reg a) {
        return _mm256_slli_epi32(a, Bits);
    }
    template <int Bits>
    static Reg ShiftRight(Reg a) {
        return _mm256_srli_epi32(a, Bits);
    }
    static Reg ZeroWhere(Reg values, Reg weights) {
        // Lanes whose weights equal kOutsideWeights are cleared; all other lanes keep their value.
        return _mm256_andnot_si256(_mm256_cmpeq_epi32(weights, Set(kOutsideWeights)), values);
    }
    template <typename Sample>
    static void Store(uint8_t* target, size_t pixel, Reg values) {
        // Packs the eight 32-bit lanes to unsigned 16 bits with saturation, so negative values
        // become 0 and values over 65535 become 65535.
        const __m128i narrow = _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
        if (sizeof(Sample) == 2) {
            // Eight 16-bit pixels fill the 16 bytes stored at byte 2 * pixel.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 2 * pixel), narrow);
        } else {
            // A second saturating pack narrows to bytes. Only the low 8 bytes, one per pixel, are
            // stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + pixel), _mm_packus_epi16(narrow, narrow));
        }
    }
};

}  // namespace

// Nearest has a vector loop only for 16-bit single-channel pixels.
void ResampleNearest16Avx2(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    NearestLoop16<Avx2>(t, source, target);
}

void ResampleBilinear16Avx2(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    BilinearLoop<Avx2, uint16_t>(t, source, target);
}

void ResampleBilinear8Avx2(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    BilinearLoop<Avx2, uint8_t>(t, source, target);
}

}  // namespace kpimg
