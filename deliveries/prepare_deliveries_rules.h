#pragma once
// The daily delivery run's preparation: for a date and a kind of delivery, every client due a
// delivery that day, one row per delivery in the in-memory table MemTableDeliveries (route,
// stop, client, address or the day's alternate one, diets, service, household), from three
// sources in this order: the clients' ongoing weekly schedules, their episodic requests of the
// date and the scheduled extra deliveries of ongoing clients. Nothing is written to the
// database; the rows wait for review and for the save of the day.
//
// The rules also keep what the preparation window shares with the save, the editing actions and
// the routing hand-over: the prepared day (DOW, LongDOW), the diet codes, the preparation time
// stamp, the routes table and the special-labels work table. Each instance has memory tables of
// its own (their names carry a number), so that two windows never share one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TNoticeProgress;

// The kind-of-delivery choices, in the order of the window's list.
enum TDeliveryKindChoice : int8_t {
  dkNone = -1,
  dkAllDeliveryTypes = 0,
  dkOngoingOnly = 1,
  dkDateSpecificOnly = 2,
};
inline constexpr const char* DeliveryKindChoiceTexts[] = {"All Delivery Types", "Ongoing DOW Only",
                                                          "Date-Specific Only"};
// The choice of a kind given by its letter's place in "AOESB": "A" all, "O" ongoing, "E", "S"
// and "B" (episodic, scheduled, both) date-specific; anything else none. The first letter of
// the text counts.
TDeliveryKindChoice DeliveryKindOfLetter(std::string_view Text);

// First, middle and last name, each trimmed, the non-empty ones joined by one blank.
std::string BuildFullName(const cairn::TDataSet& OriginDataSet);
// Address1, ", ", City, ", ", State, " ", ZIP, the fields as they are.
std::string BuildAddress(const cairn::TDataSet& OriginDataSet);
// Replaces, in every line of the query's text, every occurrence of Search (exact, case
// sensitive). The caller closes and unprepares the query first.
void UpdateQueryText(cairn::TCairnQuery& Query, std::string_view Search,
                     std::string_view Replacement);
// The special-labels work table's name: the user name reduced to letters, digits and "_",
// "SpecLabels" and the moment in whole milliseconds since the start of 1 January of year 1.
std::string SpecialLabelsTableName(std::string_view UserName, cairn::TDateTime Moment);

inline constexpr std::string_view MissingRouteText =
    " is missing a Route for this day. Processing can not proceed!";
inline constexpr std::string_view RecordLockedRetryText =
    "The record you are trying to edit is currently locked, do you want to try again to edit this "
    "record?";
inline constexpr std::string_view TableLockedRetryText =
    "The table you are trying to edit is currently locked, do you want to try again to edit this "
    "record?";
inline constexpr std::string_view RecordChangedRefreshText =
    "The record you are trying to edit has been modified since it was last retrieved, the record "
    "will now be refreshed";
inline constexpr std::string_view UnableToEditText = "Unable to edit this record. ";

// One client's name, address, phones, directions, routes and stops and delivery days, by
// :Person_ID: what the quick edit of a client shows (TFormQuickEditClient), live.
std::string ClientNameAndAddressSQL();

class TPrepareDeliveriesRules {
 public:
  explicit TPrepareDeliveriesRules(TDataModule1& Module);
  ~TPrepareDeliveriesRules();
  TPrepareDeliveriesRules(const TPrepareDeliveriesRules&) = delete;
  TPrepareDeliveriesRules& operator=(const TPrepareDeliveriesRules&) = delete;

  // ---- Opening and closing (the window's creation, showing and closing)
  // aDietCodes from the diet table: entry Diet_ID - 1 holds that diet's code. A Diet_ID outside
  // 1 to the number of diets raises ERangeError, the codes read so far kept.
  void LoadDietCodes();
  // Today plus the configuration's Advance_Prep_Days.
  cairn::TDateTime ProposedDate() const;
  // MemTableDeliveries made (from its definitions) and emptied, on index RouteStopClient; the
  // special-labels work table named and made in the data directory when it does not exist yet.
  void Open();
  // Every table and query closed (the queries unprepared), the memory tables and the work table
  // deleted; one left open is logged as an error and closed.
  void CleanUp();

  // ---- The preparation ("Prepare!")
  // Empties MemTableDeliveries and fills it for the date and the kind: the ongoing deliveries
  // (all kinds, ongoing only), then the episodic and the scheduled ones (all kinds,
  // date-specific only). The rows added before an error or a Cancel stay; the error is passed
  // on after the closing steps (the episodic query's text back to its starting lines, the
  // controls enabled again). Progress shows in the notice window.
  void Prepare(cairn::TDateTime Date, TDeliveryKindChoice Kind);
  // One source each; the rows are added from scratch.
  void PopulateAndActivateQueryOngoingDeliveries();
  void PopulateAndActivateQueryEpisodicDeliveries();
  void PopulateAndActivateQueryScheduledDeliveries();
  // Adds the origin's current row: from scratch (the preparation) or from a saved delivery.
  void MoveToMemData(cairn::TDataSet& OriginDataSet, bool FromScratch);
  // The row's values into the parameters of QueryAppendMemData.
  void PopulateQueryAppendMemDataParams(cairn::TDataSet& OriginDataSet, bool FromScratch,
                                        bool AddressOverridden);
  // Whether an address override of the person applies on the date ("D" before "O" before "T",
  // then the oldest); the override found is the one the next appended row takes.
  bool IsAddressOverridden(int32_t PersonID, std::string_view Day, cairn::TDateTime Date);
  // The date's overrides are read again at the next look-up.
  void ForgetAddressOverrides();
  void PrepareAllQueries();
  // MemTableRoutes made or emptied and filled from every route.
  void CreateAndPopulateMemTableRoutes();

  // ---- Diet codes
  // The codes of the set bits in bit order joined by " / "; "" for 0 or less; bits at or above
  // the number of diets are ignored.
  std::string ConvertDietCode(int32_t Mask) const;

  // ---- The form's row error handlers (the client table and MemTableDeliveries)
  void TablePostError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                      cairn::TDataAction& Action);
  void TableEditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                      cairn::TDataAction& Action);

  // ---- The quick edit of a row's client: the live client query on the person.
  cairn::TCairnQuery& OpenClientNameAndAddress(int32_t PersonID);

  // ---- Shared state
  // The rows have been saved and not edited since.
  bool lSaved = false;
  // The prepared day: "SUN".."SAT" and "SUNDAY".."SATURDAY".
  std::string DOW;
  std::string LongDOW;
  cairn::TDateTime PreparedDate = 0;
  // The kind of the row being added.
  std::string cDeliveryType;
  std::vector<std::string> aDietCodes;
  // When the grid was last filled; travels with every route-optimisation order.
  cairn::TDateTime dtPrepTimeStamp = 0;
  // Any edit of a row (after lSaved went false).
  std::function<void()> OnRowEdited;

  cairn::TCairnTable& MemTableDeliveries() const { return *FMemTableDeliveries; }
  cairn::TCairnTable& MemTableRoutes() const { return *FMemTableRoutes; }
  cairn::TCairnTable& TableSpecialLabels() const { return *FTableSpecialLabels; }
  cairn::TCairnTable& TableClients() const { return *FTableClients; }
  // A query of the form by component name; the preparation's and the save's are made here.
  cairn::TCairnQuery& Query(std::string_view Name) const;
  // Adds a query of the form (the save's, the editing actions'). CleanUp closes and unprepares
  // the preparation's and the save's (OfPreparation); any other one it finds still open is
  // logged as an error before it is closed.
  cairn::TCairnQuery& AddQuery(std::string_view Name, std::string_view SQL,
                               bool OfPreparation = true);
  // The names to write in SQL, in double quotes: "\Memory\MemTableDeliveries7".
  std::string MemTableDeliveriesSQLName() const;
  std::string MemTableRoutesSQLName() const;
  TDataModule1& Module() const { return FModule; }

 private:
  void DefineMemTableDeliveries();
  void DefineSpecialLabels();
  void Exec(std::string_view SQL);
  void LoadLookups();
  // The closing steps of a preparation, also after a failure.
  void FinishPreparation();
  void WalkSource(cairn::TCairnQuery& Source, const std::function<bool(cairn::TDataSet&)>& Take);
  void RunEpisodicQuery(std::string_view ScheduleType, std::string_view ClientScheduleType);
  bool FlagSetting(std::string_view Field) const;

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FMemTableDeliveries;
  std::unique_ptr<cairn::TCairnTable> FMemTableRoutes;
  std::unique_ptr<cairn::TCairnTable> FTableSpecialLabels;
  std::unique_ptr<cairn::TCairnTable> FTableClients;
  std::map<std::string, std::unique_ptr<cairn::TCairnQuery>, std::less<>> FQueries;
  std::set<std::string, std::less<>> FPreparationQueries;
  // Looked up once per preparation rather than once per row.
  std::map<int32_t, std::string> FServices;
  std::map<int32_t, std::string> FHouseholds;
  std::set<int32_t> FPersonsWithOverrides;
  // The overrides that apply on one date and weekday, the first of each person, read once.
  struct TAddressOverride {
    int32_t RecordID = 0;
    std::string Route, Address1, City, State, Zip;
    double Stop = 0, Latitude = 0, Longitude = 0;
  };
  std::map<int32_t, TAddressOverride> FOverrides;
  std::optional<std::pair<cairn::TDateTime, std::string>> FOverridesDay;
  const TAddressOverride* FOverride = nullptr;  // the override of the row being appended
  bool FLookupsLoaded = false;
  bool FAlternateAddresses = false;
  TNoticeProgress* FProgress = nullptr;
};

}  // namespace bv
