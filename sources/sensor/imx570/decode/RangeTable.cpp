/*
 * Builds immutable range values. Load copies the given records and starts from the previous
 * value's shared offset tables. For each of the six ranges whose last record has a depthMax of at
 * least kSmallestTabledDepth, it replaces the table with one read from the calibration folder. The
 * accessors look records up by position or by range byte, and return 0 or null when nothing
 * matches.
 */
#include "RangeTable.h"

#include <cstdio>
#include <numeric>

#include "CalibrationFile.h"
#include "log.h"

namespace {

constexpr uint16_t kSmallestTabledDepth = 10;

bool IsIdentity(const std::vector<uint16_t>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        // Example: entries {0, 1, 5} fail at index 2. An empty vector counts as the identity.
        if (entries[i] != i) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const RangeTable::OffsetTable> LoadOffsetTable(const std::string& folder, int range,
                                                               uint16_t depthMax) {
    auto table = std::make_shared<RangeTable::OffsetTable>();
    std::vector<uint16_t>& entries = table->entries;
    entries.resize(static_cast<size_t>(depthMax) + 1);
    // Prefilling with 0..depthMax makes a failed read leave the identity. For example, depthMax
    // 1000 gives 1001 entries, 0 to 1000.
    std::iota(entries.begin(), entries.end(), uint16_t{0});
    char name[32];
    std::snprintf(name, sizeof(name), "rangeOffset_%d.bin", range);
    if (!ReadUint16Table(folder + name, entries)) {
        LOG_PRINTF("%s not read, range %d uses the identity table", name, range);
    }
    // Computed once here so the per-frame path can pick the cheaper cap over a table lookup.
    table->identity = IsIdentity(entries);
    return table;
}

}  // namespace

RangeTable::RangeTable() : m_ranges(kRangeCount, MeasuringRange{0, 0, 0, 0}) {}

std::shared_ptr<const RangeTable> RangeTable::Load(std::vector<MeasuringRange> ranges, const RangeTable& previous,
                                                   const std::string& calibrationFolder) {
    auto next = std::make_shared<RangeTable>();
    next->m_ranges = std::move(ranges);
    next->m_rangeOffset = previous.m_rangeOffset;
    // With an empty record list, no table is reloaded and every previous table is kept.
    if (!next->m_ranges.empty()) {
        for (int range = 0; range < kRangeCount; ++range) {
            const uint16_t depthMax = next->LastDepthMaxFor(range);
            if (depthMax >= kSmallestTabledDepth) {
                next->m_rangeOffset[range] = LoadOffsetTable(calibrationFolder, range, depthMax);
            }
        }
    }
    return next;
}

const MeasuringRange* RangeTable::RecordAt(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= m_ranges.size()) {
        return nullptr;
    }
    return &m_ranges[static_cast<size_t>(position)];
}

uint16_t RangeTable::DepthMaxAt(int position) const {
    const MeasuringRange* record = RecordAt(position);
    return record != nullptr ? record->depthMax : 0;
}

uint16_t RangeTable::RangeValueAt(int position, bool rawDepthCut) const {
    const MeasuringRange* record = RecordAt(position);
    // Positions of kRangeCount and beyond give 0 even when such a record exists, unlike
    // DepthMaxAt.
    if (record == nullptr || position >= kRangeCount) {
        return 0;
    }
    return rawDepthCut ? record->effectDepthMax : record->depthMax;
}

uint16_t RangeTable::LastDepthMaxFor(int range) const {
    uint16_t depthMax = 0;
    for (const MeasuringRange& record : m_ranges) {
        // There is no break: a later record with the same range byte overrides an earlier one.
        if (record.range == range) {
            depthMax = record.depthMax;
        }
    }
    return depthMax;
}

const RangeTable::OffsetTable* RangeTable::OffsetTableFor(int range) const {
    if (range < 0 || range >= kRangeCount) {
        return nullptr;
    }
    return m_rangeOffset[static_cast<size_t>(range)].get();
}
