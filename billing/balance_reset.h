#pragma once
// The bulk reset of receivables: the amounts owing of a group of posted invoices and the
// balances of the matching customers set to zero, or the pledge lines of posted invoices written
// off. Every reset runs in one transaction: a failed statement undoes all of it.
//
// A plain reset books what it clears as a write-off (WriteOffAmount += Owing, Owing := 0) on
// posted invoices only, so that an invoice still adds up (paid + discount + write-off + owing =
// amount) and a later payment posting, which recomputes Owing from those, cannot bring the debt
// back; an unposted invoice is left alone because posting it adds its amount to the balance.
//
// The pledge write-off: every posted invoice without a write-off gets one equal to its pledge
// lines (items whose number begins with "P"), each line Quantity × UnitPrice rounded to cents as
// invoice lines are, capped at what the invoice owes; then each customer with posted invoices
// gets the sum of their Owing as balance. A second run finds nothing more to write off.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModule1;

// The choice list's items, by index.
enum TResetChoice : int8_t {
  rcNone = -1,
  rcPrivatePay = 0,
  rcFunders = 1,
  rcPledges = 2,
  rcSelected = 3,
  rcAll = 4,
};
const std::vector<std::string>& ResetChoiceItems();

inline constexpr std::string_view ResetQuestionText =
    "Proceed with setting the selected account balances or pledge line items to zero?\r\n"
    "The action can not be reversed!";
inline constexpr std::string_view ResetDoneText = "Successfully reset the selected balances.";

// Reset is enabled for a choice whose text does not hold "Selected" and is not empty, or for one
// that holds "Selected" while a customer is chosen.
bool EnableResetButton(std::string_view ChoiceText, bool CustomerChosen);

class TBalanceReset {
 public:
  explicit TBalanceReset(TDataModule1& Core) : FCore(Core) {}
  // Runs the choice in one transaction (CustomerID: the customer of rcSelected); raises and
  // leaves the tables as they were when a statement fails.
  void Reset(TResetChoice Choice, int32_t CustomerID = 0);

 private:
  void ResetBalances(TResetChoice Choice, int32_t CustomerID);
  void WriteOffPledges();
  TDataModule1& FCore;
};

}  // namespace bv
