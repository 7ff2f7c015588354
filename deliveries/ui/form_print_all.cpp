/*
 * Gathers what is printed about one client: read-only queries, each wrapped in a data source and a
 * report pipeline, where a detail query follows the current row of its master. The constructor
 * builds the set, binds it to the client current in TableClients at that moment and opens the
 * queries for printing; the destructor closes them. Reports reach the data through Pipelines() or
 * Pipeline(). The delivery items are the exception: GetItemsForDeliveryReport loads them into
 * memory, and a callback pipeline reads them from there. Errors while building are logged and
 * shown, not thrown, so a form can exist half built.
 */
#include "deliveries/ui/form_print_all.h"

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/text_routines.h"
#include "clients/module_query.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// Changes only the letters a to z, whatever the locale; accented letters and other bytes stay as
// they are. Names that are compared in upper case must all pass through here.
std::string Upper(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

// The fields of a table, upper-case, as the data directory holds it now.
std::set<std::string> TableFields(TDataModule1& Module, std::string_view TableName) {
  // This table object is not opened here: only its field definitions are read, through the
  // module's own session and database. Callers that look a name up in the result must upper-case
  // it first.
  TCairnTable Table;
  Table.SetSessionName(Module.CairnSession1.SessionName());
  Table.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Table.SetTableName(TableName);
  Table.FieldDefs().Update();
  std::set<std::string> Names;
  for (int32_t I = 0; I < Table.FieldDefs().Count(); ++I)
    Names.insert(Upper(Table.FieldDefs()[I]->Name()));
  return Names;
}

// Names a price row that has no item of its own: used as the fallback of coalesce, it turns Unit
// 'L' into 'Lunches', and a null or unlisted unit into 'Other'. It refers to the alias P, so a
// statement that includes it must call its Pricing table P.
const char* const UnitItem =
    "case P.Unit when 'D' then 'Dinners' when 'L' then 'Lunches' when 'B' then 'Breakfasts' "
    "when 'S' then 'Snacks' when 'MF' then 'Medical Food' when 'SM' then 'Specialized Medical "
    "Food' else 'Other' end";

}  // namespace

// The pipeline refers to the source and the source to the query, so the order of the members
// matters: they are destroyed in reverse, each user before what it uses.
struct TFormPrintAll::TEntry {
  std::unique_ptr<TCairnQuery> Query;
  std::unique_ptr<TDataSource> Source;
  std::unique_ptr<TDBPipeline> Pipeline;
};

// Takes the second tab-separated part of a setting line, or the whole line when it has no tab,
// drops blanks and control characters at its end and upper-cases it. "Body weight\tWeight \t1"
// gives "WEIGHT", and "weight" alone gives the same. Leading blanks are kept, so such a name will
// not match a field.
std::string ExtractTabbedValue(std::string_view Line) {
  const size_t Tab = Line.find('\t');
  std::string_view Rest = Tab == std::string_view::npos ? Line : Line.substr(Tab + 1);
  Rest = Rest.substr(0, Rest.find('\t'));
  while (!Rest.empty() && static_cast<unsigned char>(Rest.back()) <= ' ') Rest.remove_suffix(1);
  return Upper(Rest);
}

// AssessmentFields must hold upper-case names, as TableFields returns them, since the setting's
// names are upper-cased before the lookup. With WEIGHT in the table, the lines "a\tWeight",
// "b\tWEIGHT" and "c\tPerson_ID" add one column, "WEIGHT": the second is a duplicate and the third
// a key.
std::string HealthQuerySQL(const std::vector<std::string>& SettingLines,
                           const std::set<std::string>& AssessmentFields) {
  // Names never added from the setting. Four of them are already in the fixed part of the select
  // list and would otherwise appear twice.
  static const std::set<std::string> Keys = {"RECORDID",  "RECORD_ID", "ASSESSMENT_ID",
                                             "PERSON_ID", "CLIENT_ID", "ASSESSMENT_DATE"};
  std::vector<std::string> Columns;
  std::set<std::string> Taken;
  for (const std::string& Line : SettingLines) {
    const std::string Name = ExtractTabbedValue(Line);
    // Only the table's own fields reach the statement, each once: the setting is text anyone
    // with the configuration's rights can type.
    if (Name.empty() || Keys.contains(Name) || !AssessmentFields.contains(Name) ||
        !Taken.insert(Name).second)
      continue;
    // The quotes keep a field name valid in SQL even when it has a space in it or is a reserved
    // word.
    Columns.push_back("\"" + Name + "\"");
  }
  std::string SQL = "Select Assessment_ID, Person_ID, Client_ID, Assessment_Date";
  // With no usable column the fixed four are selected alone, so an empty setting still gives a
  // valid statement.
  if (!Columns.empty()) {
    SQL += "\r\n, ";
    for (size_t I = 0; I < Columns.size(); ++I) SQL += (I ? ",\r\n" : "") + Columns[I];
  }
  SQL += "\r\n from Assessments where Person_ID = :Person_ID order by Assessment_Date";
  return SQL;
}

TFormPrintAll::TFormPrintAll(TDataModule1& Module, QObject* Parent)
    : QObject(Parent), FModule(Module) {
  setObjectName("FormPrintAll");
  // Nothing derived from std::exception leaves the constructor. If Build fails halfway, the
  // entries added so far remain and FDirectionsItems may still be null, which is why the methods
  // below test it before use.
  try {
    CheckTransaction();
    Build();
    OpenForPrint();
    if (FModule.CairnDatabase1.InTransaction() && DiagnosticLogEnabled())
      FModule.Prompt().Show(pkError, TransactionActiveText);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogError("TFormPrintAll", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// An exception leaving a destructor would end the program, so failures in closing are caught here.
// They are only logged, without a prompt.
TFormPrintAll::~TFormPrintAll() {
  try {
    CheckTransaction();
    SetAllDataSetsState("C");
  } catch (const std::exception& E) {
    LogError("TFormPrintAll", E.what());
  }
}

// Only reports an open transaction; it neither ends it nor stops the caller. The connection is
// tested first, so the transaction is not asked about on a closed database.
void TFormPrintAll::CheckTransaction() {
  if (FModule.CairnDatabase1.Connected() && FModule.CairnDatabase1.InTransaction())
    FModule.Opener().ShowTransactionStatus(true);
}

// Appends one query with its source and pipeline. A master must have been added before its
// details, because it is looked up by exact name among the existing entries; a name that is not
// found links nothing and raises no error. The returned reference stays valid as FEntries grows,
// since each entry is allocated on its own.
TFormPrintAll::TEntry& TFormPrintAll::Add(const char* QueryName, const char* PipelineName,
                                          std::string SQL, const char* Master) {
  auto Entry = std::make_unique<TEntry>();
  Entry->Query = NewModuleQuery(FModule, QueryName, SQL);
  Entry->Query->SetReadOnly(true);
  Entry->Source = std::make_unique<TDataSource>();
  // Skips the five letters of "Query", so "QueryApps" gets the source "DataSourceApps". Each name
  // passed in must therefore begin with that prefix.
  Entry->Source->SetName(std::string("DataSource") + (QueryName + 5));
  Entry->Source->SetDataSet(Entry->Query.get());
  if (Master != nullptr) {
    for (const auto& Other : FEntries)
      if (Other->Query->Name() == Master) Entry->Query->SetDataSource(Other->Source.get());
  }
  Entry->Pipeline = std::make_unique<TDBPipeline>(PipelineName, *Entry->Source);
  // The form opens and closes its queries; a report that ends leaves them to it.
  Entry->Pipeline->SetCloseDataSource(false);
  // Every section prints whether or not the client has rows in it: a client without, say,
  // diseases is still printed whole.
  Entry->Pipeline->SetPrintMasterWhenEmpty(true);
  FEntries.push_back(std::move(Entry));
  return *FEntries.back();
}

// The order of the Add calls is also the order in which SetAllDataSetsState walks the entries, so
// each master stands before its details. Parameters of a linked query, such as :Person_ID or
// :App_ID, are not set by hand: they take the master's field of the same name, so a master has to
// select every field its details ask for.
void TFormPrintAll::Build() {
  const char* Client = "QueryClientInfo";
  Add(Client, "DBPipelineClientInfo",
      "Select Clients.*, Race.Race_Desc, Services.Service_Desc from Clients left outer join Race "
      "on Race.Race_CD = Clients.Race left outer join Services on Services.Service_ID = "
      "Clients.Svcs_Used where Clients.Person_ID = :Person_ID",
      nullptr);
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  // Read once: moving TableClients later does not change the client of this form. Without a
  // current client the number is 0.
  const int32_t PersonID =
      Clients.Active() && !Clients.IsEmpty() ? Clients.FieldByName("PERSON_ID")->AsInteger() : 0;
  Query(Client).ParamByName("Person_ID").SetAsInteger(PersonID);

  Add("QueryApps", "DBPipelineApps",
      "Select ServiceApps.*, Services.Service_Desc, Staff.Staff_Name from ServiceApps left outer "
      "join Services on Services.Service_ID = ServiceApps.Service_ID left outer join Staff on "
      "Staff.Staff_ID = ServiceApps.Assigned_To where ServiceApps.Person_ID = :Person_ID order "
      "by ServiceApps.App_Date",
      Client);
  Add("QueryAppDocs", "DBPipelineAppDocs",
      "Select DocUses.*, Docs.Doc_Name, Docs.Doc_Description from DocUses left outer join Docs "
      "on Docs.Doc_ID = DocUses.Doc_ID where DocUses.App_ID = :App_ID order by "
      "DocUses.Sort_Order",
      "QueryApps");
  Add("QueryAppConditions", "DBPipelineAppConditions",
      "Select ConditionUses.*, Conditions.Condition from ConditionUses left outer join "
      "Conditions on Conditions.Condition_ID = ConditionUses.Condition_ID where "
      "ConditionUses.App_ID = :App_ID order by ConditionUses.Sort_Order",
      "QueryApps");
  // The second half of the union yields one placeholder row, with the code '---', exactly when the
  // client has no row in FundUses. That row also serves as master to QueryItemRates, so the rates
  // inherited from items can be listed for a client without funding.
  Add("QueryFundingSources", "DBPipelineFundingSources",
      "Select F.Person_ID, F.Fund_Cd, cast(S.Fund_Srce as varchar(50)) as Funder, cast(case "
      "when F.Service_ID = 0 then 'All Services' else V.Service_Desc end as varchar(40)) as "
      "Service, F.Monday, F.Tuesday, F.Wednesday, F.Thursday, F.Friday, F.Saturday, F.Sunday "
      "from FundUses F left outer join Fundsrcs S on S.Fund_CD = F.Fund_Cd left outer join "
      "Services V on V.Service_ID = F.Service_ID where F.Person_ID = :Person_ID "
      "union all "
      "Select Person_ID, '---', 'No Funding assigned', '', false, false, false, false, false, "
      "false, false from Clients where Person_ID = :Person_ID and Person_ID not in (select "
      "Person_ID from FundUses where Person_ID = :Person_ID)",
      Client)
      .Pipeline->SetPrintMasterWhenEmpty(true);
  // Rates in three steps of precedence: the client's own, then the fund's (Person_ID 0) for units
  // the client has no rate for, then the items' own amounts where neither has one. If the client
  // has 'D' at 5 and the fund 'D' at 7 and 'L' at 6, the result is 'D' at 5 as assigned and 'L' at
  // 6 as inherited. The "is not null" tests are needed because a single null in a "not in" list
  // would reject every row. Sorting by the reason's text happens to keep the steps in this order.
  Add("QueryItemRates", "DBPipelineItemRates",
      std::string("Select cast('Explicitly Assigned' as varchar(40)) as Reason, P.Unit, "
                  "P.Amount, coalesce(I.Meal_Item, ") +
          UnitItem +
          ") as Item from Pricing P left outer join Items I on I.Item_ID = P.Item_ID where "
          "P.Fund_CD = :Fund_CD and P.Person_ID = :Person_ID and P.Method = 'F' "
          "union all "
          "Select 'Inherited from Funding Source Rates', P.Unit, P.Amount, coalesce(I.Meal_Item, " +
          UnitItem +
          ") from Pricing P left outer join Items I on I.Item_ID = P.Item_ID where P.Fund_CD = "
          ":Fund_CD and P.Person_ID = 0 and P.Method = 'F' and P.Unit not in (select Unit from "
          "Pricing where Fund_CD = :Fund_CD and Person_ID = :Person_ID and Method = 'F' and Unit "
          "is not null) "
          "union all "
          "Select 'Inherited from Item Rates', cast(Item_ID as varchar(10)), Billed_Amount, "
          "Meal_Item from Items where Billed_Amount > 0 and Item_ID not in (select Item_ID from "
          "Pricing where Fund_CD = :Fund_CD and Method = 'F' and (Person_ID = 0 or Person_ID = "
          ":Person_ID) and Item_ID is not null) "
          "order by 1, 2",
      "QueryFundingSources");
  // Day_Sort puts the days in week order, which sorting the codes by letter would not: FRI would
  // come first. SUN falls into the else branch with 7, as would a null or unlisted day. Only rows
  // without a Deliv_ID are taken.
  Add("QueryDeliveryItems", "DBPipelineDeliveryItems",
      "Select D.Quantity, I.Meal_Item, D.Del_Day, D.Sort_Order, case D.Del_Day when 'MON' then 1 "
      "when 'TUE' then 2 when 'WED' then 3 when 'THU' then 4 when 'FRI' then 5 when 'SAT' then 6 "
      "else 7 end as Day_Sort from Default_Items D join Items I on I.Item_ID = D.Item_ID where "
      "D.Person_ID = :Person_ID and D.Service_ID = :Svcs_Used and D.Deliv_ID is null order by "
      "Day_Sort, D.Sort_Order",
      Client);
  Add("QueryRelationships", "DBPipelineRelationships",
      "Select R.Relationship, R.HIV_Aware, R.Referrer, R.Emergency_Contact, I.First_Name, "
      "I.Last_Name, I.Salutation, I.Organization, I.Address1, I.Address2, I.City, I.State, "
      "I.ZIP, I.Phone1_Desc, I.Phone1, I.Phone2_Desc, I.Phone2, I.EMail, I.Misc_Info from "
      "Relationships R join Individuals I on I.Indiv_ID = R.Indiv_ID where R.Person_ID = "
      ":Person_ID order by I.Last_Name, I.First_Name",
      Client);
  Add("QuerySuspensions", "DBPipelineSuspensions",
      "Select * from Suspends where Client_ID = :Client_ID order by Stop_Dt", Client);
  Add("QueryHistory", "DBPipelineHistory",
      "Select * from History where Person_ID = :Person_ID order by Tran_Date", Client);

  // The configured assessment columns, as the setting's lines give them.
  TCairnTable& Config = *FModule.TableConfig;
  // Opened only if nobody has done so yet, and left open afterwards, as the table belongs to the
  // module.
  if (!Config.Active()) FModule.OpenTable(Config, false);
  const std::vector<std::string> Lines =
      SplitByText(Config.FieldByName("ASSESSMENT_VISIBLE_FIELDS")->AsString(), "\r\n");
  Add("QueryHealth", "DBPipelineHealth", HealthQuerySQL(Lines, TableFields(FModule, "Assessments")),
      Client);

  Add("QueryCounseling", "DBPipelineCounseling",
      "Select E.*, C.Event_Desc, S.Service_Desc from Events E join EventCds C on C.Event_ID = "
      "E.Event_ID join Services S on S.Service_ID = C.Service_ID where E.Person_ID = :Person_ID "
      "and S.Service_Type = 'C' order by E.Event_Date",
      Client);
  Add("QueryConfig", "DBPipelineConfig", "Select * from Config", nullptr);
  // The first half takes the 'D' overrides dated today or later, the second those whose period
  // covers today; a missing Expire_Date means no end. On 10 May a period from 1 to 31 May is
  // included, and one that ended on 9 May is not.
  TEntry& Overrides = Add("QueryOverridden_Addresses", "DBPipelineOverridden_Addresses",
                          "Select * from Address_Overrides where Person_ID = :Person_ID and "
                          "Override_Type = 'D' and Deliv_Date >= :Today "
                          "union all "
                          "Select * from Address_Overrides where Person_ID = :Person_ID and "
                          "Effective_Date <= :Today and (Expire_Date >= :Today or Expire_Date is "
                          "null) order by Override_Type",
                          Client);
  // Today is not a field of the master, so it is set by hand. It is fixed when the form is built.
  Overrides.Query->ParamByName("Today").SetAsDateTime(Today());
  Add("QueryNotes", "DBPipelineNotes",
      "Select Notes.*, cast(Note as memo) as Note_Text from Notes where Person_ID = :Person_ID "
      "order by Note_Date, Record_ID",
      Client);
  // The translated text is Diet_Translated; a data directory from before the diet list's
  // restructuring still calls it Diet_Desc.
  const std::string Translated =
      TableFields(FModule, "Diet_Translations").contains("DIET_TRANSLATED") ? "Diet_Translated"
                                                                            : "Diet_Desc";
  // The column name put into the text is one of the two literals above, and the alias gives
  // reports the same Diet_Description in either case.
  Add("QueryDietTranslation", "DBPipelineDiet",
      "Select Diet_Restr as Diet_Restriction, " + Translated +
          " as Diet_Description from Diet_Translations where Diet_Restr = :Diet_Restr",
      Client);
  Add("QueryHouseholds", "DBPipelineHouseholds",
      "Select M.Role, M.Head_of_Household, C.First_Name + ' ' + C.Last_Name as Full_Name from "
      "Household_Members M join Clients C on C.Person_ID = M.Person_ID where M.Household_ID = "
      ":Household_ID order by Head_of_Household desc, Full_Name",
      Client);
  Add("QueryDiseases", "DBPipelineDiseases",
      "Select CD.*, D.Disease from Client_Diseases CD join Diseases D on D.Disease_ID = "
      "CD.Disease_ID where CD.Person_ID = :Person_ID order by CD.Sort_Order",
      Client);
  Add("QueryDefaultRouteName", "DBPipelineDefaultRouteName",
      "Select Route_Desc from Routes where Route_ID = :Def_Rte", Client);

  FDirectionsItems = std::make_unique<TJITPipeline>(
      "DBPipelineDeliveryDirectionsItems", std::vector<TJITPipeline::TField>{{"Quantity", 10},
                                                                             {"Meal_Item", 40},
                                                                             {"Del_Day", 3},
                                                                             {"Sort_Order", 10},
                                                                             {"Service_ID", 10},
                                                                             {"Service_Desc", 40}});
  // No rows until GetItemsForDeliveryReport has run.
  FDirectionsItems->SetRecordCount(0);
  FDirectionsItems->SetPrintMasterWhenEmpty(true);
  // The callback holds this form's pointer and reads its fields at print time, so it sees the
  // items loaded last and must not be called once the form is gone.
  FDirectionsItems->SetOnGetFieldValue([this](const std::string& Field) -> std::string {
    const auto Index = static_cast<size_t>(FDirectionsItems->Index());
    // The cast to an unsigned type turns a negative index into a huge one, so this single test
    // covers both ends.
    if (Index >= FItems.size()) return {};
    const TItemRow& Row = FItems[Index];
    if (Field == "Quantity") return std::to_string(Row.Quantity);
    if (Field == "Meal_Item") return Row.Description;
    if (Field == "Del_Day") return Row.Day;
    if (Field == "Sort_Order") return std::to_string(Row.SortOrder);
    if (Field == "Service_ID") return std::to_string(FItemsServiceID);
    // Reached for Service_Desc, and for any name not tested above.
    return FItemsServiceDesc;
  });
}

// Masters come before their details here too. The list is separate from the Add calls: a query
// added in Build is not opened here unless it is named as well, and a name without an entry makes
// Query throw.
void TFormPrintAll::OpenForPrint() {
  for (const char* Name :
       {"QueryClientInfo", "QueryApps", "QueryFundingSources", "QueryItemRates",
        "QueryDeliveryItems", "QueryRelationships", "QuerySuspensions", "QueryHistory",
        "QueryHealth", "QueryCounseling", "QueryAppDocs", "QueryAppConditions", "QueryConfig",
        "QueryNotes", "QueryOverridden_Addresses", "QueryDiseases", "QueryDietTranslation"})
    FModule.OpenQuery(Query(Name));
}

// The pointers stay owned by the form and are valid only as long as it lives.
std::vector<TReportPipeline*> TFormPrintAll::Pipelines() const {
  std::vector<TReportPipeline*> All;
  for (const auto& Entry : FEntries) All.push_back(Entry->Pipeline.get());
  if (FDirectionsItems) All.push_back(FDirectionsItems.get());
  return All;
}

// Ignores case and returns null for an unknown name, whereas Query below matches exactly and
// throws.
TReportPipeline* TFormPrintAll::Pipeline(std::string_view Name) const {
  for (TReportPipeline* P : Pipelines())
    if (CompareTextNoCase(P->Name(), Name) == 0) return P;
  return nullptr;
}

TCairnQuery& TFormPrintAll::Query(std::string_view Name) const {
  for (const auto& Entry : FEntries)
    if (Entry->Query->Name() == Name) return *Entry->Query;
  throw Exception("The print-all form has no query " + std::string(Name) + ".");
}

// "C" closes and "U" unprepares, both from the last entry to the first; "O" opens, "R" refreshes
// and "P" prepares, from the first to the last, so that a master has its row before its details
// need it. Queries already in the wanted state are passed over, except that Close is called on
// each. Any other letter does nothing.
void TFormPrintAll::SetAllDataSetsState(std::string_view Action) {
  // Details before their masters when closing, so that no detail reopens for a moving master.
  for (auto It = FEntries.rbegin(); It != FEntries.rend(); ++It) {
    TCairnQuery& Q = *(*It)->Query;
    if (Action == "C") {
      Q.Close();
    } else if (Action == "U") {
      if (Q.Prepared()) Q.UnPrepare();
    }
  }
  for (const auto& Entry : FEntries) {
    TCairnQuery& Q = *Entry->Query;
    if (Action == "O") {
      if (!Q.Active()) FModule.OpenQuery(Q);
    } else if (Action == "R") {
      if (Q.Active()) Q.Refresh();
    } else if (Action == "P") {
      if (!Q.Prepared()) Q.Prepare();
    }
  }
}

void TFormPrintAll::GetItemsForDeliveryReport(int32_t PersonID, std::string_view ScheduleType,
                                              cairn::TDateTime Date, std::string_view Day,
                                              int32_t ServiceID) {
  try {
    CheckTransaction();
    // The result goes into a local first, so a failure here leaves the items loaded earlier
    // untouched.
    TDeliveryReportItems R =
        DeliveryReportItems(FModule, PersonID, ScheduleType, Date, Day, ServiceID);
    // Only a notice: the items found are used all the same.
    if (R.OtherService) FModule.Prompt().Show(pkInformation, OtherServiceRequestText);
    FItems = std::move(R.Items);
    FItemsServiceID = ServiceID;
    // Cleared before the lookup, so that a service without a row, or a failing query, does not
    // leave the previous service's name beside the new items.
    FItemsServiceDesc.clear();
    auto Service = NewModuleQuery(FModule, "QueryDirectionsService",
                                  "Select Service_Desc from Services where Service_ID = :ID");
    // Declared after Service and so run before it is destroyed, also when the lookup throws.
    TScopeExit Closed([&Service] { Service->Close(); });
    Service->ParamByName("ID").SetAsInteger(ServiceID);
    FModule.OpenQuery(*Service);
    if (!Service->Eof()) FItemsServiceDesc = Service->FieldByName("Service_Desc")->AsString();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogError("GetItemsForDeliveryReport", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Stands outside the try so that the pipeline's count matches FItems after a failure too,
  // whether it holds the new items or the earlier ones.
  if (FDirectionsItems) FDirectionsItems->SetRecordCount(static_cast<int64_t>(FItems.size()));
}

}  // namespace bv
