#pragma once
// "Delete current person": the client on screen and every row that belongs to that person go in
// one transaction, with the audit row written inside it just before the commit, so that the
// deletion and its record are kept together or not at all. Delivery records may be kept,
// detached from the person, for reporting.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

class TDataModule1;

inline constexpr std::string_view DeletePersonQuestionText =
    "You have requested to delete the individual currently on screen.\r\nThis action is "
    "permanent and can not be undone! Proceed with the deletion?";
inline constexpr std::string_view DeletingIndividualText = "Deleting selected individual...";
inline constexpr std::string_view DeleteDeliveriesQuestionText =
    "Should the deliveries and delivered items, if any, be deleted?\r\nYou should say Yes if "
    "the individual being deleted was entered in error.\r\nYou should say No only if you want to "
    "retain the deliveries for reporting purposes.";
inline constexpr std::string_view DeleteTransactionErrorText =
    "An error occurred during the delete transaction... NOT deleted.";
inline constexpr std::string_view DeleteCommitErrorText =
    "Unable to commit the delete transaction: ";

// The error a failed statement of the deletion is passed on as.
std::string DeletePersonErrorText(const std::exception_ptr& Error);

class TPersonDeletionRules {
 public:
  explicit TPersonDeletionRules(TDataModule1& Module) : FModule(Module) {}

  // The whole command for the current client of TableClients. True when the person is gone;
  // false when the user declined or the commit failed (shown). A failed statement is warned
  // about, rolled back and passed on as DeletePersonErrorText.
  bool DeleteCurrentPerson();

  // Called with each statement's text before it runs (the audit insert included).
  std::function<void(std::string_view SQL)> OnStatement;

 private:
  void Run(std::string_view SQL, std::string_view Parameter, int32_t Value);
  bool TableExists(std::string_view Name) const;
  TDataModule1& FModule;
};

}  // namespace bv
