#pragma once
// What windows of every folder reach of the main window: refreshing it for the current client,
// keeping it on that client while they change data, the transaction indicator, the bold
// indicators and the evaluation datasets' field lists. The main window implements it and gives
// itself to the data module, so windows of lower folders call it without knowing the window; with
// no main window the calls do nothing.

#include <cstdint>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnComponent;
}

namespace bv {

class TOpener {
 public:
  virtual ~TOpener() = default;
  // Brings the main window's controls in line with the current client.
  virtual void SetControlsState(cairn::TCairnComponent* Sender, bool ForceUpdate) = 0;
  // Reads the current client again without running the table's scroll handlers.
  virtual void BookmarkClients() = 0;
  virtual void ShowTransactionStatus(bool Open) = 0;
  // The main window's idle cursor (its DefaultCursor) back, after a tool's long operation.
  virtual void RestoreDefaultCursor() {}
  // The bold indicators of the main window's buttons for a person.
  virtual void BoldScheduledDeliveriesButton(int32_t PersonID) = 0;
  virtual void BoldAddressOverridesButton(int32_t PersonID) = 0;
  virtual void BoldMealsButton(int32_t PersonID) = 0;
  // The review of a client's uncredited requests up to the date, from the crediting window;
  // returns whether requests were deleted there. Without a main window nothing opens.
  virtual bool ReviewUncreditedRequests(int32_t PersonID, std::string_view ClientID,
                                        cairn::TDateTime UpTo) {
    return false;
  }
  // The stored visible fields, labels and pages applied again to one of the module's evaluation
  // datasets ("QueryNAPIS", "QueryAssessments").
  virtual void SetDatasetFieldVisibilityAndLabelsFromStoredSettings(std::string_view DataSetName) {}
  // The NAPIS entry form made again, so that its layout follows a changed field list.
  virtual void RecreateNAPISForm() {}
  // The main window's pick lists filled again (after the diet list was restructured).
  virtual void PopulateCombos() {}
  // The main window's lists, look-ups and configured layout read again, as File > Refresh Lists
  // does (after a code editor saved codes that its pick lists and wizards offer).
  virtual void RefreshLists() {}
  // The special-meal qualifications of a date, asked by the save of the daily run (the dialog
  // belongs to a higher folder): true on OK, once meals 1 to 3 are written into the date's
  // Special_Meals row. Without a main window nothing opens and no meal is marked.
  virtual bool SetSpecialMealQualifications(cairn::TDateTime Date) { return false; }
  // Whether the main window shows the client's user-defined field Number (1, 2 or 4), which the
  // analysis grids follow; without a main window none is shown.
  virtual bool UserDefinedClientFieldShown(int Number) const { return false; }
};

// The opener with no main window behind it.
class TNoOpener final : public TOpener {
 public:
  void SetControlsState(cairn::TCairnComponent*, bool) override {}
  void BookmarkClients() override {}
  void ShowTransactionStatus(bool) override {}
  void BoldScheduledDeliveriesButton(int32_t) override {}
  void BoldAddressOverridesButton(int32_t) override {}
  void BoldMealsButton(int32_t) override {}
};

}  // namespace bv
