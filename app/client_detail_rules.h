#pragma once
// The rules of a client's other details: assessments, diseases, suspensions, notes, the pop-up
// alert, relationships, counseling and case-management events, NAPIS screenings and the
// configuration row. They are the dataset events of the main data module's datasets over those
// rows and act on the current client of TableClients. Two conversions they use belong here:
// diet masks to diet codes and heights to metres.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/service_keys.h"
#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view SaveAssessmentText = "Save your changes to the Assessment?";
inline constexpr std::string_view FollowUpSuggestedText =
    "Based on the score, this client may need a Follow-Up!\r\nCreate a Follow-Up reminder?";
inline constexpr std::string_view NotAHeightText =
    "The client's height must be written as feet, an apostrophe and inches, as 5' 7\".";

// Metres of a height written as feet, an apostrophe, an optional blank, inches and a closing
// double quote (5' 7"). Raises cairn::EConvertError when no feet are written before the
// apostrophe.
double ConvertHeightToMeters(std::string_view Height);

// The codes of the diets whose bits are set in Mask (bit i is DIET_ID i + 1), joined by
// Separator; "" for a mask of 0 or below. All 31 bits are read; a bit without a diet row shows
// as "?" and its DIET_ID.
std::string ConvertDietCode(TDataModule1& Module, int32_t Mask, std::string_view Separator);

// Whole years from Birth to Day, counted by the calendar.
int32_t AgeInYears(cairn::TDateTime Birth, cairn::TDateTime Day);

// What the rules need of the configuration form while it exists.
class TConfigFormKeys {
 public:
  virtual ~TConfigFormKeys() = default;
  virtual void SaveAPIEdits() = 0;
  virtual void SetlAPIKeysEdited(bool Value) = 0;
};

// The web-service keys typed on the configuration form, loaded from the data directory's key
// store and written back to it (encrypted) when they were edited.
class TAPIKeyEdits : public TConfigFormKeys {
 public:
  explicit TAPIKeyEdits(TServiceKeyStore Store) : FStore(std::move(Store)) {}
  // The six values as stored now.
  void LoadAPIKeys();
  std::string WorkWaveAPI;
  std::string GoogleMapsAPI;
  std::string CloudAPIKey;
  std::string CloudSecret;
  std::string CloudCallbackURL;
  std::string BackupArchivePassword;
  bool lAPIKeysEdited() const { return FEdited; }
  void SetlAPIKeysEdited(bool Value) override { FEdited = Value; }
  void SaveAPIEdits() override;

 private:
  TServiceKeyStore FStore;
  bool FEdited = false;
};

class TClientDetailRules {
 public:
  explicit TClientDetailRules(TDataModule1& Module);
  ~TClientDetailRules();

  void Bind();

  void QueryClientDiseasesAfterInsert(cairn::TDataSet& DataSet);
  void QueryClientDiseasesAfterPost(cairn::TDataSet& DataSet);
  void QueryNotesAfterInsert(cairn::TDataSet& DataSet);
  void QueryEditRelationshipAfterInsert(cairn::TDataSet& DataSet);
  void QueryGetClientAlertAfterInsert(cairn::TDataSet& DataSet);
  void QuerySuspendsAfterInsert(cairn::TDataSet& DataSet);
  void SuspensionBeforeDelete(cairn::TDataSet& DataSet);
  void QueryCounselingEventsBeforePost(cairn::TDataSet& DataSet);
  void QueryAssessmentsAfterInsert(cairn::TDataSet& DataSet);
  void QueryAssessmentsBeforePost(cairn::TDataSet& DataSet);
  void QueryNAPISAfterOpen(cairn::TDataSet& DataSet);
  void QueryNAPISAfterPost(cairn::TDataSet& DataSet);
  void TableConfigBeforePost(cairn::TDataSet& DataSet);
  void TableConfigAfterPost(cairn::TDataSet& DataSet);
  void TableConfigAfterCancel(cairn::TDataSet& DataSet);

  // The main window's alert routine: a follow-up alert of the current client due at that time;
  // its number, or -1. Empty while there is no main window.
  std::function<int32_t(cairn::TDateTime Due)> CreateAlert;
  // The configuration form while it exists, or null.
  TConfigFormKeys* ConfigForm = nullptr;

 private:
  cairn::TCairnTable& Client() const;
  cairn::TCairnTable& Config() const;

  TDataModule1& FModule;
};

}  // namespace bv
