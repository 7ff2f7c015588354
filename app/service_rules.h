#pragma once
// The rules of a client's service applications (with the documents and conditions each needs),
// the funding sources paying for the client's services, and the client's own funding and pledge
// rates. They are the dataset events of the main data module's queries over those rows and act
// on the current client of TableClients.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/prompt_service.h"

namespace cairn {
class TDataSet;
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view DeleteExistingDocumentsText =
    "There are existing documents for this application! Do you want to delete them?";
inline constexpr std::string_view FundingDaysTakenText =
    "You have a Funding Source for that service for one or more of the same days\r\n"
    "and therefore can't assign another one.";
inline constexpr std::string_view FundingIncompleteText =
    "You must specify both a Service and a Funding Source\r\nin order to save this entry.";
inline constexpr std::string_view TimePeriodBlankText =
    "You have specified Time as the reimbursement method\r\n"
    "but have left the Reimbursement Period blank!";
inline constexpr std::string_view TimeRateZeroText =
    "You have specified Time as the reimbursement method\r\n"
    "but have left the Reimbursement Rate at zero!";
inline constexpr std::string_view SaveFundingSourceText =
    "Save your changes to the Client's Funding Source?";
inline constexpr std::string_view ZeroReimbursementRateText =
    "You have created an item with a reimbursement rate of zero!";
inline constexpr std::string_view ZeroPledgeRateText =
    "You have created an item with a pledge rate of zero! ";
inline constexpr std::string_view NoItemOrMealText = "Your entry does not specify an item or meal!";
inline constexpr std::string_view SaveClientRateText =
    "Save your changes to this Client's Specific Funding Rate?";
inline constexpr std::string_view AllServicesText = "All Services";

// The History text of an application saved with NewStatus that had OldStatus when its editing
// began ("" for a new application).
std::string AppStatusHistoryText(std::string_view OldStatus, std::string_view NewStatus);

class TServiceRules {
 public:
  explicit TServiceRules(TDataModule1& Module);
  ~TServiceRules();

  // Binds the rules to the module's queries (done once by the module).
  void Bind();

  // Service applications.
  void QueryServiceAppsBeforeEdit(cairn::TDataSet& DataSet);
  void QueryServiceAppsAfterInsert(cairn::TDataSet& DataSet);
  void QueryServiceAppsBeforePost(cairn::TDataSet& DataSet);
  void QueryServiceAppsAfterPost(cairn::TDataSet& DataSet);
  // Documents and conditions of the current application.
  void RequirementBeforeInsert(cairn::TDataSet& DataSet);
  void RequirementBeforePost(cairn::TDataSet& DataSet);
  void RequirementAfterPost(cairn::TDataSet& DataSet, std::string_view StatementName);
  // Funding sources of the client's services.
  void QueryFundUsesAfterInsert(cairn::TDataSet& DataSet);
  void QueryFundUsesBeforePost(cairn::TDataSet& DataSet);
  void QueryFundUsesAfterPost(cairn::TDataSet& DataSet);
  // Client-specific funding rates and pledge rates.
  void ClientRateAfterInsert(cairn::TDataSet& DataSet);
  void ClientRateBeforePost(cairn::TDataSet& DataSet);
  void PledgeRateAfterInsert(cairn::TDataSet& DataSet);
  void PledgeRateBeforePost(cairn::TDataSet& DataSet);

  // The description shown beside a funding row: the service's, or "All Services" for 0.
  std::string ServiceDescription(int32_t ServiceID);

  // Copies the documents and conditions its service requires into a saved application.
  void CopyServiceRequirements(cairn::TDataSet& Application);

  // While set, a funding use, client rate or pledge rate is saved without its checks: a
  // half-filled row about to be deleted is posted only so that the delete can remove it.
  bool lSkipSaveCheck = false;

 private:
  cairn::TCairnTable& Client() const;
  cairn::TCairnQuery& Lookup();
  int32_t RequirementCount(int32_t AppID);

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FLookup;
  // Set by the application's before-post when the requirements of its service are to be
  // copied once it is saved (its identifier exists only then).
  bool FCopyPending = false;
  // The service the application had when its editing began.
  std::string FOldServiceID;
};

// Switches the save checks off for the posts made while it lives, and on again after.
class TSkipSaveCheck {
 public:
  explicit TSkipSaveCheck(TServiceRules& Rules) : FRules(Rules) { FRules.lSkipSaveCheck = true; }
  ~TSkipSaveCheck() { FRules.lSkipSaveCheck = false; }
  TSkipSaveCheck(const TSkipSaveCheck&) = delete;
  TSkipSaveCheck& operator=(const TSkipSaveCheck&) = delete;

 private:
  TServiceRules& FRules;
};

// The same question, as the assessment rules ask it, for any dataset closing with a pending row.
void SavePendingOnClose(cairn::TDataSet& DataSet, TPromptService& Prompt, std::string_view Question,
                        TPromptKind Kind);

}  // namespace bv
