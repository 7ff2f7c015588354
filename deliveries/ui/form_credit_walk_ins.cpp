#include "deliveries/ui/form_credit_walk_ins.h"

#include <QAction>
#include <QApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/opener.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

enum TCreditColumn : int {
  ccDate,
  ccRoute,
  ccStop,
  ccOverridden,
  ccType,
  ccService,
  ccHousehold,
  ccID,
  ccClient,
  ccAddress,
  ccCity,
  ccDiet,
  ccCount
};

QTableWidgetItem* Cell(const QString& Text, bool Editable = false) {
  auto* Item = new QTableWidgetItem(Text);
  if (!Editable) Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
  return Item;
}

}  // namespace

TFormCreditWalkIns::TFormCreditWalkIns(TDataModule1& Module, QWidget* Parent)
    : TFormPrepareDeliveries(Module, Parent), FRules(Module) {
  setObjectName("FormCreditWalkIns");
  setWindowTitle("Credit Walk-In Clients and Episodic/Scheduled Deliveries");
  DateTimePicker1->setDate(TFormDateSelectionBase::ToQDate(cairn::Today()));
  auto* Caption = new QLabel("Credit events &through:", this);
  Caption->setBuddy(DateTimePicker1);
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
  addAction(ActionDeleteEpisodic);
  PopupMenu->addAction("Quick Clients Listing ")->setEnabled(false);
  connect(ButtonPrepare, &QPushButton::clicked, this, &TFormCreditWalkIns::PrepareClick);
  connect(ActionPrepare, &QAction::triggered, this, &TFormCreditWalkIns::PrepareClick);
  connect(ButtonSave, &QPushButton::clicked, this, &TFormCreditWalkIns::SaveClick);
  connect(ActionSave, &QAction::triggered, this, &TFormCreditWalkIns::SaveClick);
  connect(ActionDeleteEpisodic, &QAction::triggered, this,
          &TFormCreditWalkIns::DeleteEpisodicClick);
  connect(wwDBGridDeliveries, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { DeleteEpisodicClick(); });
  connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] {
    ButtonSave->setEnabled(false);
    ActionSave->setEnabled(false);
  });

  wwDBGridDeliveries->setColumnCount(ccCount);
  wwDBGridDeliveries->setHorizontalHeaderLabels({"Date", "Route", "Stop", "", "", "Service",
                                                 "Household", "ID", "Client", "Address", "City",
                                                 "Diet"});
  wwDBGridDeliveries->setEnabled(false);
  SetClientCount(0);
}

void TFormCreditWalkIns::showEvent(QShowEvent* Event) {
  TFormPrepareDeliveries::showEvent(Event);
  DateTimePicker1->setFocus();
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
  } catch (const std::exception&) {
  }
  TFormPrepareDeliveries::hideEvent(Event);
}

void TFormCreditWalkIns::FillGrid() {
  QTableWidget* Grid = wwDBGridDeliveries;
  Grid->setRowCount(int(FRows.size()));
  for (int R = 0; R < int(FRows.size()); ++R) {
    const TCreditRow& Row = FRows[size_t(R)];
    Grid->setItem(R, ccDate, Cell(ToQString(ShortDateText(Row.DeliveryDate)), true));
    Grid->setItem(R, ccRoute, Cell(ToQString(Row.RouteID), true));
    Grid->setItem(R, ccStop, Cell(QString::number(Row.Stop), true));
    Grid->setItem(R, ccOverridden, Cell(Row.AddressOverridden ? "A" : ""));
    Grid->setItem(R, ccType, Cell(ToQString(Row.DeliveryType)));
    Grid->setItem(R, ccService, Cell(ToQString(Row.ServicesUsedNamed)));
    Grid->setItem(R, ccHousehold, Cell(ToQString(Row.HouseholdName)));
    Grid->setItem(R, ccID, Cell(ToQString(Row.ClientID)));
    Grid->setItem(R, ccClient, Cell(ToQString(Row.FullName)));
    Grid->setItem(R, ccAddress, Cell(ToQString(Row.Address1)));
    Grid->setItem(R, ccCity, Cell(ToQString(Row.City)));
    Grid->setItem(R, ccDiet, Cell(ToQString(Row.DietRestrictionsNamed)));
  }
  Grid->resizeColumnsToContents();
  if (!FRows.empty()) Grid->setCurrentCell(0, 0);
}

void TFormCreditWalkIns::PrepareClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  wwDBGridDeliveries->setEnabled(false);
  try {
    FRows = FRules.Prepare(TFormDateSelectionBase::FromQDate(DateTimePicker1->date()));
  } catch (const cairn::EAbort&) {
    FRows.clear();
  } catch (const std::exception& E) {
    FRows.clear();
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

void TFormCreditWalkIns::TakeGridEdits() {
  for (int R = 0; R < int(FRows.size()); ++R) {
    const TCreditRow& Row = FRows[size_t(R)];
    cairn::TDateTime Date = Row.DeliveryDate;
    cairn::TDateTime Typed = 0;
    if (cairn::TryStrToDate(FromQString(wwDBGridDeliveries->item(R, ccDate)->text()), Typed))
      Date = cairn::DateOf(Typed);
    const std::string Route =
        FromQString(wwDBGridDeliveries->item(R, ccRoute)->text().trimmed()).substr(0, 5);
    bool Number = false;
    double Stop = wwDBGridDeliveries->item(R, ccStop)->text().toDouble(&Number);
    if (!Number) Stop = Row.Stop;
    if (Date != Row.DeliveryDate || Route != Row.RouteID || Stop != Row.Stop)
      FRules.List().Correct(Row.RecordID, Date, Route, Stop);
  }
  FRows = FRules.List().Rows();
}

void TFormCreditWalkIns::SaveClick() {
  if (FRows.empty() || FSaved) return;
  try {
    TakeGridEdits();
  } catch (const cairn::EAbort&) {
    return;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  SetTransactionPane("Transaction: Saving Deliveries");
  QProgressDialog Progress("Saving new data. Please do not interrupt!", QString(), 0, 100, this);
  Progress.setWindowTitle("Total Clients: " + QString::number(FRows.size()));
  Progress.setMinimumDuration(500);
  const bool Kept = FRules.Save(FRows, TFormDateSelectionBase::FromQDate(DateTimePicker1->date()),
                                [&](int Percent) {
                                  Progress.setValue(Percent);
                                  QApplication::processEvents();
                                });
  Progress.reset();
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
  const int R = wwDBGridDeliveries->currentRow();
  if (R < 0 || R >= int(FRows.size())) return;
  const TCreditRow& Row = FRows[size_t(R)];
  try {
    if (FModule.Opener().ReviewUncreditedRequests(
            Row.PersonID, Row.ClientID, TFormDateSelectionBase::FromQDate(DateTimePicker1->date())))
      PrepareClick();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
