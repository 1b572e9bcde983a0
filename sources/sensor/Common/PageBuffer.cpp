#include "PageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

// The address-sanitizer build (gcc names it one way, clang the other) learns which bytes
// nothing may touch; other builds compile the marks away.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGE_BUFFER_MARKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PAGE_BUFFER_MARKS)
#include <sanitizer/asan_interface.h>
#define PAGE_BUFFER_POISON(address, size)   ASAN_POISON_MEMORY_REGION(address, size)
#define PAGE_BUFFER_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define PAGE_BUFFER_POISON(address, size)   ((void)(address), (void)(size))
#define PAGE_BUFFER_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t RoundUpToPages(size_t bytes) {
    const size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

}  // namespace

PageBuffer::PageBuffer(size_t bytes) {
    if (bytes == 0) {
        return;
    }
    const size_t usable = RoundUpToPages(bytes);
    const size_t mapped = usable + PageSize();
    void* address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* base = static_cast<uint8_t*>(address);
    // Where huge pages are on for every mapping, one written byte would make 2 MiB resident.
    madvise(base, usable, MADV_NOHUGEPAGE);
    if (mprotect(base + usable, PageSize(), PROT_NONE) != 0) {
        munmap(base, mapped);
        throw std::bad_alloc();
    }
    m_data = base;
    m_size = bytes;
    m_mapped = mapped;
    PAGE_BUFFER_POISON(m_data + m_size, usable - m_size);
}

PageBuffer::~PageBuffer() { Release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void PageBuffer::Release() {
    if (m_data == nullptr) {
        return;
    }
    // The next mapping at these addresses must not inherit the marks.
    PAGE_BUFFER_UNPOISON(m_data, m_mapped - PageSize());
    munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}
