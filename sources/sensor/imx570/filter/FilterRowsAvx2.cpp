// The filter row loops built for AVX2; chosen at run time where the processor has it.
#include "FilterRowLoops.h"

namespace filterkernels {

const RowKernels& RowKernelsAvx2() { return kRowKernels; }

}  // namespace filterkernels
