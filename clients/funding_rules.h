#pragma once
// The commands of the client's funding and pledge pages: funding uses, the client's own
// reimbursement rates and pledge rates, which rate panel shows, and the check of the payment
// card number with the way the number is shown. They act on the main data module's queries of
// the current client, whose save checks are the service rules'.

#include <string>
#include <string_view>

namespace bv {

class TDataModule1;

inline constexpr std::string_view DeleteFundingText = "Delete the selected Service Funding?";
inline constexpr std::string_view FundingSourceFirstText =
    "A funding source must be assigned before reimbursement rates can be created.";
inline constexpr std::string_view DeleteItemRateText = "Delete the selected item reimbursement?";
inline constexpr std::string_view DeleteItemPledgeText = "Delete the selected item pledge?";
inline constexpr std::string_view TimePeriodText = "Time Period";
inline constexpr std::string_view MealItemsText = "Meals or Meal Items";

// Which rate panel shows for a reimbursement or pledge method, by its list text or its letter.
struct TRatePanels {
  bool TimeRates = false;
  bool ItemRates = false;
};
TRatePanels RatePanelsFor(std::string_view Method);

// The card number edit's colour for its text.
enum TCardColour { ccNormal, ccMagenta, ccYellow };
TCardColour CardNumberColour(std::string_view Text);
// Whether the text fits the card entry mask.
bool FitsCardMask(std::string_view Text);
// The card number as the client page shows it: in clear only while a user who may change it
// ("A" or "W") edits the row, otherwise every digit but the last four hidden.
std::string CardNumberShown(std::string_view Clear, std::string_view Rights, bool Editing);

class TFundingRules {
 public:
  explicit TFundingRules(TDataModule1& Module) : FModule(Module) {}

  void AddFunding();
  void DeleteFunding();
  void AddItemRate();
  void DeleteItemRate();
  void AddPledgeItem();
  void DeletePledgeItem();

 private:
  void DeleteRate(std::string_view Component, std::string_view Question);
  TDataModule1& FModule;
};

}  // namespace bv
