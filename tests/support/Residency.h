#pragma once
// Which pages of a buffer are in memory, and what its bytes hold, for the tests of buffers
// that take pages only as they are written.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

inline size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Pages of [data, data + bytes) that are in memory.
inline size_t ResidentPages(const uint8_t* data, size_t bytes) {
    const size_t page = PageSize();
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page * page;
    const size_t pages = (reinterpret_cast<uintptr_t>(data) + bytes - first + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * page, resident.data()) != 0) {
        ADD_FAILURE() << "mincore: " << std::strerror(errno);
        return pages;
    }
    return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

inline bool AllEqual(const uint8_t* begin, const uint8_t* end, uint8_t value) {
    return std::all_of(begin, end, [value](uint8_t b) { return b == value; });
}
