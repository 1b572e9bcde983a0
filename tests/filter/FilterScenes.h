#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DepthPlane.h"
#include "Frame.h"

// Depth scenes that matter to the flying-pixel and fill-hole filters, and a frame buffer with
// spare room behind the image, to run their fast builds against the scalar filters.
namespace filtertest {

struct SceneSize {
    uint32_t width;
    uint32_t height;
};

// A box at 800 mm in front of a wall sloping from 2400 to 2600 mm: depth edges, a few
// millimetres of noise and a share of holes.
std::vector<uint16_t> EdgeScene(SceneSize size, uint32_t seed);
// Depths spread evenly over `centre` +- `spread`, with a share of holes: windows on both
// sides of every limit.
std::vector<uint16_t> NoiseScene(SceneSize size, uint32_t seed, uint16_t centre, uint16_t spread);
// A noisy wall with holes: `share` of the pixels scattered at random, and invalid rectangles.
std::vector<uint16_t> HoleScene(SceneSize size, uint32_t seed, double share);
// Values at and around the ends of the 16-bit range and of the flying-pixel filter's packed
// sums (10363 mm): 0, 1, 0xFFFE, 0xFFFF and neighbours.
std::vector<uint16_t> ExtremeScene(SceneSize size, uint32_t seed);
// Valid pixels scattered sparsely among invalid ones.
std::vector<uint16_t> SparseScene(SceneSize size, uint32_t seed);
// Windows whose spread equals the flying-pixel limit of `threshold` exactly (a tie does not
// vote), plus `nudge` on one of the two values. Interior windows of the tiled 3 by 3 pattern
// hold four of each value and a hole; windows of two rows or two columns of the
// checkerboard hold three of each. Both values solve 1000 * (a - b) = limit * (a + b).
std::vector<uint16_t> TiledTieScene(SceneSize size, int32_t threshold, int nudge);
std::vector<uint16_t> CheckerTieScene(SceneSize size, int32_t threshold, int nudge);

// Windows whose spread lies so near the limit of `threshold` (15, 49 or 0; others take those
// of 15) that single-precision floats decide them wrongly, each tiled over a band of columns
// (a 3 by 3 tile: every interior window holds the tile's values, holes filling the tile).
std::vector<uint16_t> FloatTrapScene(SceneSize size, int32_t threshold);

// An image in a buffer with `spare` pixels of a pattern behind it, which the filters must
// neither take into their result nor write.
class PatternedPlane {
public:
    PatternedPlane(const std::vector<uint16_t>& pixels, SceneSize size, size_t spare);
    DepthPlane Plane() { return DepthPlane{m_buffer.data(), m_size.width, m_size.height}; }
    // A depth frame over the whole buffer, image and spare.
    Frame AsFrame();
    std::vector<uint16_t> Pixels() const;
    bool SpareIntact() const;

private:
    static uint16_t PatternAt(size_t i);

    SceneSize m_size;
    size_t m_count;
    std::vector<uint16_t> m_buffer;
};

// A frame of a pattern, larger than every scene, that fills a filter's scratch before a test.
std::vector<uint16_t> ScratchDirt(SceneSize size);
constexpr SceneSize kDirtSize{701, 503};

}  // namespace filtertest
