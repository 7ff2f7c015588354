/*
 * Records, excuses, clears, comps and summarizes deliveries from small dialogs. The constructors
 * build the widgets and, where there is a list or grid, load its rows into a member kept in the
 * same order, so a row number leads back to its record. Confirming passes the user's picks to the
 * dialog's TDeliveryOutcomes, and the dialog closes only after that call has returned. The summary
 * dialog instead calls one function for all clients and shows its progress through a callback.
 */
#include "deliveries/ui/form_delivery_outcomes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"

namespace bv {

namespace {

TDBDateEdit* NewDatePicker(QWidget* Parent, cairn::TDateTime Value) {
  return NewDateEdit(Parent, "DateTimePicker1", Value);
}

// Edit is a reference to the caller's own pointer, so the call sets the dialog's member as well as
// returning the group to lay out. The name given is only a starting value the user can overtype.
QGroupBox* RecordedByGroup(QWidget* Parent, QLineEdit*& Edit, const std::string& User) {
  auto* Group = new QGroupBox("Recorded By:", Parent);
  auto* L = new QVBoxLayout(Group);
  Edit = new QLineEdit(ToQString(User), Group);
  Edit->setObjectName("EditRecordedBy");
  L->addWidget(Edit);
  return Group;
}

// QDialog::accept is virtual, so connecting to it here reaches the override of the dialog passed
// in. That is how OK, or Enter on the default button, starts the write in the dialogs that
// override accept.
QDialogButtonBox* OKCancel(QDialog* Dialog) {
  auto* Buttons = new QDialogButtonBox(Dialog);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  QObject::connect(Buttons, &QDialogButtonBox::accepted, Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
  return Buttons;
}

}  // namespace

TFormMissedDelivery::TFormMissedDelivery(TDataModule1& Module, int32_t PersonID,
                                         std::string ClientID, QWidget* Parent)
    : QDialog(Parent), FOutcomes(Module, PersonID, std::move(ClientID)) {
  setObjectName("FormMissedDelivery");
  setWindowTitle("Record Missed Delivery");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Delivery to be marked as missed", this);
  auto* G = new QHBoxLayout(Group);
  DateTimePicker1 = NewDatePicker(Group, cairn::Today());
  CheckBoxExcused = new QCheckBox("&Excused", Group);
  CheckBoxExcused->setObjectName("CheckBoxExcused");
  G->addWidget(DateTimePicker1);
  G->addWidget(CheckBoxExcused);
  Layout->addWidget(Group);
  Layout->addWidget(RecordedByGroup(this, EditRecordedBy, Module.cUserFullName));
  Layout->addWidget(OKCancel(this));
}

// A refusal by MayRecordMissed comes before anything is recorded and leaves the dialog open with
// its entries, so the user can pick another date or cancel. The base accept comes last because it
// closes the dialog.
void TFormMissedDelivery::accept() {
  const cairn::TDateTime Date = TFormDateSelectionBase::FromQDate(DateTimePicker1->date());
  if (!FOutcomes.MayRecordMissed(Date)) return;
  FOutcomes.RecordMissed(Date, CheckBoxExcused->isChecked(), FromQString(EditRecordedBy->text()));
  QDialog::accept();
}

TFormExcuseMissedMeals::TFormExcuseMissedMeals(TDataModule1& Module, int32_t PersonID,
                                               std::string ClientID, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FOutcomes(Module, PersonID, std::move(ClientID)) {
  setObjectName("FormExcuseMissedMeals");
  setWindowTitle("Excuse Missed Deliveries");
  auto* Layout = new QVBoxLayout(this);
  CheckListBoxDates = new QListWidget(this);
  CheckListBoxDates->setObjectName("CheckListBoxDates");
  Layout->addWidget(CheckListBoxDates, 1);
  auto* Bottom = new QHBoxLayout;
  ButtonAction = new QPushButton("Excuse Selected Deliveries", this);
  ButtonAction->setObjectName("ButtonAction");
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Bottom->addStretch();
  Bottom->addWidget(ButtonAction);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  // ButtonClick is virtual and is called through the lambda at click time, when the object is
  // complete. A derived dialog's override therefore runs although the connection is made in this
  // constructor.
  connect(ButtonAction, &QPushButton::clicked, this, [this] { ButtonClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // A failed read is reported here and does not leave the constructor, so the dialog still opens,
  // with an empty list.
  try {
    Fill(FOutcomes.ExcuseEntries());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  resize(360, 320);
}

// Replaces the entries and the list rows together and in the same order, so row 2 of the list
// stands for FEntries[2]; Checked depends on this. A second call drops the earlier rows, which
// lets the derived dialog put its own entries in place of the base's.
void TFormExcuseMissedMeals::Fill(std::vector<TMissedEntry> Entries) {
  FEntries = std::move(Entries);
  CheckListBoxDates->clear();
  for (const TMissedEntry& E : FEntries) {
    auto* Item = new QListWidgetItem(ToQString(E.Text), CheckListBoxDates);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so the state has to be set
    // even though it is Unchecked.
    Item->setCheckState(Qt::Unchecked);
  }
}

void TFormExcuseMissedMeals::CheckEntry(int Index, bool Checked) {
  // item returns null for an index outside the list, so such an index changes nothing.
  if (QListWidgetItem* Item = CheckListBoxDates->item(Index))
    Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// Copies the ticked entries in list order. With three entries and rows 0 and 2 ticked, the result
// holds FEntries[0] and FEntries[2]; with nothing ticked it is empty, and ButtonClick passes it on
// like that. The second bound keeps the index inside FEntries.
std::vector<TMissedEntry> TFormExcuseMissedMeals::Checked() const {
  std::vector<TMissedEntry> List;
  for (int I = 0; I < CheckListBoxDates->count() && I < int(FEntries.size()); ++I)
    if (CheckListBoxDates->item(I)->checkState() == Qt::Checked)
      List.push_back(FEntries[size_t(I)]);
  return List;
}

void TFormExcuseMissedMeals::ButtonClick() {
  try {
    FOutcomes.Excuse(Checked());
  } catch (const cairn::EAbort&) {
    // EAbort is caught ahead of the general handler, so it ends the action without a message and
    // the dialog stays open with its ticks.
    return;
  } catch (const std::exception& E) {
    // The entries done so far stay changed; the dialog stays open.
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  accept();
}

// The base constructor has already filled the list with the entries to excuse, because an object
// under construction cannot yet act as its derived class. The entries to clear are therefore
// loaded here, after it, and the button gets its new caption the same way.
TFormDeleteMissedMeals::TFormDeleteMissedMeals(TDataModule1& Module, int32_t PersonID,
                                               std::string ClientID, QWidget* Parent)
    : TFormExcuseMissedMeals(Module, PersonID, std::move(ClientID), Parent) {
  setObjectName("FormDeleteMissedMeals");
  setWindowTitle("Clear Missed Delivery Status");
  ButtonAction->setText("Clear Missed Deliveries");
  try {
    Fill(FOutcomes.ClearEntries());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Reached through the connection made in the base constructor.
void TFormDeleteMissedMeals::ButtonClick() {
  FOutcomes.Clear(Checked());
  accept();
}

TFormCompADelivery::TFormCompADelivery(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                                       QWidget* Parent)
    : QDialog(Parent), FModule(Module), FOutcomes(Module, PersonID, std::move(ClientID)) {
  setObjectName("FormCompADelivery");
  setWindowTitle("Mark a delivery as Comped");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Select the Delivery to be Comped", this);
  auto* G = new QVBoxLayout(Group);
  wwDBGridDeliveries = new QTableWidget(0, 4, Group);
  wwDBGridDeliveries->setObjectName("wwDBGridDeliveries");
  wwDBGridDeliveries->setHorizontalHeaderLabels({"Date", "DOW", "# Meals", "Status"});
  wwDBGridDeliveries->setEditTriggers(QAbstractItemView::NoEditTriggers);
  wwDBGridDeliveries->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGridDeliveries->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGridDeliveries->verticalHeader()->setVisible(false);
  wwDBGridDeliveries->horizontalHeader()->setStretchLastSection(true);
  G->addWidget(wwDBGridDeliveries);
  Layout->addWidget(Group, 1);
  auto* Reason = new QGroupBox("Reason", this);
  auto* R = new QVBoxLayout(Reason);
  EditReason = new QLineEdit(Reason);
  EditReason->setObjectName("EditReason");
  // The reason goes into the history text, which holds only the code page.
  LimitTextEdit(*EditReason, 0);
  R->addWidget(EditReason);
  Layout->addWidget(Reason);
  Layout->addWidget(RecordedByGroup(this, EditRecordedBy, Module.cUserFullName));
  QDialogButtonBox* Buttons = OKCancel(this);
  Layout->addWidget(Buttons);
  try {
    // If the read fails, FRows stays empty, so the grid shows no rows and OK is disabled below.
    FRows = ReadAllDeliveries(Module, PersonID);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // The rows must exist before setItem is called, since the table takes items only for rows and
  // columns it has.
  wwDBGridDeliveries->setRowCount(int(FRows.size()));
  for (int I = 0; I < int(FRows.size()); ++I) {
    const TRecordedDelivery& D = FRows[size_t(I)];
    const QString Cells[] = {ToQString(ShortDateText(D.DelivDt)), ToQString(D.DOW),
                             QString::number(D.NumberMeals), ToQString(D.DeliveryStatus)};
    // The bound of 4, the Cells array, the column count and the header labels belong together; a
    // new column has to be added to each of them.
    for (int C = 0; C < 4; ++C) wwDBGridDeliveries->setItem(I, C, new QTableWidgetItem(Cells[C]));
  }
  wwDBGridDeliveries->resizeColumnsToContents();
  // Starts on the last row read: with 12 deliveries, that is row 11.
  if (!FRows.empty()) wwDBGridDeliveries->setCurrentCell(int(FRows.size()) - 1, 0);
  // Finds the button by the object name OKCancel gave it, so the two names must match. Without
  // deliveries there is nothing to comp and OK stays disabled.
  findChild<QPushButton*>("ButtonOK")->setEnabled(!FRows.empty());
  resize(420, 420);
}

// currentRow is -1 when no cell is current, and the range test then skips Comp. D refers into
// FRows, which is filled once in the constructor and not changed afterwards, so it stays valid
// through the call.
void TFormCompADelivery::accept() {
  const int Row = wwDBGridDeliveries->currentRow();
  if (Row >= 0 && Row < int(FRows.size())) {
    const TRecordedDelivery& D = FRows[size_t(Row)];
    FOutcomes.Comp(D.DelivID, D.DelivDt, D.DeliveryStatus, FromQString(EditReason->text()),
                   FromQString(EditRecordedBy->text()));
  }
  FModule.Opener().BookmarkClients();
  QDialog::accept();
}

TFormSummarizeMissedDeliveries::TFormSummarizeMissedDeliveries(TDataModule1& Module,
                                                               QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormSummarizeMissedDeliveries");
  setWindowTitle("Summarize Clients' Missed Deliveries");
  auto* Layout = new QVBoxLayout(this);
  auto* Explain = new QLabel(
      "This utility summarizes each client's missed and excused deliveries into the client "
      "record. It may take a few minutes and should not be interrupted once started.",
      this);
  Explain->setWordWrap(true);
  Layout->addWidget(Explain);
  auto* Row = new QHBoxLayout;
  // Dates count in days, so this is exactly 365 days back and not the same calendar day: from 1
  // March 2024, with a leap day between, it gives 2 March 2023.
  DateTimePicker1 = NewDatePicker(this, cairn::Today() - 365);
  auto* Caption = new QLabel("Summarize deliveries &since:", this);
  Caption->setBuddy(DateTimePicker1);
  Row->addWidget(Caption);
  Row->addWidget(DateTimePicker1);
  Row->addStretch();
  Layout->addLayout(Row);
  LabelStep = new QLabel(this);
  LabelStep->setObjectName("LabelStep");
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  Layout->addWidget(LabelStep);
  Layout->addWidget(ProgressBar);
  auto* Buttons = new QDialogButtonBox(this);
  // A button with ActionRole raises neither accepted nor rejected, so it needs its own connection,
  // and the dialog does not close until SummarizeClick calls accept.
  QPushButton* Go = Buttons->addButton("Summarize", QDialogButtonBox::ActionRole);
  Go->setObjectName("ButtonSummarize");
  Go->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Go, &QPushButton::clicked, this, &TFormSummarizeMissedDeliveries::SummarizeClick);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  resize(440, 200);
}

// The wait cursor set here is stacked by Qt and has to be taken off once on each way out: in the
// error branch before its message, otherwise after the try block. EAbort shows no message and then
// follows the same path as success, closing the dialog.
void TFormSummarizeMissedDeliveries::SummarizeClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    SummarizeMissedDeliveries(FModule, TFormDateSelectionBase::FromQDate(DateTimePicker1->date()),
                              [this](std::string_view Step, int Percent) {
                                LabelStep->setText(ToQString(Step));
                                ProgressBar->setValue(Percent);
                                // The summary runs inside this click handler, so without this call
                                // the label and the bar would not repaint until it ended.
                                QApplication::processEvents();
                              });
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    // Restored before the message so that the user answers it with the normal pointer.
    QApplication::restoreOverrideCursor();
    FModule.Prompt().Show(pkError, E.what());
    // Called after an error as well as after success; only here the dialog stays open.
    FModule.Opener().BookmarkClients();
    return;
  }
  QApplication::restoreOverrideCursor();
  FModule.Opener().BookmarkClients();
  accept();
}

}  // namespace bv
