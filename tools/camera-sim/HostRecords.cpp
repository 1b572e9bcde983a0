/*
 * Builds and patches the host-side records of a data-frame payload: the device timestamp and the
 * list of error texts. Each record goes out as a head from AppendRecordHead followed by its body
 * in little-endian words. RestampTimestampRecord lets one built payload be reused frame after
 * frame, with only its leading timestamp changed.
 */
#include "HostRecords.h"

#include <stdexcept>

#include "RecordEnvelope.h"

namespace camsim {

void AppendTimestampRecord(std::vector<uint8_t>& out, uint64_t timestamp) {
    AppendRecordHead(out, kTimestampRecordType, 8, 0);
    AppendLe64(out, timestamp);
}

// The check reads the head as one type byte followed by a 3-byte length word, and the 8-byte value
// sits right after the head.
void RestampTimestampRecord(std::vector<uint8_t>& payload, uint64_t timestamp) {
    if (payload.size() < kRecordHeadSize + 8 || payload[0] != kTimestampRecordType ||
        GetLe(payload.data() + 1, 3) != 8) {
        throw std::invalid_argument("the payload does not start with a timestamp record");
    }
    PutLe64(payload.data() + kRecordHeadSize, timestamp);
}

void AppendErrorListRecord(std::vector<uint8_t>& out, const std::vector<std::string>& errors) {
    if (errors.size() > kMaxErrorEntries) {
        throw std::invalid_argument("too many error texts");
    }
    // The 4 counts the entry-count word. Texts "a" and "bcd" give 4 + (4+1) + (4+3) = 16. The
    // bounds cap the length at 4 + 64 × (4+1024) = 65796.
    uint32_t length = 4;
    for (const std::string& text : errors) {
        if (text.size() > kMaxErrorTextLength) {
            throw std::invalid_argument("error text too long");
        }
        length += 4 + static_cast<uint32_t>(text.size());
    }
    AppendRecordHead(out, kErrorListRecordType, length, 0);
    AppendLe32(out, static_cast<uint32_t>(errors.size()));
    for (const std::string& text : errors) {
        AppendLe32(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
}

}  // namespace camsim
