// The filter row loops built for AVX-512; chosen at run time where the processor has it.
#include "FilterRowLoops.h"

namespace filterkernels {

const RowKernels& RowKernelsAvx512() { return kRowKernels; }

}  // namespace filterkernels
