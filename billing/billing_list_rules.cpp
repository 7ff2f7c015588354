/*
 * Checks rows of a billing reference table before they are saved or deleted, and builds the
 * template of its list report. A member description supplies the table, field and message texts,
 * so the rule methods name no particular table. BeforePost and BeforeDelete are the entry points:
 * the first goes through CheckRow and NextID, the second through UsageOf, and both end up probing
 * other tables with TableHolds. A refusal is an exception, which has to reach the caller for the
 * post or delete to stop. BillingListReportTemplate stands apart and works only on its arguments.
 */
#include "billing/billing_list_rules.h"

#include <nlohmann/json.hpp>

#include "app/data_module1.h"
#include "billing/ar_system_routines.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/codepage.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

std::string DeleteQuestionText(std::string_view Name) {
  return "Delete '" + std::string(Name) + "'?";
}

std::string UnableToDeleteText(std::string_view Name, std::string_view Reason) {
  return "Unable to delete '" + std::string(Name) + "'...\r" + std::string(Reason);
}

// Looks at the error's dynamic type first, so an exception that is not an engine error gives false
// instead of being asked for a code.
bool IsDuplicateKeyError(const std::exception& E) {
  const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E);
  return Engine != nullptr && Engine->ErrorCode() == DuplicateKeyCode;
}

// The description is built once and lives until the program ends, which matters because
// TBillingListRules keeps only a reference to it. The values are matched by position to the
// members of TBillingListMember, so their order here must follow the struct.
const TBillingListMember& CurrencyMember() {
  static const TBillingListMember Member{
      "Currency",
      "CurrencyID",
      "CurrencyName",
      "CURRENCYNAME1",
      "Currencies",
      "Currency",
      "New Currency",
      "Currencies",
      430,
      "Currency already exists",
      {{"CurrencyName", "Field 'Currency Name' must have a value"}},
      {},
      {{"Bank", "CurrencyID", "Bank(s) exist for this currency"},
       {"Vendor", "CurrencyID", "Vendor(s) exist for this currency"},
       {"Customer", "CurrencyID", "Customer(s) exist for this currency"}},
      ""};
  return Member;
}

const TBillingListMember& BankMember() {
  // CurrencyID counts 0 as empty, so a bank without a currency is told that the field must have a
  // value. The "no longer exists" message is left for an ID whose currency is gone.
  static const TBillingListMember Member{
      "Bank",
      "BankID",
      "BankName",
      "BANKNAME1",
      "Banks",
      "Bank",
      "New Bank",
      "Banks",
      420,
      "Bank already exists",
      {{"BankName", "Field 'Bank Name' must have a value"},
       {"CurrencyID", "Field 'Currency' must have a value", true}},
      {{"CurrencyID", "Currency", "CurrencyID", "Currency no longer exists"}},
      {{"ARPmt", "BankID", "AR payment(s) exist for this bank"}},
      ""};
  return Member;
}

const TBillingListMember& LocationMember() {
  // IBalance is the dependent table and not a usage test: balances do not hold up the deletion of
  // a location, they go with it. History, receipts and adjustments do refuse it.
  static const TBillingListMember Member{
      "Warehse",
      "WarehouseID",
      "WarehouseName",
      "WAREHOUSENAME1",
      "Locations",
      "Location",
      "New Warehouse",
      "Warehouses",
      770,
      "Warehouse already exists",
      {{"WarehouseName", "Field 'Warehouse Name' must have a value"}},
      {},
      {{"IHist", "WarehouseID", "History exists for this warehouse"},
       {"IReceipt", "WarehouseID", "Receipts exist for this warehouse"},
       {"IAdjust", "WarehouseID", "Adjustments exist for this warehouse"}},
      "IBalance"};
  return Member;
}

TBillingListRules::TBillingListRules(TDataModule1& Core, const TBillingListMember& Member)
    : FCore(Core), FMember(Member) {
  qryLastID = NewModuleQuery(Core, "qryLastID",
                             "SELECT max(" + Member.IDField + ") FROM " + Member.TableName);
}

TBillingListRules::~TBillingListRules() = default;

int32_t TBillingListRules::NextID() {
  FCore.OpenQuery(*qryLastID);
  TScopeExit Close([this] { qryLastID->Close(); });
  // max() over an empty table still returns one row, holding null, hence the 1. With 7 as the
  // largest ID the result is 8.
  const TField* Largest = qryLastID->Fields()[0];
  return Largest->IsNull() ? 1 : Largest->AsInteger() + 1;
}

void TBillingListRules::CheckRow(const TDataSet& Row) {
  for (const TRequiredField& Required : FMember.Required) {
    const TField* Field = Row.FieldByName(Required.Field);
    // The integer is read only for fields marked ZeroIsEmpty, so a name field is never converted
    // to a number.
    const bool Empty = Field->IsNull() || Field->AsString().empty() ||
                       (Required.ZeroIsEmpty && Field->AsInteger() == 0);
    if (Empty) throw EBillingFieldRefused(Required.Field, Required.Message);
  }
  for (const TExistingLookup& Lookup : FMember.Existing) {
    const TField* Field = Row.FieldByName(Lookup.Field);
    // A null lookup is refused with the same message as an ID that finds no row.
    if (Field->IsNull() || !TableHolds(Lookup.LookupTable, Lookup.LookupField, Field->AsInteger()))
      throw EBillingFieldRefused(Lookup.Field, Lookup.Message);
  }
}

void TBillingListRules::BeforePost(TDataSet& Row) {
  SecurityCheck(FCore, FMember.ListCaption, FMember.EditCaption, rkWrite);
  CheckRow(Row);
  TField* ID = Row.FieldByName(FMember.IDField);
  // Numbering comes after the checks, so a refused new row gets no ID. An edited row, or a new one
  // that already has an ID, keeps it.
  if (Row.State() == dsInsert && ID->IsNull()) ID->SetAsInteger(NextID());
}

void TBillingListRules::BeforeDelete(TDataSet& Row) {
  SecurityCheck(FCore, FMember.ListCaption, FMember.EditCaption, rkWrite);
  const std::string Name = Row.FieldByName(FMember.NameField)->AsString();
  if (FCore.Prompt().Ask(pkConfirmation, DeleteQuestionText(Name), pbOKCancel) != paOK)
    throw EAbort();
  const int32_t ID = Row.FieldByName(FMember.IDField)->AsInteger();
  // This test must stay ahead of the dependent delete below; otherwise a refused deletion would
  // already have removed the dependent rows.
  if (const std::optional<std::string> Reason = UsageOf(ID))
    throw Exception(UnableToDeleteText(Name, *Reason));
  if (FMember.DependentTable.empty()) return;
  if (!NewModuleTable(FCore, "Dependents", FMember.DependentTable)->Exists()) return;
  const std::unique_ptr<TCairnQuery> Delete = NewModuleQuery(
      FCore, "QueryDeleteDependents",
      "DELETE FROM " + FMember.DependentTable + " WHERE " + FMember.IDField + " = :ID");
  Delete->ParamByName("ID").SetAsInteger(ID);
  Delete->ExecSQL();
}

std::optional<std::string> TBillingListRules::UsageOf(int32_t ID) {
  for (const TUsageTest& Test : FMember.UsageTests)
    if (TableHolds(Test.Table, Test.Field, ID)) return Test.Reason;
  return std::nullopt;
}

// Serves both the usage tests and the lookup check, and a missing table acts differently in each:
// a usage test then lets the deletion go on, while a lookup refuses the row.
bool TBillingListRules::TableHolds(const std::string& Table, const std::string& Field,
                                   int32_t Value) {
  const std::unique_ptr<TCairnTable> Probe = NewModuleTable(FCore, "UsageTest", Table);
  // The inert payables and inventory tables of an installation that never made them.
  if (!Probe->Exists()) return false;
  Probe->SetReadOnly(true);
  Probe->Open();
  TScopeExit Close([&] { Probe->Close(); });
  return Probe->Locate(Field, Variant(Value), {});
}

std::string TBillingListRules::Caption(const TDataSet& Row) const {
  const TField* ID = Row.FindField(FMember.IDField);
  const TField* Name = Row.FindField(FMember.NameField);
  const std::string Text = Name == nullptr || Name->IsNull() ? std::string() : Name->AsString();
  // The new-row caption needs both to be empty; a row that has an ID but no name gets an empty
  // caption.
  if (Text.empty() && (ID == nullptr || ID->IsNull())) return FMember.NewCaption;
  return Text;
}

std::string BillingListReportTemplate(std::string_view Title, std::string_view Pipeline,
                                      const std::vector<TBillingReportColumn>& Columns) {
  using nlohmann::json;
  // The JSON library's dump raises an error on text that is not valid UTF-8, so each text passed
  // in is converted first.
  const auto Utf8 = [](std::string_view Text) { return AnsiToUtf8(std::string(Text)); };
  json Header = json::array(), Details = json::array();
  double X = 0;
  for (const TBillingReportColumn& Column : Columns) {
    Header.push_back({{"type", "text"},
                      {"x", X},
                      {"y", 10},
                      {"width", Column.Width},
                      {"height", 6},
                      {"text", Utf8(Column.Heading)},
                      {"font", {{"bold", true}}}});
    Details.push_back({{"type", "field"},
                       {"x", X},
                       {"y", 0},
                       {"width", Column.Width},
                       {"height", 5},
                       {"field", Utf8(Column.Field)}});
    // Columns are set 2 apart: widths 40 and 60 start at 0 and 42 and leave X at 104.
    X += Column.Width + 2;
  }
  // Takes off the gap after the last column, so 104 gives 102. The minimum of 100 also covers an
  // empty column list and leaves room in the footer for the date (60) beside the page number (40).
  const double Width = std::max(X - 2, 100.0);
  // The title heads every page, above the column headings.
  Header.push_back({{"type", "text"},
                    {"x", 0},
                    {"y", 0},
                    {"width", Width},
                    {"height", 8},
                    {"text", Utf8(Title)},
                    {"font", {{"size", 14}, {"bold", true}}}});
  // The headings end at 10 + 6 = 16, so the rule at 16.5 falls just below them and inside the
  // header height of 18.
  Header.push_back({{"type", "line"}, {"x", 0}, {"y", 16.5}, {"width", Width}, {"height", 0}});
  const json Footer = {{{"type", "system"},
                        {"x", 0},
                        {"y", 0},
                        {"width", 60},
                        {"height", 5},
                        {"variable", "PrintDate"}},
                       {{"type", "system"},
                        {"x", Width - 40},
                        {"y", 0},
                        {"width", 40},
                        {"height", 5},
                        {"variable", "PageNofM"},
                        {"align", "right"}}};
  const json Report = {{"brondevalleReport", 1},
                       {"name", Utf8(Title)},
                       {"documentName", Utf8(Title)},
                       {"font", {{"name", "Arial"}, {"size", 10}}},
                       {"pipeline", Utf8(Pipeline)},
                       {"pageHeader", {{"height", 18}, {"components", Header}}},
                       {"detail", {{"height", 5}, {"components", Details}}},
                       {"pageFooter", {{"height", 6}, {"components", Footer}}}};
  return Report.dump(2);
}

}  // namespace bv
