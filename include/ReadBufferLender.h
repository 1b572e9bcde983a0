#pragma once
#include <cstdint>

// A second interface the ToF plug-in's object may have beside ToF_API, found by the kit with
// dynamic_cast: ToF_API's slots stay as they are, so a plug-in without it still works. It lends
// a buffer of the plug-in's own that the kit reads its next data frame into, so that a record
// the plug-in then takes from there (ProcessData) needs no copy.
class ReadBufferLender {
public:
    virtual ~ReadBufferLender() = default;
    // False, with nothing lent, when the plug-in has no buffer free; the kit then reads into
    // its own. The loan lasts until the next call, on the kit's receive thread only.
    virtual bool LendReadBuffer(uint8_t** buffer, uint32_t* capacity) = 0;
    // The kit has written the lent buffer's first `bytes` bytes.
    virtual void MarkReadBuffer(uint32_t bytes) = 0;
};
