#pragma once
#include <cstddef>
#include <cstdint>

// A large buffer mapped straight from the kernel, reserved once and released with its owner.
// Its pages read as zero and take no memory until first written, so the part of a buffer
// that the images of a camera never reach costs nothing: a frame pool sized for the largest
// record holds only what the records sent so far have touched.
//
// A page that no one may use follows the buffer, and in the address-sanitizer build the bytes
// between the buffer's end and that page are marked unusable too, so a write or read past
// the end faults instead of landing in a neighbour.
class PageBuffer {
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the kernel gives no mapping. A size of 0 maps nothing.
    explicit PageBuffer(size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void Release();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;  // the whole mapping, guard page included
};
