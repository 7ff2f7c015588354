#pragma once
// The batch corrections of recorded deliveries: deleting the credits of a date (for one client,
// or for one or every service), shifting every delivery of a date to another, and setting or
// clearing a client's funding code over a date range.
//
// Each correction is one transaction, reported only after its commit: a failure leaves none of
// it behind. Every value reaches the statements as a bound parameter.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// Which deliveries of the date go, by the second letter of their type.
enum TCreditKind : uint8_t { ckExclude, ckWalkInsOnly, ckAll };
inline constexpr const char* CreditKindEntries[3] = {"Exclude Walk-Ins from deletion",
                                                     "Walk-Ins only should be deleted",
                                                     "Delete all deliveries regardless"};
// The kind the first letter of an entry selects; none for another text.
std::optional<TCreditKind> CreditKindOfEntry(std::string_view Entry);
// The letter the kind's filters keep ("D", "W"; "" for all).
std::string_view CreditKindLetter(TCreditKind Kind);

// The first entry of the service choice, which stands for every service.
inline constexpr std::string_view AnyServiceEntry = "Any service received                  [0]";
// A service entry: description + ten blanks + "[" + id + "]"; a funding entry: name + five
// blanks + "[" + code + "]".
std::string ServiceEntry(std::string_view Description, int32_t ServiceID);
std::string FundingEntry(std::string_view Name, std::string_view Code);
// The name of a coded entry: the text before "[", blanks trimmed.
std::string EntryName(std::string_view Entry);

// A date the corrections accept: later than 1 January 2000.
bool CorrectionDateValid(cairn::TDateTime Date);

std::string ClientCreditsHistoryText(TCreditKind Kind, cairn::TDateTime Date);
// ServiceName: none for every service.
std::string ServiceCreditsHistoryText(TCreditKind Kind, std::optional<std::string_view> ServiceName,
                                      cairn::TDateTime Date);

// A row of the dialogs' client lookups, by "Last, First" without regard to case.
struct TLookupClient {
  int32_t PersonID = 0;
  std::string ClientID, LastFirst, Address1, City, State, Zip, Phone;
};
std::vector<TLookupClient> ClientLookUp(TDataModule1& Module);
// Every service (DeliveryOnly: the delivery services that exclude each other) as coded
// entries, and every funding source, in table order.
std::vector<std::string> ServiceEntries(TDataModule1& Module, bool DeliveryOnly);
std::vector<std::string> FundingEntries(TDataModule1& Module);

class TDeliveryCorrections {
 public:
  explicit TDeliveryCorrections(TDataModule1& Module);

  // Deletes the client's deliveries of the date of the kind with their items and reopens the
  // client's requests of the date; returns whether any matched. A failure rolls back and is
  // raised with its translated text.
  bool DeleteCreditsByClient(cairn::TDateTime Date, int32_t PersonID, TCreditKind Kind);
  // The same for every client's deliveries of one service (ServiceID above 0) or of all. The
  // History row names no person; "Success!" comes after the commit.
  bool DeleteCreditsByService(cairn::TDateTime Date, int32_t ServiceID,
                              std::string_view ServiceName, TCreditKind Kind);

  // Moves every delivery of From, and its items, to To after the questions; returns whether
  // they moved.
  bool ShiftDeliveries(cairn::TDateTime From, cairn::TDateTime To);

  // Sets (Code) or clears (none) the funding of the client's deliveries and service events of
  // the service from Start to End, both inclusive, after the question; returns whether it ran.
  bool ReassignFunding(int32_t PersonID, std::string_view ClientID, int32_t ServiceID,
                       std::string_view ServiceName, cairn::TDateTime Start,
                       cairn::TDateTime End, std::optional<std::string> Code);

 private:
  int32_t CountCandidates(cairn::TDateTime Date, std::optional<int32_t> PersonID,
                          std::optional<int32_t> ServiceID, TCreditKind Kind);
  TDataModule1& FModule;
};

// The text a failed deletion is raised with: the engine's 11013, another engine code, or any
// other error with its message.
std::string DeleteFailureText(const std::exception& E);

inline constexpr std::string_view NoClientCreditsText =
    "The selected Client did not have any deliveries which matched \r\nthose specifications!";
inline constexpr std::string_view NoServiceCreditsText =
    "There were no deliveries which matched those specifications!";
inline constexpr std::string_view DeleteCommitFailedText = "Unable to commit the delete transaction.";
inline constexpr std::string_view ExclusiveTableText = "Unable to open table in exclusive mode.";
inline constexpr std::string_view UnknownEngineErrorText =
    "Unknown or unexpected database engine error # ";
inline constexpr std::string_view UnknownDeleteErrorText =
    "Unknown or unexpected error has occurred while deleting records.\r\n";
inline constexpr std::string_view OldDateQuestionText =
    "You are working on a date more than a year ago. Are you sure you want to do that?";
inline constexpr std::string_view ReassignQuestionText =
    "Assign the funding source for this\r\nclient, service and time range?";
inline constexpr std::string_view ReassignDoneText =
    "Successfully completed reassigning the funding source.";
inline constexpr std::string_view ReassignFailedText =
    "Error encountered while deleting Funding Source: ";

}  // namespace bv
