// The resample loops built for AVX-512: sixteen pixels a step, their source words gathered.
// GCC 12 takes the "undefined" pass-through operands inside its own AVX-512 intrinsics for
// uninitialised values of this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "ResampleVariants.h"
#include "ResampleVectorLoops.h"

namespace kpimg {

namespace {

// The same lane operations as the AVX2 build, on sixteen 32-bit lanes of a 512-bit register.
struct Avx512 {
    using Reg = __m512i;
    static constexpr size_t kLanes = 16;

    static Reg Load(const int32_t* at) { return _mm512_loadu_si512(at); }
    static Reg Load(const uint32_t* at) { return _mm512_loadu_si512(at); }
    template <int Scale>
    static Reg Gather(const uint8_t* base, Reg index) {
        // The AVX-512 gather takes the index before the base, the reverse of the AVX2 order.
        return _mm512_i32gather_epi32(index, base, Scale);
    }
    template <int Scale>
    static Reg GatherInside(const uint8_t* base, Reg index) {
        // Lanes equal to kOutside are masked out of the gather and come back as 0.
        const __mmask16 inside = _mm512_cmpneq_epi32_mask(index, Set(static_cast<uint32_t>(kOutside)));
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, index, base, Scale);
    }
    static Reg Set(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
    static Reg Add(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
    static Reg Sub(Reg a, Reg b) { return _mm512_sub_epi32(a, b); }
    static Reg Mul(Reg a, Reg b) { return _mm512_mullo_epi32(a, b); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    template <int Bits>
    static Reg ShiftLeft(Reg a) {
        return _mm512_slli_epi32(a, Bits);
    }
    template <int Bits>
    static Reg ShiftRight(Reg a) {
        return _mm512_srli_epi32(a, Bits);
    }
    static Reg ZeroWhere(Reg values, Reg weights) {
        // Keeps the lanes whose weights differ from kOutsideWeights and zeroes the rest, using a
        // mask instead of the AVX2 and-not.
        return _mm512_maskz_mov_epi32(_mm512_cmpneq_epi32_mask(weights, Set(kOutsideWeights)), values);
    }
    template <typename Sample>
    static void Store(uint8_t* target, size_t pixel, Reg values) {
        if (sizeof(Sample) == 2) {
            // Narrows each lane to 16 bits; sixteen pixels make the 32 bytes stored.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 2 * pixel), _mm512_cvtepi32_epi16(values));
        } else {
            // Narrows each lane to 8 bits; sixteen pixels make the 16 bytes stored.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + pixel), _mm512_cvtepi32_epi8(values));
        }
    }
};

}  // namespace

// As in the AVX2 build, nearest has a loop only for 16-bit single-channel pixels.
void ResampleNearest16Avx512(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    NearestLoop16<Avx512>(t, source, target);
}

void ResampleBilinear16Avx512(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    BilinearLoop<Avx512, uint16_t>(t, source, target);
}

void ResampleBilinear8Avx512(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    BilinearLoop<Avx512, uint8_t>(t, source, target);
}

}  // namespace kpimg
