// The kit's camera list as an application reads it, through the exported functions.
#pragma once

#include <cstdint>
#include <vector>

#include "Torvane_api.h"

namespace testsupport {

// How many cameras the kit lists; 0 when it cannot tell.
inline uint32_t ListedCameraCount() {
    uint32_t count = 0;
    return QL_GetDeviceCount(&count) == 0 ? count : 0;
}

// Every listed record.
inline std::vector<QlDeviceInfo> ListedCameras() {
    const uint32_t count = ListedCameraCount();
    std::vector<QlDeviceInfo> list(count);
    if (count == 0 || QL_GetDeviceInfoList(count, list.data()) != 0) return {};
    return list;
}

}  // namespace testsupport
