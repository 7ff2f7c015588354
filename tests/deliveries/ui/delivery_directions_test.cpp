/*
 * Covers the delivery directions in two parts: the options dialog with its date and destination,
 * and the lookup that gathers the items printed for one client's delivery. The lookup starts from
 * the service's default items for the weekday, lets the client's own items replace them, and adds
 * the items attached to a request for that date. The item test builds up its rows step by step and
 * repeats the same call, so each stage relies on the rows left by the one before.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QGroupBox>
#include <QRadioButton>

#include "app/clock.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "deliveries/ui/form_print_all.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;

TEST(FormDeliveryDirectionsOptions, TodayOnTheScreenByDefault) {
  // The clock stands at noon, half a day past the date. The selected date must equal the bare
  // date, so the dialog has to drop the time.
  const TFixedClockAndLocale Clock{EncodeDate(2026, 12, 14) + 0.5};
  TFormDeliveryDirectionsOptions Dialog;
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Delivery Directions");
  EXPECT_EQ(Dialog.SelectedDate(), EncodeDate(2026, 12, 14));
  auto* Group = Dialog.findChild<QGroupBox*>("RzRadioGroupPrintDesitnation");
  ASSERT_NE(Group, nullptr);
  EXPECT_EQ(Group->title(), "Select a Destination for the Report:");
  // Destination 0 is the screen, 1 the printer.
  EXPECT_EQ(Dialog.Destination(), 0);
  Dialog.findChild<QRadioButton*>("RadioButtonPrinter")->click();
  EXPECT_EQ(Dialog.Destination(), 1);
}

// Sets up three items and Tuesday defaults for service 1 under PERSON_ID 0. The defaults take sort
// orders 1 and 3, which leaves 2 free for a request's item to land between them; Apple is in no
// default.
class PrintAllItems : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (10, 'Soup')");
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (11, 'Bread')");
    Run("insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Apple')");
    // The service's Tuesday defaults: soup first, then bread.
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (0, 1, 'TUE', 1, 10, 1)");
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (0, 1, 'TUE', 1, 11, 3)");
  }
  // Puts items, quantities and order into one string, such as "Soupx1 Breadx1 ", so a single
  // comparison checks all three. The trailing space is part of the expected text.
  std::string Names(const TFormPrintAll& Form) {
    std::string T;
    for (const TItemRow& I : Form.QueryDeliveryDirectionsItems())
      T += I.Description + "x" + std::to_string(I.Quantity) + " ";
    return T;
  }
  // Enters a request for client 7 on 12/15/2026 and returns its Record_ID, which the test then
  // uses as DELIV_ID to attach items. The highest ID is taken as the new row's.
  int32_t Request(int Service) {
    Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used) values (7, 'C-7', cast('2026-12-15' as date), 'S', " +
        std::to_string(Service) + ")");
    cairn::TCairnQuery& Q = Module().Query("QueryGeneric");
    Q.SetSQLText("select max(Record_ID) from EpisodicDeliveries");
    Q.Open();
    const int32_t ID = Q.Fields()[0]->AsInteger();
    Q.Close();
    return ID;
  }
};

TEST_F(PrintAllItems, DefaultsOrOwnItemsWithTheRequestsItems) {
  TFormPrintAll Form(Module());
  // 12/15/2026 is a Tuesday, so the date agrees with the "TUE" passed beside it.
  const cairn::TDateTime Tuesday = EncodeDate(2026, 12, 15);
  Form.GetItemsForDeliveryReport(7, "S", Tuesday, "TUE", 1);
  EXPECT_EQ(Names(Form), "Soupx1 Breadx1 ");
  const int32_t ID = Request(1);
  // A filled DELIV_ID ties this row to the request; sort order 2 puts two Apples between Soup at 1
  // and Bread at 3.
  Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (7, " +
      std::to_string(ID) + ", 1, 'TUE', 2, 12, 2)");
  Form.GetItemsForDeliveryReport(7, "S", Tuesday, "TUE", 1);
  EXPECT_EQ(Names(Form), "Soupx1 Applex2 Breadx1 ");
  // The client's own Tuesday items replace the defaults.
  Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (7, 1, 'TUE', 3, 11, 1)");
  Form.GetItemsForDeliveryReport(7, "S", Tuesday, "TUE", 1);
  // One own row is enough to drop both defaults: Soup is gone, Bread has the client's quantity of
  // 3, and the request's Apples still follow by sort order.
  EXPECT_EQ(Names(Form), "Breadx3 Applex2 ");
  // Only a request on another service: said, and its items still count.
  Run("delete from EpisodicDeliveries");
  // Takes away the Apple row but leaves the client's own Bread, which has no DELIV_ID.
  Run("delete from Default_Items where DELIV_ID is not null");
  const int32_t Other = Request(2);
  Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
      "SORT_ORDER) values (7, " +
      std::to_string(Other) + ", 2, 'TUE', 1, 10, 5)");
  // The request is for service 2 while the report asks for service 1, so the user is told before
  // the items are listed.
  Prompt.Expect(pkInformation, OtherServiceRequestText);
  Form.GetItemsForDeliveryReport(7, "S", Tuesday, "TUE", 1);
  EXPECT_EQ(Names(Form), "Breadx3 Soupx1 ");
  Form.CloseItems();
  EXPECT_TRUE(Form.QueryDeliveryDirectionsItems().empty());
}

}  // namespace
}  // namespace bv
