/*
 * Supports the entry of a client's funding: it checks, colours and masks card numbers, and adds
 * and deletes funding sources, item rates and pledge rates. The card functions work on text alone,
 * while TFundingRules works on the current rows of the module's shared queries. Its add methods
 * leave a new row open for the user to fill in and do not post it. Its delete methods ask first
 * and post a pending edit before deleting.
 */
#include "clients/funding_rules.h"

#include <cctype>

#include "app/data_module1.h"
#include "app/scramble.h"
#include "app/service_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSet;

// Accepts the method's shown text or its one-letter code; any other method leaves both panels off.
TRatePanels RatePanelsFor(std::string_view Method) {
  return {Method == TimePeriodText || Method == "T", Method == MealItemsText || Method == "I"};
}

// At walks through the text as each part of the mask is matched. The required parts are 1 + 3 + 4
// x 2 + 3 = 15 digits, and up to three more may follow, so 15 to 18 digits fit.
bool FitsCardMask(std::string_view Text) {
  // "{3,4,5,6}###[ ]##[ ]##[ ]##[ ]##[ ]###[#][#][#]"
  size_t At = 0;
  auto Digits = [&](int Count) {
    for (int I = 0; I < Count; ++I, ++At)
      if (At >= Text.size() || !std::isdigit(static_cast<unsigned char>(Text[At]))) return false;
    return true;
  };
  // A blank is optional and at most one is skipped. "4000 0000 0000 0000" fits because its blanks
  // fall on the places the mask allows.
  auto Blank = [&] {
    if (At < Text.size() && Text[At] == ' ') ++At;
  };
  if (Text.empty() || Text[0] < '3' || Text[0] > '6') return false;
  ++At;
  if (!Digits(3)) return false;
  for (int Group = 0; Group < 4; ++Group) {
    Blank();
    if (!Digits(2)) return false;
  }
  Blank();
  if (!Digits(3)) return false;
  for (int Extra = 0; Extra < 3 && At < Text.size(); ++Extra)
    if (!Digits(1)) return false;
  // Anything left over, such as a 19th digit or a trailing blank, fails the mask.
  return At == Text.size();
}

// Yellow means the text does not fit the mask; magenta means it fits but GetCreditCardType finds
// no type for it.
TCardColour CardNumberColour(std::string_view Text) {
  if (Text.empty() || Text == " ") return ccNormal;
  if (!FitsCardMask(Text)) return ccYellow;
  return GetCreditCardType("", Text).empty() ? ccMagenta : ccNormal;
}

std::string CardNumberShown(std::string_view Clear, std::string_view Rights, bool Editing) {
  // The clear number needs both an edit in progress and right A or W; otherwise it is masked.
  if (Editing && (Rights == "A" || Rights == "W")) return std::string(Clear);
  size_t DigitsLeft = 0;
  for (char C : Clear) DigitsLeft += std::isdigit(static_cast<unsigned char>(C)) ? 1 : 0;
  std::string Shown;
  for (char C : Clear) {
    if (!std::isdigit(static_cast<unsigned char>(C))) {
      Shown += C;
      continue;
    }
    // DigitsLeft still counts the current digit, so the last four stay: "1234 5678" is shown as
    // "**** 5678". Blanks and other separators keep their places.
    Shown += DigitsLeft > 4 ? '*' : C;
    --DigitsLeft;
  }
  return Shown;
}

void TFundingRules::AddFunding() {
  TCairnQuery& FundUses = FModule.Query("QueryFundUses");
  if (!FundUses.Active()) FModule.OpenQuery(FundUses);
  FundUses.Append();
}

void TFundingRules::DeleteFunding() {
  if (FModule.Prompt().Ask(pkConfirmation, DeleteFundingText, pbYesNo) != paYes) return;
  TCairnQuery& FundUses = FModule.Query("QueryFundUses");
  if (Editing(FundUses)) {
    // Lives only in this block, so it covers this one Post and no later save.
    TSkipSaveCheck Unchecked(FModule.ServiceRules());
    FundUses.Post();
  }
  if (!FundUses.Active() || FundUses.IsEmpty()) return;
  TCairnQuery& Statement = FModule.Query("QueryGeneric");
  Statement.Close();
  // Runs before the funding row is deleted, because the row supplies the three key values. Only
  // prices with Method 'F' go; others for the same person and service stay.
  Statement.SetSQLText(
      "Delete from Pricing where Person_ID = :Person_ID and Service_ID = :Service_ID and "
      "Fund_CD = :Fund_CD and Method = 'F'");
  Statement.ParamByName("Person_ID").SetAsInteger(FundUses.FieldByName("PERSON_ID")->AsInteger());
  Statement.ParamByName("Service_ID")
      .SetAsInteger(FundUses.FieldByName("SERVICE_ID")->AsInteger());
  Statement.ParamByName("Fund_CD").SetAsString(FundUses.FieldByName("FUND_CD")->AsString());
  Statement.ExecSQL();
  FundUses.Delete();
  // The rates list may still show the prices just deleted, so an open one is read again; a closed
  // one stays closed.
  TCairnQuery& Rates = FModule.Query("QueryClientSpecificFundingRates");
  if (Rates.Active()) {
    Rates.Close();
    FModule.OpenQuery(Rates);
  }
}

void TFundingRules::AddItemRate() {
  TCairnQuery& FundUses = FModule.Query("QueryFundUses");
  TCairnQuery& Rates = FModule.Query("QueryClientSpecificFundingRates");
  // Posted before the check below, so that a funding source just typed in counts.
  if (Editing(FundUses)) FundUses.Post();
  if (Editing(Rates)) Rates.Post();
  // A rate belongs to a funding source, so without a row carrying a fund code the user is warned
  // and nothing is added.
  if (!FundUses.Active() || FundUses.IsEmpty() ||
      FundUses.FieldByName("FUND_CD")->AsString().empty()) {
    FModule.Prompt().Show(pkWarning, FundingSourceFirstText);
    return;
  }
  if (!Rates.Active()) {
    Rates.ParamByName("Fund_Cd").SetAsString(FundUses.FieldByName("FUND_CD")->AsString());
    Rates.ParamByName("Person_ID").SetAsInteger(FundUses.FieldByName("PERSON_ID")->AsInteger());
    FModule.OpenQuery(Rates);
  }
  Rates.Append();
}

// Shared by the item and pledge rate deletes, which differ only in query and question.
void TFundingRules::DeleteRate(std::string_view Component, std::string_view Question) {
  if (FModule.Prompt().Ask(pkConfirmation, Question, pbYesNo) != paYes) return;
  TCairnQuery& Rates = FModule.Query(Component);
  // EAbort ends the delete quietly and must be caught ahead of the general handler, which shows
  // the message of other errors.
  try {
    TSkipSaveCheck Unchecked(FModule.ServiceRules());
    if (Editing(Rates)) Rates.Post();
    if (Rates.Active() && !Rates.IsEmpty()) Rates.Delete();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFundingRules::DeleteItemRate() {
  DeleteRate("QueryClientSpecificFundingRates", DeleteItemRateText);
}

void TFundingRules::AddPledgeItem() {
  TCairnQuery& Pledges = FModule.Query("QueryItemPledgeRates");
  // Saves the row being edited before a new one is begun.
  if (Editing(Pledges)) Pledges.Post();
  if (!Pledges.Active()) FModule.OpenQuery(Pledges);
  Pledges.Append();
}

void TFundingRules::DeletePledgeItem() { DeleteRate("QueryItemPledgeRates", DeleteItemPledgeText); }

}  // namespace bv
