#pragma once
// Saving the prepared day ("Save Data" of the daily preparation). In one transaction of the main
// database the date's earlier save is cleared and each prepared row becomes one Deliveries row,
// in route, stop and client order, with its delivery id, funding code, the status the earlier
// save had, its items (Delivered_Items) and their meal and label counts; the date's requests are
// marked fulfilled, addresses without coordinates are geocoded, the special meals flagged, the
// agency's stored statement run and one History row written, and the rows are counted back.
//
// GUI-free: what the save asks of staff (the special-meal qualifications, the confirmation of
// items) and the window's transaction pane are callbacks the window fills in; progress shows
// in the notice window, whose Cancel rolls the whole save back.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;
class TGeocoder;
class TNoticeProgress;
class TPrepareDeliveriesRules;
class TPreparedStatement;
struct TItemRow;

// The items confirmed for one save: the confirmation dialog's ongoing and date-specific lists.
struct TConfirmedItems {
  std::set<int32_t> Ongoing, DateSpecific;
};
// A list as the dialog gives it ("12,15"); what is not a number is skipped.
std::set<int32_t> ItemIDList(std::string_view Text);
// Whether an item of a list goes into a delivery: code "-" or a blank code always; "O" into
// ongoing deliveries, "S" into episodic and scheduled ones and "A" into both, each only when
// confirmed for that kind; an item with another code or no longer in Items never.
bool ItemIncluded(const TItemRow& Row, bool DateSpecific, const TConfirmedItems& Confirmed);

// One special-meal mark of a save: its code ("", "I", "D" or "S"), the selected diets' mask
// and whether all of them must match.
struct TSpecialMealMark {
  std::string Code;
  int32_t Diets = 0;
  bool MatchAll = false;
};

// "Saved " + the short date + " " + the kind + ", " + the count + " name." or " names.".
std::string SavedDayText(cairn::TDateTime Date, std::string_view KindText, int64_t Rows);

inline constexpr std::string_view NoMapsKeyText =
    "There is no Google Maps API Key. Geocoding won't be performed.";
inline constexpr std::string_view PriorTransactionText =
    "Unable to start transaction! There is probably an earlier \r\ntransaction which did not "
    "successfully commit.";
inline constexpr std::string_view PriorTransactionPaneText =
    "Error! There is a prior transaction still open!";
inline constexpr std::string_view PreExistingTransactionText =
    "There is a pre-existing open transaction";
inline constexpr std::string_view SavingPaneText = "Transaction: Saving Deliveries";
// The notice window's texts: before the transaction, and while the agency's statement runs.
inline constexpr std::string_view OpeningTablesText = "Opening Tables...";
inline constexpr std::string_view OnSaveStatementText = "Executing On-Save-Deliveries query";
inline constexpr std::string_view RolledBackPaneText = "Save Transaction rolled back";
// The line after a rolled-back save's error: what to do next.
inline constexpr std::string_view RolledBackBusyText =
    "Another workstation is saving or changing the same records. Nothing of this day was saved: "
    "wait a moment, then press Save Data again.";
inline constexpr std::string_view RolledBackCorrectText =
    "Nothing of this day was saved: correct what is named above, then press Save Data again.";
inline constexpr std::string_view CountCheckText =
    "One or more deliveries may not have been saved correctly or the Deliveries table may be "
    "corrupt.";
inline constexpr std::string_view FlagValueText =
    "An unexpected value was passed to FlagSpecialMeals.";
inline constexpr std::string_view MatchAllFourFiveText =
    "Filtering on All Matching Diets was attempted for Special Meal 4 or 5!";
inline constexpr std::string_view SaveStatementName = "EXECUTE_ON_SAVE_DELIVERIES";

class TSaveDeliveriesRules {
 public:
  // The save of the rows the preparation holds; it uses the preparation's diet codes and its
  // special-labels work table.
  explicit TSaveDeliveriesRules(TPrepareDeliveriesRules& Prepared);
  ~TSaveDeliveriesRules();
  TSaveDeliveriesRules(const TSaveDeliveriesRules&) = delete;
  TSaveDeliveriesRules& operator=(const TSaveDeliveriesRules&) = delete;

  // ---- What the window gives
  // The qualification dialog of the date, shown when the configuration asks for special meals;
  // true on OK, once it has written meals 1 to 3 into the date's Special_Meals row. Unset: no
  // dialog, no marks.
  std::function<bool(cairn::TDateTime Date)> AskSpecialMeals;
  // The confirmation of the day's items that need it; none on Cancel or when nothing needs it.
  std::function<std::optional<TConfirmedItems>()> ConfirmItems;
  // The window's transaction pane.
  std::function<void(std::string_view Text)> ShowTransactionPane;
  // The geocoder of rows without coordinates; the main window's by default.
  TGeocoder* Geocoder = nullptr;

  // "Save Data" for the picked date; KindText is the kind-of-delivery choice's text for the
  // History row. True when the day was committed. A failure inside the transaction rolls all of
  // it back and is shown as a warning (false); Cancel rolls it back without a word (false). An
  // open transaction raises PreExistingTransactionText before anything is written.
  bool Save(cairn::TDateTime Date, std::string_view KindText);
  // Whether the last Save reached its transaction (committed or rolled back).
  bool ReachedTransaction() const { return FReachedTransaction; }

  // ---- The steps, for the save and its tests
  // The marks 1 to 5 of this save (the save fills 1 to 3 from the qualifications).
  std::array<TSpecialMealMark, 5> Marks;
  // The date being saved.
  cairn::TDateTime SaveDate = 0;
  // Flags the date's deliveries for one mark (1 to 5) and records the qualifying diets of
  // match-any marks in Special_Diets; another number raises FlagValueText.
  void FlagSpecialMeals(int Mark);

 private:
  struct TRow;
  std::vector<TRow> ReadRows();
  void ReadSettings();
  void AskQualifications();
  void ClearDate();
  void LoadDefaults();
  void SaveRows(std::vector<TRow>& Rows, TNoticeProgress& Progress);
  void SaveRow(TRow& Row, int64_t DelivID, const std::string& StoredKind);
  // The date's requests of the persons saved with a date-specific row are marked fulfilled.
  void MarkFulfilled();
  // The flag column set in the date's deliveries of these numbers.
  void SetFlags(std::string_view Column, const std::set<int64_t>& Flagged);
  // The saved meals and labels into the grid's rows.
  void WriteGridCounts(const std::vector<TRow>& Rows);
  std::string FundingFor(const TRow& Row) const;
  void Geocode(TRow& Row);
  void RunSaveStatement(TNoticeProgress& Progress);
  void CountCheck(size_t Rows);
  void Pane(std::string_view Text) const;

  TPrepareDeliveriesRules& FPrepared;
  TDataModule1& FModule;
  bool FReachedTransaction = false;
  // The configuration, read once per save.
  bool FConsolidate = false;
  int32_t FRetentionMonths = 0;
  bool FSpecialLabels = false;
  bool FGeocode = false;
  std::string FDOW, FLongDOW;
  std::optional<TConfirmedItems> FConfirmed;
  // What the earlier save of the date had, before it was cleared.
  struct TEarlierStatus {
    int32_t PersonID = 0, ServiceID = 0;
    std::string Kind, Status;
  };
  std::vector<TEarlierStatus> FEarlierStatus;
  std::set<int32_t> FCompedRequests;
  // The persons of the rows saved so far that fulfil a request of the date.
  std::set<int32_t> FFulfilledPersons;
  // One past the highest delivery service; its default funding codes; the day's funding rows
  // per person (service, code) in record order.
  int32_t FMaxServiceID = 0;
  std::map<int32_t, std::string> FDefaultFunding;
  std::map<int32_t, std::vector<std::pair<int32_t, std::string>>> FFunding;
  struct TStatements;
  std::unique_ptr<TStatements> FStatements;
};

}  // namespace bv
