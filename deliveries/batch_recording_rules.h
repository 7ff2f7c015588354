#pragma once
// Recording walk-in visits or missed deliveries for many clients at once: clients picked one
// after another (by a scanned Person ID or a typed key) gather in a list that is recorded in
// one go. Each row is recorded by itself and leaves the list as soon as it is recorded, so a
// failure part-way keeps exactly the rows still to record and a retry records none twice.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// The search keys of the pickers.
enum TBatchKey : uint8_t { bkPersonID, bkClientID, bkPhone, bkSocialSecurity };
inline constexpr const char* BatchKeyEntries[4] = {"Person ID", "Client ID", "Phone",
                                                   "Social Security Number"};

struct TBatchClient {
  int32_t PersonID = 0;
  std::string ClientID, FirstName, MidName, LastName, Address1, City, State;
  std::string Status, DefRte, DeliveryType;
  std::optional<cairn::TDateTime> StartDte, StopDte;
  int32_t SvcsUsed = 0;
};
// The client the search finds: a Person ID exactly, another key by its beginning (the first
// in key order). Only clients with a client code are found, for walk-ins only those with a
// service too.
std::optional<TBatchClient> FindBatchClient(TDataModule1& Module, TBatchKey Key,
                                            std::string_view Text, bool WalkIns);

// The reasons a client may not be eligible on the date, in their fixed order; none when
// eligible.
std::vector<std::string> EligibilityReasons(const TBatchClient& Client, cairn::TDateTime Date);
std::string EligibilityQuestion(const TBatchClient& Client, const std::vector<std::string>& Reasons);

struct TWalkInRow {
  cairn::TDateTime DelivDate = 0;
  TBatchClient Client;
  int32_t SvcsUsed = 0;
  std::string DefRte;
  std::string DeliveryType;  // "O" ongoing, "E" episodic
  bool Comp = false;
};

// The two lists' common part: the prompts, with the exclamation beep before each warning and
// question in scanner mode.
class TBatchList {
 public:
  TBatchList(TDataModule1& Module, std::function<void()> Beep)
      : FModule(Module), FBeep(std::move(Beep)) {}
  void SetScanner(bool On) { FScanner = On; }
  bool Scanner() const { return FScanner; }

 protected:
  void Warn(std::string_view Text);
  bool AskYes(int Kind, std::string_view Text);
  TDataModule1& FModule;

 private:
  std::function<void()> FBeep;
  bool FScanner = false;
};

// The walk-in list's orders; all but the client code's ignore case.
enum TWalkInOrder : uint8_t {
  woLastFirst,  // last name, first name, date (the default)
  woFirstLast,
  woClientID,  // client code, date
  woDelivDate,  // date, last name, first name
  woService,
  woCity,
  woRoute,  // route, last name, date
};

class TWalkInBatch : public TBatchList {
 public:
  using TBatchList::TBatchList;
  // Keeps the list in this order; rows added later take their place in it.
  void SetOrder(TWalkInOrder Order);
  TWalkInOrder Order() const { return FOrder; }
  // Adds the client for the date; Service 0 and an empty Route take the client's own.
  // Returns whether a row was added.
  bool Add(const TBatchClient& Client, cairn::TDateTime Date, int32_t Service,
           std::string_view Route, bool Comp);
  // Asks, then removes the row.
  bool Remove(size_t Index);
  // A row's date corrected in the list: refused (with the warning) when the client is listed
  // for that date already, so no visit is recorded twice.
  bool ChangeDate(size_t Index, cairn::TDateTime Date);
  // Records every row in list order; returns how many requests were written. The report
  // follows the last row; an error is shown and stops, the unrecorded rows staying listed.
  int Record();
  // Closing with rows asks whether to record them first; the window closes in every case.
  void Close();
  const std::vector<TWalkInRow>& Rows() const { return FRows; }
  std::vector<TWalkInRow>& Rows() { return FRows; }

 private:
  void Sort();
  std::vector<TWalkInRow> FRows;
  TWalkInOrder FOrder = woLastFirst;
};

struct TMissedRow {
  TBatchClient Client;
  bool Excused = false;
};

class TMissedBatch : public TBatchList {
 public:
  using TBatchList::TBatchList;
  bool Add(const TBatchClient& Client, bool Excused);
  bool Remove(size_t Index);
  // Records every row for the date in list order; returns how many were marked.
  int Record(cairn::TDateTime Date);
  const std::vector<TMissedRow>& Rows() const { return FRows; }
  std::vector<TMissedRow>& Rows() { return FRows; }

 private:
  std::vector<TMissedRow> FRows;
};

inline constexpr std::string_view AlreadyListedForDateText =
    "That Client has already been added to the list for that date!";
inline constexpr std::string_view AlreadyListedText = "That Client has already been added to the list!";
inline constexpr std::string_view RemoveWalkInQuestionText =
    "Remove the selected Client from the list of Walk-Ins?";
inline constexpr std::string_view RemoveMissedQuestionText =
    "Remove the selected Client from the list of missed deliveries?";
inline constexpr std::string_view UnrecordedWalkInsQuestionText =
    "You have not recorded the walk-in events you have created.\r\nDo you wish to record them "
    "before closing this window?";

}  // namespace bv
