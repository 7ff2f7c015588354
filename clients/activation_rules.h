#pragma once
// The client activation wizard's rules: the lists it offers, the defaults a chosen service
// proposes, the diet limit and cold bag code, which buttons each page shows, whether the wizard
// may close, and on Finish the writes that start the client in one transaction: the client
// record made Active with the chosen values (left in its edit for the caller to save), room made
// on the route, a funding use when the chosen source is neither the current nor the default one,
// and the client's custom items.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view SuccessfulBagCodeText = "Successfully identified a Cold Bag code.";
inline constexpr std::string_view WizardValuesMissingText =
    "You must specify a Service, Route, Funding and Start Date! One or more is missing.";
inline constexpr std::string_view OpenTransactionText = "There is an open transaction!";
inline constexpr std::string_view WeekdayPromptText =
    "Select the days of the week that this client should receive a delivery.";
inline constexpr std::string_view EpisodicPromptText =
    "Set the delivery dates on the Delivery/Route Info tab of the Client screen.";
// Leaving the wizard (Escape, the window's frame) once something was chosen.
inline constexpr std::string_view LeaveWizardText =
    "Leave the Client Activation Wizard without starting this client?\r\nThe choices made "
    "here will be lost.";
// "Next" on a page whose required choice is not made.
inline constexpr std::string_view ServiceMissingText =
    "Choose the delivery service for this client, then click Next.";
inline constexpr std::string_view FrequencyMissingText =
    "Choose the delivery frequency for this client, then click Next.";
inline constexpr std::string_view StartDateMissingText =
    "Enter the date this client's meals start, then click Next.";
inline constexpr std::string_view RouteMissingText =
    "Choose the default route for this client, then click Next.";
inline constexpr std::string_view FundingMissingText =
    "Choose the funding source that applies, then click Next.";
inline constexpr int WizardLastPage = 8;
inline constexpr std::array<const char*, 7> WizardDayCodes = {"MON", "TUE", "WED", "THU",
                                                              "FRI", "SAT", "SUN"};

// "No more than " + n + " modifications may be selected."
std::string DietLimitText(int32_t Limit);
// The route-room question for a route and stop.
std::string RouteRoomText(std::string_view Route, std::string_view Stop);

// The first day after Today that is a service day: one the agency delivers on (Agency, Monday
// first) and, when the client has weekdays (Client), one of them; tomorrow when there is none.
cairn::TDateTime NextServiceDay(cairn::TDateTime Today, const std::array<bool, 7>& Agency,
                                const std::array<bool, 7>& Client);

// The working copy the pages edit; nothing of it is written before Finish.
struct TActivationWorking {
  int32_t Person_ID = 0;
  std::string Client_ID, First_Name, Last_Name;
  int32_t Svcs_Used = 0;
  std::string Delivery_Type;
  int32_t Diet_Restr = 0;
  std::string Diet_Desc;
  int32_t Cold_Bag_ID = 0;
  std::optional<cairn::TDateTime> Start_Dte;
  std::string Def_Rte;
  double Def_Stop = 0;
  std::string Dependent;
  std::string Fund_Cd = "   ";
  bool operator==(const TActivationWorking&) const = default;
};

// An entry of a drop-down: its shown text and the value it stands for.
struct TWizardChoice {
  std::string Text;
  std::string Value;
};

struct TActivationButtons {
  bool Start = false, Prior = false, Next = false, Finish = false, Exit = true;
};
TActivationButtons ActivationButtonsForPage(int Page);

struct TFrequencyControls {
  bool Weekdays = false;        // the seven boxes and the weekday prompt
  bool Episodic = false;        // the episodic prompt and its (disabled) button
};
TFrequencyControls FrequencyControlsFor(std::string_view Frequency);

// What the wizard needs of the items wizard it embeds.
class TActivationItems {
 public:
  enum TItemSet { isGeneral, isCustomizedDay };
  virtual ~TActivationItems() = default;
  // Deletes the client's own items of the service that belong to no delivery request.
  virtual void DeleteClientItems() = 0;
  // "Yes" chosen: one weekday has its own items.
  virtual bool DaySpecific() const = 0;
  // The weekday with its own items, 0 Monday to 6 Sunday; -1 when none is chosen.
  virtual int ChosenDay() const = 0;
  virtual void CopyItemsToClient(TItemSet Set, std::string_view DayCode) = 0;
};

class TActivationRules {
 public:
  explicit TActivationRules(TDataModule1& Module);

  std::string cWhichButton = "None";
  std::string ItemsCWhichButton;
  TActivationWorking Working;

  // Filled by FormShow.
  std::vector<TWizardChoice> Services;  // Service_Desc, TAB, Service_ID
  std::vector<TWizardChoice> Fundings;  // Fund_Cd, TAB, Fund_Srce (the value)
  std::vector<std::string> Diets;       // DIET_DESC " - " DIET_CODE
  std::array<bool, 7> WeekdayEnabled{};
  std::array<bool, 7> Weekdays{};
  std::vector<bool> DietChecked;
  bool ColdBagVisible = false;
  int32_t MaxDietMod = 0;

  // What the controls show that the close check reads.
  std::string ServiceText;
  std::string FundingText;  // the chosen source's name (Fund_Srce)

  // The show: lists, weekdays, cold bag controls and the working copy seeded from the current
  // client. ColdBagShown: whether the main window shows its cold bag group.
  void FormShow(bool ColdBagShown);
  // A service chosen: weekdays and frequency proposed, and the start date moved to the next of
  // those days while it is still the one proposed.
  void ServiceChanged(int32_t ServiceID);
  // Why Next cannot leave the page ("" when it can): its required choice is not made. Read
  // after the controls are.
  std::string_view PageProblem(int Page) const;
  // Whether the values the close check requires are all there.
  bool Complete() const;
  // Whether anything was chosen since MarkShown (what leaving would lose).
  bool Changed() const;
  // What the pages hold now is what they were shown with.
  void MarkShown() { FShown = Choices(); }
  // A click on a diet's box (already toggled in DietChecked): over the limit it warns and
  // unchecks it; the working mask and texts follow.
  void DietClicked(int Index);
  // The cold bag code for the working diet mask; false with the warning when there is none.
  bool LookUpBagCode();

  // Whether the wizard may close now; on Finish the writes run first. Result: whether the
  // wizard ends with OK.
  bool FormCloseQuery(bool& ResultOK, TActivationItems* Items = nullptr);

 private:
  void FinalWrites(TActivationItems* Items);
  // Whether the funding use to be written clashes with one of the client's on a weekday.
  bool FundingClashes(int32_t PersonID, int32_t ServiceID);
  std::string ChosenFundCode();
  std::string QueryFundCode(std::string_view SQL, int32_t PersonID, int32_t ServiceID);

  // What the pages hold, to tell a change.
  struct TChoices {
    TActivationWorking Working;
    std::array<bool, 7> Weekdays{};
    std::vector<bool> DietChecked;
    std::string ServiceText, FundingText, ItemsCWhichButton;
    bool operator==(const TChoices&) const = default;
  };
  TChoices Choices() const;

  TDataModule1& FModule;
  // Whether the final writes have begun changing the client record.
  bool FClientChanged = false;
  // The start date proposed, and what the pages held when shown.
  std::optional<cairn::TDateTime> FProposedStart;
  TChoices FShown;
};

}  // namespace bv
