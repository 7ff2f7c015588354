// The preparation window's editing and output actions: the grid filled from a saved day, the
// row actions on the selection, Apply Route Changes, the quick listing, the export, the delivery
// reports, Save As, the range of dates and the import of routing results. The rules are
// TPreparedDayRules; here they meet the dialogs.
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/prepared_day_rules.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "deliveries/ui/form_increment_stops.h"
#include "deliveries/ui/form_prepare_date_range.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "deliveries/ui/form_repopulate_options.h"
#include "deliveries/ui/form_report_destination.h"
#include "deliveries/ui/form_reset_routes.h"
#include "deliveries/ui/form_reset_stops.h"
#include "deliveries/ui/form_save_deliveries_as.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Shows the wait cursor for as long as the object lives, and takes it back when an exception
// unwinds the scope too. Qt keeps override cursors on a stack, so each set needs exactly one
// restore; a copy would restore twice, which is why copying is deleted.
struct TBusyCursor {
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

// Call it only inside a catch block: the bare throw raises the exception being handled again so
// that its type can be sorted here, and with none in flight it would end the program. The abort
// clause comes first, so a cancelled step is neither logged nor shown. An exception that does not
// derive from std::exception passes through to the caller.
void TFormPrepareDeliveries::ShowFailure(const char* Where) {
  try {
    throw;
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException(std::string("TFormPrepareDeliveries.") + Where, std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// EnableActions switches the row actions by the count, so the states of Save Data and Save As are
// read before it and put back after it, and only while rows remain. The net effect is that this
// method can turn the two off but not on: with Save Data off and 12 rows it stays off, with it on
// and 0 rows it goes off.
void TFormPrepareDeliveries::ShowRows() {
  cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
  const int Rows = Mem.Active() ? Mem.RecordCount() : 0;
  // Saving waits for an edit or a preparation, and for the date the rows belong to.
  const bool SaveOn = Action("ActionSaveData")->isEnabled();
  const bool SaveAsOn = Action("ActionSaveAs")->isEnabled();
  if (Mem.Active()) {
    // A grid already bound to this table only rereads it; binding is for the first time or for a
    // change of data set.
    if (wwDBGridDeliveries->Model() && &wwDBGridDeliveries->Model()->DataSet() == &Mem)
      wwDBGridDeliveries->Reload();
    else
      wwDBGridDeliveries->SetDataSet(Mem);
  }
  wwDBGridDeliveries->setVisible(Rows > 0);
  SetClientCount(Rows);
  EnableActions(Rows);
  Action("ActionSaveData")->setEnabled(SaveOn && Rows > 0);
  Action("ActionSaveAs")->setEnabled(SaveAsOn && Rows > 0);
}

void TFormPrepareDeliveries::ActionPopulateGridWithPreviouslySavedDeliveriesExecute() {
  TFormRepopulateOptions Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  const cairn::TDateTime Date = Dialog.SelectedDate();
  setWindowTitle("Daily Run Preparation");
  bool Filled = false;
  {
    TBusyCursor Busy;
    wwDBGridDeliveries->hide();
    try {
      // The date is set before the fill, so that later actions reading PrepareDate() work on the
      // day these rows belong to.
      SetPrepareDate(Date);
      Filled = FDayRules->PopulateFromSavedDeliveries(Date);
    } catch (...) {
      ShowFailure("ActionPopulateGridWithPreviouslySavedDeliveriesExecute");
    }
  }
  if (Filled)
    setWindowTitle("Daily Run Preparation: " +
                   ToQString(cairn::FormatDateTime(cairn::FormatSettings().LongDateFormat, Date)));
  else
    FModule.Prompt().Show(pkInformation, NoSavedDeliveriesText);
  // The rows are the saved ones.
  FRules->lSaved = true;
  ShowRows();
  // ShowRows has put Save As back as it was before the fill, perhaps off; this second call lets
  // the row count decide again.
  if (Filled) {
    cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
    EnableActions(Mem.Active() ? Mem.RecordCount() : 0);
  }
  // Has to come after both EnableActions calls, which may switch it on.
  Action("ActionSaveData")->setEnabled(false);
}

void TFormPrepareDeliveries::ActionResetRoutesExecute() {
  TFormResetRoutes Dialog(FModule, this);
  const bool OK = RunDialog(Dialog) == QDialog::Accepted;
  try {
    // The bookmarks are read after the dialog has closed, and only on OK.
    if (OK) FDayRules->ResetRoutes(wwDBGridDeliveries->SelectedBookmarks(), Dialog.RouteCode());
  } catch (...) {
    ShowFailure("ActionResetRoutesExecute");
  }
  // Runs after Cancel and after a failure as well, so the next action starts with no rows
  // selected.
  wwDBGridDeliveries->UnselectAll();
  ShowRows();
}

// Takes the same steps as ActionResetRoutesExecute and ActionIncrementStopsExecute: dialog, rule
// on the bookmarked rows, selection dropped, rows shown again. A change to that order belongs in
// all three.
void TFormPrepareDeliveries::ActionResetStopsExecute() {
  TFormResetStops Dialog(this);
  const bool OK = RunDialog(Dialog) == QDialog::Accepted;
  try {
    if (OK) FDayRules->ResetStops(wwDBGridDeliveries->SelectedBookmarks(), Dialog.Value());
  } catch (...) {
    ShowFailure("ActionResetStopsExecute");
  }
  wwDBGridDeliveries->UnselectAll();
  ShowRows();
}

void TFormPrepareDeliveries::ActionIncrementStopsExecute() {
  TFormIncrementStops Dialog(this);
  const bool OK = RunDialog(Dialog) == QDialog::Accepted;
  try {
    if (OK) FDayRules->IncrementStops(wwDBGridDeliveries->SelectedBookmarks(), Dialog.Value());
  } catch (...) {
    ShowFailure("ActionIncrementStopsExecute");
  }
  wwDBGridDeliveries->UnselectAll();
  ShowRows();
}

void TFormPrepareDeliveries::ActionRemoveDeliveriesExecute() {
  if (FModule.Prompt().Ask(pkWarning, RemoveDeliveriesQuestion, pbOKCancel) == paOK) {
    try {
      FDayRules->RemoveDeliveries(wwDBGridDeliveries->SelectedBookmarks(), PrepareDate());
    } catch (...) {
      ShowFailure("ActionRemoveDeliveriesExecute");
    }
  }
  wwDBGridDeliveries->UnselectAll();
  ShowRows();
  cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
  // ShowRows keeps Save Data on only if it was on already, but removed rows are a change to save,
  // so it is set here from the count. After a populated day of 10 rows, where it is off, removing
  // 2 leaves 8 and turns it on; removing all 10 leaves it off.
  Action("ActionSaveData")->setEnabled(Mem.Active() && Mem.RecordCount() > 0);
}

void TFormPrepareDeliveries::ActionApplyRouteChangesExecute() {
  QAction* Apply = Action("ActionApplyRouteChanges");
  // Off while the changes are applied, so that the action cannot be started again before it has
  // ended. It is switched on again last, after ShowRows.
  Apply->setEnabled(false);
  {
    TBusyCursor Busy;
    try {
      FDayRules->ApplyRouteChanges(PrepareDate());
    } catch (...) {
      ShowFailure("ActionApplyRouteChangesExecute");
    }
  }
  ShowRows();
  Apply->setEnabled(true);
}

void TFormPrepareDeliveries::ActionQuickClientsListingExecute() {
  TFormReportDestination Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
  try {
    const std::string FileName = DataDirectoryFile(FModule, QuickListingTemplate);
    TReportPort& Port = *FReportPort;
    Port.Reset();
    // A template that cannot be loaded ends the action before the scope exit below is set up,
    // while the table's position is still untouched.
    if (!Port.LoadFromFile(FileName)) {
      FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
      return;
    }
    // The report reads the same table the grid shows, so the current row is remembered here and
    // the scope exit returns to it on success and failure alike. A closed or empty table has no
    // row to bookmark, and the optional stays empty.
    std::optional<cairn::TBookmark> Current;
    if (Mem.Active() && !Mem.IsEmpty()) Current = Mem.GetBookmark();
    cairn::TScopeExit Back([&] {
      Port.Reset();
      if (Current && Mem.Active()) Mem.GotoBookmark(*Current);
      wwDBGridDeliveries->Reload();
    });
    cairn::TDataSource Details;
    Details.SetDataSet(&Mem);
    TDBPipeline Deliveries("DBPipelineMemDeliveries", *FMemSource);
    // The table has to stay open after the report: the grid still shows it, and the scope exit
    // goes back to a bookmark in it.
    Deliveries.SetCloseDataSource(false);
    TDBPipeline ClientData("DBPipelineClientDataForQuickListing", Details);
    ClientData.SetCloseDataSource(false);
    Port.Pipelines = {&Deliveries, &ClientData};
    Port.DocumentName = "Daily Run Quick Listing";
    Port.Parameters["Deliv_Date"] = cairn::DateToStr(PrepareDate());
    // The dialog's first choice is the screen; any other index prints.
    Port.Device = Dialog.ItemIndex() == 0 ? rdScreen : rdPrinter;
    Port.Print();
  } catch (...) {
    ShowFailure("ActionQuickClientsListingExecute");
  }
}

TGridExport TFormPrepareDeliveries::GridContents(bool SelectedOnly) const {
  return ExportContents(*wwDBGridDeliveries, "Daily Run Preparation", SelectedOnly);
}

void TFormPrepareDeliveries::ActionExportDataExecute() {
  TFormGridExportOptions Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  try {
    // Lives inside the try, so it is gone before the handler runs and before the closing message:
    // both appear with the normal cursor.
    TBusyCursor Busy;
    // The box counts only when rows are selected; ticked without a selection, it still exports the
    // whole grid.
    const bool SelectedOnly = !wwDBGridDeliveries->SelectedRows().empty() &&
                              Dialog.RzCheckBoxSelectedRecordsOnly()->isChecked();
    WriteGridExport(GridContents(SelectedOnly), Dialog.GetExportType(), Dialog.GetFileName());
  } catch (...) {
    ShowFailure("ActionExportDataExecute");
    return;
  }
  FModule.Prompt().Show(pkInformation, FinishedExportingText);
}

void TFormPrepareDeliveries::ActionPrintReportExecute() {
  try {
    // Only rows of the day not saved yet are worth the question.
    cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
    // No goes on to the reports without saving, and Yes goes on whatever became of the save, as
    // ActionSaveDataExecute returns no answer.
    if (!FRules->lSaved && Mem.Active() && Mem.RecordCount() > 0 &&
        FModule.Prompt().Ask(pkConfirmation, SaveFirstQuestion, pbYesNo) == paYes)
      ActionSaveDataExecute();
    TFormDeliveryReportChoice* Reports = TFormDeliveryReportChoice::Global();
    if (Reports == nullptr) {
      FModule.Prompt().Show(pkWarning, NoReportChoiceText);
      return;
    }
    const QDate Date = TFormDateSelectionBase::ToQDate(PrepareDate());
    Reports->Picker(1)->setDate(Date);
    Reports->Picker(2)->setDate(Date);
    RunDialog(*Reports);
  } catch (...) {
    ShowFailure("ActionPrintReportExecute");
  }
}

void TFormPrepareDeliveries::ActionSaveAsExecute() {
  try {
    TFormSaveDeliveriesAs Dialog(FModule, this);
    Dialog.SetTab(Dialog.ListCount() == 0 ? 0 : 1);
    // An accepted dialog without a list name counts as cancelled.
    if (RunDialog(Dialog) != QDialog::Accepted || Dialog.cSelectedListName.empty()) return;
    TSaveToListChoice Choice;
    Choice.ListName = Dialog.cSelectedListName;
    Choice.NewOrExisting = Dialog.cNewOrExistingList;
    Choice.AddOrReplace = Dialog.cAddOrReplace;
    Choice.Invited = Dialog.RzCheckBoxInvitedState()->isChecked();
    const Qt::CheckState Confirmed = Dialog.RzCheckBoxConfirmedState()->checkState();
    // The confirmed box has three states: half-checked leaves Choice.Confirmed at its default, so
    // only a clear yes or no is passed on.
    if (Confirmed != Qt::PartiallyChecked) Choice.Confirmed = Confirmed == Qt::Checked;
    {
      TBusyCursor Busy;
      FDayRules->SaveToList(Choice);
    }
    FModule.Prompt().Show(pkInformation, FinishedSavingToListText(Choice.ListName));
  } catch (...) {
    ShowFailure("ActionSaveAsExecute");
  }
  ShowRows();
}

void TFormPrepareDeliveries::ActionPrepareDateRangeExecute() {
  try {
    TFormPrepareDateRange Dialog(FModule, this);
    // Proposes eight days, both ends counted: 3 to 10 March when the window stands on 3 March.
    Dialog.SetDates(PrepareDate(), PrepareDate() + 7);
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    const int64_t Active = FDayRules->ActiveClientCount();
    // The times are cut off so that whole days are compared: a start at 10:00 and an end at 09:00
    // would otherwise lose the last day. An end before the start runs no day.
    const cairn::TDateTime End = cairn::DateOf(Dialog.EndDate());
    for (cairn::TDateTime Day = cairn::DateOf(Dialog.StartDate()); Day <= End; Day += 1) {
      if (!Dialog.DayChecked(Day)) continue;
      // ActionPrepareExecute takes no arguments, so each day is set up through the window's own
      // date and kind, which are left at the last checked day.
      SetPrepareDate(Day);
      SetDeliveryType(Dialog.DeliveryTypeLetter());
      ActionPrepareExecute();
      cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
      const int Rows = Mem.Active() ? Mem.RecordCount() : 0;
      if (Rows == 0)
        FModule.Prompt().Show(pkWarning, NoDeliveriesOnText(Day));
      else if (FewerThanATenth(Rows, Active))
        FModule.Prompt().Show(pkWarning, FewDeliveriesOnText(Day));
      // Every checked day is saved, an empty one too: its earlier save is cleared.
      ActionSaveDataExecute();
    }
  } catch (...) {
    ShowFailure("ActionPrepareDateRangeExecute");
  }
}

void TFormPrepareDeliveries::ActionImportMappingFileExecute() {
  std::unique_ptr<QDialog> Import;
  try {
    Import = TWindowCatalogue::Instance().CreateDialog("TFormMappingImport", FModule, this);
    if (!Import) {
      NotAvailable(Action("ActionImportMappingFile"));
      return;
    }
    RunDialog(*Import);
  } catch (...) {
    ShowFailure("ActionImportMappingFileExecute");
  }
  // The dialog's result is not looked at: the rows are shown again even after Cancel or a failure,
  // since the import may have changed some by then.
  ShowRows();
}

}  // namespace bv
