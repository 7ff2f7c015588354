// The delivery statistics charts' rules: the six series walked from the rows (titles, hidden
// series, a 0 bar where an entry had none, none after the last date) and the statements on the
// real engine with each checked entry's identifier bound.
#include "admin/delivery_chart.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/admin/admin_test.h"

namespace bv {
namespace {

using Bars = std::vector<std::pair<std::string, double>>;

// Day 46360 is 12/4/2026, so the clock's 46370.5 is noon on 12/14/2026, the date in the foot line.
TEST(DeliveryChartSeries, EachCheckedEntryKeepsOneBarPerDate) {
  TFixedClockAndLocale Clock(46370.5);
  const double D1 = 46360, D2 = 46361, D3 = 46362;  // 12/4, 12/5 and 12/6/2026
  // The rows come by date and, within a date, Frozen before Home, while the titles are given as
  // Home, Frozen. The series must follow the titles, so a row is matched by its name and not by
  // its position.
  const TChartData Data =
      BuildChartData({"Home", "Frozen"},
                     {{D1, "Frozen", 4}, {D1, "Home", 10}, {D2, "Home", 7}, {D3, "Frozen", 2}});
  EXPECT_EQ(Data.Dates, (std::vector<std::string>{"12/4/2026", "12/5/2026", "12/6/2026"}));
  EXPECT_EQ(Data.Series[0].Title, "Home");
  EXPECT_EQ(Data.Series[1].Title, "Frozen");
  EXPECT_EQ(Data.Series[0].Bars, (Bars{{"12/4/2026", 10}, {"12/5/2026", 7}}))
      << "no zero bar after the last date";
  // Frozen has no row on 12/5 but has one on 12/6, so the gap becomes a 0 bar and its bars stay in
  // line with the dates.
  EXPECT_EQ(Data.Series[1].Bars, (Bars{{"12/4/2026", 4}, {"12/5/2026", 0}, {"12/6/2026", 2}}));
  // Series without an entry still exist: they have a one-space title, are hidden and hold no bars.
  for (size_t K = 2; K < ChartSeriesCount; ++K) {
    EXPECT_EQ(Data.Series[K].Title, " ");
    EXPECT_FALSE(Data.Series[K].Visible);
    EXPECT_TRUE(Data.Series[K].Bars.empty());
  }
  EXPECT_TRUE(Data.Series[0].Visible && Data.Series[1].Visible);
  EXPECT_EQ(Data.Foot, "As of 12/14/2026");
}

TEST(DeliveryChartSeries, ValuesShowAsWholeNumbersWithThousandsOnRoundMarks) {
  EXPECT_EQ(ChartValueText(0), "0");
  EXPECT_EQ(ChartValueText(1234.4), "1,234");
  EXPECT_EQ(ChartValueText(1234567), "1,234,567");
  // The top mark is the first multiple of the step that reaches the highest value: 36.3 with step
  // 5 ends at 40, and 1357.4 with step 200 ends at 1400. A highest value of 0 still gets an axis,
  // from 0 to 10.
  struct TCase {
    double Highest;
    std::vector<double> Ticks;
  } Cases[] = {
      {0, {0, 2, 4, 6, 8, 10}},
      {3, {0, 1, 2, 3}},
      {36.3, {0, 5, 10, 15, 20, 25, 30, 35, 40}},
      {1357.4, {0, 200, 400, 600, 800, 1000, 1200, 1400}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ChartValueTicks(C.Highest), C.Ticks) << C.Highest;
    // Whole steps: no two marks read alike.
    std::set<std::string> Labels;
    // A set drops equal texts, so its size falls below the tick count if two marks round to the
    // same label.
    for (double Tick : C.Ticks) Labels.insert(ChartValueText(Tick));
    EXPECT_EQ(Labels.size(), C.Ticks.size());
  }
}

TEST(DeliveryChartSeries, EmptyRangeKeepsTheTitles) {
  // With no rows there are no dates, but the three checked entries keep visible, titled series.
  const TChartData Data = BuildChartData({"A", "B", "C"}, {});
  EXPECT_TRUE(Data.Dates.empty());
  EXPECT_EQ(Data.Series[2].Title, "C");
  EXPECT_TRUE(Data.Series[2].Visible);
  EXPECT_EQ(Data.Series[3].Title, " ");
}

class DeliveryChart : public testing::TAdminTest {
 protected:
  // Seeds rows that must be counted beside rows that must not. Sort_Order runs against Service_ID,
  // so a list in identifier order would fail.
  void SetUp() override {
    SignIn("A");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (1, "
        "'Home [hot]', 'D', 2)");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (2, "
        "'Frozen', 'D', 1)");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (3, "
        "'Counseling', 'C', 3)");
    auto Delivery = [this](int ID, const char* Date, int Service, int Meals) {
      Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) "
          "values (" +
          std::to_string(ID) + ", cast('" + Date + "' as date), 1, " + std::to_string(Service) +
          ", " + std::to_string(Meals) + ")");
    };
    // Two Home deliveries on one date: the chart has to add 2 and 3 into a single bar of 5.
    Delivery(1, "2026-12-01", 1, 2);
    Delivery(2, "2026-12-01", 1, 3);
    Delivery(3, "2026-12-01", 2, 1);
    Delivery(4, "2026-12-02", 2, 4);
    // These two carry 9 meals so that a leak would show: one is dated the day before the range,
    // the other belongs to a service that is not of the delivery type.
    Delivery(5, "2026-11-30", 1, 9);
    Delivery(6, "2026-12-02", 3, 9);
    Run("insert into Items (Item_ID, Meal_Item) values (7, 'soup')");
    Run("insert into Items (Item_ID, Meal_Item) values (8, 'Bread [rye]')");
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Item_ID, Quantity) values (1, "
        "cast('2026-12-01' as date), 7, 2)");
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Item_ID, Quantity) values (2, "
        "cast('2026-12-01' as date), 7, 1)");
    // Delivery 2 is dated 12/1 in Deliveries, but this row says 12/2. The items chart shows the
    // bar on 12/2, the row's own date.
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Item_ID, Quantity) values (2, "
        "cast('2026-12-02' as date), 8, 5)");
  }
};

TEST_F(DeliveryChart, MealsPerDateOfTheCheckedDeliveryServices) {
  TDeliveryChart Chart(Module(), ckMeals);
  const std::vector<TChartEntry> Entries = Chart.Entries();
  ASSERT_EQ(Entries.size(), 2u) << "delivery services only, in their order";
  EXPECT_EQ(Entries[0].Text(), "Frozen  [2]");
  EXPECT_EQ(Entries[1].Text(), "Home [hot]  [1]");
  // The entries are passed in reverse of their listed order, and the series follow the order
  // passed. Both ends of the range are included.
  const TChartData Data = Chart.Load({Entries[1], Entries[0]}, 46357, 46358);  // 12/1 - 12/2
  EXPECT_EQ(Data.Dates, (std::vector<std::string>{"12/1/2026", "12/2/2026"}));
  EXPECT_EQ(Data.Series[0].Title, "Home [hot]");
  EXPECT_EQ(Data.Series[0].Bars, (Bars{{"12/1/2026", 5}})) << "none after the last date";
  EXPECT_EQ(Data.Series[1].Bars, (Bars{{"12/1/2026", 1}, {"12/2/2026", 4}}));
}

TEST_F(DeliveryChart, ItemsChartBindsTheItemIdentifiers) {
  TDeliveryChart Chart(Module(), ckItems);
  const std::vector<TChartEntry> Entries = Chart.Entries();
  ASSERT_EQ(Entries.size(), 2u);
  EXPECT_EQ(Entries[0].Text(), "Bread [rye]  [8]") << "by name, case ignored";
  EXPECT_EQ(Entries[1].Text(), "soup  [7]");
  // Only the bread is checked. The soup's rows on 12/1 add no date, or the bread would show a 0
  // bar there.
  const TChartData Data = Chart.Load({Entries[0]}, 46357, 46358);
  EXPECT_EQ(Data.Series[0].Bars, (Bars{{"12/2/2026", 5}}));
  EXPECT_FALSE(Data.Series[1].Visible);
  // The statement is built for two entries and must hold no quote character, which a date or text
  // written into it would need.
  EXPECT_EQ(TDeliveryChart::Statement(ckItems, 2).find("'"), std::string::npos)
      << "no value is written into the statement";
}

}  // namespace
}  // namespace bv
