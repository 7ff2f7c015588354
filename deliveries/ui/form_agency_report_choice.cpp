/*
 * Drives the agency report dialog on top of the delivery report window it inherits, from filling
 * the report list to printing. The position in that list decides everything: positions below
 * AgencyBuiltIns are built-in reports with their own SQL, later ones are the agency's templates.
 * FormShow rebuilds the list and picks the starting report, RzComboBoxReportNameChange fits the
 * date pickers to it, and FormClose stores the position. ButtonOKClick wraps PrintAgencyReport,
 * which prepares the request, gives the report's queries their SQL and dates, opens them and then
 * prints.
 */
#include "deliveries/ui/form_agency_report_choice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/agency_report_rules.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_date_range3.h"
#include "deliveries/ui/report_run.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

constexpr const char* AgencyReportSection = "FormAgencyReportChoice";
constexpr const char* ExportName = "Delivery Report.pdf";

// The label is found through its buddy link, so it needs no name of its own. The result is null
// when no label points at the widget, which is why the callers' pointers are tested before use.
QLabel* LabelOf(QWidget* Form, QWidget* Buddy) {
  for (QLabel* Label : Form->findChildren<QLabel*>())
    if (Label->buddy() == Buddy) return Label;
  return nullptr;
}

// A parameter the SQL does not contain is passed over, so a stored statement may leave out dStart
// or dEnd.
void SetDate(cairn::TCairnQuery& Query, const char* Name, cairn::TDateTime Date) {
  if (cairn::TCairnParam* Param = Query.Params().FindParam(Name)) Param->SetAsDate(Date);
}

// The same query object serves different reports from run to run, so it is closed and unprepared
// before its text is replaced.
void SetSQL(cairn::TCairnQuery& Query, const std::string& SQL) {
  Query.Close();
  if (Query.Prepared()) Query.UnPrepare();
  Query.SetSQLText(SQL);
}

// Every line gets its own line break, so the last word of one SQL line cannot run into the first
// word of the next.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\n";
  return Text;
}

}  // namespace

TFormAgencyReportChoice::TFormAgencyReportChoice(TDataModule1& Module, TDataModule2& Reports,
                                                 TReportPort& Report, QWidget* Parent)
    : TFormDeliveryReportChoice(Module, Reports, Report, Parent), FModule(Module) {
  setObjectName("FormAgencyReportChoice");
  setWindowTitle("Agency Report Options");
  GroupBoxRouteLimit()->hide();
  GroupBoxServices()->hide();
  RzPageControlDateRangeType()->setTabVisible(1, false);
  // Selected explicitly, so that the hidden second tab cannot be the one in front.
  RzPageControlDateRangeType()->setCurrentIndex(0);
  // Wide enough for the longest built-in caption and the pickers' dates.
  RzComboBoxReportName()->setMinimumContentsLength(42);
  FLabelStart = LabelOf(this, Picker(1));
  FLabelEnd = LabelOf(this, Picker(2));
  // FormCreate: both dates today, the first report chosen.
  Picker(1)->SetValue(cairn::Today());
  Picker(2)->SetValue(cairn::Today());
  // Adding the first entry to an empty combo box moves its index from -1 to 0 and would send a
  // change signal from inside the constructor. FormShow calls the change handler itself once the
  // list is complete.
  const QSignalBlocker Blocker(RzComboBoxReportName());
  for (const TDeliveryReportDef& Def : AgencyReportDefs())
    RzComboBoxReportName()->addItem(Def.Caption);
  RzComboBoxReportName()->setCurrentIndex(0);
  adjustSize();
}

std::string TFormAgencyReportChoice::IniFileName() const {
  return FModule.cAppDataFolder + "Brondev.ini";
}

// Can run repeatedly on one window: entries past the built-in reports are removed before the
// templates are read again, so none is listed twice. The choice is then settled from the staff
// member's preferred report, the stored position and the present one.
void TFormAgencyReportChoice::FormShow() {
  QComboBox* Reports = RzComboBoxReportName();
  try {
    const QSignalBlocker Blocker(Reports);
    while (Reports->count() > AgencyBuiltIns) Reports->removeItem(Reports->count() - 1);
    // Templates go after the built-in reports, which gives them positions from AgencyBuiltIns up;
    // PrintAgencyReport relies on that to tell them apart.
    for (const std::string& Entry :
         UserReportEntries(DataDirectoryFile(FModule, ""), AgencyUserReportPrefix))
      Reports->addItem(ToQString(Entry));
    const TIniFile Ini(IniFileName());
    const int Saved = StoredIndex(Ini.ReadString(AgencyReportSection, "ReportChoice", "0"));
    cairn::TCairnTable& Staff = *FModule.TableStaff;
    if (!Staff.Active()) FModule.OpenTable(Staff, false);
    // Stays -1 when no staff row matches the user name, the same value as for an empty preference.
    int Preferred = -1;
    // The search moves the module's own staff table and leaves it on the row found, or at the end
    // when there is none.
    for (Staff.First(); !Staff.Eof(); Staff.Next())
      if (Staff.FieldByName("User_ID")->AsString() == FModule.cUserName) {
        // A preference never set is none.
        const cairn::TField* Field = Staff.FieldByName("Preferred_Agency_Report");
        Preferred = Field->IsNull() ? -1 : Field->AsInteger();
        break;
      }
    Reports->setCurrentIndex(
        SelectedDeliveryReport(Preferred, Saved, Reports->count(), Reports->currentIndex()));
  } catch (const std::exception& E) {
    LogError("TFormAgencyReportChoice.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Outside the try block and called by hand: the signals were blocked above, and the pickers must
  // fit the chosen report even when loading failed.
  RzComboBoxReportNameChange();
  ButtonOK()->setEnabled(true);
  ButtonCancel()->setEnabled(true);
}

// A failure is logged without a prompt, so an unwritable settings file does not hold up closing.
void TFormAgencyReportChoice::FormClose() {
  try {
    TIniFile Ini(IniFileName());
    Ini.WriteString(AgencyReportSection, "ReportChoice",
                    std::to_string(RzComboBoxReportName()->currentIndex()));
  } catch (const std::exception& E) {
    LogError("TFormAgencyReportChoice.FormClose", E.what());
  }
}

// Templates and an empty selection (-1) disable both pickers, as their dates are used by the
// built-in reports only.
void TFormAgencyReportChoice::RzComboBoxReportNameChange() {
  const int Index = RzComboBoxReportName()->currentIndex();
  const bool BuiltIn = Index >= 0 && Index < AgencyBuiltIns;
  Picker(1)->setEnabled(BuiltIn);
  Picker(2)->setEnabled(BuiltIn);
  const TAgencyDateLabels Labels = AgencyDateLabels(Index);
  if (FLabelStart) FLabelStart->setText(Labels.First);
  if (FLabelEnd) {
    FLabelEnd->setText(Labels.Second);
    FLabelEnd->setVisible(Labels.SecondShown);
  }
  Picker(2)->setVisible(Labels.SecondShown);
}

void TFormAgencyReportChoice::ButtonOKClick() {
  ButtonOK()->setEnabled(false);
  ButtonCancel()->setEnabled(false);
  // Declared before the try block, so it runs last on every way out, after an error has been
  // shown. The parameter table therefore stays open while the report prints and is closed
  // afterwards.
  cairn::TScopeExit Enable([this] {
    ButtonOK()->setEnabled(true);
    ButtonCancel()->setEnabled(true);
    // The clean-up runs while the guard is destroyed, where an escaping exception would normally
    // end the program, so it is caught and logged here.
    try {
      FModule.CloseTable(Rules().Reports().Table("MemTableBrondevalleReportParameters"));
    } catch (const std::exception& E) {
      LogError("TFormAgencyReportChoice.ButtonOKClick", E.what());
    }
  });
  try {
    PrintAgencyReport(RzComboBoxReportName()->currentIndex());
  } catch (const std::exception& E) {
    // What the clean-up passed on, as the application shows it.
    LogError("TFormAgencyReportChoice.ButtonOKClick", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// The three results are written only when the dialog is accepted; after a cancel the caller's
// values are untouched.
bool TFormAgencyReportChoice::DiseaseOptions(std::string& ServiceText, int& ServiceIndex,
                                             bool& PrimaryOnly) {
  TFormDateRange3 Dialog(FModule, this);
  Dialog.DateTimePickerStart()->SetValue(Picker(1)->Value());
  Dialog.DateTimePickerEnd()->SetValue(Picker(2)->Value());
  if (Dialog.exec() != QDialog::Accepted) return false;
  ServiceIndex = Dialog.ComboBoxService()->currentIndex();
  ServiceText = FromQString(Dialog.ComboBoxService()->currentText());
  PrimaryOnly = Dialog.wwCheckBoxPrimaryDiseaseOnly()->isChecked();
  return true;
}

void TFormAgencyReportChoice::PrintAgencyReport(int Index) {
  TDeliveryReports& Rules = this->Rules();
  TDataModule2& Data = Rules.Reports();
  TDeliveryReportRequest Request = this->Request();
  // The service and route boxes are hidden in this window, so whatever the inherited request read
  // from them is dropped.
  Request.Services.clear();
  Request.ServicesChecked.clear();
  Request.Routes.clear();
  Request.RoutesChecked.clear();
  if (Index == arActiveDemographics) Request.Picker2 = 0;
  Rules.Prepare(Request);
  const std::string File = AgencyReportTemplate(
      Index, FromQString(RzComboBoxReportName()->currentText()), DataDirectoryFile(FModule, ""));
  if (Index < 0 || Index >= AgencyBuiltIns) {
    PrintOwnTemplate(FModule, Rules, File, ExportName);
    return;
  }
  // The whole part of a TDateTime is the day and the fraction the time, so 45000.75 becomes 45000.
  // An empty picker counts as 0.
  const cairn::TDateTime Start = std::trunc(Picker(1)->Value().value_or(0));
  const cairn::TDateTime End = std::trunc(Picker(2)->Value().value_or(0));

  std::string ServiceText;
  int ServiceIndex = 0;
  bool PrimaryOnly = false;
  const bool Diseases = Index == arDiseasesRanked || Index == arDiseasesAlphabetical;
  // Cancelling leaves before any query is changed or opened; the guard in ButtonOKClick still
  // enables the buttons again.
  if (Diseases && !DiseaseOptions(ServiceText, ServiceIndex, PrimaryOnly)) return;

  TReportChoiceRun Run("TFormAgencyReportChoice.ButtonOKClick");
  const auto OpenWithDates = [&](cairn::TCairnQuery& Query) {
    SetDate(Query, "dStart", Start);
    SetDate(Query, "dEnd", End);
    // Run is told of a query before it is opened, so one that fails while opening is already known
    // to it.
    Run.Opened(Query);
    FModule.OpenQuery(Query);
  };
  if (Index == arClientCount) {
    for (const char* Name : AgencyClientCountQueries()) {
      cairn::TCairnQuery& Query = Data.Query(Name);
      Query.Close();
      OpenWithDates(Query);
    }
  } else if (Index == arStartingDemographics || Index == arActiveDemographics) {
    // Both demographics reports share this query, so its SQL is set on each run. A statement
    // stored in the database wins over the built-in lines, which serve when the stored one is
    // empty.
    cairn::TCairnQuery& Query = Data.Query("QueryNewClientDemographics");
    const bool Active = Index == arActiveDemographics;
    const std::string Stored = FModule.GetSQLStatement(
        *FModule.QueryGetSQLStatement,
        Active ? ActiveClientDemographicsStatement : NewClientDemographicsStatement);
    SetSQL(Query, !Stored.empty() ? Stored
                                  : Joined(Active ? ActiveClientDemographicsLines()
                                                  : NewClientDemographicsLines()));
    if (Active) {
      // Only a parameter of exactly that name takes the date: a stored text may have none.
      for (int32_t I = 0; I < Query.ParamCount(); ++I)
        if (Query.Params().Items(I)->Name() == "Stop_Dte")
          Query.Params().Items(I)->SetAsDate(Start);
      Run.Opened(Query);
      FModule.OpenQuery(Query);
    } else {
      OpenWithDates(Query);
    }
  } else {
    cairn::TCairnQuery& Query = Data.Query("QueryDemogMlCt");
    if (Diseases) {
      // Released first: the disease query of the last run still reads the person table.
      SetSQL(Query, "");
      if (ServiceIndex == 2) {
        cairn::TCairnQuery Fill;
        // A query created here belongs to no connection until it is given the module's session and
        // database names.
        Fill.SetSessionName(FModule.CairnSession1.SessionName());
        Fill.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
        // Filled anew on every run.
        Fill.SetSQLText("DROP TABLE IF EXISTS \"\\Memory\\ClientsWithService\"");
        Fill.ExecSQL();
        Fill.SetSQLText(ClientsWithServiceSQL());
        Fill.ParamByName("dStart").SetAsDate(Start);
        Fill.ParamByName("dEnd").SetAsDate(End);
        Fill.ExecSQL();
        Fill.Close();
      }
      SetSQL(Query, ClientDiseasesSQL(Index, ServiceIndex, PrimaryOnly));
      cairn::TCairnTable& Parameters = Data.Table("MemTableBrondevalleReportParameters");
      // These two texts carry the chosen service and the disease scope to the report, so they must
      // be posted before PrintReport runs.
      Parameters.Edit();
      Parameters.FieldByName("Restrictions1")->SetAsString(ServiceText);
      Parameters.FieldByName("Restrictions2")
          ->SetAsString(std::string(PrimaryOnly ? PrimaryDiseaseText : AllDiseasesText));
      Parameters.Post();
    } else {
      SetSQL(Query, AgencyTransactionSQL(Index));
    }
    OpenWithDates(Query);
  }
  // Reached only when every query of the report has opened without an exception.
  Run.Ready();
  Rules.PrintReport(File, true, ExportName);
}

}  // namespace bv
