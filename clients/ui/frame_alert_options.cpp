/*
 * Edits the follow-up fields of one alert row together with its recipients. The constructor ties
 * the recipient editors to FRecipients; Open binds the other fields to the alert dataset it is
 * given, loads the department history and opens the recipients. Changes to recipients go through
 * FRecipients, after which FillRecipients redraws the grid and UpdateStates enables controls by
 * rights, read-only flag and pending edit. The department is a plain combo box, so its text is
 * copied into the row by a handler that Open connects.
 */
#include "clients/ui/frame_alert_options.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/client_tab_rules.h"
#include "clients/main_window_rules.h"
#include "clients/ui/dialog_support.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"

namespace bv {

namespace {
// Section of the INI file that holds the department history. Open reads it and
// SaveDepartmentHistory writes it, so a new name would leave the stored entries behind.
constexpr const char* DepartmentSection = "wwDBComboBoxDepartment";

}  // namespace

TFrameAlertOptions::TFrameAlertOptions(TDataModule1& Module, QWidget* Parent)
    : QGroupBox("Alert/Follow-Up Options", Parent), FModule(Module), FRecipients(Module) {
  setObjectName("GroupBoxAlert");
  auto* Columns = new QHBoxLayout(this);
  auto* Form = new QFormLayout;
  FDepartment = new QComboBox(this);
  FDepartment->setObjectName("wwDBComboBoxDepartment");
  FDepartment->setEditable(true);
  FSubject = new TDBEdit(this);
  FSubject->setObjectName("DBEditSubject");
  FSubject->SetDataField("Subject");
  FPriority = new TDBComboBox(this);
  FPriority->setObjectName("wwDBComboBoxPriority");
  FPriority->SetDataField("Priority");
  // The text shown comes first, the stored code second; the codes run downwards, with High stored
  // as 1 and Low as 3.
  FPriority->addItem("Low", "3");
  FPriority->addItem("Normal", "2");
  FPriority->addItem("High", "1");
  FDate = new TFieldDateTimeEdit(true, this);
  FDate->setObjectName("wwDBDateTimePicker1");
  // OnDateChanged is looked up at each change, so the owner may set it after construction or leave
  // it empty.
  FDate->OnUserChange = [this] {
    if (OnDateChanged) OnDateChanged();
  };
  FStatus = new TDBComboBox(this);
  FStatus->setObjectName("wwDBComboBoxStatus");
  FStatus->SetDataField("Status");
  FStatus->addItem("Not Started", "N");
  FStatus->addItem("In Progress", "I");
  FStatus->addItem("Completed", "C");
  FStatus->addItem("Deferred", "D");
  const auto Row = [&](const char* Text, QWidget* Field) {
    auto* Label = new QLabel(Text, this);
    Label->setBuddy(Field);
    Form->addRow(Label, Field);
  };
  Row("&Department:", FDepartment);
  Row("S&ubject:", FSubject);
  Row("P&riority:", FPriority);
  Row("Alert &Date/Time:", FDate);
  Row("St&atus:", FStatus);
  Columns->addLayout(Form, 1);

  auto* Right = new QVBoxLayout;
  FList = new QTableWidget(0, 2, this);
  FList->setObjectName("wwDBGridRecipients");
  FList->setHorizontalHeaderLabels({"Staff Member", "Responsibility"});
  FList->horizontalHeader()->setStretchLastSection(true);
  FList->verticalHeader()->hide();
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setMinimumHeight(90);
  // Keeps the dataset on the record selected in the grid: row 2 means First and then two steps,
  // the third record. This relies on FillRecipients adding rows in dataset order. With no row
  // selected or an edit pending, the record stays where it is.
  connect(FList, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
    cairn::TCairnQuery& R = FRecipients.Recipients();
    if (Row < 0 || !R.Active() || Editing(R)) return;
    R.First();
    R.MoveBy(Row);
  });
  Right->addWidget(new QLabel("Recipients:", this));
  Right->addWidget(FList, 1);
  auto* Edit = new QHBoxLayout;
  FRecipient = new TDBComboBox(this);
  FRecipient->setObjectName("wwDBLookupComboRecipient");
  FRecipient->SetDataField("Recipient_ID");
  FResponsibility = new TDBComboBox(this);
  FResponsibility->setObjectName("wwDBComboBoxResponsibility");
  FResponsibility->SetDataField("Responsibility_Code");
  FResponsibility->addItem("Owner", "O");
  FResponsibility->addItem("Delegated To", "D");
  FResponsibility->addItem("Carbon Copy", "C");
  Edit->addWidget(FRecipient, 2);
  Edit->addWidget(FResponsibility, 1);
  Right->addLayout(Edit);
  auto* Buttons = new QHBoxLayout;
  const auto Button = [&](const char* Name, const char* Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    // Keeps Enter in a field of the surrounding dialog from pressing one of these buttons.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
    return B;
  };
  FAdd = Button("BitBtnAddRecipient", "Add Recipient");
  FDelete = Button("BitBtnDeleteRecipient", "Delete Recipient");
  FPost = Button("BitBtnPostRecipient", "Post");
  FCancel = Button("BitBtnCancelRecipient", "Cancel");
  Right->addLayout(Buttons);
  Columns->addLayout(Right, 1);
  connect(FAdd, &QPushButton::clicked, this, [this] { AddRecipient(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteRecipient(); });
  connect(FPost, &QPushButton::clicked, this, [this] { PostRecipient(); });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    // Counterpart of Settle(true) in PostRecipient; the grid is then rebuilt from the dataset.
    FRecipients.Settle(false);
    FillRecipients();
  });
  // The source belongs to FRecipients, which lives as long as the frame, so binding once is
  // enough. The alert's controls wait for Open.
  FRecipient->SetDataSource(&FRecipients.RecipientsSource());
  FResponsibility->SetDataSource(&FRecipients.RecipientsSource());
}

// Qt deletes the child controls in the base destructor, after the member FRecipients is gone.
// Unbinding first keeps them from reaching a source that no longer exists.
TFrameAlertOptions::~TFrameAlertOptions() {
  FRecipient->SetDataSource(nullptr);
  FResponsibility->SetDataSource(nullptr);
  FSubject->SetDataSource(nullptr);
  FPriority->SetDataSource(nullptr);
  FStatus->SetDataSource(nullptr);
}

void TFrameAlertOptions::Open(cairn::TDataSource& Alert, bool NoteDialog, bool ReadOnly) {
  FAlert = Alert.DataSet();
  FNoteDialog = NoteDialog;
  FReadOnly = ReadOnly;
  FSubject->SetDataSource(&Alert);
  FPriority->SetDataSource(&Alert);
  FStatus->SetDataSource(&Alert);
  FDate->Bind(FAlert, "Alert_DateTime");
  {
    // FAlert already points to the new row, so on a second Open the old handler would write the
    // cleared text into it. Blocking the signals prevents that.
    const QSignalBlocker Quiet(FDepartment);
    FDepartment->clear();
    // A history that cannot be read is just logged; the department of the row is still shown.
    try {
      TIniFile File(DataDirectoryPath(FModule) + "/Brondevalle.ini");
      File.SetShared(true);
      for (const std::string& Item : LoadComboHistory(File, DepartmentSection))
        FDepartment->addItem(ToQString(Item));
    } catch (const std::exception& E) {
      LogError("Department history", E.what());
    }
    // Set after the items, since adding the first one to an empty combo box selects it and
    // replaces the text.
    FDepartment->setCurrentText(ToQString(FAlert->FieldByName("Department")->AsString()));
  }
  // Drops the handler of an earlier Open, so that a change of text is not handled twice. On the
  // first call there is nothing to disconnect.
  disconnect(FDepartmentChanged);
  FDepartmentChanged =
      connect(FDepartment, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
        if (FAlert == nullptr || FReadOnly) return;
        // The first change of the text puts the row into edit mode; later ones find it there
        // already.
        if (!Editing(*FAlert)) FAlert->Edit();
        FAlert->FieldByName("Department")->SetAsString(FromQString(Text));
      });
  const int32_t RecordID = FAlert->FieldByName("Record_ID")->AsInteger();
  const cairn::TField* Creator = FAlert->FieldByName("Creator_ID");
  // The User field is read for the note dialog alone, so the dataset of a stand-alone alert need
  // not have it.
  FRecipients.Open(RecordID, Creator->AsInteger(),
                   NoteDialog ? FAlert->FieldByName("User")->AsString() : std::string(),
                   NoteDialog);
  FRecipients.Recipients().SetAfterScroll([this](cairn::TDataSet&) { UpdateStates(); });
  FillRecipients();
}

void TFrameAlertOptions::Close() {
  // The handler holds this and calls UpdateStates, so it is removed before closing could trigger
  // it.
  FRecipients.Recipients().SetAfterScroll({});
  FRecipients.Close();
}

bool TFrameAlertOptions::DateAllowsOK() const {
  return AlertDateAllowsOK(FDate->Value(), cairn::Today());
}

void TFrameAlertOptions::FillRecipients() {
  // The staff names of the list and of the recipient choice: the staff offered plus those
  // already chosen.
  std::map<int32_t, std::string> Names;
  {
    cairn::TCairnQuery& AllStaff = FModule.Query("QueryGeneric");
    AllStaff.Close();
    AllStaff.SetSQLText("Select Staff_ID, Staff_Name from Staff");
    AllStaff.Open();
    for (AllStaff.First(); !AllStaff.Eof(); AllStaff.Next())
      Names[AllStaff.Fields()[0]->AsInteger()] = AllStaff.Fields()[1]->AsString();
    AllStaff.Close();
  }
  cairn::TCairnQuery& R = FRecipients.Recipients();
  // Without this, the changes to the grid would run the currentCellChanged handler, which moves
  // the same dataset that the loop below is walking through.
  const QSignalBlocker Quiet(FList);
  FList->setRowCount(0);
  {
    // Keeps the clearing and refilling from being signalled as if the user had chosen a recipient.
    const QSignalBlocker QuietChoice(FRecipient);
    FRecipient->clear();
    cairn::TCairnQuery& Offered = FRecipients.Staff();
    for (Offered.First(); !Offered.Eof(); Offered.Next())
      FRecipient->addItem(ToQString(Offered.FieldByName("Staff_Name")->AsString()),
                          ToQString(Offered.FieldByName("Staff_ID")->AsString()));
  }
  // The loop moves through the records, so it runs just when no edit is pending.
  if (R.Active() && !Editing(R)) {
    const int32_t Current = R.IsEmpty() ? 0 : R.RecNo();
    int Row = 0;
    for (R.First(); !R.Eof(); R.Next(), ++Row) {
      const int32_t ID = R.FieldByName("Recipient_ID")->AsInteger();
      FList->insertRow(Row);
      // An ID without a row in Staff gets an empty name from the map and so a blank cell.
      FList->setItem(Row, 0, new QTableWidgetItem(ToQString(Names[ID])));
      FList->setItem(Row, 1,
                     new QTableWidgetItem(ToQString(
                         DecodeResponsibility(R.FieldByName("Responsibility_Code")->AsString()))));
      // Adds a recipient who is no longer offered, so that the box can show the name; the test
      // avoids a second entry for the same ID.
      if (FRecipient->findData(QString::number(ID)) < 0)
        FRecipient->addItem(ToQString(Names[ID]), QString::number(ID));
    }
    // Returns to the record that was current before the loop. Records count from 1 and grid rows
    // from 0: record 3 means two steps from the first and grid row 2. The move is made by hand
    // because the grid's signals are blocked. Zero means the list was empty.
    if (Current > 0) {
      R.First();
      R.MoveBy(Current - 1);
      FList->setCurrentCell(Current - 1, 0);
    }
  }
  UpdateStates();
}

void TFrameAlertOptions::UpdateStates() {
  const TAlertRights& Rights = FRecipients.Rights();
  const bool Change = Rights.EditRecipients && !FReadOnly;
  const bool Editing = FRecipients.Editing();
  // Add is off during an edit, while Post and Cancel are on just then, so a pending recipient has
  // to be settled before another is added.
  FAdd->setEnabled(Change && !Editing);
  FDelete->setEnabled(Change && FRecipients.HasRecipients());
  FPost->setEnabled(Editing);
  FCancel->setEnabled(Editing);
  FRecipient->setEnabled(Change);
  FResponsibility->setEnabled(Change);
  FRecipient->SetReadOnly(!Change);
  FResponsibility->SetReadOnly(!Change);
  const bool Status = Rights.ChangeStatus && !FReadOnly;
  FStatus->setEnabled(Status);
  // Besides users with the status right, the date is open on an alert still being inserted and on
  // one whose date is empty.
  FDate->setEnabled(Status || (FAlert && FAlert->State() == cairn::dsInsert) ||
                    (FAlert && FAlert->FieldByName("Alert_DateTime")->IsNull()));
  FSubject->setReadOnly(FReadOnly);
  FPriority->setEnabled(!FReadOnly);
  FDepartment->setEnabled(!FReadOnly);
}

// Refreshes the states but not the grid; the new recipient appears there once PostRecipient has
// refilled it.
void TFrameAlertOptions::AddRecipient() {
  try {
    FRecipients.AddRecipient(FNoteDialog);
    FRecipient->setFocus();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  UpdateStates();
}

// Refills the grid whether the deletion succeeded, was aborted or failed, so it is drawn from what
// the dataset then holds.
void TFrameAlertOptions::DeleteRecipient() {
  try {
    FRecipients.DeleteRecipient();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillRecipients();
}

void TFrameAlertOptions::PostRecipient() {
  try {
    FRecipients.Settle(true);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillRecipients();
}

void TFrameAlertOptions::SaveDepartmentHistory() {
  const std::string Directory = DataDirectoryPath(FModule);
  std::vector<std::string> History;
  // Starts from the entries now in the drop-down and adds the current text, unless that is empty.
  for (int I = 0; I < FDepartment->count(); ++I)
    History.push_back(FromQString(FDepartment->itemText(I)));
  const std::string Current = FromQString(FDepartment->currentText());
  if (!Current.empty()) History = AddHistoryItem(History, Current, 0);
  // A failed write is logged and shown but not passed on, so the caller carries on without the
  // history.
  try {
    TIniFile File(Directory + "/Brondevalle.ini");
    File.SetShared(true);
    SaveComboHistory(File, DepartmentSection, History);
  } catch (const std::exception&) {
    LogException("SaveDepartmentHistory", std::current_exception());
    FModule.Prompt().Show(pkError, IniWriteError(Directory));
  }
}

}  // namespace bv
