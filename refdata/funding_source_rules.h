#pragma once
// The funding-source editor's own rules: a new source bills nobody, a source reimbursed by time
// needs its period and rate, every source its code; a changed code reaches the clients' funding
// uses, the delivery records, the rates, the events and the services' default (Rule 3); a source
// in use by services or clients cannot be deleted, and its rates go with it. Its rate rows (the
// Pricing rows of the source itself) get their defaults and checks here too.

#include <optional>

#include "app/mail_message.h"
#include "refdata/code_editor_rules.h"

namespace bv {

inline constexpr std::string_view TimePeriodBlankText =
    "You have specified Time as the reimbursement method\r\nbut have left the Reimbursement "
    "Period blank!";
inline constexpr std::string_view TimeRateZeroText =
    "You have specified Time as the reimbursement method\r\nbut have left the Reimbursement Rate "
    "at zero!";
inline constexpr std::string_view FundCodeRequiredText =
    "You must enter a value for the Fund Code.";
// The clients' funding uses and the rates keep a fund code in three characters; a longer one
// would be cut there and name another fund or none.
inline constexpr size_t FundCodeWidth = 3;
inline constexpr std::string_view FundCodeTooLongText =
    "A Fund Code can have at most 3 characters: the clients' funding and the rates keep no "
    "more.";
inline constexpr std::string_view RateZeroText =
    "You have created an item with a reimbursement rate of zero! ";
inline constexpr std::string_view RateNoItemText = "You have not specified an item! ";
inline constexpr std::string_view DeleteRateText = "Delete the selected item reimbursement?";
inline constexpr std::string_view SaveRateText = "Save your changes to the Reimbursement Item?";

// The groups of the editor shown for a billed party and a reimbursement method.
struct TFundingVisibility {
  bool Method;      // "Reimbursement is calculated by"
  bool TimePeriod;  // the rate and period of method "T"
  bool PerItem;     // the rate rows of method "I"
};
TFundingVisibility FundingVisibility(std::string_view BilledParty, std::string_view Method);

// The choices of a rate row's unit: every item by name (stored as its number), then the meal
// kinds; shown text and stored code.
std::vector<std::pair<std::string, std::string>> RateUnitChoices(TDataModule1& Module);

// The message to a source's address, with the organisation's name as subject; none for a text
// without an at sign.
std::optional<TMailMessage> FundingSourceMail(std::string_view Address,
                                              std::string_view Organization);

class TFundingSourceRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;
  void BeforeDelete(cairn::TDataSet& DataSet) override;

  // A new rate row of the source FundCD.
  void RateAfterInsert(cairn::TDataSet& Rate, const std::string& FundCD);
  // A rate row's number from a numeric unit, then the zero amount and the missing unit
  // (information, the save abandoned), then its time. Off: saved without the checks.
  void RateBeforePost(cairn::TDataSet& Rate);
  bool RateChecks = true;
};

}  // namespace bv
