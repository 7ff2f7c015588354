/*
 * Turns the filter dialog's choices into a filter value and puts that value on the client table.
 * ApplyClientStatusFilter installs the routine made by ClientFilterRoutine, which the table then
 * calls to judge its rows. That routine may ask SuspendedToday, which runs the module's one shared
 * suspension query again for the person in question.
 */
#include "clients/client_filter_rules.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

// Suspension matters only with scActive. No status chosen falls through to the default value,
// whose faKeep leaves the table's present filter alone.
TClientStatusFilter ClientFilterFor(TStatusChoice Status, TSuspensionChoice Suspension) {
  switch (Status) {
    case scActive:
      if (Suspension == ssNotSuspended)
        return {faOn, "Filter: Active/Not Suspended", "A", stNotSuspended};
      if (Suspension == ssSuspended) return {faOn, "Filter: Active/Suspended", "A", stSuspended};
      return {faOn, "Filter: Active Status", "A", stAny};
    case scStopped:
      return {faOn, "Filter: Stopped Status", "S", stAny};
    case scInactive:
      return {faOn, "Filter: Inactive Status", "I", stAny};
    case scWaitList:
      return {faOn, "Filter: Wait List", "W", stAny};
    case scAllStatuses:
      return ClientFilterCancelled();
    case scNone:
      break;
  }
  return {};
}

TClientStatusFilter ClientFilterCancelled() { return {faOff, "Filter: Off", "", stAny}; }

bool SuspensionChoiceEnabled(TStatusChoice Status, std::string_view ConnectionMethod) {
  return Status == scActive && ConnectionMethod != "Internet";
}

bool SuspendedToday(TDataModule1& Module, int32_t PersonID) {
  cairn::TCairnQuery& Query = Module.Query("QuerySuspendsFilter");
  Query.Close();
  Query.ParamByName("Person_ID").SetAsInteger(PersonID);
  // Closes the shared query on every way out, including an exception from Open, so the next row
  // can set its own Person_ID.
  struct TCloser {
    cairn::TCairnQuery& Query;
    ~TCloser() { Query.Close(); }
  } Closer{Query};
  Query.Open();
  return !Query.IsEmpty();
}

std::function<void(cairn::TDataSet&, bool&)> ClientFilterRoutine(TDataModule1& Module,
                                                                 TClientStatusFilter Filter) {
  // Filter is copied into the routine but Module is held by reference, so the module must outlive
  // the installed filter.
  return [&Module, Filter](cairn::TDataSet& Clients, bool& Accept) {
    try {
      Accept = Clients.FieldByName("STATUS")->AsString() == Filter.Status;
      // The status is compared first, so the suspension query runs only for rows that already
      // match it.
      if (Accept && Filter.Suspension != stAny) {
        const bool Suspended =
            SuspendedToday(Module, Clients.FieldByName("PERSON_ID")->AsInteger());
        // Keeps the row when the answer agrees with the test: a person not suspended gives false,
        // which equals false for stNotSuspended, so the row stays.
        Accept = Suspended == (Filter.Suspension == stSuspended);
      }
    } catch (const std::exception& E) {
      Accept = false;
      LogException("ClientFilterRoutine", std::current_exception());
      Module.Prompt().Show(pkError, E.what());
    }
  };
}

void ApplyClientStatusFilter(TDataModule1& Module, const TClientStatusFilter& Filter) {
  if (Filter.Action == faKeep) return;
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  if (Filter.Action == faOff) {
    Clients.SetFiltered(false);
    return;
  }
  // The routine is exchanged while filtering is off; turning it on afterwards puts the new one to
  // work.
  Clients.SetFiltered(false);
  Clients.SetOnFilterRecord(ClientFilterRoutine(Module, Filter));
  Clients.SetFiltered(true);
}

}  // namespace bv
