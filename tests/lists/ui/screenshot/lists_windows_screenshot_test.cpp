// The list module's windows on a virtual X display: the lists window with its two pages and the
// dialogs it and the member window open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QTest>

#include "app/ui/multi_select_grid.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/list_members_rules.h"
#include "lists/ui/form_add_list_members.h"
#include "lists/ui/form_list_fulfillment_options.h"
#include "lists/ui/form_list_member_view.h"
#include "lists/ui/form_list_members.h"
#include "lists/ui/form_lists.h"
#include "lists/ui/form_save_to_new_list.h"
#include "lists/ui/lists_dialogs.h"
#include "tests/lists/lists_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ListsWindowsScreenshot : public testing::TListsTest {
 protected:
  // Shows the window, waits for it to be exposed and a little longer for painting to settle, then
  // saves what it draws as Name.png. A failed wait ends only this helper, not the test.
  void Save(QWidget& Window, const char* Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), QString(Name) + ".png");
  }
};

TEST_F(ListsWindowsScreenshot, TheListWindowsReadClearly) {
  Service(1, "Hot Meals");
  Service(2, "Frozen Weekend Packs");
  Item(5, "Turkey Sandwich");
  List(1, "Spring Picnic 2026");
  List(2, "Holiday Gift Baskets");
  // List 1 gets a description and a value in each fulfillment option, so both the edit page and
  // the fulfillment dialog have something to show.
  Run("update Lists set List_Desc = 'Members invited to the park lunch', Checkbox_Setting = "
      "'C', Service_Method = 'S', Service_Used = 2, Item_Method = 'S', Item_to_Deliver = 5, "
      "Quantity = 2, Updated_By = 'kim' where Record_ID = 1");
  Client(7, "A", "O", 1, "Lee");
  Client(8, "A", "E", 2, "Okafor");
  {
    auto* Form = new TFormLists(Module());
    // The rights letter has to be set before show, because the first-show steps work with it.
    Form->setProperty("cSandivoreUserRights", "A");
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    // Lets the first-show steps finish before the query is moved; the picture is then of list 1
    // and not of the row they left current.
    QApplication::processEvents();
    Form->DataModuleLists().QueryLists().Locate("Record_ID", cairn::Variant(1), {});
    Save(*Form, "lists_maintenance_edit");
    QApplication::processEvents();
    Form->PageControl()->setCurrentIndex(1);
    Save(*Form, "lists_maintenance_browse");
    delete Form;
  }
  {
    // Last name, city, a mark, and a number given as SQL text, where NULL means none. The quote in
    // O'Neil is doubled because the name is pasted into an SQL literal.
    const char* Names[][4] = {{"Lee", "York", "Y", "2"},       {"Okafor", "Albany", "N", "NULL"},
                              {"Brandt", "York", "", "1"},     {"Nguyen", "Troy", "Y", "NULL"},
                              {"O''Neil", "Albany", "Y", "3"}, {"Moss", "Troy", "", "NULL"}};
    for (int I = 0; I < 6; ++I) {
      const int Person = 20 + I;
      Client(Person, "A", I % 2 ? "E" : "O", 1 + I % 2, Names[I][0]);
      // Persons 20 to 25 get house numbers 10, 17, 24, 31, 38 and 45. Monday is set for the six of
      // them, with Friday added for even and Wednesday for odd positions.
      Run("update Clients set CITY = '" + std::string(Names[I][1]) + "', ADDRESS1 = '" +
          std::to_string(10 + I * 7) + " Main St', MONDAY = True, " +
          (I % 2 ? "WEDNESDAY" : "FRIDAY") + " = True where PERSON_ID = " + std::to_string(Person));
      // I % 3 is zero for I = 0 and 3, so persons 20 and 23 get "N" and the other four "Y".
      Member(1, Person, Names[I][2], true, Names[I][3], I % 3 ? "Y" : "N");
    }
    TFormListMembers Members(Lists(), 1, "A");
    Save(Members, "list_members");
    // Order matters: sorting settles the grouping field, the grid is then given that field, and
    // the reload draws the rows in their groups.
    Members.Rules().SortByColumn("City");
    Members.Grid()->SetGroupField(Members.Rules().GroupingField());
    Members.Grid()->Reload();
    Save(Members, "list_members_by_city");
    Members.accept();
  }
  {
    TFormListFulfillmentOptions Dialog(Lists());
    // Picked before the picture so that the dialog shows list 1's stored options and not empty
    // groups.
    Dialog.SelectList(1);
    Save(Dialog, "list_fulfillment");
  }
  {
    TFormAddListMembers Dialog(Lists());
    Save(Dialog, "add_list_members");
  }
  {
    TFormSaveToNewList Dialog(Lists());
    Save(Dialog, "save_to_another_list");
  }
  {
    TFormHideDeliveryDays Dialog;
    Save(Dialog, "hide_delivery_days");
  }
  {
    TFormSetQuantity Dialog;
    Save(Dialog, "set_quantity");
  }
  {
    TFormDeleteDeliveryRequestsDate Dialog;
    Save(Dialog, "delete_requests_date");
  }
  {
    TFormListsAbout Dialog;
    Save(Dialog, "lists_about");
  }
  cairn::TCairnQuery& Record = Module().Query("QueryGeneric");
  Record.SetSQLText("select * from Clients where PERSON_ID = 7");
  Record.Open();
  cairn::TDataSource Source;
  Source.SetDataSet(&Record);
  {
    // Built only after the source has its open query, and destroyed by the inner block before that
    // query closes.
    TFormListMemberView View(Source);
    Save(View, "list_member_view");
  }
  Record.Close();
}

}  // namespace
}  // namespace bv
