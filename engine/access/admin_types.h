#pragma once
// The value types of the components' server administration calls, and their conversion to the
// engine side's forms: rights sets to the 32-bit masks the server stores and the requests carry,
// and the day-of-month and day-of-week selectors, which the engine side counts from 1.

#include <bitset>
#include <cstdint>

#include "engine/storage/database_rights.h"

namespace cairn {

// Bit i stands for the right of ordinal i.
using TDatabaseRights = std::bitset<drRestore + 1>;
using TProcedureRights = std::bitset<prExecute + 1>;

// md1st to md31st, then the n-th weekday of the month.
enum TEventDayOfMonth : uint8_t {
  md1st = 0,
  md31st = 30,
  mdFirstDayOfWeek = 31,
  mdSecondDayOfWeek,
  mdThirdDayOfWeek,
  mdFourthDayOfWeek,
  mdLastDayOfWeek,
};
enum TEventDayOfWeek : uint8_t {
  wdSunday,
  wdMonday,
  wdTuesday,
  wdWednesday,
  wdThursday,
  wdFriday,
  wdSaturday
};

template <std::size_t N>
int32_t RightsToMask(const std::bitset<N>& Rights) {
  return static_cast<int32_t>(Rights.to_ulong());
}
// Bits beyond the known rights are dropped.
template <class TRights>
TRights MaskToRights(int32_t Mask) {
  return TRights(static_cast<unsigned long>(static_cast<uint32_t>(Mask)));
}

inline uint8_t EngineDayOfMonth(TEventDayOfMonth Value) {
  return static_cast<uint8_t>(Value + 1);
}
inline uint8_t EngineDayOfWeek(TEventDayOfWeek Value) {
  return static_cast<uint8_t>(Value + 1);
}
// A stored value out of range reads as the first selector.
inline TEventDayOfMonth EventDayOfMonthOf(uint8_t Value) {
  return Value >= 1 && Value <= mdLastDayOfWeek + 1 ? static_cast<TEventDayOfMonth>(Value - 1)
                                                    : md1st;
}
inline TEventDayOfWeek EventDayOfWeekOf(uint8_t Value) {
  return Value >= 1 && Value <= wdSaturday + 1 ? static_cast<TEventDayOfWeek>(Value - 1) : wdSunday;
}

}  // namespace cairn
