// Linked into decode_pattern_tests only: every frame pool the program builds holds the pattern
// where the kit's hold zeros.
#include "FramePool.h"
#include "UnwrittenBytes.h"

namespace {

const bool g_patterned = (FramePool::SetFillForTests(kUnwrittenByte), true);

}  // namespace
