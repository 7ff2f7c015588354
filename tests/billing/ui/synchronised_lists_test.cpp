// The two billing lists whose rows come from the synchronisation with the core tables: the
// customers ("Clients and Funders") and the items. Their menus, pop-ups and buttons; their
// Records menus' synchronisation run twice on the real engine; the item types opened from the
// billing main window's Edit > Other; and a synchronisation whose billing table is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "billing/billing_sync.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_items.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// Checks how the customer and item lists follow the core tables, using real SQL and real menu
// actions and clicks. SetUp seeds one client, one funding source and one meal item; showing the
// main window synchronises the item, while the customers wait for their menu entry. Messages are
// answered through Prompt, so each expected one has to be queued before the step that raises it.
// The helpers turn menus and buttons into plain text lists, which lets whole menus be compared in
// one go. The tests cover the menus, repeated runs, the item types and a run with a table missing.
class SynchronisedLists : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    // These are the core rows a synchronisation reads. The client and the funding source each
    // become a customer, and the meal item becomes two billing items, numbered 12 and P12.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, CITY) values "
        "(5, 'C0005', 'Baker', 'Ann', 'Springfield')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Americans')");
    Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (12, 'L ', 'Hot "
        "lunch', 4)");
  }
  void TearDown() override {
    // Prompt collects its failures during the test and they are checked here, so they fail a test
    // that otherwise passed. Comparing with an empty list prints their texts.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TBillingWindowTest::TearDown();
  }
  // The billing main window; its first show synchronises the new meal item unless Quiet.
  void OpenMain(bool NewItem = true) {
    if (NewItem) {
      // Queued before show(), because the messages come up while the window is first shown: the
      // notice of the new item, then the one that the synchronisation is complete.
      Prompt.Expect(pkInformation, std::string(NewDeliveryItemText));
      Prompt.Expect(pkInformation, std::string(SyncCompletedText));
    }
    Main = new TFormARSystem(Module());
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  template <class T>
  T& OpenList(const char* Action, const char* Name) {
    Main->Action(Action)->trigger();
    auto* List = Main->findChild<T*>(Name);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a reference.
    EXPECT_NE(List, nullptr);
    if (List) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    }
    return *List;
  }
  // A menu's visible entries by their text, separators as "-", disabled ones marked "(off)".
  static std::vector<std::string> Entries(const QList<QAction*>& Actions) {
    std::vector<std::string> Result;
    for (const QAction* A : Actions) {
      // Hidden entries are left out, so the expected lists hold just what a user would see.
      if (!A->isVisible()) continue;
      std::string Text = A->isSeparator() ? "-" : A->text().toStdString();
      if (!A->isSeparator() && !A->isEnabled()) Text += " (off)";
      Result.push_back(Text);
    }
    return Result;
  }
  static std::vector<std::string> Menu(const QMainWindow& Window, const char* Name) {
    const auto* M = Window.menuBar()->findChild<QMenu*>(Name);
    // A missing menu gives a marker text and not a crash, so the comparison fails with a readable
    // message.
    return M ? Entries(M->actions()) : std::vector<std::string>{"(no menu)"};
  }
  // The shown buttons of the list, top panel then bottom panel.
  static std::vector<std::string> Buttons(const QMainWindow& Window) {
    std::vector<std::string> Result;
    // Only direct children of each panel count, in child order, and the panel's name goes before
    // the text. The expected lists therefore pin down both the panel and the order of the buttons.
    for (const char* Panel : {"Panel1", "Panel2"})
      if (const auto* P = Window.findChild<QWidget*>(Panel))
        for (const QToolButton* B :
             P->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
          if (B->isVisibleTo(&Window))
            Result.push_back(std::string(Panel) + " " + B->text().toStdString() +
                             (B->isEnabled() ? "" : " (off)"));
    return Result;
  }
  // Turns null by itself if the window is deleted, so it cannot be left dangling.
  QPointer<TFormARSystem> Main;
};

TEST_F(SynchronisedLists, BothListsOfferTheirSynchronisationTheirButtonsAndTheirPopUps) {
  OpenMain();
  struct TCase {
    const char* List;
    QMainWindow* Window;
    std::vector<std::string> Records, View, Popup, Buttons;
  };
  auto& Customers = OpenList<TfrmCustomers>("ActionEditCustomers", "frmCustomers");
  auto& Items = OpenList<TfrmItems>("ActionEditItems", "frmItems");
  // The texts are compared with their "&" marks, so a changed shortcut letter fails as well. The
  // two lists differ on purpose in the expectations: customers have New and Delete switched off,
  // while the items' pop-up has them on and the items' panel shows neither button.
  const TCase Cases[] = {
      {"customers",
       &Customers,
       {"Synchronize Clients", "&Edit", "&Find..."},
       {"&Filter...", "&Invoices", "&Payments", "&Refresh"},
       {"&New (off)", "&Edit", "&Delete (off)", "Phone (off)", "E-Mail (off)", "&Invoices",
        "Payments"},
       {"Panel1 &New (off)", "Panel1 &Edit", "Panel1 &Delete (off)", "Panel1 Fil&ter", "Panel1 F&ind", "Panel1 &Invoices", "Panel1 &Payments",
        "Panel2 |<", "Panel2 <", "Panel2 >", "Panel2 >|", "Panel2 &Close"}},
      {"items",
       &Items,
       {"Synchronize Items", "&Edit", "&Find..."},
       {"&Filter...", "&Refresh", "&Totals (off)", "&History (off)"},
       {"&New", "&Edit", "&Delete", "Copy", "Totals (off)", "History (off)"},
       {"Panel1 &Edit", "Panel1 Fil&ter", "Panel1 F&ind", "Panel1 &Close"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.List);
    EXPECT_EQ(Menu(*C.Window, "Records1"), C.Records);
    std::vector<std::string> View = Menu(*C.Window, "View1");
    // The sort submenu stands in the View menu too.
    View.erase(std::remove(View.begin(), View.end(), "&Sort by"), View.end());
    EXPECT_EQ(View, C.View);
    EXPECT_EQ(Entries(C.Window->findChild<TMultiSelectGrid*>("DBGrid1")->actions()), C.Popup);
    EXPECT_EQ(Buttons(*C.Window), C.Buttons);
    EXPECT_EQ(Menu(*C.Window, "File1"), (std::vector<std::string>{"&Print...", "-", "&Close"}));
  }
  // The navigator and Close of the customers.
  TDataSetGridModel* Model = Customers.DBGrid1()->Model();
  // Showing the main window brought in the items only. The customers stay empty until their own
  // synchronisation is run.
  ASSERT_EQ(Model->rowCount(), 0) << "no customer before the synchronisation";
  // A real click on Close: the window has to disappear and yet still be found as a child of the
  // main window, which shows that it was hidden and not deleted.
  QTest::mouseClick(Customers.findChild<QToolButton*>("btnClose"), Qt::LeftButton);
  EXPECT_FALSE(Customers.isVisible());
  EXPECT_NE(Main->findChild<TfrmCustomers*>("frmCustomers"), nullptr) << "hidden, kept";
}

TEST_F(SynchronisedLists, EachListsSynchronisationTwiceOnTheEngineChangesNothingTheSecondTime) {
  OpenMain();
  // The first show synchronised the items: the second run changes nothing.
  const auto ItemRows = [this] {
    return Rows("select ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID from Item where "
                "ItemNo in ('12', 'P12') order by ItemNo");
  };
  const auto CustomerRows = [this] {
    return Rows("select CustomerID, CustomerNo, CustomerName, City, CustomerType from Customer "
                "order by CustomerNo");
  };
  auto& Customers = OpenList<TfrmCustomers>("ActionEditCustomers", "frmCustomers");
  auto& Items = OpenList<TfrmItems>("ActionEditItems", "frmItems");
  // One core item makes two billing rows. Ordered by ItemNo, '12' comes before 'P12', so Twins[0]
  // is the meal itself.
  const std::vector<std::string> Twins = ItemRows();
  ASSERT_EQ(Twins.size(), 2u);
  // Cuts off everything before the first '|', so the ID that was given out does not matter:
  // "10000|12|Hot lunch|4|2" would become "|12|Hot lunch|4|2".
  EXPECT_EQ(Twins[0].substr(Twins[0].find('|')), "|12|Hot lunch|4|2");
  // Rows is a function and not a stored result, because the same query has to be read again after
  // each run. Counter holds the query for the next free ID.
  struct TCase {
    const char* Entry;
    QMainWindow* List;
    std::function<std::vector<std::string>()> Rows;
    std::vector<std::string> Counter;
  };
  const TCase Cases[] = {
      {"Synchronize Clients", &Customers, CustomerRows, {"select NextCustomerID from CustCtl"}},
      {"Synchronize Items", &Items, ItemRows, {"select NextItemID from ItemCtl"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Entry);
    // Takes the first entry of the Records menu by position; the assertion on its text makes sure
    // it is the synchronisation.
    QAction* Entry = C.List->menuBar()->findChild<QMenu*>("Records1")->actions().at(0);
    ASSERT_EQ(Entry->text().toStdString(), C.Entry);
    // One expectation answers one message, so each of the two runs needs its own.
    Prompt.Expect(pkInformation, std::string(SyncCompletedText));
    Entry->trigger();
    // The state is taken after the first run, which may still create rows, as it does for the
    // customers. Only the second run has to leave the rows and the counter as they were; an
    // unchanged counter shows that no ID was used up even for a row that was not kept.
    const std::vector<std::string> First = C.Rows();
    const std::vector<std::string> Counter = Rows(C.Counter[0]);
    Prompt.Expect(pkInformation, std::string(SyncCompletedText));
    Entry->trigger();
    EXPECT_EQ(C.Rows(), First) << "the second run changes nothing";
    EXPECT_EQ(Rows(C.Counter[0]), Counter) << "and takes no IDs";
  }
  // The two customers are the client and the funding source. Ordered by CustomerNo, 'C0005' comes
  // before 'OAA', so the client is the row checked next.
  EXPECT_EQ(CustomerRows().size(), 2u);
  EXPECT_EQ(CustomerRows()[0].substr(CustomerRows()[0].find('|')), "|C0005|Baker, Ann|Springfield|C");
  // The list shows what the run made; its navigator walks it.
  EXPECT_EQ(Customers.DBGrid1()->Model()->rowCount(), 2);
  EXPECT_EQ(Customers.DBGrid1()->Model()->Cell(0, "CustomerName"), "Baker, Ann");
  // With two rows the walk is: last to 1, prior to 0, next to 1, next again staying at 1 because
  // there is no further row, and first back to 0.
  for (const auto& [Button, Row] : {std::pair{"btnLast", 1}, {"btnPrior", 0}, {"btnNext", 1},
                                    {"btnNext", 1}, {"btnFirst", 0}}) {
    QTest::mouseClick(Customers.findChild<QToolButton*>(Button), Qt::LeftButton);
    EXPECT_EQ(Customers.DBGrid1()->CurrentRow(), Row) << Button;
  }
}

TEST_F(SynchronisedLists, TheItemTypesOpenFromEditOtherAndATypeIsKept) {
  OpenMain();
  auto* Other = Main->menuBar()->findChild<QMenu*>("Other1");
  ASSERT_NE(Other, nullptr);
  // Searched in the whole menu bar, so the check that Other1 contains it is what proves it stands
  // in that submenu.
  QAction* Entry = Main->menuBar()->findChild<QAction*>("ItemTypes1");
  ASSERT_NE(Entry, nullptr);
  EXPECT_TRUE(Other->actions().contains(Entry));
  EXPECT_EQ(Entry->text(), "Item T&ypes");
  Entry->trigger();
  auto* Types = Main->findChild<TfrmItemTypes*>("frmItemTypes");
  ASSERT_NE(Types, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Types));
  EXPECT_EQ(Types->windowTitle(), "Item Types");
  // The count matters further down: the types made by the system take IDs up to 6, so the new one
  // is found by an ID above that.
  EXPECT_EQ(Types->DBGrid1()->Model()->rowCount(), 6) << "the six system-defined types";
  EXPECT_EQ(Types->DBGrid1()->CurrentRow(), 0);
  EXPECT_EQ(Menu(*Types, "File1"), (std::vector<std::string>{"&Print...", "-", "E&xit"}));
  // A new type typed in and saved.
  QTest::mouseClick(Types->btnNew(), Qt::LeftButton);
  TFormBillingEdit* Type = Types->LastEditForm();
  ASSERT_NE(Type, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Type));
  EXPECT_EQ(Type->windowTitle(), "New Item Type");
  // Typed into whatever has the focus and not into a named field, so this also relies on the new
  // window putting the focus in the name field when it opens.
  QTest::keyClicks(QApplication::focusWidget(), "Holiday meals");
  QTest::mouseClick(Type->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  // Carries out any deletion still waiting after OK, so the edit window is finished with before
  // the table and the list are checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Rows("select ItemTypeID, TypeName from ItemType where ItemTypeID > 6"),
            std::vector<std::string>{"7|Holiday meals"});
  // The list has to have taken in the new type and moved to it, as the name is read from its
  // current row.
  EXPECT_EQ(Types->DBGrid1()->Model()->Cell(Types->DBGrid1()->CurrentRow(), "TypeName"),
            "Holiday meals");
}

// A billing table deleted after the billing window made them: the run says which and what to
// do, and writes nothing at all (without the item counters, the items' prices would otherwise be
// refreshed before the run stopped).
TEST_F(SynchronisedLists, ASynchronisationWithoutItsBillingTablesSaysSoAndWritesNothing) {
  // Billing rows from an earlier run (the window opens no table of theirs).
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, City, CustomerType) values "
      "(10000, 'C0005', 'Baker, Ann', 'Springfield', 'C')");
  // Both rows that core item 12 leads to are already there, the meal and its pledge twin, so the
  // item is not new when the main window opens.
  for (const char* Item : {"(10000, '12', 'Hot lunch', 4, 2)", "(10001, 'P12', 'Hot lunch, "
                                                               "Pledge', 4, 2)"})
    Run(std::string("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID) "
                    "values ") +
        Item);
  // With its rows in place the item brings no message on the first show, so none is queued.
  OpenMain(false);
  // The core changed meanwhile: a run would refresh these.
  Run("update Clients set CITY = 'Shelbyville'");
  // Raises the core price from 4 to 4.25. Together with the new city and the new funding source,
  // this gives both synchronisations something to write, so unchanged rows mean the run really
  // stopped first.
  Run("update Items set BILLED_AMOUNT = 4.25");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('TIM', 'Timed')");
  // Missing is the table taken away, Action starts the synchronisation that needs it, and Kept
  // reads a different table, which can still be queried meanwhile and would show a partial write.
  struct TCase {
    const char* Missing;
    const char* Action;
    const char* Kept;
  };
  // The customers are tried both ways: without the counter the customer rows must stay, and
  // without the customer table the counter must stay. For the items the prices are watched while
  // their counter is gone.
  const TCase Cases[] = {
      {"CustCtl", "ActionSynchronizeClients", "select CustomerNo, City from Customer order by 1"},
      {"Customer", "ActionSynchronizeClients", "select NextCustomerID from CustCtl"},
      {"ItemCtl", "ActionSynchronizeItems", "select ItemNo, UnitPrice from Item order by ItemNo"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Missing);
    const std::string Aside = std::string(C.Missing) + "Aside";
    const std::vector<std::string> Before = Rows(C.Kept);
    // Renamed and not dropped, so that the table comes back with its contents for the next case.
    // "CustCtl", for example, becomes "CustCtlAside".
    Run(std::string("rename table ") + C.Missing + " to " + Aside);
    // The message must name just the one table that is gone, and it is queued before the action
    // raises it.
    Prompt.Expect(pkError, BillingTablesMissingText({C.Missing}));
    Main->Action(C.Action)->trigger();
    EXPECT_EQ(Rows(C.Kept), Before) << "nothing written";
    Run("rename table " + Aside + " to " + C.Missing);
  }
  // The cases above lack one table at a time, so the text for several is checked directly: the
  // names are joined by a comma and a space, in the order given.
  EXPECT_EQ(BillingTablesMissingText({"Customer", "CustCtl"}),
            "The billing tables Customer, CustCtl are missing, so nothing was synchronized.\r\n"
            "Close Brondevalle Corvestra and open it again (opening it creates the billing "
            "tables), then synchronize again.");
}

}  // namespace
}  // namespace bv
