/*
 * Shows the requests not yet credited up to a chosen date and saves the adjusted list as
 * deliveries. Prepare has FRules build the list and keeps a copy in FRows; FillGrid then puts the
 * rules' table in the grid, where edits go straight into that table. Save reads the rows back from
 * the table before handing them to FRules, so Prepare has to come first. FSaved and the enabled
 * state of the Save button and action keep one prepared list from being written twice. The window
 * position and the grid layout live in the user's ini file, read on show and first fill and
 * written on hide.
 */
#include "deliveries/ui/form_credit_walk_ins.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/opener.h"
#include "app/rules_support.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

// The list's columns until the user keeps a layout of their own.
const std::vector<TGridColumn>& CreditColumns() {
  // The last value is false for just the three fields that the constructor opens for editing with
  // SetEditableFields; keep the two in step.
  static const std::vector<TGridColumn> Columns = {
      {"Delivery_Date", 13, "Date", false},
      {"Route_ID", 8, "Route", false},
      {"Stop", 6, "Stop", false},
      {"Address_OverRidden", 3, "", true},
      {"Delivery_Type", 5, "", true},
      {"Services_Used_Named", 16, "Service", true},
      {"Household_Name", 16, "Household", true},
      {"Client_ID", 8, "ID", true},
      {"Full_Name", 24, "Client", true},
      {"Address1", 26, "Address", true},
      {"City", 14, "City", true},
      {"Diet_Restrictions_Named", 16, "Diet", true},
  };
  return Columns;
}

// FillGrid loads and hideEvent saves under this one name; changing it would leave the layouts
// users already have unread.
constexpr std::string_view CreditGridSection = "FormCreditWalkInswwDBGridDeliveries";

}  // namespace

TFormCreditWalkIns::TFormCreditWalkIns(TDataModule1& Module, QWidget* Parent)
    : TFormPrepareDeliveries(Module, Parent, TFrameOnly{}), FRules(Module) {
  setObjectName("FormCreditWalkIns");
  setWindowTitle("Credit Walk-In Clients and Episodic/Scheduled Deliveries");
  DateTimePicker1->setDate(TFormDateSelectionBase::ToQDate(cairn::Today()));
  auto* Caption = new QLabel("Credit events &through:", this);
  Caption->setBuddy(DateTimePicker1);
  // Position 0 puts the caption in front of what the base class laid in the panel, so it reads as
  // the label of the date beside it.
  FTopPanel->insertWidget(0, Caption);
  ButtonPrepare = new QPushButton("Prepare!", this);
  ButtonPrepare->setObjectName("ButtonPrepare");
  ButtonPrepare->setDefault(true);
  FTopPanel->addWidget(ButtonPrepare);
  FTopPanel->addStretch();
  ButtonSave = new QPushButton("Save Calendar-Based Data", this);
  ButtonSave->setObjectName("ButtonSave");
  ButtonSave->setAutoDefault(false);
  ButtonSave->setEnabled(false);
  FTopPanel->addWidget(ButtonSave);

  ActionPrepare = MenuActions->addAction("Prepare!");
  ActionPrepare->setShortcut(QKeySequence("Ctrl+P"));
  ActionSave = MenuActions->addAction("Save Calendar-Based Data");
  ActionSave->setEnabled(false);
  ActionDeleteEpisodic = PopupMenu->addAction("Delete &episodic events of selected Client");
  ActionDeleteEpisodic->setShortcut(QKeySequence("Ctrl+D"));
  // Qt honours a shortcut only for an action added to a widget that is showing, so the window gets
  // the action too and Ctrl+D works while the popup menu is closed.
  addAction(ActionDeleteEpisodic);
  PopupMenu->addAction("Quick Clients Listing ")->setEnabled(false);
  MenuFile->menuAction()->setVisible(false);
  connect(ButtonPrepare, &QPushButton::clicked, this, &TFormCreditWalkIns::PrepareClick);
  connect(ActionPrepare, &QAction::triggered, this, &TFormCreditWalkIns::PrepareClick);
  connect(ButtonSave, &QPushButton::clicked, this, &TFormCreditWalkIns::SaveClick);
  connect(ActionSave, &QAction::triggered, this, &TFormCreditWalkIns::SaveClick);
  connect(ActionDeleteEpisodic, &QAction::triggered, this,
          &TFormCreditWalkIns::DeleteEpisodicClick);
  connect(wwDBGridDeliveries, &TMultiSelectGrid::RowDoubleClicked, this,
          [this](int) { DeleteEpisodicClick(); });
  // SaveClick passes the date in the picker, not the one the list was prepared with. Changing the
  // date therefore turns saving off until the list is prepared again.
  connect(DateTimePicker1, &TDBDateEdit::dateChanged, this, [this] {
    ButtonSave->setEnabled(false);
    ActionSave->setEnabled(false);
  });

  // The crediting list takes its diet codes from the window's diet list, as the preparation.
  FRules.DietCodes = [this](int32_t Mask) { return ConvertDietCode(Mask); };
  wwDBGridDeliveries->SetDefaultLayout(CreditColumns());
  wwDBGridDeliveries->SetEditableFields({"Delivery_Date", "Route_ID", "Stop"});
  wwDBGridDeliveries->SetSpinEditor("Stop", 0, 999, 1, 1);
  wwDBGridDeliveries->setEnabled(false);
  SetClientCount(0);
}

TFormCreditWalkIns::~TFormCreditWalkIns() {
  // The grid reads the list's table, which goes with the rules.
  delete wwDBGridDeliveries;
  // The rules are a member and are destroyed after this body, so the grid is gone before its
  // table. Deleting the grid also takes it out of its Qt parent, which will not delete it again.
  wwDBGridDeliveries = nullptr;
}

void TFormCreditWalkIns::showEvent(QShowEvent* Event) {
  TFormPrepareDeliveries::showEvent(Event);
  DateTimePicker1->setFocus();
  // Spontaneous events come from the window system, for example on restoring a minimized window;
  // the stored position must not move the window then.
  if (Event->spontaneous()) return;
  TPositionedWidget Window(*this);
  try {
    SetFormPos(Window, "CreditWalkIns", FModule.UserIniFileName());
  } catch (const std::exception&) {
    // A damaged position leaves the window where it is.
  }
}

void TFormCreditWalkIns::hideEvent(QHideEvent* Event) {
  TPositionedWidget Window(*this);
  try {
    SaveFormPos(Window, "CreditWalkIns", FModule.UserIniFileName());
    // Until the first FillGrid the user's layout has not been loaded, and saving would write the
    // default columns over it.
    if (FGridShown) {
      TIniFile Ini(FModule.UserIniFileName());
      wwDBGridDeliveries->SaveLayout(Ini, CreditGridSection);
    }
  } catch (const std::exception&) {
  }
  TFormPrepareDeliveries::hideEvent(Event);
}

void TFormCreditWalkIns::FillGrid() {
  cairn::TCairnTable& List = FRules.List().Table();
  // Without an open table there is nothing to attach, and the grid stays as it was.
  if (!List.Active()) return;
  // The first filling attaches the table and loads the user's layout; later ones only reload the
  // rows, so column changes made in the meantime stay.
  if (!FGridShown) {
    FGridShown = true;
    wwDBGridDeliveries->SetDataSet(List);
    try {
      wwDBGridDeliveries->LoadLayout(TIniFile(FModule.UserIniFileName()), CreditGridSection);
    } catch (const std::exception&) {
    }
  } else {
    wwDBGridDeliveries->Reload();
  }
  // The table's cursor and the grid's current row are both set to the start so that they agree.
  List.First();
  wwDBGridDeliveries->SetCurrentRow(0);
}

void TFormCreditWalkIns::PrepareClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  wwDBGridDeliveries->setEnabled(false);
  try {
    FRows = FRules.Prepare(TFormDateSelectionBase::FromQDate(DateTimePicker1->date()));
  } catch (const cairn::EAbort&) {
    // An abort is silent: the list counts as empty and saving stays off.
    FRows.clear();
  } catch (const std::exception& E) {
    FRows.clear();
    // Override cursors stack. The wait cursor is taken off for the message and put back, so that
    // the single restore at the end still matches.
    QApplication::restoreOverrideCursor();
    FModule.Prompt().Show(pkError, E.what());
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  FillGrid();
  SetClientCount(int(FRows.size()));
  FSaved = false;
  const bool Any = !FRows.empty();
  ButtonSave->setEnabled(Any);
  ActionSave->setEnabled(Any);
  wwDBGridDeliveries->setEnabled(Any);
  QApplication::restoreOverrideCursor();
}

void TFormCreditWalkIns::SaveClick() {
  // A second click after a successful save does nothing until PrepareClick clears FSaved.
  if (FRows.empty() || FSaved) return;
  // The grid wrote its edits of date, route and stop into the list already.
  try {
    // FRows still holds the values from the preparation, so the rows are read again to pick up the
    // edits.
    FRows = FRules.List().Rows();
  } catch (const cairn::EAbort&) {
    return;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  SetTransactionPane("Transaction: Saving Deliveries");
  // The null button text leaves the dialog without a cancel button, so the save cannot be broken
  // off from here.
  QProgressDialog Progress("Saving new data. Please do not interrupt!", QString(), 0, 100, this);
  Progress.setWindowTitle("Total Clients: " + QString::number(FRows.size()));
  Progress.setMinimumDuration(500);
  // Events are processed at each step so that the dialog repaints while the save holds this
  // thread.
  const bool Kept = FRules.Save(FRows, TFormDateSelectionBase::FromQDate(DateTimePicker1->date()),
                                [&](int Percent) {
                                  Progress.setValue(Percent);
                                  QApplication::processEvents();
                                });
  Progress.reset();
  // FSaved stays false and the Save button stays enabled, so the same list can be saved again.
  if (!Kept) {
    SetTransactionPane("Save Transaction rolled back");
    return;
  }
  FSaved = true;
  SetTransactionPane("OK");
  SetClientCount(int(FRows.size()));
  ButtonSave->setEnabled(false);
  ActionSave->setEnabled(false);
}

void TFormCreditWalkIns::DeleteEpisodicClick() {
  const int R = wwDBGridDeliveries->CurrentRow();
  TDataSetGridModel* Model = wwDBGridDeliveries->Model();
  if (R < 0 || !Model || R >= Model->rowCount()) return;
  // A row whose Person_ID is not a whole number has no client to review and is passed over.
  const std::optional<int32_t> Person = WholeNumber(Model->Cell(R, "Person_ID"));
  if (!Person) return;
  try {
    if (FModule.Opener().ReviewUncreditedRequests(
            *Person, Model->Cell(R, "Client_ID"),
            TFormDateSelectionBase::FromQDate(DateTimePicker1->date())))
      PrepareClick();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
