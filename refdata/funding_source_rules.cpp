/*
 * Sets defaults on a funding source and its rate rows, checks them before they are saved, and
 * passes code changes and deletions on to dependent tables. A source goes through AfterInsert,
 * BeforePost and BeforeDelete, which build on the shared code-editor rules; a rate row has its own
 * pair, RateAfterInsert and RateBeforePost. The free functions beside them give the editor its
 * visible groups, unit choices and mail message without touching a record.
 */
#include "refdata/funding_source_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

// Only exactly "N" hides the groups, so an empty party counts as billed: ("", "T") gives true,
// true, false, while ("N", "T") gives false three times.
TFundingVisibility FundingVisibility(std::string_view BilledParty, std::string_view Method) {
  const bool Billed = BilledParty != "N";
  return {Billed, Billed && Method == "T", Billed && Method == "I"};
}

std::vector<std::pair<std::string, std::string>> RateUnitChoices(TDataModule1& Module) {
  std::vector<std::pair<std::string, std::string>> Choices;
  TCairnQuery& Items = Module.Query("QueryGetItems");
  Items.Close();
  {
    // Closes the query even when opening it or reading a field throws.
    TScopeExit Closed([&Items] { Items.Close(); });
    Module.OpenQuery(Items);
    for (Items.First(); !Items.Eof(); Items.Next())
      Choices.emplace_back(Items.FieldByName("Meal_Item")->AsString(),
                           Items.FieldByName("Item_ID")->AsString());
  }
  // These kinds store letters where the items above store their number. RateBeforePost relies on
  // that: "12" also fills Item_ID, "MF" does not.
  for (const auto& Kind :
       std::vector<std::pair<std::string, std::string>>{{"Breakfasts", "B"},
                                                        {"Lunches", "L"},
                                                        {"Dinners", "D"},
                                                        {"Snacks", "S"},
                                                        {"Other", "O"},
                                                        {"Medical Food", "MF"},
                                                        {"Specialized Medical Food", "SM"}})
    Choices.push_back(Kind);
  return Choices;
}

std::optional<TMailMessage> FundingSourceMail(std::string_view Address,
                                              std::string_view Organization) {
  if (Address.find('@') == std::string_view::npos) return std::nullopt;
  TMailMessage Message;
  Message.To = std::string(Address);
  Message.Subject = std::string(Organization);
  return Message;
}

void TFundingSourceRules::AfterInsert(TDataSet& DataSet) {
  TCodeEditorRules::AfterInsert(DataSet);
  DataSet.FieldByName("Billed_Party")->SetAsString("N");
}

void TFundingSourceRules::BeforePost(TDataSet& DataSet) {
  StampFields(DataSet, "UPDATE");
  if (DataSet.FieldByName("Reimbursement_Method")->AsString() == "T") {
    if (DataSet.FieldByName("Reimbursement_Period")->AsString().empty())
      Refuse(TimePeriodBlankText);
    if (DataSet.FieldByName("Reimbursement_Rate")->AsCurrency().Value == 0)
      Refuse(TimeRateZeroText);
  }
  TField* Code = DataSet.FieldByName("Fund_Cd");
  if (Code->AsString().empty()) Refuse(FundCodeRequiredText);
  // A code kept from before is left as it is.
  const Variant Old = DataSet.State() == dsEdit ? Code->OldValue() : Variant();
  // Old stays clear outside an edit, so a new "ABCD" is refused. In an edit, "ABCD" saved
  // unchanged passes, but "ABCD" changed to "ABCE" is refused.
  if (Code->AsString().size() > FundCodeWidth &&
      (Old.IsClear() || Old.AsString() != Code->AsString()))
    Refuse(FundCodeTooLongText);
  // Comes after the checks, so that only a code that passed them is carried to other tables.
  CarryCodeChange(DataSet, *Def().Change);
}

void TFundingSourceRules::BeforeDelete(TDataSet& DataSet) {
  // The base check must come first: if it throws, the source's rates are still there.
  TCodeEditorRules::BeforeDelete(DataSet);
  RunInChange({{"Delete from Pricing where Fund_CD = :Fund_CD",
                {{"Fund_CD", DataSet.FieldByName("Fund_CD")->Value()}}}});
}

void TFundingSourceRules::RateAfterInsert(TDataSet& Rate, const std::string& FundCD) {
  Rate.FieldByName("Person_ID")->SetAsInteger(0);
  Rate.FieldByName("Fund_CD")->SetAsString(FundCD);
  Rate.FieldByName("Method")->SetAsString("F");
  // RateBeforePost turns a zero amount away while RateChecks is on, so the user has to enter a
  // rate before the row can be saved.
  Rate.FieldByName("Amount")->SetAsCurrency(TCurrency{});
  Rate.FieldByName("Created_By")->SetAsString(FModule.cUserName);
  Rate.FieldByName("Date_Created")->SetAsDateTime(Today());
  Rate.FieldByName("Last_Update")->SetAsDateTime(Now());
}

void TFundingSourceRules::RateBeforePost(TDataSet& Rate) {
  // With the checks off, Item_ID and Last_Update are not set here either.
  if (!RateChecks) return;
  const std::string Unit = Rate.FieldByName("Unit")->AsString();
  if (const std::optional<int32_t> Item = WholeNumber(Unit))
    Rate.FieldByName("Item_ID")->SetAsInteger(*Item);
  if (Rate.FieldByName("Amount")->AsCurrency().Value == 0) {
    FModule.Prompt().Show(pkInformation, RateZeroText);
    // The exception is what stops the post; the message alone would let the row through.
    throw EAbort();
  }
  if (Unit.empty()) {
    FModule.Prompt().Show(pkInformation, RateNoItemText);
    throw EAbort();
  }
  Rate.FieldByName("Last_Update")->SetAsDateTime(Now());
}

}  // namespace bv
