// A meal item whose "Confirmation required" was left blank, as an agency enters its meals without
// touching that box: prepared, saved and printed on the run sheet (PDF read back as text) with
// its quantity, while an item that waits for a confirmation nobody gave stays off the sheet.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/report_port.h"
#include "app/report_template.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using testing::FixtureToday;

class BlankConfirmationRunSheet : public testing::TDeliveriesTest {};

TEST_F(BlankConfirmationRunSheet, TheItemIsSavedAndPrintedWithItsQuantity) {
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  Run("delete from Clients");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
      "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, ADDRESS1, "
      "CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (1, 'C-1', 'Ann', 'Lee', 1, 'O', 'A', " +
      Date(FixtureToday - 10) +
      ", true, 'R1', 1, 'A', '1 Main St', 'Elm', 'OH', '44000', 41.5, -81.5)");
  // Soup's box left blank; Stew waits for a confirmation of ongoing deliveries.
  Run("update Items set CONFIRMATION_REQUIRED = null where ITEM_ID = 10");
  Run("update Items set CONFIRMATION_REQUIRED = 'O' where ITEM_ID = 12");
  for (const auto& [Item, Quantity, Sort] : {std::tuple{10, 3, 1}, {12, 1, 2}})
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
        "SORT_ORDER) values (0, 1, 'MON', " +
        std::to_string(Item) + ", " + std::to_string(Quantity) + ", " + std::to_string(Sort) + ")");

  TPrepareDeliveriesRules Prepared(Module());
  Prepared.LoadDietCodes();
  Prepared.Open();
  Prepared.Prepare(FixtureToday, dkAllDeliveryTypes);
  TSaveDeliveriesRules Save(Prepared);
  Prompt.Expect(pkWarning, NoMapsKeyText);
  ASSERT_TRUE(Save.Save(FixtureToday, "All Delivery Types"));
  EXPECT_EQ(Column("select Item_ID, Quantity from Delivered_Items"),
            std::vector<std::string>{"10|3"});
  EXPECT_EQ(Column("select Number_Meals from Deliveries"), std::vector<std::string>{"6"});

  QTemporaryDir Folder;
  const std::string Pdf = Folder.path().toStdString() + "/run.pdf";
  TDataModule2 DM2(Module());
  TReportPort Port;
  Port.SetPrinter([&](TReportPort& Report) {
    testing::RenderReportToPdf(Report, &Module().ReportPipelines(), Pdf);
  });
  TDeliveryReports Reports(Module(), DM2, Port);
  TDeliveryReportRequest Request;
  Request.ReportIndex = 0;
  Request.ReportCaption = DeliveryReportCaptions()[0];
  Request.Picker1 = Request.Picker2 = FixtureToday;
  Request.Services = {"Home Meals  [1]", "Frozen  [2]"};
  Request.ServicesChecked = {false, false};
  Request.Routes = {"R1"};
  Request.RoutesChecked = {false};
  ASSERT_TRUE(Reports.Run(Request));
  ASSERT_TRUE(std::filesystem::exists(Pdf));
  const std::string Text = testing::PdfText(Pdf);
  // The quantity on the item's line.
  const size_t Soup = Text.find("Soup");
  ASSERT_NE(Soup, std::string::npos) << Text;
  const size_t LineStart = Text.rfind('\n', Soup);
  const std::string Line = Text.substr(LineStart + 1, Text.find('\n', Soup) - LineStart - 1);
  EXPECT_NE(Line.find("3"), std::string::npos) << Line;
  EXPECT_EQ(Text.find("Stew"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Suppressed due to non-confirmation"), std::string::npos) << Text;
}

}  // namespace
}  // namespace bv
