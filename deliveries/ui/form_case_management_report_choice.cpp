/*
 * Gathers the settings for the case-management reports, turns them into SQL and keeps them between
 * uses. Showing the window runs FormShow, which fills the lists from the database and then applies
 * the stored settings; finishing the dialog goes through done, which stores them again. On OK,
 * Choices reads the controls into a TCaseManagementChoices, and BitBtnOKClick hands the SQL made
 * from it to the inherited PrintChosen together with a function that binds the parameters.
 * FUpdating keeps the staff lookup and the OK button from reacting while FormShow fills the
 * controls.
 */
#include "deliveries/ui/form_case_management_report_choice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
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
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {
// FormShow reads and FormClose writes under this section, and the key names in the two must match,
// or a setting falls back to its default at the next opening.
constexpr const char* CaseManagementSection = "FormCaseManagementRepChoice";
constexpr const char* CaseStaffLookupSQL =
    "Select Staff_ID, Staff_Name from Staff \nwhere Case_Manager = True\nOrder by Staff_Name "
    "NoCase";
}  // namespace

// Builds and connects the controls; event types and staff names arrive later, in FormShow.
// FReportName and FStaff belong to the base class and are only placed in the layouts here.
TFormCaseManagementReportChoice::TFormCaseManagementReportChoice(TDataModule1& Module,
                                                                 TDataModule3& Data,
                                                                 TReportPort& Report,
                                                                 QWidget* Parent)
    : TChoiceReportDialog(Module, Data, Report, CaseManagementReportDefs(),
                          CaseManagementUserReportPrefix, Parent),
      FQueryEventCodeTranslations(std::make_unique<cairn::TCairnQuery>()) {
  setObjectName("FormCaseManagementReportChoice");
  setWindowTitle("Case Management Reports");
  FQueryEventCodeTranslations->SetName("QueryEventCodeTranslations");
  FQueryEventCodeTranslations->SetSessionName(Module.CairnSession1.SessionName());
  FQueryEventCodeTranslations->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FQueryEventCodeTranslations->SetSQLText(
      "Select Contact_Desc, Contact_CD from Case_Management_Choices where Usage = 'E' order by "
      "Contact_Desc nocase");
  auto* Layout = new QVBoxLayout(this);
  auto* ReportBox = new QGroupBox("Report", this);
  auto* ReportLayout = new QVBoxLayout(ReportBox);
  ReportLayout->addWidget(FReportName);
  Layout->addWidget(ReportBox);
  auto* Dates = new QGroupBox("Select a Date Range for the report", this);
  auto* DatesLayout = new QFormLayout(Dates);
  FBegin = new TDBDateEdit(Dates);
  FBegin->setObjectName("wwDBDateTimePicker1");
  FEnd = new TDBDateEdit(Dates);
  FEnd->setObjectName("wwDBDateTimePicker2");
  DatesLayout->addRow("From", FBegin);
  DatesLayout->addRow("To (and including)", FEnd);
  Layout->addWidget(Dates);
  auto* Events = new QGroupBox("Event Type", this);
  auto* EventsLayout = new QVBoxLayout(Events);
  FEventTypes = new TCheckedComboBox(Events);
  FEventTypes->setObjectName("CheckedComboBoxEventType");
  FEventTypes->SetPrompt(&Module.Prompt());
  FEventTypes->SetCapSelectAll("&Select All");
  FEventTypes->SetCapDeSelectAll("&DeSelect All");
  // As tall as a drop-down list: the box has no height of its own.
  FEventTypes->setMinimumHeight(FReportName->sizeHint().height());
  EventsLayout->addWidget(FEventTypes);
  Layout->addWidget(Events);
  auto* Columns = new QHBoxLayout;
  auto* Left = new QVBoxLayout;
  auto* Right = new QVBoxLayout;
  Columns->addLayout(Left);
  Columns->addLayout(Right);
  Layout->addLayout(Columns);
  // The order of the captions matters: Choices and FormClose work with the number of the checked
  // button, and that number goes into the INI file. Choices likewise takes number 0 of the
  // completion group to mean "Incomplete Only".
  FCaseManager = RadioGroup("RzRadioGroupCaseManager", "Case Manager",
                            {"Current User", "All Users", "Selected User:"}, Left);
  FStaff->setObjectName("wwDBLookupComboDlgCaseManager");
  FStaff->setToolTip("Lookup Staff Member");
  Left->addWidget(FStaff);
  FCompletion = RadioGroup("RzRadioGroupCompletion", "Completion",
                           {"Incomplete Only", "Include Completed "}, Right);
  Right->addStretch();
  AddDestinationAndButtons(Layout);
  // The fraction of a TDateTime is the time of day, so trunc leaves the bare date: 45000.75
  // becomes 45000.
  const cairn::TDateTime Today = std::trunc(cairn::Today());
  FBegin->SetValue(Today);
  FEnd->SetValue(Today);

  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(FReportName, &QComboBox::currentIndexChanged, this,
          [this] { RzComboBoxReportNameChange(); });
  connect(FCaseManager, &QButtonGroup::idClicked, this, [this] { RzRadioGroupCaseManagerClick(); });
  connect(FStaff, &QComboBox::currentIndexChanged, this,
          [this] { wwDBLookupComboDlgCaseManagerChange(); });
  // A begin after the end drags the end along, an end before the begin drags the begin back.
  new TDateRangePair(*FBegin, *FEnd, LaterDate, EarlierDate);
  FEventTypes->SetOnChange([this] { CheckedComboBoxEventTypeChange(); });
}

TFormCaseManagementReportChoice::~TFormCaseManagementReportChoice() = default;

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. Running FormShow on those would replace the user's current choices with the stored
// ones.
void TFormCaseManagementReportChoice::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

// Accepting and rejecting a QDialog both end in done, so the choices are stored however the user
// leaves the window.
void TFormCaseManagementReportChoice::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

// Fills the lists first and applies the stored settings second, because a stored selection needs
// its list entries to be there. An exception leaves the remaining controls as they are, and the
// window stays usable after the message.
void TFormCaseManagementReportChoice::FormShow() {
  FUpdating = true;
  try {
    FEventTypes->Clear();
    QStringList Types;
    cairn::TCairnQuery& Codes = *FQueryEventCodeTranslations;
    Codes.Close();
    FModule.OpenQuery(Codes);
    for (Codes.First(); !Codes.Eof(); Codes.Next())
      Types << ToQString(Codes.FieldByName("Contact_Desc")->AsString());
    FEventTypes->SetItems(Types);
    FillStaffLookup(CaseStaffLookupSQL);
    Check(FCaseManager, scCurrentUser);
    const TIniFile Ini(DataDirectoryFile(FModule, "Brondevalle.ini"));
    FillReports("Preferred_Case_Management_Report",
                StoredIndex(Ini.ReadString(CaseManagementSection, "ReportSelection", "0")));
    const cairn::TDateTime Today = std::trunc(cairn::Today());
    // Begin is set before end, so if the date pair drags the end along, the stored end still has
    // the last word. With today the 5th and a stored range from the 10th to the 12th, the end may
    // pass through the 10th but finishes on the 12th.
    FBegin->SetValue(StoredDateOr(Ini.ReadString(CaseManagementSection, "BeginDate", ""), Today));
    FEnd->SetValue(StoredDateOr(Ini.ReadString(CaseManagementSection, "EndDate", ""), Today));
    Check(FCaseManager,
          StoredIndex(Ini.ReadString(CaseManagementSection, "CaseManagerSelection", "0")));
    // The mask goes by position in the list, not by code, so it relies on the order of the event
    // query. A mask of 0 leaves the list with nothing checked.
    if (const uint32_t Mask =
            StoredMask(Ini.ReadString(CaseManagementSection, "EventTypes", "0"))) {
      const std::vector<bool> Checks = MaskToChecks(Mask, size_t(Types.size()));
      for (size_t I = 0; I < Checks.size(); ++I) FEventTypes->SetChecked(int(I), Checks[I]);
    }
    Check(FCompletion,
          StoredIndex(Ini.ReadString(CaseManagementSection, "CompletionSelection", "0")));
    const std::string Destination = Ini.ReadString(CaseManagementSection, "PrintDestination", "P");
    if (Destination == "P") FPrinter->setChecked(true);
    if (Destination == "S") FScreen->setChecked(true);
  } catch (const std::exception& E) {
    LogError("TFormCaseManagementReportChoice.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Cleared outside the try block so that it also happens after a failure; otherwise
  // EnableOKButton would keep returning early.
  FUpdating = false;
  EnableOKButton();
}

// Failures are only logged, without a message, so that a file that cannot be written does not keep
// the window from closing.
void TFormCaseManagementReportChoice::FormClose() {
  try {
    TIniFile Ini(DataDirectoryFile(FModule, "Brondevalle.ini"));
    Ini.WriteString(CaseManagementSection, "ReportSelection",
                    std::to_string(FReportName->currentIndex()));
    const cairn::TDateTime Today = std::trunc(cairn::Today());
    Ini.WriteString(CaseManagementSection, "BeginDate",
                    cairn::DateToStr(FBegin->Value().value_or(Today)));
    Ini.WriteString(CaseManagementSection, "EndDate",
                    cairn::DateToStr(FEnd->Value().value_or(Today)));
    Ini.WriteString(CaseManagementSection, "CaseManagerSelection",
                    std::to_string(StoredStaffChoice(Checked(FCaseManager))));
    std::vector<bool> Checks;
    for (int I = 0; I < FEventTypes->Items().size(); ++I)
      Checks.push_back(FEventTypes->GetChecked(I));
    Ini.WriteString(CaseManagementSection, "EventTypes", std::to_string(ChecksToMask(Checks)));
    Ini.WriteString(CaseManagementSection, "CompletionSelection",
                    std::to_string(Checked(FCompletion)));
    Ini.WriteString(CaseManagementSection, "PrintDestination", FPrinter->isChecked() ? "P" : "S");
    FQueryStaffLookUp->Close();
    FQueryEventCodeTranslations->Close();
  } catch (const std::exception& E) {
    LogError("TFormCaseManagementReportChoice.FormClose", E.what());
  }
}

// Dates lose their time part and an empty date counts as today. May throw, so callers have to be
// ready for that.
TCaseManagementChoices TFormCaseManagementReportChoice::Choices() {
  TCaseManagementChoices C;
  C.ReportIndex = FReportName->currentIndex();
  const cairn::TDateTime Today = std::trunc(cairn::Today());
  C.Begin = std::trunc(FBegin->Value().value_or(Today));
  C.End = std::trunc(FEnd->Value().value_or(Today));
  C.CaseManager = Checked(FCaseManager);
  C.IncompleteOnly = Checked(FCompletion) == 0;
  const int Count = int(FEventTypes->Items().size());
  const int CheckedTypes = FEventTypes->GetCheckedCount();
  // Codes are collected only for a partial selection. With 5 types listed, checking 2 gives two
  // codes, while checking none or all 5 leaves EventCodes empty and skips the query.
  if (CheckedTypes > 0 && CheckedTypes < Count) {
    // Read again: the codes may have changed since the list was filled.
    cairn::TCairnQuery& Codes = *FQueryEventCodeTranslations;
    Codes.Close();
    FModule.OpenQuery(Codes);
    for (int I = 0; I < Count; ++I) {
      if (!FEventTypes->GetChecked(I)) continue;
      const std::string Text = FromQString(FEventTypes->Items()[I]);
      bool Found = false;
      // Each checked text is searched from the first record, and the first match supplies the
      // code.
      for (Codes.First(); !Codes.Eof() && !Found; Codes.Next())
        if (Codes.FieldByName("Contact_Desc")->AsString() == Text) {
          C.EventCodes.push_back(Codes.FieldByName("Contact_CD")->AsString());
          Found = true;
        }
      if (!Found) throw cairn::Exception(std::string(EventTypeTranslationText));
    }
  }
  return C;
}

// If the choices cannot be read, the message is shown and nothing is printed. The window is not
// closed here, so the user can correct the selection and try again.
void TFormCaseManagementReportChoice::BitBtnOKClick() {
  TCaseManagementChoices C;
  try {
    C = Choices();
  } catch (const std::exception& E) {
    LogError("TFormCaseManagementReportChoice.BitBtnOKClick", E.what());
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  const int32_t Manager = C.CaseManager == scSelectedUser ? LookupStaffID() : FModule.iStaffID;
  PrintChosen(
      CaseManagementSQL(C),
      [&](cairn::TCairnQuery& Query) {
        // The parameters bound here must be the ones CaseManagementSQL puts in the text for the
        // same choices. A report from the 3rd to the 3rd binds only dBegin, one from the 3rd to
        // the 4th also dEnd, and "All Users" binds no Counselor_ID.
        Query.ParamByName("dBegin").SetAsDateTime(C.Begin);
        if (C.Begin != C.End) Query.ParamByName("dEnd").SetAsDateTime(C.End);
        if (C.CaseManager != scAllUsers) Query.ParamByName("Counselor_ID").SetAsInteger(Manager);
      },
      "TFormCaseManagementReportChoice.BitBtnOKClick");
}

void TFormCaseManagementReportChoice::RzComboBoxReportNameChange() {
  EnableOKButton();
}

void TFormCaseManagementReportChoice::RzRadioGroupCaseManagerClick() {
  StaffChoiceClicked(FCaseManager);
  EnableOKButton();
}

// Filling the staff list in FormShow also changes the combo's index; without the FUpdating test
// that would count as the user picking a name.
void TFormCaseManagementReportChoice::wwDBLookupComboDlgCaseManagerChange() {
  if (FUpdating) return;
  StaffLookupChanged(FCaseManager);
  EnableOKButton();
}

void TFormCaseManagementReportChoice::CheckedComboBoxEventTypeChange() {
  EnableOKButton();
}

void TFormCaseManagementReportChoice::EnableOKButton() {
  if (FUpdating) return;
  const int Index = FReportName->currentIndex();
  // A row can be current and still show a blank name, so both the index and the text are tested.
  const bool UserShown = FStaff->currentIndex() >= 0 && FStaff->currentText().trimmed() != "";
  FOK->setEnabled(Index >= 0 && CaseManagementOKEnabled(Checked(FCaseManager), UserShown));
  EnableBuiltInChoices({FCaseManager, FCompletion}, {FStaff, FEventTypes});
}

}  // namespace bv
