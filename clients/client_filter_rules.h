#pragma once
// The status filters of the client table: what a choice of the filter dialog puts on the table
// (its status-pane text and which rows it keeps), and the record filter that keeps them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

// The dialog's radio items, in their order; none chosen is -1 in the dialog.
enum TStatusChoice : int8_t {
  scNone = -1,
  scActive,
  scStopped,
  scInactive,
  scWaitList,
  scAllStatuses,
};
enum TSuspensionChoice : int8_t {
  ssNone = -1,
  ssNotSuspended,
  ssSuspended,
  ssAllSuspensions,
};

enum TFilterAction : uint8_t {
  faKeep,  // the filter stays as it was
  faOff,   // all rows
  faOn,    // the rows of Status (and suspension) below
};
enum TSuspensionTest : uint8_t { stAny, stNotSuspended, stSuspended };

struct TClientStatusFilter {
  TFilterAction Action = faKeep;
  std::string PaneText;  // empty for faKeep
  std::string Status;    // the code kept when on
  TSuspensionTest Suspension = stAny;
};

// OK in the dialog with these choices; Cancel is ClientFilterCancelled().
TClientStatusFilter ClientFilterFor(TStatusChoice Status, TSuspensionChoice Suspension);
TClientStatusFilter ClientFilterCancelled();

// Whether the suspension group is usable for a status choice (Active, and not over the
// Internet); other statuses force "All Regardless".
bool SuspensionChoiceEnabled(TStatusChoice Status, std::string_view ConnectionMethod);

// Whether a person has a suspension in force today (stop_dt <= today < resume_dt), through the
// module's QuerySuspendsFilter.
bool SuspendedToday(TDataModule1& Module, int32_t PersonID);

// The record filter of a status filter over the client table. A row whose judging fails is
// rejected and the error shown (an error prompt with its message).
std::function<void(cairn::TDataSet&, bool&)> ClientFilterRoutine(TDataModule1& Module,
                                                                 TClientStatusFilter Filter);

// Puts the filter on the client table (or takes it off), as the dialog's OK or Cancel does.
// faKeep changes nothing.
void ApplyClientStatusFilter(TDataModule1& Module, const TClientStatusFilter& Filter);

}  // namespace bv
