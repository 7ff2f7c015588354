/*
 * Reacts to the dataset events of a client's applications, requirements, funding sources and
 * rates: it fills new rows with defaults, checks rows before they are posted and does follow-up
 * work afterwards. Bind connects the handlers, and from then on the datasets drive the flow. For
 * an application, the before-edit or after-insert handler notes the old status and service,
 * before-post compares the service and may set FCopyPending, and after-post copies the
 * requirements, writes the history and moves the noted values forward. A check refuses a row by
 * raising EAbort.
 */
#include "app/service_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

// A letter's position here is the index of its wording below, so both lists must keep the same
// order and length: 'A' is at 2, which gives "Approved".
constexpr std::string_view StatusLetters = "IPADCW";
constexpr std::string_view StatusWordings[] = {"In Process", "Pending",   "Approved",
                                               "Denied",     "Cancelled", "Wait-Listed"};
// The position in this list is also the day's index in the Taken flags of QueryFundUsesBeforePost.
constexpr const char* WeekdayFields[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                         "FRIDAY", "SATURDAY", "SUNDAY"};

// The wording of a status letter, or none for an empty or unknown one.
std::optional<std::string_view> StatusWording(std::string_view Letter) {
  // Checked first so that Letter[0] is not read from an empty text. A longer text counts as
  // unknown, and so does a lower-case letter.
  if (Letter.size() != 1) return std::nullopt;
  const size_t Position = StatusLetters.find(Letter[0]);
  if (Position == std::string_view::npos) return std::nullopt;
  return StatusWordings[Position];
}

// Detaches the applications' after-post handler for a scope; the stored statements it runs
// refresh the applications, which must not save them again.
class TDetachedAppsAfterPost {
 public:
  TDetachedAppsAfterPost(TServiceRules& Rules, TDataSet& Apps) : FRules(Rules), FApps(Apps) {
    FApps.SetAfterPost({});
  }
  // Runs also when an exception leaves the scope, so the handler can't stay detached. It binds the
  // handler anew instead of restoring a saved one, so it must stay in step with what Bind sets for
  // the applications.
  ~TDetachedAppsAfterPost() {
    FApps.SetAfterPost([&R = FRules](TDataSet& D) { R.QueryServiceAppsAfterPost(D); });
  }

 private:
  TServiceRules& FRules;
  TDataSet& FApps;
};

}  // namespace

// From "P" to "A" the text is "App status changed from Pending to Approved."; from "" to "P" it is
// "Service App created with status of Pending."
std::string AppStatusHistoryText(std::string_view OldStatus, std::string_view NewStatus) {
  const auto New = StatusWording(NewStatus);
  if (!New) return "Service App created.";
  const auto Old = StatusWording(OldStatus);
  std::string Text = Old ? "App status changed from " + std::string(*Old) + " to "
                         : std::string("Service App created with status of ");
  return Text + std::string(*New) + ".";
}

void SavePendingOnClose(TDataSet& DataSet, TPromptService& Prompt, std::string_view Question,
                        TPromptKind Kind) {
  // Without a row being edited or inserted there is nothing to lose, so no question is asked. Any
  // answer other than paYes discards the pending changes.
  if (DataSet.State() != dsEdit && DataSet.State() != dsInsert) return;
  if (Prompt.Ask(Kind, Question, pbYesNo) == paYes)
    DataSet.Post();
  else
    DataSet.Cancel();
}

TServiceRules::TServiceRules(TDataModule1& Module) : FModule(Module) {}

TServiceRules::~TServiceRules() = default;

void TServiceRules::Bind() {
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  Apps.SetBeforeEdit([this](TDataSet& D) { QueryServiceAppsBeforeEdit(D); });
  Apps.SetAfterInsert([this](TDataSet& D) { QueryServiceAppsAfterInsert(D); });
  Apps.SetBeforePost([this](TDataSet& D) { QueryServiceAppsBeforePost(D); });
  Apps.SetAfterPost([this](TDataSet& D) { QueryServiceAppsAfterPost(D); });
  // Documents and conditions share the same three handlers and differ only in the stored statement
  // run after a post.
  struct TRequirement {
    const char* Component;
    const char* Statement;
  };
  for (const TRequirement& R : {TRequirement{"QueryDocs", "EXECUTE_ON_SAVE_APP_DOCUMENT"},
                                TRequirement{"QueryConditions", "EXECUTE_ON_SAVE_APP_CONDITION"}}) {
    TCairnQuery& Query = FModule.Query(R.Component);
    Query.SetBeforeInsert([this](TDataSet& D) { RequirementBeforeInsert(D); });
    Query.SetBeforePost([this](TDataSet& D) { RequirementBeforePost(D); });
    // The handler keeps its own copy of the statement's name, because it is called long after this
    // loop and its R are gone.
    Query.SetAfterPost(
        [this, Name = std::string(R.Statement)](TDataSet& D) { RequirementAfterPost(D, Name); });
  }

  TCairnQuery& FundUses = FModule.Query("QueryFundUses");
  FundUses.SetAfterInsert([this](TDataSet& D) { QueryFundUsesAfterInsert(D); });
  FundUses.SetBeforePost([this](TDataSet& D) { QueryFundUsesBeforePost(D); });
  FundUses.SetAfterPost([this](TDataSet& D) { QueryFundUsesAfterPost(D); });
  FundUses.SetBeforeClose([this](TDataSet& D) {
    SavePendingOnClose(D, FModule.Prompt(), SaveFundingSourceText, pkConfirmation);
  });

  TCairnQuery& Rates = FModule.Query("QueryClientSpecificFundingRates");
  Rates.SetAfterInsert([this](TDataSet& D) { ClientRateAfterInsert(D); });
  Rates.SetBeforePost([this](TDataSet& D) { ClientRateBeforePost(D); });
  Rates.SetBeforeClose([this](TDataSet& D) {
    SavePendingOnClose(D, FModule.Prompt(), SaveClientRateText, pkConfirmation);
  });

  TCairnQuery& Pledges = FModule.Query("QueryItemPledgeRates");
  Pledges.SetAfterInsert([this](TDataSet& D) { PledgeRateAfterInsert(D); });
  Pledges.SetBeforePost([this](TDataSet& D) { PledgeRateBeforePost(D); });

  for (TCairnQuery* Query : {&FundUses, &Rates, &Pledges}) FModule.BindErrorHandlers(*Query);
}

TCairnTable& TServiceRules::Client() const {
  return FModule.Table("TableClients");
}

// The query is made on first use and then handed out again, closed, on each call. A caller must
// therefore be done with its rows before anything else that uses Lookup runs.
TCairnQuery& TServiceRules::Lookup() {
  if (!FLookup) {
    FLookup = std::make_unique<TCairnQuery>();
    FLookup->SetSessionName(FModule.CairnSession1.SessionName());
    FLookup->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  }
  FLookup->Close();
  return *FLookup;
}

// ---- Service applications

void TServiceRules::QueryServiceAppsBeforeEdit(TDataSet& DataSet) {
  // These two values are the baseline for the before-post and after-post handlers, so they must be
  // taken before the row changes.
  FModule.cOldAppStatus = DataSet.FieldByName("App_Status")->AsString();
  FOldServiceID = DataSet.FieldByName("Service_ID")->AsString();
}

void TServiceRules::QueryServiceAppsAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client().FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("App_Date")->SetAsDateTime(Today());
  // A new application starts from an empty baseline. Without this, its status and service would be
  // compared with those of the application edited before it.
  FModule.cOldAppStatus.clear();
  FOldServiceID.clear();
}

// Adds up the rows of both tables: 2 documents and 1 condition give 3. The one shared query is
// closed after each table so that it can take the next text.
int32_t TServiceRules::RequirementCount(int32_t AppID) {
  int32_t Count = 0;
  TCairnQuery& Query = Lookup();
  for (const char* Table : {"DocUses", "ConditionUses"}) {
    Query.SetSQLText(std::string("Select App_ID from ") + Table + " where App_ID = :App_ID");
    Query.ParamByName("App_ID").SetAsInteger(AppID);
    Query.Open();
    Count += Query.RecordCount();
    Query.Close();
  }
  return Count;
}

void TServiceRules::QueryServiceAppsBeforePost(TDataSet& DataSet) {
  try {
    TField& Service = *DataSet.FieldByName("Service_ID");
    const bool Changed = Service.AsString() != FOldServiceID;
    TField& App = *DataSet.FieldByName("App_ID");
    // The question is asked only when the service changed on an application that has an identifier
    // and requirement rows. The tests run in this order, so the tables are not searched for a new
    // application. Declining keeps the old rows and lets the save go on.
    if (Changed && !App.IsNull() && RequirementCount(App.AsInteger()) > 0 &&
        FModule.Prompt().Ask(pkWarning, DeleteExistingDocumentsText, pbYesNo) == paYes) {
      for (const char* Component : {"QueryDeleteServiceDocs", "QueryDeleteServiceConditions"}) {
        TCairnQuery& Delete = FModule.Query(Component);
        Delete.ParamByName("nApp_ID").SetAsInteger(App.AsInteger());
        ExecAndClose(Delete);
      }
    }
    // The rows are copied once the application is saved: a new one has no identifier before.
    if (Changed || FModule.lNewApp) {
      // The flag is used up here, so a later save of the same application copies requirements only
      // if its service changes.
      FModule.lNewApp = false;
      // A null service has no requirements to copy. QueryServiceAppsAfterPost acts on this flag.
      FCopyPending = !Service.IsNull();
    }
  } catch (const EAbort&) {
    // Passed on, because EAbort is how a handler stops the post. Other errors are shown below and
    // end there, so the post continues after them.
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Inserts one row for each requirement of the service, first the documents and then the
// conditions. The application must already be posted, since its App_ID goes into the rows. Nothing
// here checks for requirement rows that are already present.
void TServiceRules::CopyServiceRequirements(TDataSet& Application) {
  const int32_t AppID = Application.FieldByName("App_ID")->AsInteger();
  const int32_t PersonID = Application.FieldByName("Person_ID")->AsInteger();
  const int32_t ServiceID = Application.FieldByName("Service_ID")->AsInteger();
  struct TCopy {
    const char* Source;
    const char* Insert;
    const char* Field;
    const char* Param;
  };
  for (const TCopy& C : {TCopy{"QueryGetServiceDocs", "QueryInsertDocUse", "Doc_ID", "nDoc_ID"},
                         TCopy{"QueryGetServiceConditions", "QueryInsertConditionUse",
                               "Condition_ID", "nCondition_ID"}}) {
    TCairnQuery& Source = FModule.Query(C.Source);
    TCairnQuery& Insert = FModule.Query(C.Insert);
    try {
      // Closed first, as it may still be open for another service; opening it then runs it with
      // the new parameter.
      Source.Close();
      Source.ParamByName("nService_ID").SetAsInteger(ServiceID);
      Source.Open();
      for (Source.First(); !Source.Eof(); Source.Next()) {
        Insert.ParamByName("nApp_ID").SetAsInteger(AppID);
        Insert.ParamByName("nPerson_ID").SetAsInteger(PersonID);
        Insert.ParamByName("nService_ID").SetAsInteger(ServiceID);
        Insert.ParamByName(C.Param).SetAsInteger(Source.FieldByName(C.Field)->AsInteger());
        Insert.ParamByName("cRequirement_Level")
            .SetAsString(Source.FieldByName("Requirement_Level")->AsString());
        Insert.ParamByName("nSort_Order")
            .SetAsInteger(Source.FieldByName("Sort_Order")->AsInteger());
        Insert.ExecSQL();
        Insert.Close();
      }
      Source.Close();
    } catch (...) {
      // Both queries belong to the module and are used again, so neither may stay open after a
      // failure. Rows inserted before the failure are not taken back here.
      Insert.Close();
      Source.Close();
      throw;
    }
  }
}

void TServiceRules::QueryServiceAppsAfterPost(TDataSet& DataSet) {
  SetBusyCursor(FModule, true);
  try {
    TCairnTable& Client = this->Client();
    if (FCopyPending) {
      // Cleared before the copy, so a copy that fails is not repeated by the next save. Its error
      // is shown on its own, and the history and the stored statement still follow.
      FCopyPending = false;
      try {
        CopyServiceRequirements(DataSet);
      } catch (const std::exception& E) {
        FModule.Prompt().Show(pkError, E.what());
      }
    }
    const std::string Status = DataSet.FieldByName("App_Status")->AsString();
    // A new application has the baseline "", so saving it with status "P" writes a history row,
    // while saving it with no status writes none.
    if (Status != FModule.cOldAppStatus) {
      AddHistoryRow(FModule, DataSet.FieldByName("Person_ID")->AsInteger(),
                    Client.FieldByName("CLIENT_ID")->AsString(),
                    AppStatusHistoryText(FModule.cOldAppStatus, Status), Today());
      TField& Edited = *Client.FieldByName("EDIT_DTE");
      // The client row is written only when its edit date is not today's, so several status
      // changes on one day cause a single write.
      if (Edited.IsNull() || Edited.AsDateTime() != Today()) {
        Client.Edit();
        Client.FieldByName("EDIT_DTE")->SetAsDateTime(Today());
        Client.Post();
        Client.FlushBuffers();
      }
    }
    // The status now stored is the one a further save is compared with.
    FModule.cOldAppStatus = Status;
    // The same holds for the service: a second save without a change neither asks about the
    // documents nor copies them again.
    FOldServiceID = DataSet.FieldByName("Service_ID")->AsString();
    // Declared before the statement so that it covers both that and the refresh, and puts the
    // handler back at the end of the try block, also after an error.
    TDetachedAppsAfterPost Detached(*this, DataSet);
    if (RunStoredStatement(FModule, "EXECUTE_ON_SAVE_APPLICATION",
                           {{":Person_ID", Client.FieldByName("PERSON_ID")->AsString()},
                            {":App_ID", DataSet.FieldByName("App_ID")->AsString()},
                            {":Staff_ID", std::to_string(FModule.iStaffID)}}))
      DataSet.Refresh();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Reached after a caught error too, so the busy cursor does not stay on.
  SetBusyCursor(FModule, false);
}

// Refuses a document or condition, without a message, when there is no saved application to attach
// it to. The order of the tests matters: the field is read only once the query is known to be open
// and not empty.
void TServiceRules::RequirementBeforeInsert(TDataSet&) {
  TDataSet& Apps = FModule.Query("QueryServiceApps");
  if (!Apps.Active() || Apps.IsEmpty() || Apps.FieldByName("App_ID")->IsNull()) throw EAbort();
}

void TServiceRules::RequirementBeforePost(TDataSet& DataSet) {
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TServiceRules::RequirementAfterPost(TDataSet& DataSet, std::string_view StatementName) {
  SetBusyCursor(FModule, true);
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  try {
    // It is the handler of Apps that is detached, not that of DataSet, because Apps is what gets
    // refreshed below.
    TDetachedAppsAfterPost Detached(*this, Apps);
    if (RunStoredStatement(FModule, StatementName,
                           {{":Person_ID", Client().FieldByName("PERSON_ID")->AsString()},
                            {":App_ID", DataSet.FieldByName("App_ID")->AsString()},
                            {":Staff_ID", std::to_string(FModule.iStaffID)}}) &&
        Apps.Active())
      Apps.Refresh();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  SetBusyCursor(FModule, false);
}

// ---- Funding sources

void TServiceRules::QueryFundUsesAfterInsert(TDataSet& DataSet) {
  TDataSet& Client = this->Client();
  DataSet.FieldByName("PERSON_ID")->SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("SERVICE_ID")->SetAsInteger(Client.FieldByName("SVCS_USED")->AsInteger());
  // A new row starts with all seven days set, so it conflicts with another row for the same
  // service on any day that row has, until the user clears the taken days.
  for (const char* Day : WeekdayFields) DataSet.FieldByName(Day)->SetAsBoolean(true);
  DataSet.FieldByName("CREATE_DATE")->SetAsDateTime(Today());
}

// Checks the days first, then that service and funding source are filled in, then the details of
// reimbursement by time. The first failing check shows its message and raises EAbort, so a row
// with several problems reports them one at a time, over several attempts to save.
void TServiceRules::QueryFundUsesBeforePost(TDataSet& DataSet) {
  if (lSkipSaveCheck) return;
  TField& Service = *DataSet.FieldByName("SERVICE_ID");
  TField& Record = *DataSet.FieldByName("RECORD_ID");
  TCairnQuery& Others = Lookup();
  // Service 0 means all services, so such a row is compared with every other row of the client. A
  // row for service 5 is compared with the rows for 5 and for 0, but not with those for 7.
  if (Service.IsNull() || Service.AsInteger() != 0) {
    Others.SetSQLText(
        "Select * from FundUses where Person_ID = :Person_ID and (Service_ID = :Service_ID or "
        "Service_ID = 0) and (Record_ID <> :Record_ID) ");
    Others.ParamByName("Service_ID").SetAsInteger(Service.AsInteger());
    // A missing service is sent as null and not as the number read from the empty field. Such a
    // row is refused further down in any case.
    if (Service.IsNull()) Others.ParamByName("Service_ID").Clear();
  } else {
    Others.SetSQLText(
        "Select * from FundUses where Person_ID = :Person_ID and (Record_ID <> :Record_ID) ");
  }
  Others.ParamByName("Person_ID").SetAsInteger(Client().FieldByName("PERSON_ID")->AsInteger());
  // A row not saved yet has no identifier; identifiers start at 1.
  Others.ParamByName("Record_ID").SetAsInteger(Record.IsNull() ? 0 : Record.AsInteger());
  Others.Open();
  // Gathers the days over all rows found: one row with Monday and another with Tuesday make both
  // days taken, and the row being saved is refused if it has either.
  bool Taken[std::size(WeekdayFields)] = {};
  for (Others.First(); !Others.Eof(); Others.Next())
    for (size_t Day = 0; Day < std::size(WeekdayFields); ++Day)
      Taken[Day] = Taken[Day] || Others.FieldByName(WeekdayFields[Day])->AsBoolean();
  // Only the flags are needed from here on, so the shared query is closed before a message is
  // shown or EAbort leaves the method.
  Others.Close();
  for (size_t Day = 0; Day < std::size(WeekdayFields); ++Day)
    if (Taken[Day] && DataSet.FieldByName(WeekdayFields[Day])->AsBoolean()) {
      FModule.Prompt().Show(pkWarning, FundingDaysTakenText);
      throw EAbort();
    }
  if (DataSet.FieldByName("FUND_CD")->AsString().empty() || Service.IsNull()) {
    FModule.Prompt().Show(pkWarning, FundingIncompleteText);
    throw EAbort();
  }
  // A period and a rate other than zero are required only for method "T"; rows with another method
  // skip both checks.
  if (DataSet.FieldByName("REIMBURSEMENT_METHOD")->AsString() == "T") {
    if (DataSet.FieldByName("REIMBURSEMENT_PERIOD")->AsString().empty()) {
      FModule.Prompt().Show(pkWarning, TimePeriodBlankText);
      throw EAbort();
    }
    if (DataSet.FieldByName("REIMBURSEMENT_RATE")->AsFloat() == 0) {
      FModule.Prompt().Show(pkWarning, TimeRateZeroText);
      throw EAbort();
    }
  }
  DataSet.FieldByName("LAST_UPDATED")->SetAsDateTime(Now());
}

// Reopens the client's rates for the funding source and person just saved. Closing the query first
// runs the handler set in Bind, so a pending rate row is saved or dropped before the parameters
// change under it.
void TServiceRules::QueryFundUsesAfterPost(TDataSet& DataSet) {
  TCairnQuery& Rates = FModule.Query("QueryClientSpecificFundingRates");
  Rates.Close();
  Rates.ParamByName("Fund_Cd").SetAsString(DataSet.FieldByName("FUND_CD")->AsString());
  Rates.ParamByName("Person_ID").SetAsInteger(DataSet.FieldByName("PERSON_ID")->AsInteger());
  FModule.OpenQuery(Rates);
}

// 0 is answered without a search, and an identifier with no row in SERVICES gives an empty text.
std::string TServiceRules::ServiceDescription(int32_t ServiceID) {
  if (ServiceID == 0) return std::string(AllServicesText);
  TCairnQuery& Query = Lookup();
  Query.SetSQLText("Select service_Desc from SERVICES where Service_ID = :Service_ID");
  Query.ParamByName("Service_ID").SetAsInteger(ServiceID);
  Query.Open();
  std::string Description = Query.IsEmpty() ? "" : Query.Fields()[0]->AsString();
  Query.Close();
  return Description;
}

// ---- Client-specific rates and pledges

void TServiceRules::ClientRateAfterInsert(TDataSet& DataSet) {
  // Must come before the next line: the shared defaults set the method to "P", which is then
  // replaced by "F". The fund and service are taken from the current funding row, if there is one.
  PledgeRateAfterInsert(DataSet);
  DataSet.FieldByName("Method")->SetAsString("F");
  TDataSet& FundUses = FModule.Query("QueryFundUses");
  if (FundUses.Active() && !FundUses.IsEmpty()) {
    DataSet.FieldByName("Fund_CD")->SetAsString(FundUses.FieldByName("FUND_CD")->AsString());
    DataSet.FieldByName("Service_ID")
        ->SetAsInteger(FundUses.FieldByName("SERVICE_ID")->AsInteger());
  }
}

void TServiceRules::ClientRateBeforePost(TDataSet& DataSet) {
  if (lSkipSaveCheck) return;
  // Unit can hold an item's number or other text. With "12", Item_ID becomes 12; with text that is
  // no whole number, Item_ID stays as it was.
  if (auto Item = WholeNumber(DataSet.FieldByName("Unit")->AsString()))
    DataSet.FieldByName("Item_ID")->SetAsInteger(*Item);
  if (DataSet.FieldByName("Amount")->AsFloat() == 0) {
    FModule.Prompt().Show(pkInformation, ZeroReimbursementRateText);
    throw EAbort();
  }
  if (DataSet.FieldByName("Unit")->AsString().empty()) {
    FModule.Prompt().Show(pkInformation, NoItemOrMealText);
    throw EAbort();
  }
  DataSet.FieldByName("Last_Update")->SetAsDateTime(Now());
}

// Gives the defaults for both pledge rates and client rates. The Amount of 0 is refused by the
// before-post handlers of both, so a rate has to be entered before the row can be saved, unless
// lSkipSaveCheck is set.
void TServiceRules::PledgeRateAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client().FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("Created_By")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Date_Created")->SetAsDateTime(Today());
  DataSet.FieldByName("Method")->SetAsString("P");
  DataSet.FieldByName("Amount")->SetAsFloat(0);
}

// Makes the same two checks as for client rates, but leaves Item_ID alone. A row lacking both
// amount and unit gets the message about the rate first, and Last_Update is set only once both
// checks pass.
void TServiceRules::PledgeRateBeforePost(TDataSet& DataSet) {
  if (lSkipSaveCheck) return;
  if (DataSet.FieldByName("Amount")->AsFloat() == 0) {
    FModule.Prompt().Show(pkInformation, ZeroPledgeRateText);
    throw EAbort();
  }
  if (DataSet.FieldByName("Unit")->AsString().empty()) {
    FModule.Prompt().Show(pkInformation, NoItemOrMealText);
    throw EAbort();
  }
  DataSet.FieldByName("Last_Update")->SetAsDateTime(Now());
}

}  // namespace bv
