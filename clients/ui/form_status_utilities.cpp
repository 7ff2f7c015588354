/*
 * Builds the dialogs of the batch status utilities and passes their work to TStatusChangeRules.
 * One dialog class serves both inactivating and stopping: FStop, fixed at construction, picks the
 * wording, the default date and the rules call. The view button reads the rows for the chosen date
 * and hands them to the review list, which edits its own copy in memory and gives it back to the
 * same rules object on OK. Printing from that list goes through the PrintList callback that the
 * utility dialog installs. The first service reset stands apart and uses a rules object of its own
 * for the one call.
 */
#include "clients/ui/form_status_utilities.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "clients/ui/status_list_report.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

// The leading stretch takes the spare width, so the buttons sit at the right in the order given.
// The row has no parent yet; the caller must add it to a layout, which then owns it.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> Buttons) {
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  for (QPushButton* Button : Buttons) Row->addWidget(Button);
  return Row;
}

}  // namespace

// ---- TFormInactivateClients

TFormInactivateClients::TFormInactivateClients(TDataModule1& Module, QWidget* Parent)
    : TFormInactivateClients(Module, false, Parent) {}

// The public constructor arrives here with Stop false, TFormStopClients with Stop true. The
// widgets are parented to the dialog or its group box, so Qt deletes them with it.
TFormInactivateClients::TFormInactivateClients(TDataModule1& Module, bool Stop, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module), FStop(Stop) {
  setObjectName(Stop ? "FormStopClients" : "FormInactivateClients");
  setWindowTitle(Stop ? "Update Stop Status Utility" : "Inactivate Clients Utility");
  auto* Column = new QVBoxLayout(this);
  auto* Group = new QGroupBox(Stop ? "Stop active clients who were stopped on or before:"
                                   : "Inactivate all clients stopped prior to",
                              this);
  auto* GroupRow = new QHBoxLayout(Group);
  FStopDate = new TDBDateEdit(Group);
  FStopDate->setObjectName("DateTimePickerStopDate");
  GroupRow->addWidget(FStopDate);
  GroupRow->addStretch(1);
  Column->addWidget(Group);
  FView = new QPushButton("View Clients", this);
  FView->setObjectName("ButtonView");
  FInactivate = new QPushButton(Stop ? "Stop All" : "Inactivate All", this);
  FInactivate->setObjectName("ButtonInactivate");
  FClose = new QPushButton("&Close", this);
  FClose->setObjectName("ButtonClose");
  // Enter in the date field closes the dialog instead of starting a batch.
  FClose->setDefault(true);
  Column->addLayout(ButtonRow({FView, FInactivate, FClose}));
  connect(FView, &QPushButton::clicked, this, [this] { ButtonViewClick(); });
  connect(FInactivate, &QPushButton::clicked, this, [this] { ButtonInactivateClick(); });
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(420);
  ReportFile = DefaultReportFile();
  // ReportFile is read when the callback runs, so a path assigned after construction is the one
  // written to. The callback holds this, so it must not outlive the dialog.
  FRules.PrintList = [this](std::string_view Title, const std::vector<TStatusRow>& Rows) {
    WriteReportPdf(StatusListReportLines(Title, Rows, cairn::Now()), ReportFile);
  };
}

cairn::TDateTime TFormInactivateClients::StopDate() const {
  return TFormDateSelectionBase::FromQDate(FStopDate->date());
}

void TFormInactivateClients::SetStopDate(cairn::TDateTime Date) {
  FStopDate->setDate(TFormDateSelectionBase::ToQDate(Date));
}

void TFormInactivateClients::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window. Returning here keeps the date the user has entered; a show made by the program sets
  // the default again.
  if (Event->spontaneous()) return;
  // The stop utility goes back a fixed 31 days, so on 31 March of a common year it offers 28
  // February. The other takes its days from the configuration: 90 days on 30 June gives 1 April.
  const int Days =
      FStop ? 31 : FModule.TableConfig->FieldByName("STOPPED2INACTIVE_DAYS")->AsInteger();
  SetStopDate(cairn::Today() - Days);
}

// Close is switched along with the other two, so the dialog's own buttons cannot end it or start a
// second action while one is running.
void TFormInactivateClients::EnableButtons(bool Enabled) {
  for (QPushButton* Button : {FView, FInactivate, FClose}) Button->setEnabled(Enabled);
}

void TFormInactivateClients::ButtonViewClick() {
  EnableButtons(false);
  // Errors end here so that the buttons are enabled again below. EAbort ends the action without a
  // message; other exceptions are logged and shown.
  try {
    std::vector<TStatusRow> Rows = FRules.ReadList(FStop, StopDate());
    // The review list's print button tells the utilities apart by whether this caption starts with
    // "Active", so a new first word here would also change the title of the report.
    const std::string Caption =
        FStop
            ? "Active Clients with stop dates prior to " + cairn::DateToStr(StopDate())
            : "Clients stopped over " +
                  FModule.TableConfig->FieldByName("STOPPED2INACTIVE_DAYS")->AsString() + " days.";
    TFormStoppedClients List(FRules, std::move(Rows), FStop, Caption, this);
    // With a handler set, the list is shown without blocking and destroyed once the handler
    // returns, so the handler must finish with it before returning.
    if (OnDialogShown) {
      List.show();
      OnDialogShown(List);
    } else {
      List.exec();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("ButtonViewClick", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  EnableButtons(true);
}

// Runs the batch directly, without the review list, on the date in the field at the moment of the
// click.
void TFormInactivateClients::ButtonInactivateClick() {
  EnableButtons(false);
  if (FStop)
    FRules.StopAll(StopDate());
  else
    FRules.InactivateAll(StopDate());
  EnableButtons(true);
}

TFormStopClients::TFormStopClients(TDataModule1& Module, QWidget* Parent)
    : TFormInactivateClients(Module, true, Parent) {}

// ---- TFormStoppedClients

TFormStoppedClients::TFormStoppedClients(TStatusChangeRules& Rules, std::vector<TStatusRow> Rows,
                                         bool StopUtility, const std::string& Caption,
                                         QWidget* Parent)
    : QDialog(Parent), FRules(Rules), FRows(std::move(Rows)) {
  setObjectName("FormStoppedClients");
  setWindowTitle(ToQString(Caption));
  // Two choices per utility, as code and name; the code goes into the row and the name is what the
  // drop-down shows.
  FStatuses =
      StopUtility
          ? std::vector<std::pair<std::string, std::string>>{{"A", "Active"}, {"S", "Stopped"}}
          : std::vector<std::pair<std::string, std::string>>{{"S", "Stopped"}, {"I", "Inactive"}};
  auto* Column = new QVBoxLayout(this);
  FGrid = new QTableWidget(static_cast<int>(FRows.size()), 7, this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setHorizontalHeaderLabels(
      {"Client ID", "First Name", "Last Name", "Status", "Stopped", "Stop Reason", "Comment"});
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int R = 0; R < static_cast<int>(FRows.size()); ++R) {
    const TStatusRow& Row = FRows[static_cast<size_t>(R)];
    const std::string Texts[] = {
        Row.ClientID,   Row.FirstName, Row.LastName, "", cairn::DateToStr(Row.StopDate),
        Row.StopReason, Row.Note};
    // Column 3 gets the drop-down below instead of text. Its empty entry in Texts keeps the other
    // indexes in step with the columns.
    for (int C = 0; C < 7; ++C)
      if (C != 3) FGrid->setItem(R, C, new QTableWidgetItem(ToQString(Texts[C])));
    auto* Status = new QComboBox(FGrid);
    Status->setObjectName("wwDBComboBoxStatus");
    for (const auto& [Code, Name] : FStatuses) Status->addItem(ToQString(Name), ToQString(Code));
    // Set before the signal is connected, so loading does not write to FRows. A status outside the
    // two choices gives index -1: the box stays blank and the row keeps its code.
    Status->setCurrentIndex(Status->findData(ToQString(Row.Status)));
    // R is both the grid row and the index into FRows. Sorting the grid or removing rows from
    // either side would make a change land on another client.
    connect(Status, &QComboBox::currentIndexChanged, this, [this, R, Status] {
      FRows[static_cast<size_t>(R)].Status = FromQString(Status->currentData().toString());
    });
    FGrid->setCellWidget(R, 3, Status);
  }
  FGrid->resizeColumnsToContents();
  FGrid->horizontalHeader()->setStretchLastSection(true);
  Column->addWidget(FGrid);
  auto* Print = new QPushButton("Print Report", this);
  Print->setObjectName("ButtonPrintReport");
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  // An empty list can be printed or cancelled but not confirmed.
  FOK->setEnabled(!FRows.empty());
  FOK->setDefault(true);
  Print->setAutoDefault(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Column->addLayout(ButtonRow({Print, FOK, Cancel}));
  connect(Print, &QPushButton::clicked, this, [this] {
    TFormReportDestination Destination(this);
    if (Destination.exec() != QDialog::Accepted || !FRules.PrintList) return;
    try {
      // FRows goes out as it stands, including statuses changed in the grid and not yet posted.
      FRules.PrintList(windowTitle().startsWith("Active") ? StopReportTitle : InactivateReportTitle,
                       FRows);
    } catch (const std::exception& E) {
      LogException("ButtonPrintReportClick", std::current_exception());
      FRules.Module().Prompt().Show(pkError, E.what());
    }
  });
  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(760, 420);
}

// Works through the drop-down, whose signal updates FRows. A row without a drop-down is ignored. A
// code that is not offered selects index -1, which sets the row's status to an empty string.
void TFormStoppedClients::SetRowStatus(int Row, const std::string& Code) {
  auto* Status = qobject_cast<QComboBox*>(FGrid->cellWidget(Row, 3));
  if (Status) Status->setCurrentIndex(Status->findData(ToQString(Code)));
}

std::vector<TStatusRow> TFormStoppedClients::Rows() const {
  return FRows;
}

// Hands over all rows, changed or not, and leaves the selection to the rules. OK is disabled
// meanwhile so that a second click cannot post the list twice.
void TFormStoppedClients::BitBtnOKClick() {
  FOK->setEnabled(false);
  FRules.ApplyReviewList(FRows);
  FOK->setEnabled(true);
  accept();
}

// ---- TFormResetFirstContact

TFormResetFirstContact::TFormResetFirstContact(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormResetFirstContact");
  setWindowTitle("Reset First Service Date");
  auto* Column = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Reset First Service Date Utility", this);
  auto* Lines = new QVBoxLayout(Group);
  for (const char* Line : {"For those organizations which track a client's 'First Service'",
                           "by fiscal year rather than with the organization's 'first ever' ",
                           "contact with the client, this will reset the First Service date.",
                           "It should be run just after the start of a new fiscal year."})
    Lines->addWidget(new QLabel(Line, Group));
  Column->addWidget(Group);
  FReset = new QPushButton("Reset", this);
  FReset->setObjectName("ButtonReset");
  FClose = new QPushButton("&Close", this);
  FClose->setObjectName("ButtonClose");
  FClose->setDefault(true);
  Column->addLayout(ButtonRow({FReset, FClose}));
  connect(FReset, &QPushButton::clicked, this, [this] { ButtonResetClick(); });
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Done stays false after an abort or an error, so the dialog closes just when the rules report
// success and otherwise stays open for another try.
void TFormResetFirstContact::ButtonResetClick() {
  FReset->setEnabled(false);
  FClose->setEnabled(false);
  bool Done = false;
  try {
    Done = TStatusChangeRules(FModule).ResetFirstServiceDates();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("ButtonResetClick", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  FReset->setEnabled(true);
  FClose->setEnabled(true);
  if (Done) accept();
}

}  // namespace bv
