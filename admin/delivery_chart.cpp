/*
 * Turns delivery records into the series of a stacked chart. Entries lists what can be chosen;
 * Load binds the chosen entries to the SQL from Statement, runs it and passes the rows to
 * BuildChartData, which itself needs no database. Position ties the steps together: the k-th
 * chosen entry is parameter IDk and fills the k-th series. Entries and Load share one query
 * object, so each closes it before setting new SQL.
 */
#include "admin/delivery_chart.h"

#include <cmath>
#include <set>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/scope_exit.h"

namespace bv {

const TChartTexts& ChartTexts(TChartKind Kind) {
  static constexpr TChartTexts Meals{"Number of Meals Delivered by Service", "Number of Meals",
                                     "Services to include:", "Check all services",
                                     "Uncheck all services"};
  static constexpr TChartTexts Items{"Delivered Items", "Quantity",
                                     "Items to include:", "Check all items", "Uncheck all items"};
  return Kind == ckMeals ? Meals : Items;
}

std::string ChartValueText(double Value) {
  return cairn::FormatFloat("#,##0", Value);
}

std::vector<double> ChartValueTicks(double Highest) {
  // Written as "not greater" so that NaN falls back to 10 as well as zero and negative values.
  if (!(Highest > 0)) Highest = 10;
  double Step = 1;
  // Takes the first step in the order 1, 2, 5, 10, 20, 50 and so on that needs at most nine steps,
  // hence at most ten marks. For 137, steps of 10 would be 13.7 and steps of 20 are 6.85, so the
  // step is 20 and the marks run from 0 to 140.
  for (double Power = 1;; Power *= 10) {
    bool Found = false;
    for (const double Factor : {1.0, 2.0, 5.0})
      if (Highest / (Factor * Power) <= 9) {
        Step = Factor * Power;
        Found = true;
        break;
      }
    if (Found) break;
  }
  std::vector<double> Ticks;
  // The mark is added before the test, so the last one is the first at or above Highest.
  for (double Tick = 0;; Tick += Step) {
    Ticks.push_back(Tick);
    if (Tick >= Highest) break;
  }
  return Ticks;
}

std::string TChartEntry::Text() const {
  return Name + "  [" + std::to_string(ID) + "]";
}

TChartData BuildChartData(const std::vector<std::string>& Names,
                          const std::vector<TChartRow>& Rows) {
  TChartData Data;
  // Names past the sixth get no series, and their rows are passed over.
  const size_t Charted = std::min(Names.size(), static_cast<size_t>(ChartSeriesCount));
  for (size_t K = 0; K < Charted; ++K) {
    Data.Series[K].Title = Names[K];
    Data.Series[K].Visible = true;
  }
  Data.Foot = "As of " + cairn::DateToStr(cairn::Today());
  std::set<size_t> Got;  // the series with a bar for the current date
  std::string Label;
  for (size_t R = 0; R < Rows.size(); ++R) {
    const std::string RowLabel = cairn::DateToStr(Rows[R].Date);
    // Dates are told apart by their text, and rows of one date must follow each other; otherwise
    // the same date would be listed twice.
    if (R == 0 || RowLabel != Label) {
      // Label and Got still describe the date just finished, so this has to come before both are
      // reset.
      if (R > 0 && Got.size() < Charted)
        for (size_t K = 0; K < Charted; ++K)
          if (!Got.count(K)) Data.Series[K].Bars.emplace_back(Label, 0);
      Got.clear();
      Label = RowLabel;
      Data.Dates.push_back(Label);
    }
    for (size_t K = 0; K < Charted; ++K)
      if (Names[K] == Rows[R].Name) {
        Data.Series[K].Bars.emplace_back(Label, Rows[R].Value);
        Got.insert(K);
      }
  }
  return Data;
}

TDeliveryChart::TDeliveryChart(TDataModule1& Module, TChartKind Kind)
    : FModule(Module), FKind(Kind), FQuery(std::make_unique<cairn::TCairnQuery>()) {
  FQuery->SetSessionName(Module.CairnDatabase1.SessionName());
  FQuery->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
}

TDeliveryChart::~TDeliveryChart() {
  try {
    Close();
  } catch (const std::exception&) {
    // Closing never stops the window from going.
  }
}

void TDeliveryChart::Close() {
  FQuery->Close();
}

std::vector<TChartEntry> TDeliveryChart::Entries() {
  FQuery->Close();
  FQuery->SetSQLText(FKind == ckMeals
                         ? "Select Service_ID, Service_Desc, Sort_Order from Services where "
                           "Service_Type = 'D' order by Sort_Order"
                         : "Select Item_ID, Meal_Item, Upper(Meal_Item) as Sort_Name from Items "
                           "order by Sort_Name");
  FModule.OpenQuery(*FQuery);
  // Closes the query also when reading a field raises.
  cairn::TScopeExit CloseQuery([this] { FQuery->Close(); });
  std::vector<TChartEntry> Entries;
  for (; !FQuery->Eof(); FQuery->Next())
    Entries.push_back({FQuery->Fields()[0]->AsInteger(), FQuery->Fields()[1]->AsString()});
  return Entries;
}

std::string TDeliveryChart::Statement(TChartKind Kind, size_t CheckedCount) {
  const bool Meals = Kind == ckMeals;
  std::string SQL =
      Meals ? "Select Deliveries.Deliv_Dt, Services.Service_Desc, Sum(Deliveries.Number_Meals) "
              "as Total\r\nfrom Deliveries join Services on Deliveries.Svcs_Used = "
              "Services.Service_ID\r\nwhere Deliveries.Deliv_Dt between :dStart and :dEnd"
            : "Select Delivered_Items.Deliv_Dt, Items.Meal_Item, Sum(Delivered_Items.Quantity) "
              "as Total\r\nfrom Delivered_Items join Items on Delivered_Items.Item_ID = "
              "Items.Item_ID\r\nwhere Delivered_Items.Deliv_Dt between :dStart and :dEnd";
  const char* Column = Meals ? "Deliveries.Svcs_Used" : "Delivered_Items.Item_ID";
  // Two chosen services add " and ( Deliveries.Svcs_Used = :ID1 or Deliveries.Svcs_Used = :ID2 )".
  // The brackets matter: without them the "or" would let in rows outside the date range. With none
  // chosen, the condition is left out.
  for (size_t I = 0; I < CheckedCount; ++I)
    SQL += std::string(I ? " or " : " and ( ") + Column + " = :ID" + std::to_string(I + 1);
  if (CheckedCount > 0) SQL += " )";
  const char* Group = Meals ? "Deliveries.Deliv_Dt, Services.Service_Desc"
                            : "Delivered_Items.Deliv_Dt, Items.Meal_Item";
  // Ordering by date first gives BuildChartData the row order it depends on.
  SQL += std::string("\r\ngroup by ") + Group + "\r\norder by " + Group;
  return SQL;
}

TChartData TDeliveryChart::Load(const std::vector<TChartEntry>& Checked, cairn::TDateTime Start,
                                cairn::TDateTime End) {
  FQuery->Close();
  FQuery->SetSQLText(Statement(FKind, Checked.size()));
  FQuery->ParamByName("dStart").SetAsDate(Start);
  FQuery->ParamByName("dEnd").SetAsDate(End);
  std::vector<std::string> Names;
  // Parameters count from 1, as in Statement. Names is filled in the same order, which is what
  // makes series k belong to entry k.
  for (size_t I = 0; I < Checked.size(); ++I) {
    FQuery->ParamByName("ID" + std::to_string(I + 1)).SetAsInteger(Checked[I].ID);
    Names.push_back(Checked[I].Name);
  }
  FModule.OpenQuery(*FQuery);
  std::vector<TChartRow> Rows;
  for (; !FQuery->Eof(); FQuery->Next())
    Rows.push_back({FQuery->Fields()[0]->AsDateTime(), FQuery->Fields()[1]->AsString(),
                    FQuery->Fields()[2]->AsFloat()});
  return BuildChartData(Names, Rows);
}

}  // namespace bv
