#pragma once
#include <cstdint>

#include "DepthLimits.h"
#include "DepthPlane.h"
#include "FilterParams.h"
#include "RowCopies.h"

// The fill-hole filter as the kit first ran it: scalar, skipping valid pixels one by one.
// The reference the vectorised filter must equal bit for bit, and the "before" of the filter
// benchmark.
class ScalarFillHole {
public:
    void Apply(const DepthPlane& plane, const FillHoleFilterParams& params, DepthLimits limits);

private:
    RowCopies m_rows;
};
