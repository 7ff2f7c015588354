#pragma once
// What the rules over recorded deliveries share: the short date of their texts, the letters of
// a delivery type, and the one transaction each correction runs in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnTable;
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;

// The date in the short date format of the engine's settings.
std::string ShortDateText(cairn::TDateTime Date);
// The second letter of a two-letter delivery type ("D" delivered, "W" walk-in); "" without.
std::string HowReceived(std::string_view DeliveryType);
// The first letter when it is a request's schedule kind ("E" or "S"); "" for the daily run's.
std::string RequestKind(std::string_view DeliveryType);

// Field readers that take null as the empty value.
int32_t IntegerOf(const cairn::TField* Field);
double FloatOf(const cairn::TField* Field);
bool FlagOf(const cairn::TField* Field);
std::optional<cairn::TDateTime> DateOf(const cairn::TField* Field);

// A table of the in-memory database on the module's session, named after its table; made when
// it is first opened (the module's OpenTable) and dropped when closed (CloseTable).
std::unique_ptr<cairn::TCairnTable> NewMemoryTable(TDataModule1& Module, std::string_view Name);
// A memory-table name of one window's own: Base followed by a number no other name of this
// program took, so that two open windows never share (or drop) one table.
std::string UniqueMemoryTableName(std::string_view Base);

// The display forms of the daily run's date pickers, by whether the workstation's short date
// format puts the month first: the preparation's ("MMMM d, yyyy  dddd" or "d MMMM, yyyy  dddd "),
// the range dialog's start and end ("M/d/yyyy  dddd" and "M/d/yyyy dddd", or day first) and the
// report options' (the short date followed by ", dddd").
std::string PreparationDateDisplay();
std::string RangeDateDisplay(bool Start);
std::string ReportDateDisplay();

// Runs Work in one transaction of the main database (joining an open one) and commits it; an
// error rolls all of it back and is passed on.
void InOneTransaction(TDataModule1& Module, const std::function<void()>& Work);

}  // namespace bv
