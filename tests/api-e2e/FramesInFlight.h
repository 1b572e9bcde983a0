#pragma once

// Groups decoded before a setting changed that may still come: the decoders' queues, the
// frames being decoded, the grouping and the hand-out.
constexpr int kGroupsInFlight = 10;
// QL_GetFrame's status for a frame handed out after its group's second was up, still filled.
constexpr int kStale = -23;
