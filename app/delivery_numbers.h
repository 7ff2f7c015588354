#pragma once
// The delivery numbers: every writer of Deliveries rows (the daily run, the crediting of
// requests) takes its numbers from the DELIV_ID counter of the counter table. A writer reserves
// the whole block it needs under the counter row's lock before it writes any row, so two
// workstations saving at once never hand out the same number.

#include <cstdint>

namespace bv {

class TDataModule1;

// Reserves Count numbers and returns the first; the counter is left one past the block plus
// one more (one number stays unused between blocks). An empty or 0 counter starts after the
// highest Deliv_ID of Deliveries (at 1 for none). The counter row is locked with up to 100
// tries; still locked: "Cannot lock IDNos. (btSaveIDNumber)".
int32_t ReserveDeliveryIDs(TDataModule1& Module, int32_t Count);

inline constexpr const char* DeliveryCounterLockedText = "Cannot lock IDNos. (btSaveIDNumber)";

}  // namespace bv
