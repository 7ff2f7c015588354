#pragma once
// The commands of the client's health details: the ranked diseases (add, delete, move up and
// down), the cuisine edit that a cancel undoes, the cold bag code that follows from the diet
// restrictions, and the report of clients by selected diets. They act on the main data module's
// current client and its diseases.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBPipeline;
class TReportPort;

inline constexpr std::string_view SaveBeforeReorderText =
    "Save your changes first before reordering?";
inline constexpr std::string_view DeleteDiseaseText = "Delete the selected client disease?";
inline constexpr std::string_view NoBagCodeText =
    "There is no Bag Code on file for this combination of diet \r\nrestrictions!";
inline constexpr std::string_view MatchAnyTitlePrefix = "One or more of: ";
// Stands in for the disease of a half-entered row, so that the row outlives its post.
inline constexpr int32_t PlaceholderDiseaseID = 9999;

class THealthRules {
 public:
  explicit THealthRules(TDataModule1& Module) : FModule(Module) {}

  void AddDisease();
  void DeleteDisease();
  void MoveDiseaseUp() { MoveDisease(-1); }
  void MoveDiseaseDown() { MoveDisease(+1); }
  // ShowDialog shows the cuisine dialog over the client's cuisine and answers whether it ended
  // with OK; a cancel puts the cuisine back.
  void EditClientCuisine(const std::function<bool()>& ShowDialog);
  // The client's cold bag code for its exact diet set (left in the client's edit); false with
  // the warning when the set has none.
  bool GetColdBagCode();

 private:
  void MoveDisease(int Step);
  TDataModule1& FModule;
};

// What the diet criteria dialog yields.
struct TDietReportCriteria {
  int32_t nDiet = 0;                     // bit i for the i-th diet of the list
  std::vector<std::string> Descriptions;  // the ticked diets' descriptions, in list order
  bool MatchAll = false;
  bool ActiveOnly = true;
  bool Printer = false;
};
// The report title: the descriptions joined by ", ", prefixed for Match Any with two or more.
std::string DietRestrictionTitle(const TDietReportCriteria& Criteria);
// The report statement for the criteria.
std::string DietReportSQL(const TDietReportCriteria& Criteria);

// The report of clients by selected diets, over a query of its own.
class TDietReport {
 public:
  explicit TDietReport(TDataModule1& Module);
  ~TDietReport();
  cairn::TCairnQuery& QueryDietsInUse() const { return *FQuery; }
  TDBPipeline& Pipeline() const { return *FPipeline; }
  // Builds and opens the query, loads "DietsInUse.rtm" of the data directory and prints it;
  // errors and a missing template are shown. The query, its filter and the title callback are
  // gone afterwards.
  void Run(const TDietReportCriteria& Criteria, TReportPort& Report);

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::unique_ptr<TDBPipeline> FPipeline;
};

}  // namespace bv
