/*
 * Merges a duplicate client or individual into the record that is kept. Retrieve settles the two
 * numbers and Reload reads both rows into FComparison, where the values are edited. Consolidate
 * then writes the chosen values to the retained row, deletes the duplicate's row, repoints its
 * dependent rows and adds history rows, with one commit at the end. The base class owns this
 * sequence, and the client and individual classes supply tables, layouts, dependents and history
 * texts. The helpers here share the single query FStatement, so a result must be read out before
 * the next helper runs.
 */
#include "admin/dupe_consolidation.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/scramble.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// Gives the parameter type for a value written as null, since a null carries no value to tell its
// type. WriteBack asks only for kinds other than wbText, because an empty text is written as ""
// there; ftString is merely the fallback.
TFieldType EmptyType(TWriteBackKind Kind) {
  switch (Kind) {
    case wbInteger:
      return ftInteger;
    case wbFloat:
      return ftFloat;
    case wbMoney:
      return ftCurrency;
    case wbDate:
      return ftDateTime;
    case wbBoolean:
      return ftBoolean;
    case wbText:
      break;
  }
  return ftString;
}

}  // namespace

// A blank entry counts as 0, not as an error, so "   " gives 0 and an empty result means text that
// is no whole number. Callers that need a real record number must therefore also test for a value
// above 0, as CanRetrieve does.
std::optional<int32_t> EntryNumber(std::string_view Text) {
  const std::string_view Trimmed = TrimBlanks(Text);
  if (Trimmed.empty()) return 0;
  return WholeNumber(Trimmed);
}

// ---- TDupeConsolidationRules

TDupeConsolidationRules::TDupeConsolidationRules(TDataModule1& Module, TKind Kind)
    : FModule(Module), FKind(std::move(Kind)), FStatement(std::make_unique<TCairnQuery>()) {
  // The statement is bound to the same session and database as the module's CairnDatabase1 before
  // it is given any SQL.
  FStatement->SetSessionName(Module.CairnDatabase1.SessionName());
  FStatement->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
}

// Defined here because deleting through unique_ptr needs the complete TCairnQuery, which this file
// includes.
TDupeConsolidationRules::~TDupeConsolidationRules() = default;

// Returns which entry is at fault: 1 for the retained one, 2 for the duplicate, 0 for neither. The
// retained entry is tested first, so two bad entries give one warning and a result of 1.
int TDupeConsolidationRules::CheckEntries(std::string_view Retained,
                                          std::string_view Duplicate) const {
  TPromptService& Prompt = FModule.Prompt();
  const std::optional<int32_t> R = EntryNumber(Retained);
  if (!R) {
    Prompt.Show(pkWarning, RetainedNotIntegerText);
    return 1;
  }
  const std::optional<int32_t> D = EntryNumber(Duplicate);
  if (!D) {
    Prompt.Show(pkWarning, DuplicateNotIntegerText);
    return 2;
  }
  // Equal numbers only bring a warning and the result stays 0; it is CanRetrieve that turns such a
  // pair down. Two blank entries both read as 0 and so get this warning too.
  if (*R == *D) Prompt.Show(pkWarning, SameNumbersText);
  return 0;
}

// Shows no prompts, unlike CheckEntries. The test above 0 also turns down blank entries, which
// EntryNumber reads as 0.
bool TDupeConsolidationRules::CanRetrieve(std::string_view Retained, std::string_view Duplicate) {
  const std::optional<int32_t> R = EntryNumber(Retained);
  const std::optional<int32_t> D = EntryNumber(Duplicate);
  return R && D && *R > 0 && *D > 0 && *R != *D;
}

// An entry that is no number compares unequal to the stored number, so it gives false without a
// separate test. After a successful consolidation the reload no longer finds the duplicate's row,
// so RowCount falls below 2 and this turns false until another pair is retrieved.
bool TDupeConsolidationRules::CanConsolidate(std::string_view Retained,
                                             std::string_view Duplicate) const {
  // Only the pair shown: an entry changed since the retrieval names another pair.
  return FComparison.RowCount() == 2 && TrimBlanks(Retained) != TrimBlanks(Duplicate) &&
         EntryNumber(Retained) == FRetainedID && EntryNumber(Duplicate) == FDuplicatedID;
}

// The two dereferences rely on CanRetrieve having found a number in both entries. An empty result
// makes Retrieve leave the numbers and the comparison as they were.
std::optional<std::pair<int32_t, int32_t>> TDupeConsolidationRules::RetrieveNumbers(
    std::string_view Retained, std::string_view Duplicate) {
  if (!CanRetrieve(Retained, Duplicate)) return std::nullopt;
  return std::pair{*EntryNumber(Retained), *EntryNumber(Duplicate)};
}

void TDupeConsolidationRules::Retrieve(std::string_view Retained, std::string_view Duplicate) {
  SetBusyCursor(FModule, true);
  // Takes the busy cursor off on every way out, including an exception from posting or from the
  // query.
  TScopeExit Restore([this] { SetBusyCursor(FModule, false); });
  TCairnTable& Main = FModule.Table(FKind.MainTable);
  // A pending edit in the main table is settled before the rows are read, so that the comparison
  // does not miss it. Any answer but yes discards the edit, and this happens even when the entries
  // then turn out not to name a pair.
  if (Main.Active() && (Main.State() == dsEdit || Main.State() == dsInsert)) {
    if (FModule.Prompt().Ask(pkConfirmation, FKind.SaveText, pbYesNo) == paYes)
      Main.Post();
    else
      Main.Cancel();
  }
  if (const auto Numbers = RetrieveNumbers(Retained, Duplicate)) {
    FRetainedID = Numbers->first;
    FDuplicatedID = Numbers->second;
    Reload();
  }
}

// Reads the pair again from the database, replacing what FComparison held. Consolidate also calls
// it after the commit, so it works from FRetainedID and FDuplicatedID and not from the entries.
void TDupeConsolidationRules::Reload() {
  TCairnQuery& Rows = *FStatement;
  Rows.Close();
  // One select fetches both rows in no fixed order; Load sorts them into columns by comparing the
  // key field with the two numbers.
  Rows.SetSQLText(std::string("Select * from ") + FKind.Table + " where " + FKind.KeyField +
                  " = :R or " + FKind.KeyField + " = :D");
  Rows.ParamByName("R").SetAsInteger(FRetainedID);
  Rows.ParamByName("D").SetAsInteger(FDuplicatedID);
  Rows.Open();
  // The query can be closed on leaving because FComparison keeps its own copy of values and texts.
  // It must stay open during Load, since CellText reads from the current row.
  TScopeExit Close([&] { Rows.Close(); });
  FComparison.Load(Rows, FKind.KeyField, FRetainedID, FDuplicatedID, FKind.Layout,
                   [this](const TField& Field) { return CellText(Field); });
}

std::string TDupeConsolidationRules::CellText(const TField& Field) const {
  return Field.IsNull() ? std::string() : Field.DisplayText();
}

// For statements without a result. It takes whole-number parameters only, so a null has to be set
// on FStatement by hand, as MoveHouseholdMembers does. Closing first ends whatever the shared
// query was last used for.
void TDupeConsolidationRules::Run(std::string_view SQL,
                                  std::initializer_list<std::pair<const char*, int32_t>> Values) {
  TCairnQuery& Statement = *FStatement;
  Statement.Close();
  Statement.SetSQLText(SQL);
  for (const auto& [Name, Value] : Values) Statement.ParamByName(Name).SetAsInteger(Value);
  ExecAndClose(Statement);
}

// Returns the first column of the first row. No row gives an empty result, while a row holding
// null gives 0, so callers can tell "no membership" from "a membership without a household". The
// value is taken before the scope exit closes the query.
std::optional<int32_t> TDupeConsolidationRules::First(
    std::string_view SQL, std::initializer_list<std::pair<const char*, int32_t>> Values) {
  TCairnQuery& Statement = *FStatement;
  Statement.Close();
  Statement.SetSQLText(SQL);
  for (const auto& [Name, Value] : Values) Statement.ParamByName(Name).SetAsInteger(Value);
  Statement.Open();
  TScopeExit Close([&] { Statement.Close(); });
  if (Statement.IsEmpty()) return std::nullopt;
  const TField* Field = Statement.Fields()[0];
  return Field->IsNull() ? 0 : Field->AsInteger();
}

bool TDupeConsolidationRules::TableExists(std::string_view Name) const {
  // The bv:: prefix is needed: without it the name would find this member function and not the
  // free function that takes the module.
  return bv::TableExists(FModule, Name);
}

// The value to store for a field: the edited one, or the value the retained row was read with when
// the edited one is empty. A line read as "Oak St" and then cleared is thus written as "Oak St"
// again. A result is empty only if both are empty or the comparison has no such line.
Variant TDupeConsolidationRules::WrittenValue(std::string_view Field) const {
  const std::optional<size_t> Line = FComparison.LineOf(Field);
  if (!Line) return Null();
  const Variant& Edited = FComparison.Value(TDupeComparison::Retained, *Line);
  if (!IsEmptyValue(Edited)) return Edited;
  return FComparison.Stored(TDupeComparison::Retained, *Line);
}

void TDupeConsolidationRules::WriteBack() {
  std::string SQL = std::string("Update ") + FKind.Table + " set ";
  std::vector<const TWriteBackField*> Written;
  // Only fields that have a line in the comparison enter the statement, so a column the rows lack
  // is skipped instead of failing the update. Each parameter is named after its column, as in "set
  // City = :City, State = :State".
  for (const TWriteBackField& Field : *FKind.WriteBack) {
    if (!FComparison.LineOf(Field.Name)) continue;
    SQL += std::string(Written.empty() ? "" : ", ") + Field.Name + " = :" + Field.Name;
    Written.push_back(&Field);
  }
  // Without any column the text would end at "set", which is no valid statement.
  if (Written.empty()) return;
  // The key's parameter has a name of its own so that it cannot collide with the parameters named
  // after columns.
  SQL += std::string(" where ") + FKind.KeyField + " = :Key_Of_Retained";
  TCairnQuery& Statement = *FStatement;
  Statement.Close();
  Statement.SetSQLText(SQL);
  // Walks the same list that built the SQL, so each parameter in the set clause gets a value
  // exactly once.
  for (const TWriteBackField* Field : Written) {
    const Variant Value = WrittenValue(Field->Name);
    TCairnParam& Param = Statement.ParamByName(Field->Name);
    if (IsEmptyValue(Value)) {
      // Written empty: a text as "", any other value as null of its column's type.
      if (Field->Kind == wbText) {
        Param.SetAsString("");
      } else {
        Param.SetDataType(EmptyType(Field->Kind));
        Param.Clear();
      }
      continue;
    }
    switch (Field->Kind) {
      case wbText:
        Param.SetAsString(Value.AsString());
        break;
      case wbInteger:
        Param.SetAsInteger(Value.AsInteger());
        break;
      case wbFloat:
        Param.SetAsFloat(Value.AsFloat());
        break;
      case wbMoney:
        Param.SetAsCurrency(Value.AsCurrency());
        break;
      case wbDate:
        Param.SetAsDateTime(Value.AsDateTime());
        break;
      case wbBoolean:
        Param.SetAsBoolean(Value.AsBoolean());
        break;
    }
  }
  Statement.ParamByName("Key_Of_Retained").SetAsInteger(FRetainedID);
  ExecAndClose(Statement);
}

// Returns true only after the commit and the reload. It returns false without touching the
// database when two rows are not loaded, a number is not above 0 or the user does not confirm, and
// false after a message when a step fails. An EAbort passes through to the caller without a
// message from here.
bool TDupeConsolidationRules::Consolidate() {
  if (FComparison.RowCount() != 2 || FRetainedID <= 0 || FDuplicatedID <= 0) return false;
  TPromptService& Prompt = FModule.Prompt();
  if (Prompt.Ask(pkConfirmation, ConsolidateQuestionText, pbYesNo) != paYes) return false;
  SetBusyCursor(FModule, true);
  TScopeExit Restore([this] { SetBusyCursor(FModule, false); });
  const int32_t R = FRetainedID;
  const int32_t D = FDuplicatedID;
  try {
    // Declared inside the try block, so leaving by an exception ends the scope without a commit
    // before the handler below shows its message.
    TTransactionScope Transaction(FModule);
    // The values come from FComparison and not from the duplicate's row, so what was moved over
    // survives the delete that follows.
    WriteBack();
    Run(std::string("Delete from ") + FKind.Table + " where " + FKind.KeyField + " = :D",
        {{"D", D}});
    // The dependent rows still hold the duplicate's number although its own row is gone, and that
    // number is how they are found.
    MoveDependentRows(R, D);
    AddHistoryRows(R, D);
    Transaction.Commit();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    Prompt.Show(pkError, std::string(NotConsolidatedText) + "\n\r" + E.what());
    return false;
  }
  // The main table may still show the deleted duplicate and the old values of the retained record,
  // so it is refreshed if open.
  TCairnTable& Main = FModule.Table(FKind.MainTable);
  if (Main.Active()) Main.Refresh();
  Reload();
  return true;
}

// ---- Clients

namespace {

// Lines closed to typing, though their stored values can still be moved. Person_ID and Record_ID
// are absent from WriteBackFields, so even a moved value of theirs never reaches the table. Names
// match without regard to case.
const std::vector<std::string> ClientReadOnlyLines = {
    "Person_ID",         "CLIENT_ID",   "STATUS",
    "SVCS_USED",         "CNSLG_SVCS",  "DELIVERY_TYPE",
    "Ongoing_Frequency", "DEF_RTE",     "MON_RTE",
    "TUE_RTE",           "WED_RTE",     "THU_RTE",
    "FRI_RTE",           "SAT_RTE",     "SUN_RTE",
    "DEF_STOP",          "RACE",        "MARITAL_ST",
    "DIRECTIONS",        "STOP_CODE",   "DIET_RESTR",
    "DIET_DESC",         "COLD_BAG_ID", "CUISINE_ID",
    "PREFERENCES",       "USER_DEF3",   "INCOME_CATEGORY",
    "INCOME_SOURCES",    "INCOME_DESC", "HOUSEHOLD_ID",
    "PRIMARY_CONTACT",   "EDIT_DTE",    "Record_ID"};

// Lines is left empty, which makes the comparison show every field of the row. The sensitive
// fields are added from SensitiveFields(), so one added there becomes read-only here without a
// change to the list above.
TDupeComparison::TLayout ClientLayout() {
  TDupeComparison::TLayout Layout;
  Layout.ReadOnlyFields = ClientReadOnlyLines;
  // The stored identity and card texts are moved whole, never typed; the security code is
  // never kept, so there is nothing of it to move.
  for (const TSensitiveField& F : SensitiveFields()) Layout.ReadOnlyFields.push_back(F.Stored);
  Layout.FixedFields = {"CC_SECURITY"};
  return Layout;
}

// For display only: the comparison keeps the code itself as the value, and that is what is moved
// and written. An unknown code is shown as it stands.
std::string StatusText(std::string_view Code) {
  if (Code == "I") return "Inactive";
  if (Code == "A") return "Active";
  if (Code == "N") return "Never Started";
  if (Code == "S") return "Stopped";
  if (Code == "W") return "Wait Listed";
  return std::string(Code);
}

// Works like StatusText: the words are shown, the code stays the value, and an unknown code
// appears unchanged.
std::string DeliveryTypeText(std::string_view Code) {
  if (Code == "O") return "Ongoing";
  if (Code == "E") return "Episodic";
  return std::string(Code);
}

}  // namespace

// The columns carried to the retained client, each with the kind its parameter is set as. A line
// missing from this list can be changed on screen but is not written, so a new column must be
// added here to be kept. The key Person_ID is left out because the retained record keeps its
// number. The list is static because the rules hold a pointer to it.
const std::vector<TWriteBackField>& TConsolidateClientsRules::WriteBackFields() {
  // CC_Security is not among them: the security code is never stored, so never moved.
  static const std::vector<TWriteBackField> Fields = {
      {"Client_ID", wbText},
      {"First_Name", wbText},
      {"Mid_Name", wbText},
      {"Last_Name", wbText},
      {"Address1", wbText},
      {"Address2", wbText},
      {"City", wbText},
      {"State", wbText},
      {"ZIP", wbText},
      {"Status", wbText},
      {"Delivery_Type", wbText},
      {"Ongoing_Frequency", wbText},
      {"Def_Rte", wbText},
      {"Mon_Rte", wbText},
      {"Tue_Rte", wbText},
      {"Wed_Rte", wbText},
      {"Thu_Rte", wbText},
      {"Fri_Rte", wbText},
      {"Sat_Rte", wbText},
      {"Sun_Rte", wbText},
      {"Cross_Street", wbText},
      {"Org_Client", wbText},
      {"Sex", wbText},
      {"Race", wbText},
      {"Marital_St", wbText},
      {"Dependent", wbText},
      {"Directions", wbText},
      {"Stop_Reason", wbText},
      {"Diet_Desc", wbText},
      {"Preferences", wbText},
      {"Phone_Desc", wbText},
      {"Phone", wbText},
      {"ODesc", wbText},
      {"OPhone", wbText},
      {"Email", wbText},
      {"Social_Security_Number", wbText},
      {"URN", wbText},
      {"HIV_Status", wbText},
      {"User_Def1", wbText},
      {"User_Def2", wbText},
      {"User_Def3_Desc", wbText},
      {"User_Def4", wbText},
      {"Income_Category", wbText},
      {"Income_Desc", wbText},
      {"Housing_Arrangement", wbText},
      {"Language", wbText},
      {"Illiterate", wbText},
      {"Handicapped", wbText},
      {"Rural", wbText},
      {"Veteran_Status", wbText},
      {"Height", wbText},
      {"Frame_Size", wbText},
      {"Mental_Hlth_Dx", wbText},
      {"Pledge_Period", wbText},
      {"Pledge_Method", wbText},
      {"Pledge_Updated_By", wbText},
      {"Insurance_Carrier", wbText},
      {"Insurance_ID_Number", wbText},
      {"CC_Number", wbText},
      {"CC_Expiration", wbText},
      {"CC_Cardholder", wbText},
      {"Svcs_Used", wbInteger},
      {"Cnslg_Svcs", wbInteger},
      {"Child_Nbr", wbInteger},
      {"Child_Recv", wbInteger},
      {"Number_in_household", wbInteger},
      {"Stop_Code", wbInteger},
      {"Diet_Restr", wbInteger},
      {"Cold_Bag_ID", wbInteger},
      {"Cuisine_ID", wbInteger},
      {"User_Def3", wbInteger},
      {"Income_Sources", wbInteger},
      {"Usual_Weight", wbInteger},
      {"Ideal_Weight", wbInteger},
      {"Household_ID", wbInteger},
      {"Primary_Contact", wbInteger},
      {"Def_Stop", wbFloat},
      {"Mon_Stop", wbFloat},
      {"Tue_Stop", wbFloat},
      {"Wed_Stop", wbFloat},
      {"Thu_Stop", wbFloat},
      {"Fri_Stop", wbFloat},
      {"Sat_Stop", wbFloat},
      {"Sun_Stop", wbFloat},
      {"Income_Month", wbMoney},
      {"Pledge_Amount", wbMoney},
      {"DOB", wbDate},
      {"Add_Dte", wbDate},
      {"Intake_Dte", wbDate},
      {"First_Ml_Dte", wbDate},
      {"Contractual_Start_Dte", wbDate},
      {"Start_Dte", wbDate},
      {"Contractual_Stop_Dte", wbDate},
      {"Stop_Dte", wbDate},
      {"Inactive_D", wbDate},
      {"Recert_Dte", wbDate},
      {"Pledge_Update", wbDate},
      {"Edit_Dte", wbDate},
      {"Monday", wbBoolean},
      {"Tuesday", wbBoolean},
      {"Wednesday", wbBoolean},
      {"Thursday", wbBoolean},
      {"Friday", wbBoolean},
      {"Saturday", wbBoolean},
      {"Sunday", wbBoolean},
  };
  return Fields;
}

// The tables whose rows refer to a client by Person_ID, handled in this order. A table added here
// gets the plain update in MoveDependentRows and so needs a Person_ID column. Default_Items and
// Household_Members are picked out there by their exact spelling.
const std::vector<const char*>& TConsolidateClientsRules::ChildTables() {
  static const std::vector<const char*> Tables = {"Address_Overrides",
                                                  "Alerts",
                                                  "Assessments",
                                                  "Client_Diseases",
                                                  "ConditionUses",
                                                  "Default_Items",
                                                  "Deliveries",
                                                  "DocUses",
                                                  "EpisodicDeliveries",
                                                  "Events",
                                                  "FundUses",
                                                  "History",
                                                  "Household_Members",
                                                  "List_Members",
                                                  "Delivered_Items",
                                                  "Notes",
                                                  "Pricing",
                                                  "Relationships",
                                                  "ServiceApps",
                                                  "Special_Diets",
                                                  "Suspends"};
  return Tables;
}

TConsolidateClientsRules::TConsolidateClientsRules(TDataModule1& Module)
    : TDupeConsolidationRules(Module, {"Clients", "Person_ID", "TableClients",
                                       SaveCurrentClientText, &WriteBackFields(), ClientLayout()}) {
}

// Sensitive fields are dealt with first, before the null test. The second comparison limits the
// clear text to the column that holds the stored form. ClearText works on the field's dataset, so
// this must be called while the query stands on the row.
std::string TConsolidateClientsRules::CellText(const TField& Field) const {
  const std::string& Name = Field.FieldName();
  if (const TSensitiveField* Sensitive = FindSensitiveField(Name);
      Sensitive && CompareTextNoCase(Sensitive->Stored, Name) == 0) {
    // Shown as the client window shows it; a value this key cannot read stays masked.
    try {
      return FModule.SensitiveFields().ClearText(*Field.DataSet(), Sensitive->Stored);
    } catch (const std::exception&) {
      return std::string(MaskedValueText);
    }
  }
  if (Field.IsNull()) return {};
  if (CompareTextNoCase(Name, "STATUS") == 0) return StatusText(Field.AsString());
  if (CompareTextNoCase(Name, "DELIVERY_TYPE") == 0) return DeliveryTypeText(Field.AsString());
  return Field.DisplayText();
}

// Most tables just have the duplicate's number replaced by the retained one. Default_Items rows of
// the duplicate are deleted instead, so the retained client keeps only its own, and household
// memberships need the rules of MoveHouseholdMembers. Tables this database lacks are skipped.
void TConsolidateClientsRules::MoveDependentRows(int32_t Retained, int32_t Duplicate) {
  for (const char* Table : ChildTables()) {
    if (!TableExists(Table)) continue;
    const std::string Name(Table);
    try {
      if (Name == "Default_Items")
        Run("Delete from Default_Items where Person_ID = :D", {{"D", Duplicate}});
      else if (Name == "Household_Members")
        MoveHouseholdMembers(Retained, Duplicate);
      else
        Run("Update " + Name + " set Person_ID = :R where Person_ID = :D",
            {{"R", Retained}, {"D", Duplicate}});
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& E) {
      // The step's own error first; the rollback's message follows.
      FModule.Prompt().Show(pkError, E.what());
      // Must be thrown on: swallowing it would let Consolidate go on to commit a half-moved
      // client.
      throw;
    }
  }
}

// Leaves the retained client in its own household if it has one, and otherwise puts it in the
// duplicate's. A household that this empties, or leaves with only the retained client, is removed.
void TConsolidateClientsRules::MoveHouseholdMembers(int32_t Retained, int32_t Duplicate) {
  const char* FirstMembership =
      "Select Household_ID, Record_ID from Household_Members where Person_ID = :P order by "
      "Record_ID";
  // The membership with the lowest Record_ID decides. An empty result means the client is in no
  // household at all.
  const std::optional<int32_t> RetainedHousehold = First(FirstMembership, {{"P", Retained}});
  const std::optional<int32_t> DuplicateHousehold = First(FirstMembership, {{"P", Duplicate}});
  // The retained client has no membership, so it takes over the duplicate's. Its Household_ID in
  // Clients is set to match, replacing what WriteBack stored there. If the duplicate has none
  // either, the second update simply finds no rows.
  if (!RetainedHousehold) {
    if (DuplicateHousehold)
      Run("Update Clients set Household_ID = :H where Person_ID = :R",
          {{"H", *DuplicateHousehold}, {"R", Retained}});
    Run("Update Household_Members set Person_ID = :R where Person_ID = :D",
        {{"R", Retained}, {"D", Duplicate}});
    return;
  }
  if (!DuplicateHousehold) return;
  const int32_t Household = *DuplicateHousehold;
  // Both have a household: the duplicate's memberships are dropped, not moved. This has to come
  // before the count, which is to see only the members who remain.
  Run("Delete from Household_Members where Person_ID = :D", {{"D", Duplicate}});
  const int32_t Left =
      First("Select Count(*) from Household_Members where Household_ID = :H", {{"H", Household}})
          .value_or(0);
  if (Left == 0) {
    // First gives 0 for a membership whose Household_ID is null; there is no household to delete
    // then.
    if (Household > 0) Run("Delete from Households where Household_ID = :H", {{"H", Household}});
    return;
  }
  // Say household 12 holds clients 5 (retained) and 9 (duplicate). Removing 9 leaves one member,
  // 5, so the household and that membership go and client 5's Household_ID becomes null. With a
  // third member 7 the count is 2 and nothing more happens; if 7 alone were left, household 12
  // would stay.
  if (Left == 1 && First("Select Person_ID from Household_Members where Household_ID = :H",
                         {{"H", Household}}) == Retained) {
    // A household of one is no household: its last membership goes with it, so that the
    // retained client is not left a member of a household that no longer exists.
    Run("Delete from Households where Household_ID = :H", {{"H", Household}});
    Run("Delete from Household_Members where Household_ID = :H", {{"H", Household}});
    // Run passes only whole numbers, so the null is set up by hand, with the type given before the
    // parameter is cleared.
    FStatement->Close();
    FStatement->SetSQLText("Update Clients set Household_ID = :H where Person_ID = :R");
    FStatement->ParamByName("H").SetDataType(ftInteger);
    FStatement->ParamByName("H").Clear();
    FStatement->ParamByName("R").SetAsInteger(Retained);
    ExecAndClose(*FStatement);
  }
}

// Writes two rows. For duplicate 9 and retained 5, the first belongs to client 5 and says
// "PersonID 9 consolidated with this record."; the second names no client and says "PersonID 9
// consolidated into PersonID 5". The client ID comes from WrittenValue, so it is the one WriteBack
// has just stored, even if it was moved from the duplicate.
void TConsolidateClientsRules::AddHistoryRows(int32_t Retained, int32_t Duplicate) {
  const Variant ClientID = WrittenValue("Client_ID");
  AddHistoryRow(
      FModule,
      THistoryRow{Retained, IsEmptyValue(ClientID) ? std::string() : ClientID.AsString(),
                  "PersonID " + std::to_string(Duplicate) + " consolidated with this record.",
                  std::nullopt, std::nullopt});
  AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt,
                                     "PersonID " + std::to_string(Duplicate) +
                                         " consolidated into PersonID " + std::to_string(Retained),
                                     std::nullopt, std::nullopt});
}

// ---- Individuals

namespace {

// Unlike the client layout, this lists the lines and their order outright. A column left out here
// has no line, so WriteBack skips it even if WriteBackFields names it. INDIV_ID is the one line
// marked read-only.
TDupeComparison::TLayout IndividualLayout() {
  TDupeComparison::TLayout Layout;
  Layout.Lines = {{"INDIV_ID", "Individual ID", ftUnknown, true},
                  {"FIRST_NAME", "FIRST_NAME"},
                  {"LAST_NAME", "LAST_NAME"},
                  {"SALUTATION", "SALUTATION"},
                  {"ORGANIZATION", "ORGANIZATION"},
                  {"ADDRESS1", "ADDRESS1"},
                  {"ADDRESS2", "ADDRESS2"},
                  {"CITY", "CITY"},
                  {"STATE", "STATE"},
                  {"ZIP", "ZIP"},
                  {"PHONE1_DESC", "PHONE1_DESC"},
                  {"PHONE1", "PHONE1"},
                  {"PHONE2_DESC", "PHONE2_DESC"},
                  {"PHONE2", "PHONE2"},
                  {"EMAIL", "EMAIL"},
                  {"MISC_INFO", "MISC_INFO"},
                  {"CREATE_DATE", "CREATE_DATE"},
                  {"LAST_UPDATED", "LAST_UPDATED"}};
  return Layout;
}

}  // namespace

// Covers each line of IndividualLayout except INDIV_ID, the key, which the retained record keeps.
// The two lists have to be extended together for a new column to be both shown and written.
const std::vector<TWriteBackField>& TConsolidateIndividualsRules::WriteBackFields() {
  static const std::vector<TWriteBackField> Fields = {
      {"First_Name", wbText},   {"Last_Name", wbText},   {"Salutation", wbText},
      {"Organization", wbText}, {"Address1", wbText},    {"Address2", wbText},
      {"City", wbText},         {"State", wbText},       {"ZIP", wbText},
      {"Phone1_Desc", wbText},  {"Phone1", wbText},      {"Phone2_Desc", wbText},
      {"Phone2", wbText},       {"Email", wbText},       {"Misc_Info", wbText},
      {"Create_Date", wbDate},  {"Last_Updated", wbDate}};
  return Fields;
}

TConsolidateIndividualsRules::TConsolidateIndividualsRules(TDataModule1& Module)
    : TDupeConsolidationRules(
          Module, {"Individuals", "Indiv_ID", "TableIndividuals", SaveCurrentIndividualText,
                   &WriteBackFields(), IndividualLayout()}) {}

// Always returns a pair, so Retrieve always reloads, and it does not ask CanRetrieve as the base
// version does. With 5 and 9 retrieved before, the entries "abc" and "12" bring one warning and
// give 5 and 12. A blank entry is read as 0 and does replace the old number; Consolidate then
// refuses to run.
std::optional<std::pair<int32_t, int32_t>> TConsolidateIndividualsRules::RetrieveNumbers(
    std::string_view Retained, std::string_view Duplicate) {
  // An entry that is no number keeps the number retrieved before.
  std::pair<int32_t, int32_t> Numbers{FRetainedID, FDuplicatedID};
  if (const std::optional<int32_t> R = EntryNumber(Retained))
    Numbers.first = *R;
  else
    FModule.Prompt().Show(pkWarning, RetainedIndividualNotIntegerText);
  if (const std::optional<int32_t> D = EntryNumber(Duplicate))
    Numbers.second = *D;
  else
    FModule.Prompt().Show(pkWarning, DuplicatedIndividualNotIntegerText);
  return Numbers;
}

// Relationships is the only table updated for individuals, here through Indiv_ID, whereas the
// client rules change Person_ID in the same table.
void TConsolidateIndividualsRules::MoveDependentRows(int32_t Retained, int32_t Duplicate) {
  if (TableExists("Relationships"))
    Run("Update Relationships set Indiv_ID = :R where Indiv_ID = :D",
        {{"R", Retained}, {"D", Duplicate}});
}

// Writes only the general row, with no person or client ID, such as "IndivID 9 consolidated into
// IndivID 5".
void TConsolidateIndividualsRules::AddHistoryRows(int32_t Retained, int32_t Duplicate) {
  AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt,
                                     "IndivID " + std::to_string(Duplicate) +
                                         " consolidated into IndivID " + std::to_string(Retained),
                                     std::nullopt, std::nullopt});
}

}  // namespace bv
