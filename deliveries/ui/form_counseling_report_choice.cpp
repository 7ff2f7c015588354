/*
 * Adapts the general delivery report dialog to counseling reports and prints the chosen one.
 * FormShow fills the event, location and report lists and picks the starting report, and
 * RzComboBoxReportNameChange then enables the controls that report uses. OK leads to
 * PrintCounselingReport, which either prints a user's own template or sets up the shared data
 * module's queries with the dates and limitations before printing a built-in one. FormClose stores
 * the report's position for the next show. The position in the report list ties these steps
 * together: built-in reports come first and user templates follow.
 */
#include "deliveries/ui/form_counseling_report_choice.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/ui/check_combo.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/counseling_report_rules.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/report_run.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// FormShow reads and FormClose writes the report choice under this section, so both must use the
// same name.
constexpr const char* CounselingSection = "FormCounselingReportChoice";
constexpr const char* CounselingExportName = "Delivery Report.pdf";

// The coded items of a query's first two columns (code, text), in the query's order. Engine
// errors keep their codes: the show reports them by code.
QStringList CodedItems(cairn::TCairnQuery& Query, const char* SQL) {
  // Closed first because the query object is reused at each show. It is left open on return, and
  // FormShow's scope exit closes it.
  Query.Close();
  Query.SetSQLText(SQL);
  Query.Open();
  QStringList Items;
  for (Query.First(); !Query.Eof(); Query.Next())
    Items << ToQString(CodedItem(Query.Fields()[1]->AsString(), Query.Fields()[0]->AsString()));
  return Items;
}

}  // namespace

// The base class has already built the widgets, so the body only renames, hides or sizes them and
// ties the two list queries to the main module's session and database.
TFormCounselingReportChoice::TFormCounselingReportChoice(TDataModule1& Module,
                                                         TDataModule2& Reports, TReportPort& Report,
                                                         QWidget* Parent)
    : TFormDeliveryReportChoice(Module, Reports, Report, Parent),
      FModule(Module),
      FQueryEvents(std::make_unique<cairn::TCairnQuery>()),
      FQueryDistributionCenters(std::make_unique<cairn::TCairnQuery>()) {
  setObjectName("FormCounselingReportChoice");
  setWindowTitle("Counseling Report Options");
  GroupBoxServices()->setTitle("Limit the report to specific events?");
  GroupBoxRouteLimit()->setTitle("Location Selection");
  RadioButtonRoutes()->hide();
  RadioButtonDistCenters()->hide();
  RzRadioButtonIncludeRoutes()->setText("Include these");
  RzRadioButtonExcludeRoutes()->setText("Exclude these");
  // With the second page hidden and the first one selected, the date range can come only from the
  // two pickers read when printing.
  RzPageControlDateRangeType()->setTabVisible(1, false);
  RzPageControlDateRangeType()->setCurrentIndex(0);
  // Wide enough for the longest built-in caption and the pickers' dates.
  RzComboBoxReportName()->setMinimumContentsLength(42);
  FQueryEvents->SetName("QueryEvents");
  FQueryDistributionCenters->SetName("QueryDistributionCenters");
  for (cairn::TCairnQuery* Query : {FQueryEvents.get(), FQueryDistributionCenters.get()}) {
    Query->SetSessionName(Module.CairnSession1.SessionName());
    Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  }
  adjustSize();
  // FormCreate does nothing here: the show sets the dates.
}

TFormCounselingReportChoice::~TFormCounselingReportChoice() = default;

std::string TFormCounselingReportChoice::IniFileName() const {
  return DataDirectoryFile(FModule, "Brondev.ini");
}

void TFormCounselingReportChoice::FormShow() {
  QComboBox* Reports = RzComboBoxReportName();
  // Closed and released: the lists hold no table open while the window is up.
  cairn::TScopeExit Closed([this] {
    for (cairn::TCairnQuery* Query : {FQueryDistributionCenters.get(), FQueryEvents.get()}) {
      Query->Close();
      if (Query->Prepared()) Query->UnPrepare();
    }
  });
  // The inner try turns an engine error code into a readable text and throws it on to the outer
  // handlers. A failure there skips the dates and the report list, but the controls and buttons
  // after the handlers are still set.
  try {
    try {
      CheckedComboBoxServices()->SetItems(CodedItems(*FQueryEvents, CounselingEventsSQL));
      CheckedComboBoxRoute()->SetItems(
          CodedItems(*FQueryDistributionCenters, CounselingLocationsSQL));
    } catch (const cairn::ECairnEngineError& E) {
      throw cairn::Exception(EventCodesErrorText(E.ErrorCode()));
    }
    const cairn::TDateTime Today = cairn::Today();
    Picker(1)->SetValue(Today);
    Picker(2)->SetValue(Today);
    // Rebuilding the list would signal a change of selection at several steps. The block lasts to
    // the end of this try, and the explicit call to RzComboBoxReportNameChange below then sets the
    // controls once.
    const QSignalBlocker Blocker(Reports);
    while (Reports->count() > CounselingBuiltIns) Reports->removeItem(Reports->count() - 1);
    // A list kept from an earlier show has just been trimmed to its built-in part, so user
    // templates are not added twice. A shorter list is rebuilt from the definitions.
    if (Reports->count() < CounselingBuiltIns) {
      Reports->clear();
      for (const TDeliveryReportDef& Def : CounselingReportDefs()) Reports->addItem(Def.Caption);
    }
    // Gives a valid selection in case one of the following steps, such as the staff query, throws.
    Reports->setCurrentIndex(0);
    // Appended after the built-in captions, because PrintCounselingReport takes any index from
    // CounselingBuiltIns upwards as a user template.
    for (const std::string& Entry :
         UserReportEntries(DataDirectoryFile(FModule, ""), CounselingUserReportPrefix))
      Reports->addItem(ToQString(Entry));
    const TIniFile Ini(IniFileName());
    const int Saved = StoredIndex(Ini.ReadString(CounselingSection, "ReportChoice", "0"));
    cairn::TCairnQuery Staff;
    Staff.SetSessionName(FModule.CairnSession1.SessionName());
    Staff.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
    Staff.SetSQLText("Select Preferred_Counseling_Report from Staff where User_ID = :User_ID");
    Staff.ParamByName("User_ID").SetAsString(FModule.cUserName);
    FModule.OpenQuery(Staff);
    // Eof is tested first, so the field is not read without a row; a missing staff record and an
    // empty preference both count as 0.
    const int Preferred =
        Staff.Eof() || Staff.Fields()[0]->IsNull() ? 0 : Staff.Fields()[0]->AsInteger();
    Staff.Close();
    // Comes after the user templates are added, since the count passed here must include them for
    // a stored position among them to be usable.
    Reports->setCurrentIndex(SelectedDeliveryReport(Preferred, Saved, Reports->count(), 0));
  } catch (const cairn::Exception& E) {
    // The event-code texts stand alone; anything else is named as the show's failure.
    const std::string Text = E.what();
    // The error kind is recognised by the start of its text alone, so these prefixes must change
    // together with the wording of EventCodesErrorText.
    const bool EventCodes =
        Text.starts_with("Cannot open Event Codes") || Text.starts_with("Event Codes: ");
    LogError("TFormCounselingReportChoice.FormShow", Text);
    FModule.Prompt().Show(pkError,
                          EventCodes ? Text : std::string(UnexpectedReportsFormText) + Text);
  } catch (const std::exception& E) {
    LogError("TFormCounselingReportChoice.FormShow", E.what());
    FModule.Prompt().Show(pkError, std::string(UnexpectedReportsFormText) + E.what());
  }
  // Called after failures as well, so the controls match whatever report is selected by then.
  RzComboBoxReportNameChange();
  ButtonOK()->setEnabled(true);
  ButtonCancel()->setEnabled(true);
}

// Stores the position, not the caption, so it means the same report later only while FormShow
// builds the list in the same order. A write error is logged and does not stop the closing.
void TFormCounselingReportChoice::FormClose() {
  try {
    TIniFile Ini(IniFileName());
    Ini.WriteString(CounselingSection, "ReportChoice",
                    std::to_string(RzComboBoxReportName()->currentIndex()));
  } catch (const std::exception& E) {
    LogError("TFormCounselingReportChoice.FormClose", E.what());
  }
}

void TFormCounselingReportChoice::RzComboBoxReportNameChange() {
  // Two flags decide everything: one for both date pickers, the other for the event list, the
  // location list and the include and exclude buttons together.
  const TCounselingControls Controls = CounselingControls(RzComboBoxReportName()->currentIndex());
  Picker(1)->setEnabled(Controls.Dates);
  Picker(2)->setEnabled(Controls.Dates);
  // The element type is spelled out because the controls have different classes, from which no
  // common pointer type could be deduced.
  for (QWidget* Control :
       std::initializer_list<QWidget*>{CheckedComboBoxServices(), RzRadioButtonIncludeRoutes(),
                                       RzRadioButtonExcludeRoutes(), CheckedComboBoxRoute()})
    Control->setEnabled(Controls.Lists);
  RadioButtonRoutes()->hide();
  RadioButtonDistCenters()->hide();
}

// Appends the location condition to a query under construction, so it must run after the select
// lines and before the order line.
void TFormCounselingReportChoice::AddRouteLimitation(cairn::TCairnQuery& SQLFile,
                                                     std::string_view cFieldName) {
  TCheckedComboBox* Locations = CheckedComboBoxRoute();
  // An empty text means no location is chosen; no condition is added and the report covers all
  // locations.
  if (Locations->GetText().isEmpty()) return;
  std::vector<std::string> Items;
  std::vector<bool> Checked;
  for (int I = 0; I < int(Locations->Items().size()); ++I) {
    Items.push_back(FromQString(Locations->Items()[I]));
    Checked.push_back(Locations->IsChecked(I));
  }
  for (const std::string& Line : LocationLimitationLines(cFieldName, Items, Checked,
                                                         RzRadioButtonExcludeRoutes()->isChecked()))
    SQLFile.AddSQL(Line);
}

void TFormCounselingReportChoice::ButtonOKClick() {
  ButtonOK()->setEnabled(false);
  ButtonCancel()->setEnabled(false);
  // Both buttons stay disabled while the report runs and while an error is shown, so a second
  // click cannot start another run. The scope exit enables them again whether printing succeeds or
  // throws.
  cairn::TScopeExit Enable([this] {
    ButtonOK()->setEnabled(true);
    ButtonCancel()->setEnabled(true);
  });
  try {
    PrintCounselingReport(RzComboBoxReportName()->currentIndex());
  } catch (const std::exception& E) {
    LogError("TFormCounselingReportChoice.ButtonOKClick", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormCounselingReportChoice::PrintCounselingReport(int Index) {
  // Written with "this->" because the new local name hides the method of the same name within its
  // own initialiser; the request below needs it for the same reason.
  TDeliveryReports& Rules = this->Rules();
  TDataModule2& Data = Rules.Reports();
  const std::string File = CounselingReportTemplate(
      Index, FromQString(RzComboBoxReportName()->currentText()), DataDirectoryFile(FModule, ""));
  TDeliveryReportRequest Request = this->Request();
  // The locations are this form's own clause; the base's routes stay out of it.
  Request.Routes.clear();
  Request.RoutesChecked.clear();
  Request.Duplex = false;
  // An index of -1, meaning no selection, also takes this branch. No dates or limitations are put
  // into queries here; the template is printed once the request is prepared.
  if (Index < 0 || Index >= CounselingBuiltIns) {
    Rules.Prepare(Request);
    PrintOwnTemplate(FModule, Rules, File, CounselingExportName);
    return;
  }
  TReportRun Run("TFormCounselingReportChoice.ButtonOKClick");
  Rules.Prepare(Request);
  // The whole part of the value is the day and the fraction the time, so 45000.75 becomes 45000.
  // An empty picker gives 0.
  const cairn::TDateTime Start = std::trunc(Picker(1)->Value().value_or(0));
  const cairn::TDateTime End = std::trunc(Picker(2)->Value().value_or(0));
  // Both branches call this only after the complete SQL text is in place, as the parameters are
  // looked up by name.
  const auto SetDates = [&](cairn::TCairnQuery& Query) {
    Query.ParamByName("dStart").SetAsDate(Start);
    Query.ParamByName("dEnd").SetAsDate(End);
  };
  if (Index == 0) {
    // The first report uses several queries, each with its own fixed text; only the dates are
    // applied, not the chosen events or locations.
    for (const auto& [Name, SQL] : CounselingSummaryQueries()) {
      cairn::TCairnQuery& Query = Data.Query(Name);
      Query.Close();
      if (Query.Prepared()) Query.UnPrepare();
      Query.SetSQLText(SQL);
      SetDates(Query);
      // Announced before the open, so the run already knows a query whose opening fails.
      Run.Opened(Query);
      FModule.OpenQuery(Query);
    }
  } else {
    cairn::TCairnQuery& Query = Data.Query("QueryCounselingReportData");
    Query.Close();
    if (Query.Prepared()) Query.UnPrepare();
    // The query belongs to the data module and outlives this call, so without clearing, the new
    // lines would be added to those of the previous report.
    Query.ClearSQL();
    for (const std::string& Line : CounselingReportLines(Index)) Query.AddSQL(Line);
    // Both limitations go in before the order line, because ORDER BY must close the statement.
    Rules.AddServiceLimitation(Query, "Events.Event_ID");
    AddRouteLimitation(Query, "Events.Loc_Code");
    Query.AddSQL(CounselingReportOrder(Index));
    SetDates(Query);
    Run.Opened(Query);
    FModule.OpenQuery(Query);
  }
  // Reached only when no open has thrown; an exception passes over the printing and ends in
  // ButtonOKClick's handler.
  Run.Ready();
  Rules.PrintReport(File, true, CounselingExportName);
}

}  // namespace bv
