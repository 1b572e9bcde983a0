#pragma once
#include <cstddef>
#include <cstdint>

#include "ResamplePixel.h"

// The vector resample loops, written once over an instruction set's operations `V` and built
// by each instruction-set file with its own (internal linkage: each build keeps its copy).
// `V` gives: the register type Reg and kLanes pixels a step; Load of table entries; Gather
// and GatherInside of the 32-bit words at byte offset index * Scale (GatherInside loads only
// lanes that are not kOutside and leaves the others 0); Set, Add, Sub, Mul (low 32 bits),
// And, ShiftLeft, ShiftRight; ZeroWhere(values, weights) clearing the lanes whose weights are
// kOutsideWeights; and Store<Sample>(target, pixel, values) of values that fit a sample.
namespace kpimg {
namespace {

// The sample at the start of each gathered word, and the one after it.
template <typename V, typename Sample>
typename V::Reg First(typename V::Reg words) {
    return V::And(words, V::Set((1u << (8 * sizeof(Sample))) - 1));
}

template <typename V, typename Sample>
typename V::Reg Second(typename V::Reg words) {
    return First<V, Sample>(V::template ShiftRight<8 * sizeof(Sample)>(words));
}

// resample::Blend on a register of pixels: a, b the top pair, c, d the lower pair.
template <typename V>
typename V::Reg Blend(typename V::Reg a, typename V::Reg b, typename V::Reg c, typename V::Reg d,
                      typename V::Reg weights) {
    const typename V::Reg wx = V::And(weights, V::Set(0xFFFF));
    const typename V::Reg wy = V::template ShiftRight<16>(weights);
    const typename V::Reg upper = V::Add(V::template ShiftLeft<8>(a), V::Mul(wx, V::Sub(b, a)));
    const typename V::Reg lower = V::Add(V::template ShiftLeft<8>(c), V::Mul(wx, V::Sub(d, c)));
    const typename V::Reg sum = V::Add(V::template ShiftLeft<8>(upper), V::Mul(wy, V::Sub(lower, upper)));
    // Pixels outside the captured image are 0.
    return V::ZeroWhere(V::template ShiftRight<16>(V::Add(sum, V::Set(1u << 15))), weights);
}

template <typename V>
void NearestLoop16(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    size_t i = 0;
    for (; i + V::kLanes <= t.count; i += V::kLanes) {
        // The word at a pixel starts with it.
        const typename V::Reg words = V::template GatherInside<2>(source, V::Load(t.nearest + i));
        V::template Store<uint16_t>(target, i, First<V, uint16_t>(words));
    }
    resample::Nearest<uint16_t, 1>(t, source, target, i, t.count);
}

template <typename V, typename Sample>
void BilinearLoop(const ResampleTable& t, const uint8_t* source, uint8_t* target) {
    const uint8_t* below = source + sizeof(Sample) * static_cast<size_t>(t.width);
    size_t i = 0;
    for (; i + V::kLanes <= t.count; i += V::kLanes) {
        const typename V::Reg at = V::Load(t.topLeft + i);
        // Each word starts with a pixel and its right neighbour.
        const typename V::Reg upper = V::template Gather<sizeof(Sample)>(source, at);
        const typename V::Reg lower = V::template Gather<sizeof(Sample)>(below, at);
        V::template Store<Sample>(target, i,
                                  Blend<V>(First<V, Sample>(upper), Second<V, Sample>(upper), First<V, Sample>(lower),
                                           Second<V, Sample>(lower), V::Load(t.weights + i)));
    }
    resample::Bilinear<Sample, 1>(t, source, target, i, t.count);
}

}  // namespace
}  // namespace kpimg
