// A designed report's data views handed to the report port: one pipeline per view, named as the
// view, over the rows of its SQL; a view whose SQL would write is refused before it runs; the
// port keeps no pipeline of a report data set that is gone.

#include "deliveries/designed_report_data.h"

#include <gtest/gtest.h>

#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "deliveries/report_designer_data.h"
#include "engine/support/platform_exceptions.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

class DesignedReportData : public testing::TDeliveriesTest {};

TEST_F(DesignedReportData, EachViewIsAPipelineOfItsNameAndGoesWithItsData) {
  TdaCairnSession Session(Module().CairnSession1);
  TReportPort Port;
  TJITPipeline Other("Other", {});
  Port.Pipelines.push_back(&Other);
  {
    TDesignedReportData Data(Session, Module().CairnDatabase1.Name());
    Data.Attach({{"Meals",
                  "select Meal_Item, Number_Meals from Items where Number_Meals > 0 "
                  "order by Meal_Item",
                  false, ""},
                 {"Count", "select count(*) as Items from Items", true, ""}},
                Port);
    ASSERT_EQ(Port.Pipelines.size(), 3u);
    TReportPipeline& Meals = *Port.Pipelines[1];
    EXPECT_EQ(Meals.Name(), "Meals");
    EXPECT_EQ(Meals.FieldNames(), (std::vector<std::string>{"Meal_Item", "Number_Meals"}));
    std::vector<std::string> Rows;
    for (Meals.BeginTraversal(); !Meals.Eof(); Meals.Next())
      Rows.push_back(Meals.FieldValue("Meal_Item").Text);
    Meals.EndTraversal();
    EXPECT_EQ(Rows, (std::vector<std::string>{"Soup", "Stew"}));
    EXPECT_EQ(Port.Pipelines[2]->Name(), "Count");

    // Attached again: the views of now, not those before; a writing text never runs.
    EXPECT_THROW(Data.Attach({{"Gone", "delete from Items", true, ""}}, Port), cairn::Exception);
    EXPECT_EQ(Port.Pipelines, std::vector<TReportPipeline*>{&Other});
    EXPECT_EQ(Column("select count(*) from Items"), std::vector<std::string>{"3"});
    Data.Attach({{"Meals", "select Meal_Item from Items", false, ""}}, Port);
    EXPECT_EQ(Port.Pipelines.size(), 2u);
  }
  EXPECT_EQ(Port.Pipelines, std::vector<TReportPipeline*>{&Other});
}

}  // namespace
}  // namespace bv
