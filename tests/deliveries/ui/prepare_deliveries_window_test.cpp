// The daily preparation window driven as staff use it: open, prepare, review and edit, quick
// edit of a client, the driver messages, close.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/crediting_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_credit_walk_ins.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "deliveries/ui/form_quick_edit_client.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// The row actions, which follow the rows; "Import Map File" stays on.
const char* const RowActions[] = {
    "ActionApplyRouteChanges", "ActionMapRoutes",           "ActionSaveAs",      "ActionSaveData",
    "ActionExportData",        "ActionQuickClientsListing", "ActionResetRoutes", "ActionResetStops",
    "ActionIncrementStops",    "ActionRemoveDeliveries"};

class PrepareDeliveriesWindow : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("delete from Clients");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    // Two ongoing Monday clients, listed by route and stop: Bo on R1 3 before Ann on R2 1.
    Client(1, "Ann", "R2", 1, 3);
    Client(2, "Bo", "R1", 3, 0);
  }
  void Client(int Person, const char* First, const char* Route, double Stop, int Diets) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, STATUS, "
        "START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, ADDRESS1, DIET_RESTR) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', '" + First +
        "', 'Lee', 1, 'O', 'A', " + Date(FixtureToday - 10) + ", true, '" + Route + "', " +
        std::to_string(Stop) + ", 'A', '1 Main St', " + std::to_string(Diets) + ")");
  }
  std::unique_ptr<TFormPrepareDeliveries> Open() {
    auto Form = std::make_unique<TFormPrepareDeliveries>(Module());
    Form->show();
    return Form;
  }
  template <class T>
  static T* Find(QWidget& Form, const char* Name) {
    T* Found = Form.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  static QString Cell(TFormPrepareDeliveries& Form, int Row, const char* Field) {
    return QString::fromStdString(Form.Grid()->Model()->Cell(Row, Field));
  }
};

TEST_F(PrepareDeliveriesWindow, OpensOnTheProposedDateWithTheRowActionsOff) {
  Run("update Config set ADVANCE_PREP_DAYS = 2");
  auto Form = Open();
  EXPECT_EQ(Form->windowTitle(), "Daily Deliveries Preparation");
  EXPECT_EQ(Form->PrepareDate(), FixtureToday + 2);
  EXPECT_EQ(Find<TDBDateEdit>(*Form, "DateTimePicker1")->text(), "December 16, 2026  Wednesday");
  auto* Kind = Find<QComboBox>(*Form, "wwDBComboBoxDeliveryType");
  EXPECT_EQ(Kind->currentText(), "All Delivery Types");
  EXPECT_EQ(Kind->count(), 3);
  for (const char* Name : RowActions) EXPECT_FALSE(Form->Action(Name)->isEnabled()) << Name;
  EXPECT_TRUE(Form->Action("ActionImportMappingFile")->isEnabled());
  EXPECT_TRUE(Form->Action("ActionPrepare")->isEnabled());
  EXPECT_FALSE(Form->Grid()->isVisible()) << "no rows yet";
  EXPECT_TRUE(Find<QPushButton>(*Form, "ButtonPrepareAndSave")->isDefault());
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPanelUserName")->text(), "Ada Admin");
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneTransaction")->text(), "OK: No Active Transaction");
  EXPECT_EQ(Form->Rules().aDietCodes, (Rows{"LS", "DB"}));
  EXPECT_EQ(Form->ConvertDietCode(3), "LS / DB");
  // The crediting window gets the diet codes from the same creation.
  TFormCreditWalkIns Credit(Module());
  EXPECT_EQ(Credit.ConvertDietCode(2), "DB");
}

TEST_F(PrepareDeliveriesWindow, PreparingFillsTheGridAndEnablesTheRowActions) {
  auto Form = Open();
  QTest::mouseClick(Find<QPushButton>(*Form, "ButtonPrepare"), Qt::LeftButton);
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneClientCount")->text(), "Client Count: 2");
  EXPECT_EQ(Form->windowTitle(), "Daily Run Preparation: Monday, December 14, 2026");
  EXPECT_EQ(Form->Rules().dtPrepTimeStamp, cairn::Now());
  EXPECT_FALSE(Form->Rules().lSaved);
  for (const char* Name : RowActions) EXPECT_TRUE(Form->Action(Name)->isEnabled()) << Name;
  ASSERT_TRUE(Form->Grid()->isVisible());
  ASSERT_EQ(Form->Grid()->Model()->rowCount(), 2);
  EXPECT_EQ(Cell(*Form, 0, "Full_Name"), "Bo Lee") << "by route, stop and client";
  EXPECT_EQ(Cell(*Form, 1, "Diet_Restrictions_Named"), "LS / DB");
  EXPECT_EQ(Form->Grid()->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Delivery Date");
  EXPECT_TRUE(
      Form->Grid()->isColumnHidden(Form->Grid()->Model()->ColumnOf("Exclude_From_Routing")));

  // Another date: no saving the other day's rows until prepared again.
  TDBDateEdit* Picker = Find<TDBDateEdit>(*Form, "DateTimePicker1");
  Picker->setDate(Picker->date().addDays(1));
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled());
  EXPECT_FALSE(Form->Action("ActionSaveAs")->isEnabled());
  EXPECT_TRUE(Form->Action("ActionResetRoutes")->isEnabled()) << "the rows are still there";
  // An edit in the grid makes the rows unsaved and saveable again.
  TDataSetGridModel* Model = Form->Grid()->Model();
  ASSERT_TRUE(Model->setData(Model->index(0, Model->ColumnOf("Stop")), 7.5, Qt::EditRole));
  EXPECT_TRUE(Form->Action("ActionSaveData")->isEnabled());
  EXPECT_EQ(Column("select Stop from \"" + Form->Rules().MemTableDeliveriesSQLName() +
                   "\" where Person_ID = 2"),
            Rows{"7.5"});
  EXPECT_FALSE(Model->flags(Model->index(0, Model->ColumnOf("Full_Name"))) & Qt::ItemIsEditable)
      << "only routes and stops are edited";

  // Tuesday has no one due: the grid hides, the row actions go off.
  QTest::mouseClick(Find<QPushButton>(*Form, "ButtonPrepare"), Qt::LeftButton);
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneClientCount")->text(), "Client Count: 0");
  EXPECT_FALSE(Form->Grid()->isVisible());
  for (const char* Name : RowActions) EXPECT_FALSE(Form->Action(Name)->isEnabled()) << Name;
}

// Up and Down step the day to prepare, also from a day typed over the shown one; a text that is
// no date is refused, not stepped.
TEST_F(PrepareDeliveriesWindow, UpAndDownInTheDateBoxStepTheDay) {
  auto Form = Open();
  TDBDateEdit* Picker = Find<TDBDateEdit>(*Form, "DateTimePicker1");
  QTest::mouseClick(Find<QPushButton>(*Form, "ButtonPrepare"), Qt::LeftButton);
  ASSERT_TRUE(Form->Action("ActionSaveData")->isEnabled());
  QTest::mouseClick(Picker, Qt::LeftButton);
  QTest::keyClick(Picker, Qt::Key_Up);
  EXPECT_EQ(Form->PrepareDate(), FixtureToday + 1);
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled()) << "another day than prepared";
  QTest::keyClick(Picker, Qt::Key_Up);
  QTest::keyClick(Picker, Qt::Key_Down);
  QTest::keyClick(Picker, Qt::Key_Down);
  QTest::keyClick(Picker, Qt::Key_Down);
  EXPECT_EQ(Form->PrepareDate(), FixtureToday - 1);
  Picker->selectAll();
  QTest::keyClicks(Picker, "12/20/2026");
  QTest::keyClick(Picker, Qt::Key_Up);
  EXPECT_EQ(Picker->date(), QDate(2026, 12, 21));
  QTest::keyClick(Picker, Qt::Key_Tab);
  EXPECT_EQ(Form->PrepareDate(), cairn::EncodeDate(2026, 12, 21));
  QTest::mouseClick(Picker, Qt::LeftButton);
  Picker->selectAll();
  QTest::keyClicks(Picker, "2/30/2026");
  Prompt.Expect(pkWarning, "'2/30/2026' is not a valid date");
  QTest::keyClick(Picker, Qt::Key_Down);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Picker->text(), "2/30/2026") << "kept for correction";
}

TEST_F(PrepareDeliveriesWindow, TheKindIsChosenByItsLetterAndNoneFindsNothing) {
  auto Form = Open();
  auto* Kind = Find<QComboBox>(*Form, "wwDBComboBoxDeliveryType");
  const std::pair<const char*, int> Letters[] = {{"A", 0}, {"O", 1}, {"E", 2},
                                                 {"S", 2}, {"B", 2}, {"Z", -1}};
  for (const auto& [Letter, Index] : Letters) {
    Form->SetDeliveryType(Letter);
    EXPECT_EQ(Kind->currentIndex(), Index) << Letter;
  }
  Form->ActionPrepareExecute();
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneClientCount")->text(), "Client Count: 0");
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled());
  Form->SetPrepareDate(FixtureToday + 7);
  Form->SetDeliveryType("O");
  Form->ActionPrepareExecute();
  EXPECT_EQ(Form->Grid()->Model()->rowCount(), 2);
  EXPECT_EQ(Form->Rules().PreparedDate, FixtureToday + 7);
}

TEST_F(PrepareDeliveriesWindow, PrepareAndSaveWritesTheDayWithTheConfirmedItems) {
  // Soup always goes; milk only once confirmed for ongoing deliveries.
  Run("delete from Items");
  Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED, NUMBER_MEALS, "
      "NUMBER_LABELS) values (1, 'Soup', '-', 1, 1)");
  Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED, NUMBER_MEALS, "
      "NUMBER_LABELS) values (2, 'Milk', 'O', 0, 1)");
  for (const auto& [Item, Quantity] : {std::pair{1, 1}, std::pair{2, 2}})
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY) values "
        "(0, 1, 'MON', " +
        std::to_string(Item) + ", " + std::to_string(Quantity) + ")");
  auto Form = Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  std::vector<QString> Shown;
  Form->OnDialogShown = [&Shown](QDialog& Dialog) {
    Shown.push_back(Dialog.windowTitle());
    auto* List = Dialog.findChild<QListWidget*>();
    ASSERT_NE(List, nullptr);
    ASSERT_EQ(List->count(), 1);
    EXPECT_TRUE(List->item(0)->text().startsWith("Milk "));
    List->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkWarning, NoMapsKeyText);
  QTest::mouseClick(Find<QPushButton>(*Form, "ButtonPrepareAndSave"), Qt::LeftButton);
  EXPECT_EQ(Shown, std::vector<QString>{"Confirm Delivery Items"});
  EXPECT_EQ(Column("select Deliv_ID, Client_ID, Number_Meals, Number_Labels from Deliveries "
                   "order by Deliv_ID"),
            (Rows{"1|C-2|1|3", "2|C-1|1|3"}))
      << "by route and stop, with the confirmed milk";
  EXPECT_EQ(Column("select Item_ID, Quantity from Delivered_Items where Deliv_ID = 1 order by "
                   "Item_ID"),
            (Rows{"1|1", "2|2"}));
  EXPECT_EQ(Column("select Event from History"),
            Rows{"Saved 12/14/2026 All Delivery Types, 2 names."});
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneTransaction")->text(), "OK");
  EXPECT_TRUE(Form->Rules().lSaved);
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled()) << "saved until edited again";
  EXPECT_TRUE(Find<QWidget>(*Form, "DateTimePicker1")->isEnabled());
  EXPECT_EQ(Cell(*Form, 0, "Number_Labels"), "3") << "the grid shows the counts written";

  // Saved again after an edit, with the milk not confirmed: the day's rows are replaced.
  TDataSetGridModel* Model = Form->Grid()->Model();
  ASSERT_TRUE(Model->setData(Model->index(0, Model->ColumnOf("Stop")), 4, Qt::EditRole));
  ASSERT_TRUE(Form->Action("ActionSaveData")->isEnabled());
  Form->OnDialogShown = [](QDialog& Dialog) {
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
  };
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Form->Action("ActionSaveData")->trigger();
  EXPECT_EQ(Column("select Deliv_ID, Client_ID, Stop, Number_Meals, Number_Labels from "
                   "Deliveries order by Deliv_ID"),
            (Rows{"4|C-2|4|1|1", "5|C-1|1|1|1"}))
      << "new numbers after the counter";
  EXPECT_EQ(Column("select count(*) from Delivered_Items"), Rows{"2"});
}

TEST_F(PrepareDeliveriesWindow, AFailedSaveRollsBackAndCanBeSavedAgain) {
  Run("update Clients set SVCS_USED = 9 where PERSON_ID = 1");
  auto Form = Open();
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Prompt.Expect(pkWarning, std::string(SaveRolledBackText) + InvalidServiceText(1) + "\n\r" +
                               std::string(RolledBackCorrectText));
  QTest::mouseClick(Find<QPushButton>(*Form, "ButtonPrepareAndSave"), Qt::LeftButton);
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"0"});
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneTransaction")->text(), "Save Transaction rolled back");
  EXPECT_FALSE(Form->Rules().lSaved);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  // Nothing was saved: the same rows can be saved once the cause is put right.
  ASSERT_TRUE(Form->Action("ActionSaveData")->isEnabled());
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (9, 9, "
      "'Weekend', 'D')");
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Form->Action("ActionSaveData")->trigger();
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"2"});
  EXPECT_EQ(Find<QLabel>(*Form, "RzStatusPaneTransaction")->text(), "OK");
  EXPECT_TRUE(Form->Rules().lSaved);
  EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled()) << "saved";
}

TEST_F(PrepareDeliveriesWindow, ADoubleClickEditsTheRowsClientQuickly) {
  auto Form = Open();
  Form->ActionPrepareExecute();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  for (const bool Accept : {false, true}) {
    SCOPED_TRACE(Accept);
    Form->OnDialogShown = [Accept](QDialog& Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Quick Edit");
      auto* Address = Dialog.findChild<TDBEdit*>("DBEditAddress1");
      ASSERT_NE(Address, nullptr);
      EXPECT_EQ(Address->text(), "1 Main St");
      EXPECT_EQ(Dialog.findChild<TDBEdit*>("DBEditFull_Name")->text(), "Bo  Lee");
      Address->selectAll();
      QTest::keyClicks(Address, "9 Elm Rd");
      QTest::mouseClick(Dialog.findChild<QPushButton*>(Accept ? "ButtonOK" : "ButtonCancel"),
                        Qt::LeftButton);
    };
    const QRect Row = Form->Grid()->visualRect(
        Form->Grid()->Model()->index(0, Form->Grid()->Model()->ColumnOf("Full_Name")));
    QTest::mouseDClick(Form->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, Row.center());
    EXPECT_EQ(Column("select Address1 from Clients where Person_ID = 2"),
              Rows{Accept ? "9 Elm Rd" : "1 Main St"});
    EXPECT_EQ(Cell(*Form, 0, "Address1"), "1 Main St") << "the grid row stays as prepared";
    EXPECT_FALSE(Form->Rules().Query("QueryClientNameAndAddress").Active());
  }
}

TEST_F(PrepareDeliveriesWindow, TheDriverMessagesAreEditedFromTheWindow) {
  auto Form = Open();
  Form->OnDialogShown = [](QDialog& Dialog) {
    auto* Top = Dialog.findChild<TDBRichEdit*>("DBRichEditTop");
    ASSERT_NE(Top, nullptr);
    QTest::keyClicks(Top, "Ring twice");
    QTest::mouseClick(Dialog.findChild<QPushButton*>("BitBtnOK"), Qt::LeftButton);
  };
  Form->Action("ActionEditReportMessages")->trigger();
  EXPECT_EQ(Column("select DELIV_REPORT_MSG_TOP from Config"), Rows{"Ring twice"});
}

TEST_F(PrepareDeliveriesWindow, ClosingSavesTheLayoutAndDropsTheWorkTables) {
  auto Form = Open();
  Form->ActionPrepareExecute();
  const std::string Mem = Form->Rules().MemTableDeliveriesSQLName();
  cairn::TCairnTable& Labels = Form->Rules().TableSpecialLabels();
  ASSERT_TRUE(Labels.Exists());
  // The crediting window beside it has a list of its own.
  TFormCreditWalkIns Credit(Module());
  Credit.show();
  Request(2, FixtureToday, "S", "D", "");
  Credit.PrepareClick();
  EXPECT_EQ(Credit.Rows().size(), 1u);
  EXPECT_EQ(Form->Grid()->Model()->rowCount(), 2);
  EXPECT_EQ(Column("select count(*) from \"" + Mem + "\""), Rows{"2"});
  Form->close();
  EXPECT_FALSE(Form->Rules().MemTableDeliveries().Exists());
  EXPECT_FALSE(Labels.Exists());
  const TIniFile Ini(Module().UserIniFileName());
  EXPECT_FALSE(Ini.ReadSectionValues("FormPrepareDeliverieswwDBGridDeliveries").empty());
  EXPECT_TRUE(Ini.ValueExists("Form_Positions", "FormPrepareDeliveries"));
  EXPECT_EQ(Credit.Rows().size(), 1u);
  EXPECT_TRUE(
      Credit.findChild<TMultiSelectGrid*>("wwDBGridDeliveries")->Model()->DataSet().Active())
      << "the crediting list is still there";
}

}  // namespace
}  // namespace bv
