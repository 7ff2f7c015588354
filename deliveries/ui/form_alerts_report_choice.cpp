/*
 * Builds the alerts report dialog and turns its controls into a SQL statement with matching
 * parameters. Showing the window loads the stored choices through FormShow, and done saves them
 * through FormClose. The change handlers keep dependent controls in step and end in
 * EnableOKButton, while FUpdating silences them as long as code is setting the controls. On OK,
 * Choices takes a snapshot of the controls, AlertsSQL makes the statement from it, and a callback
 * given to PrintChosen fills in the parameters.
 */
#include "deliveries/ui/form_alerts_report_choice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/ui/check_combo.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"

namespace bv {

namespace {
constexpr const char* AlertsSection = "FormAlertsRepChoice";
constexpr const char* StaffLookupSQL =
    "Select Staff_ID, Staff_Name from Staff \nwhere Active = True\nOrder by Staff_Name NoCase";
}  // namespace

TFormAlertsRepChoice::TFormAlertsRepChoice(TDataModule1& Module, TDataModule3& Data,
                                           TReportPort& Report, QWidget* Parent)
    : TChoiceReportDialog(Module, Data, Report, AlertReportDefs(), AlertsUserReportPrefix, Parent) {
  setObjectName("FormAlertsRepChoice");
  setWindowTitle("Alerts/Follow-Up Reports");
  auto* Layout = new QVBoxLayout(this);
  auto* ReportBox = new QGroupBox("Report", this);
  auto* ReportLayout = new QVBoxLayout(ReportBox);
  ReportLayout->addWidget(FReportName);
  Layout->addWidget(ReportBox);
  auto* Columns = new QHBoxLayout;
  auto* Left = new QVBoxLayout;
  auto* Right = new QVBoxLayout;
  Columns->addLayout(Left);
  Columns->addLayout(Right);
  Layout->addLayout(Columns);
  // The order of the captions is the meaning of the button numbers: Choices, the parameter
  // callback and the stored settings all work with positions, so a new caption in the middle would
  // shift them.
  FDueDates = RadioGroup("RzRadioGroupDueDates", "Due Dates",
                         {"Currently Due", "Over-Due", "All Due Dates"}, Left);
  FStaffMember = RadioGroup("RzRadioGroupStaffMember", "Staff Member",
                            {"Current User", "All Users", "Selected User:"}, Left);
  FStaff->setObjectName("wwDBLookupComboSelectedUser");
  Left->addWidget(FStaff);
  FCompletion = RadioGroup("RzRadioGroupCompletion", "Completion",
                           {"Incomplete Only", "Include Completed "}, Right);
  FClientStatus = RadioGroup("RzRadioGroupClientStatus", "Client Status",
                             {"All Clients", "Selected Status:"}, Right);
  FStatuses = new TCheckedComboBox(this);
  FStatuses->setObjectName("CheckedComboBoxClientStatus");
  FStatuses->SetPrompt(&Module.Prompt());
  FStatuses->SetCapSelectAll("&Select All");
  FStatuses->SetCapDeSelectAll("&DeSelect All");
  // As tall as a drop-down list: the box has no height of its own.
  FStatuses->setMinimumHeight(FReportName->sizeHint().height());
  // The boxes follow the order of ClientStatusItems, because loading, saving and Choices address
  // them by that index.
  QStringList Items;
  for (const char* Item : ClientStatusItems) Items << Item;
  FStatuses->SetItems(Items);
  Right->addWidget(FStatuses);
  Right->addStretch();
  AddDestinationAndButtons(Layout);

  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(FReportName, &QComboBox::currentIndexChanged, this,
          [this] { RzComboBoxReportNameChange(); });
  // A button group sends idClicked for a user's click but not when code calls setChecked on a
  // button, unlike the combo boxes, whose index signal comes in both cases.
  connect(FStaffMember, &QButtonGroup::idClicked, this, [this] { RzRadioGroupStaffMemberClick(); });
  connect(FStaff, &QComboBox::currentIndexChanged, this,
          [this] { wwDBLookupComboSelectedUserChange(); });
  connect(FClientStatus, &QButtonGroup::idClicked, this,
          [this] { RzRadioGroupClientStatusClick(); });
  FStatuses->SetOnChange([this] { CheckedComboBoxClientStatusChange(); });
}

// A spontaneous event comes from the window system, for instance when a minimised window is
// restored. Loading again then would overwrite choices the user has made since opening.
void TFormAlertsRepChoice::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

// Accepting, rejecting and closing a QDialog all pass through here, so the choices are saved
// however the window is left.
void TFormAlertsRepChoice::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

void TFormAlertsRepChoice::FormShow() {
  FUpdating = true;
  try {
    FillStaffLookup(StaffLookupSQL);
    // Gives the group a valid choice before the settings are read, in case reading them fails.
    Check(FStaffMember, scCurrentUser);
    const TIniFile Ini(FModule.UserIniFileName());
    FillReports("Preferred_Alerts_Report",
                StoredIndex(Ini.ReadString(AlertsSection, "ReportSelection", "0")));
    Check(FStaffMember, StoredIndex(Ini.ReadString(AlertsSection, "StaffManagerSelection", "0")));
    Check(FDueDates, StoredIndex(Ini.ReadString(AlertsSection, "DueDatesSelection", "0")));
    Check(FCompletion, StoredIndex(Ini.ReadString(AlertsSection, "CompletionStatus", "0")));
    Check(FClientStatus, StoredIndex(Ini.ReadString(AlertsSection, "ClientStatus", "0")));
    // A stored 0 means no status was checked, and the boxes are then left as they are.
    if (const uint32_t Mask =
            StoredMask(Ini.ReadString(AlertsSection, "ClientStatusSelection", "0")))
      for (size_t I = 0; I < ClientStatusItems.size(); ++I)
        FStatuses->SetChecked(int(I), MaskToChecks(Mask, ClientStatusItems.size())[I]);
    // Without a stored value the report goes to the screen; a value other than P or S leaves the
    // destination buttons unchanged.
    const std::string Destination = Ini.ReadString(AlertsSection, "PrintDestination", "S");
    if (Destination == "P") FPrinter->setChecked(true);
    if (Destination == "S") FScreen->setChecked(true);
  } catch (const std::exception& E) {
    LogError("TFormAlertsRepChoice.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Cleared after the try block, so a failed load cannot leave the handlers silenced, and before
  // EnableOKButton, which returns at once while the flag is set.
  FUpdating = false;
  EnableOKButton();
}

void TFormAlertsRepChoice::FormClose() {
  try {
    TIniFile Ini(FModule.UserIniFileName());
    Ini.WriteString(AlertsSection, "ReportSelection", std::to_string(FReportName->currentIndex()));
    Ini.WriteString(AlertsSection, "StaffManagerSelection",
                    std::to_string(StoredStaffChoice(Checked(FStaffMember))));
    Ini.WriteString(AlertsSection, "DueDatesSelection", std::to_string(Checked(FDueDates)));
    Ini.WriteString(AlertsSection, "CompletionStatus", std::to_string(Checked(FCompletion)));
    Ini.WriteString(AlertsSection, "ClientStatus", std::to_string(Checked(FClientStatus)));
    // The checks are packed into one number for the file, the counterpart of MaskToChecks in
    // FormShow.
    std::vector<bool> Checks;
    for (size_t I = 0; I < ClientStatusItems.size(); ++I)
      Checks.push_back(FStatuses->GetChecked(int(I)));
    Ini.WriteString(AlertsSection, "ClientStatusSelection", std::to_string(ChecksToMask(Checks)));
    Ini.WriteString(AlertsSection, "PrintDestination", FPrinter->isChecked() ? "P" : "S");
    FQueryStaffLookUp->Close();
  } catch (const std::exception& E) {
    LogError("TFormAlertsRepChoice.FormClose", E.what());
  }
}

// Statuses gets one entry per status item even when all clients are wanted; SelectedStatus tells
// whether the entries matter. Button 0 of the completion group is "Incomplete Only", and button 1
// of the client status group is "Selected Status:".
TAlertChoices TFormAlertsRepChoice::Choices() const {
  TAlertChoices C;
  C.ReportIndex = FReportName->currentIndex();
  C.Staff = Checked(FStaffMember);
  C.DueDates = Checked(FDueDates);
  C.IncompleteOnly = Checked(FCompletion) == 0;
  C.SelectedStatus = Checked(FClientStatus) == 1;
  for (size_t I = 0; I < ClientStatusItems.size(); ++I)
    C.Statuses.push_back(FStatuses->GetChecked(int(I)));
  return C;
}

void TFormAlertsRepChoice::BitBtnOKClick() {
  const TAlertChoices C = Choices();
  // The lookup is read only for "Selected User:". For all users the value is worked out but not
  // used, as no recipient parameter is set.
  const int32_t Recipient = C.Staff == scSelectedUser ? LookupStaffID() : FModule.iStaffID;
  PrintChosen(
      AlertsSQL(C),
      [&](cairn::TCairnQuery& Query) {
        // These conditions must agree with the parameters AlertsSQL writes for the same choices.
        // With today as 45000, "Currently Due" sets dBegin to 44993 and dEnd to 45000, "Over-Due"
        // sets dBegin alone, and "All Due Dates" sets neither.
        if (C.Staff != scAllUsers) Query.ParamByName("Recipient_ID").SetAsInteger(Recipient);
        const cairn::TDateTime Today = std::trunc(cairn::Today());
        if (C.DueDates != ddAllDueDates) Query.ParamByName("dBegin").SetAsDate(Today - 7);
        if (C.DueDates == ddCurrentlyDue) Query.ParamByName("dEnd").SetAsDate(Today);
      },
      "TFormAlertsRepChoice.BitBtnOKClick");
}

void TFormAlertsRepChoice::RzComboBoxReportNameChange() {
  EnableOKButton();
}

void TFormAlertsRepChoice::RzRadioGroupStaffMemberClick() {
  StaffChoiceClicked(FStaffMember);
  EnableOKButton();
}

void TFormAlertsRepChoice::wwDBLookupComboSelectedUserChange() {
  // Filling the lookup in FormShow can change its index too, and that must not count as the user
  // choosing a staff member.
  if (FUpdating) return;
  StaffLookupChanged(FStaffMember);
  EnableOKButton();
}

// Going back to all clients clears the checked statuses. The flag keeps
// CheckedComboBoxClientStatusChange from reacting to that, and it has to be down again before
// EnableOKButton is called.
void TFormAlertsRepChoice::RzRadioGroupClientStatusClick() {
  if (Checked(FClientStatus) == 0) {
    FUpdating = true;
    FStatuses->SetUnCheckedAll();
    FUpdating = false;
  }
  EnableOKButton();
}

void TFormAlertsRepChoice::CheckedComboBoxClientStatusChange() {
  if (FUpdating) return;
  // Checking a first status switches the group to "Selected Status:", and unchecking the last one
  // switches it back to "All Clients".
  Check(FClientStatus, FStatuses->GetCheckedCount() > 0 ? 1 : 0);
  EnableOKButton();
}

// Judges the whole set of controls afresh each time, so a handler can call it without saying what
// changed. An index of -1 in the staff lookup counts as no user selected.
void TFormAlertsRepChoice::EnableOKButton() {
  if (FUpdating) return;
  const int Index = FReportName->currentIndex();
  FOK->setEnabled(AlertsOKEnabled(Index, Checked(FStaffMember), FStaff->currentIndex() >= 0,
                                  Checked(FClientStatus) == 1, FStatuses->GetCheckedCount() > 0));
  EnableBuiltInChoices({FStaffMember, FDueDates, FCompletion, FClientStatus}, {FStaff, FStatuses});
}

}  // namespace bv
