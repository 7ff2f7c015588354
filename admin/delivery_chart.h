#pragma once
// The delivery statistics charts' rules: the entries their options offer (delivery services,
// or meal items), the statement of a chosen range and entries (each entry's identifier bound
// as a parameter), and the six stacked series walked from its rows: series k stands for the
// k-th checked entry and keeps one bar per date, 0 where its entry had none.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

enum TChartKind : uint8_t { ckMeals, ckItems };

// The texts of a chart and its options.
struct TChartTexts {
  const char* Title;
  const char* LeftAxis;
  const char* ListLabel;
  const char* CheckAll;
  const char* UncheckAll;
};
const TChartTexts& ChartTexts(TChartKind Kind);

inline constexpr int ChartSeriesCount = 6;
inline constexpr std::string_view TooManyEntriesText = "This graph only supports up to 6 items!";

// An entry of the options list; its identifier stays with it, whatever its name holds.
struct TChartEntry {
  int32_t ID = 0;
  std::string Name;
  // Name, two blanks and "[" ID "]".
  std::string Text() const;
};

struct TChartRow {
  cairn::TDateTime Date = 0;
  std::string Name;
  double Value = 0;
};

struct TChartSeries {
  std::string Title = " ";
  bool Visible = false;
  // Bars in order, each labelled with its date's text.
  std::vector<std::pair<std::string, double>> Bars;
};

struct TChartData {
  std::array<TChartSeries, ChartSeriesCount> Series;
  // The dates' texts in order: the bottom axis.
  std::vector<std::string> Dates;
  // "As of " and today in the short date format.
  std::string Foot;
};

// A value as the charts show it: "#,##0".
std::string ChartValueText(double Value);
// The marks of the value axis for bars up to Highest: from 0 in whole steps of 1, 2 or 5 times a
// power of ten, at most ten of them, the last at or above Highest (0 to 10 for no bars).
std::vector<double> ChartValueTicks(double Highest);

// The series of the rows (ordered by date and name) for the names of the checked entries.
TChartData BuildChartData(const std::vector<std::string>& Names,
                          const std::vector<TChartRow>& Rows);

class TDeliveryChart {
 public:
  TDeliveryChart(TDataModule1& Module, TChartKind Kind);
  ~TDeliveryChart();

  TChartKind Kind() const { return FKind; }
  // Meals: the delivery services in their order; items: every item by name, case ignored.
  std::vector<TChartEntry> Entries();
  // The chart statement for that many checked entries, parameters dStart, dEnd and ID1 ...
  static std::string Statement(TChartKind Kind, size_t CheckedCount);
  // Runs the statement for the checked entries (at least one) and the range, both ends
  // included, and walks its rows.
  TChartData Load(const std::vector<TChartEntry>& Checked, cairn::TDateTime Start,
                  cairn::TDateTime End);
  void Close();

 private:
  TDataModule1& FModule;
  TChartKind FKind;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
};

}  // namespace bv
