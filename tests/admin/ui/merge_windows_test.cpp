// The merge-file windows as the main window's commands open them (from the window catalogue),
// driven as staff do.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>

#include "admin/ui/admin_windows.h"
#include "admin/ui/form_client_bills.h"
#include "admin/ui/form_custom_merge.h"
#include "app/file_dialog_port.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "tests/admin/merge_test.h"

namespace bv {
namespace {

class MergeWindows : public testing::TMergeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the seeding below needs its database.
    TMergeTest::SetUp();
    RegisterAdminWindows();
    Ini = DataDirectoryPath(Module()) + "/Brondevalle.ini";
    // The callback reads OpenerWorks when it is called, so a test can turn it off after the window
    // is open and have the opening fail.
    SetDocumentOpener([this](const std::string& File) {
      Opened.push_back(File);
      return OpenerWorks;
    });
    Run("insert into SERVICES (Service_ID, Service_Desc) values (1, 'Home Delivered')");
    Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (1, 'Lunch', 'L ', "
        "4)");
    // Dinner is on the same delivery as lunch but stays unchecked in the bills test, which shows
    // that unchecked items are left out of the bill.
    Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (2, 'Dinner', 'D ', "
        "6)");
    Client({10, "C10", "Ann", "", "Lee"});
    Client({20, "C20", "Bob", "", "Ray", "E", "", "", 0, "I"});
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Funding_Desc) values "
        "(1, '2026-11-02', 10, 'C10', 'OAA')");
    // Two lunches at 4 make 8 and one dinner at 6 makes 6; the bills test must arrive at $8.00,
    // not $14.00.
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Item_ID, Quantity) values "
        "(1, '2026-11-02', 10, 1, 2)");
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Item_ID, Quantity) values "
        "(1, '2026-11-02', 10, 2, 1)");
  }
  void TearDown() override {
    // The opener outlives the test and its callback captures this fixture, so it is cleared before
    // the fixture is destroyed.
    SetDocumentOpener({});
    TMergeTest::TearDown();
  }
  // T must be the class that the catalogue creates for FormClass; the cast gives null for any
  // other.
  template <class T>
  std::unique_ptr<T> Open(const char* FormClass) {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(FormClass, Module(), nullptr);
    EXPECT_NE(Dialog, nullptr);
    // Ownership passes from the base-class pointer to the typed one, so the caller destroys the
    // window, or does so earlier with reset.
    std::unique_ptr<T> Window(qobject_cast<T*>(Dialog.release()));
    EXPECT_NE(Window, nullptr);
    Window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    return Window;
  }
  std::string Ini;
  std::vector<std::string> Opened;
  bool OpenerWorks = true;
  TScriptedFileDialogs Files;
};

TEST_F(MergeWindows, ClientBillsShowsLastMonthKeepsItsChoicesAndExportsTheCheckedItems) {
  auto Bills = Open<TFormClientBills>("TFormClientBills");
  EXPECT_EQ(Bills->windowTitle(), "Export Client Pledge Solicitation and Invoice Data");
  EXPECT_EQ(Bills->wwDBDateTimePickerStart()->date(), QDate(2026, 11, 1));
  EXPECT_EQ(Bills->wwDBDateTimePickerEnd()->date(), QDate(2026, 11, 30));
  EXPECT_FALSE(Bills->ButtonOK()->isEnabled()) << "no file yet";
  EXPECT_FALSE(Bills->RzComboBoxTimePledgeOption()->isVisible());
  // The time pledge choice belongs to the pledged amount method only, and switching to cost per
  // item afterwards sets up the export below.
  Bills->RzComboBoxBillingMethod()->setCurrentIndex(bmPledgedAmount);
  EXPECT_TRUE(Bills->RzComboBoxTimePledgeOption()->isVisible());
  Bills->RzComboBoxBillingMethod()->setCurrentIndex(bmCostPerItem);
  EXPECT_TRUE(Bills->wwCheckBoxPostToHistory()->isChecked());
  // A start after the end moves the end to the start's month end, and back.
  Bills->wwDBDateTimePickerStart()->setDate(QDate(2026, 12, 5));
  EXPECT_EQ(Bills->wwDBDateTimePickerEnd()->date(), QDate(2026, 12, 31));
  // The end 11/30 now lies before the start 12/5, so the start moves to the first of the end's
  // month. This also restores November, which the export below needs to find the delivery.
  Bills->wwDBDateTimePickerEnd()->setDate(QDate(2026, 11, 30));
  EXPECT_EQ(Bills->wwDBDateTimePickerStart()->date(), QDate(2026, 11, 1));
  // The tree: eight categories, the lunch under Lunches; a click on it leaves "all items".
  QTreeWidget* Tree = Bills->RzCheckTreeMealItems();
  ASSERT_EQ(Tree->topLevelItemCount(), 8);
  QTreeWidgetItem* Lunches = Tree->topLevelItem(1);
  ASSERT_EQ(Lunches->childCount(), 1);
  EXPECT_EQ(Lunches->child(0)->text(0), "Lunch     [1]");
  // A child of a collapsed category has no visible rectangle, so the tree is expanded before the
  // click position is computed.
  Tree->expandAll();
  const QRect Row = Tree->visualItemRect(Lunches->child(0));
  // Item views take mouse events on their viewport, and visualItemRect is in viewport coordinates.
  // The click switches the choice to the checked items only.
  QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Row.center());
  EXPECT_TRUE(Bills->RzRadioButtonInclude()->isChecked());
  Lunches->child(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Bills->Options().CheckedItems, std::vector<int32_t>{1}) << "the category adds none";
  // The file from the save dialog; OK writes it, says how many and opens the master document.
  Files.Answer(MergeFile);
  // The window gets a plain pointer to the scripted dialogs. They are a fixture member and so
  // outlive the window, which is local to the test.
  Bills->FileDialogs = &Files;
  QTest::mouseClick(Bills->findChild<QToolButton*>("RzButtonEditFileNameButton"), Qt::LeftButton);
  EXPECT_EQ(Files.Asked().size(), 1u);
  EXPECT_TRUE(Bills->ButtonOK()->isEnabled());
  // The number mixes letters and digits on purpose: the file must carry AB12, with the letters A
  // and B brought together ahead of the digits 1 and 2.
  Bills->EditStartingInvoiceNumber()->setText("A1B2");
  // The temporary stream closes at the end of the statement, so the document is complete on disk
  // before OK opens it.
  std::ofstream(TempDirectory + "/bills.doc") << "master";
  Bills->RzButtonEditMergeFile()->setText(ToQString(TempDirectory + "/bills.doc"));
  Prompt.Expect(pkInformation, "1 invoices exported.");
  QTest::mouseClick(Bills->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Opened, std::vector<std::string>{TempDirectory + "/bills.doc"});
  EXPECT_FALSE(Bills->isVisible()) << "OK closes the window";
  const auto Lines = testing::ReadMergeLines(MergeFile);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[1][0], "AB12");
  // Column 18 is the quantity, 19 the item with the delivery's funding, and 58 the total of 2 x 4.
  EXPECT_EQ(Lines[1][18], "2");
  EXPECT_EQ(Lines[1][19], "Lunch OAA");
  EXPECT_EQ(Lines[1][22], "") << "only the checked lunch";
  EXPECT_EQ(Lines[1][58], "$8.00");
  // The history box was left checked, so the export also writes an event with the period and the
  // total.
  EXPECT_EQ(Rows("select Event from History"),
            std::vector<std::string>{"Bill exported, 11/1 - 11/30/2026- $8.00"});
  // The choices are in the data directory's ini and come back on the next show.
  const TIniFile File(Ini);
  EXPECT_EQ(File.ReadString("FormClientBills", "RzRadioButtonInclude", ""), "True");
  EXPECT_EQ(File.ReadString("FormClientBills", "ExportFileName", ""), MergeFile);
  // The first window is destroyed before the next one opens, so the choices seen below can only
  // have come from storage.
  Bills.reset();
  auto Again = Open<TFormClientBills>("TFormClientBills");
  EXPECT_TRUE(Again->RzRadioButtonInclude()->isChecked());
  EXPECT_EQ(FromQString(Again->RzButtonEditFileName()->text()), MergeFile);
  EXPECT_TRUE(Again->ButtonOK()->isEnabled());
}

TEST_F(MergeWindows, ClientBillsSaysWhenThePeriodHasNoClientsAndWhenWordFails) {
  auto Bills = Open<TFormClientBills>("TFormClientBills");
  Bills->RzButtonEditFileName()->setText(ToQString(MergeFile));
  // Moving the start past 11/30 pulls the end along to 12/31, and the seeded delivery of 11/2
  // falls outside the period.
  Bills->wwDBDateTimePickerStart()->setDate(QDate(2026, 12, 1));
  std::ofstream(TempDirectory + "/bills.doc") << "master";
  Bills->RzButtonEditMergeFile()->setText(ToQString(TempDirectory + "/bills.doc"));
  OpenerWorks = false;
  // One click raises both messages: the master document is still opened when there was nothing to
  // export.
  Prompt.Expect(pkInformation, "There are no client records to export for that period!");
  Prompt.Expect(pkError, "Microsoft Word is unavailable.");
  QTest::mouseClick(Bills->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // Not even a heading line is left in the file.
  EXPECT_EQ(testing::FileBytes(MergeFile), "");
}

TEST_F(MergeWindows, CustomMergeAsksTheParameterAndPostsHistoryOnlyWithAPersonColumn) {
  StoreQuery("Client codes export", "select Client_ID from Clients order by Client_ID");
  StoreQuery("Merge one person",
             "select Person_ID, Client_ID, Last_Name from Clients where "
             "Person_ID = :PID");
  // An update statement must not be offered: three queries are stored but the list shows two.
  StoreQuery("Update routes", "update Clients set Def_Rte = 'X'");
  auto Merge = Open<TFormCustomMerge>("TFormCustomMerge");
  EXPECT_EQ(Merge->windowTitle(), "Custom Mail-Merge");
  QComboBox* Names = Merge->RzComboBoxQueryNames();
  ASSERT_EQ(Names->count(), 2);
  EXPECT_EQ(Names->itemText(0), "Client codes export");
  EXPECT_FALSE(Merge->CheckBoxPostToHistory()->isEnabled()) << "no PERSON_ID in the text";
  EXPECT_FALSE(Merge->ButtonOK()->isEnabled());
  Merge->RzButtonEditFileName()->setText(ToQString(MergeFile));
  EXPECT_TRUE(Merge->ButtonOK()->isEnabled());
  // This query's text contains Person_ID, which is what enables posting to history.
  Names->setCurrentIndex(1);
  EXPECT_TRUE(Merge->CheckBoxPostToHistory()->isEnabled());
  Merge->CheckBoxPostToHistory()->setChecked(true);
  Merge->EditHistoryEntry()->setText("Letter sent");
  std::vector<std::string> Asked;
  // Inside the callback, Prompt is the text of the question and hides the fixture's member of the
  // same name. Asked is captured by reference and lives until the test ends.
  Merge->AskParameter = [&](const std::string& Prompt) {
    Asked.push_back(Prompt);
    return std::string("20");
  };
  Prompt.Expect(pkInformation, "Finished creating the mail-merge file.");
  QTest::mouseClick(Merge->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The parameter :PID in the statement is asked for as "PID:".
  EXPECT_EQ(Asked, std::vector<std::string>{"PID:"});
  EXPECT_EQ(testing::ReadMergeLines(MergeFile),
            (std::vector<std::vector<std::string>>{{"Person_ID", "Client_ID", "Last_Name"},
                                                   {"20", "C20", "Ray"}}));
  // The history row takes its person from the exported row and its event from the text typed in
  // the window.
  EXPECT_EQ(Rows("select Person_ID, Client_ID, Event from History"),
            std::vector<std::string>{"20|C20|Letter sent"});
  EXPECT_EQ(TIniFile(Ini).ReadString("CustomMailMerge", "QueryNameItemIndex", ""), "1");
  // The next show selects it again; a person nobody is returns no rows.
  Merge.reset();
  auto Again = Open<TFormCustomMerge>("TFormCustomMerge");
  EXPECT_EQ(Again->RzComboBoxQueryNames()->currentIndex(), 1);
  EXPECT_TRUE(Again->CheckBoxPostToHistory()->isChecked());
  // The saved query and history choice are back, so only the answer differs. No client has number
  // 999.
  Again->AskParameter = [](const std::string&) { return std::string("999"); };
  Prompt.Expect(pkInformation, "The query returned no records to export!");
  QTest::mouseClick(Again->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // A text where the statement compares a number: the engine's error, and nothing written.
  auto Third = Open<TFormCustomMerge>("TFormCustomMerge");
  // Person_ID is a number, so this answer fails inside the engine rather than returning no rows.
  Third->AskParameter = [](const std::string&) { return std::string("13/45/2024"); };
  Prompt.Expect(pkError, "Could not convert variant of type (String) into type (Int64)");
  QTest::mouseClick(Third->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The one row is from the first run; neither the empty run nor the failed one posted anything.
  EXPECT_EQ(Rows("select count(*) from History"), std::vector<std::string>{"1"});
}

TEST_F(MergeWindows, CustomMergeWithoutTheQueriesTableKeepsOKDisabled) {
  // The data module is closed before its table files are deleted, and signing in again opens the
  // database without them.
  CloseDataModule();
  for (const auto& Entry : std::filesystem::directory_iterator(DataDirectory)) {
    const std::string Name = Entry.path().filename().string();
    // rfind with position 0 tests for a prefix. Both spellings are checked because file names can
    // be case-sensitive.
    if (Name.rfind("Queries.", 0) == 0 || Name.rfind("QUERIES.", 0) == 0)
      std::filesystem::remove(Entry.path());
  }
  SignIn("A");
  auto Merge = Open<TFormCustomMerge>("TFormCustomMerge");
  ASSERT_EQ(Merge->RzComboBoxQueryNames()->count(), 1);
  EXPECT_EQ(Merge->RzComboBoxQueryNames()->currentText(),
            "The Queries table could not be located.");
  EXPECT_FALSE(Merge->RzComboBoxQueryNames()->isEnabled());
  // In the other merge tests a file name is enough to enable OK; here it must not be.
  Merge->RzButtonEditFileName()->setText(ToQString(MergeFile));
  EXPECT_FALSE(Merge->ButtonOK()->isEnabled());
}

TEST_F(MergeWindows, FilteredMergeWritesTheMainWindowsClientsAndSaysWhenNoneMatch) {
  auto Merge = Open<TFormFilteredClientsMerge>("TFormFilteredClientsMerge");
  EXPECT_EQ(Merge->windowTitle(), "Filtered Clients Mail-Merge");
  EXPECT_FALSE(Merge->RzComboBoxQueryNames()->isVisible());
  EXPECT_FALSE(Merge->CheckBoxPostToHistory()->isChecked());
  EXPECT_FALSE(Merge->ButtonOK()->isEnabled());
  Merge->RzButtonEditFileName()->setText(ToQString(MergeFile));
  ASSERT_TRUE(Merge->ButtonOK()->isEnabled());
  QTest::mouseClick(Merge->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  const auto Lines = testing::ReadMergeLines(MergeFile);
  // A heading line and both clients, the second one included although it has no delivery.
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1][0], "C10");
  EXPECT_EQ(Lines[2][15], "I");
  EXPECT_EQ(Rows("select count(*) from History"), std::vector<std::string>{"0"});
  // The filter keeps nobody.
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Clients.SetFilter("Status = 'Z'");
  Clients.SetFiltered(true);
  auto Again = Open<TFormFilteredClientsMerge>("TFormFilteredClientsMerge");
  EXPECT_EQ(Again->RzButtonEditFileName()->text(), "") << "it keeps no settings";
  Again->RzButtonEditFileName()->setText(ToQString(MergeFile));
  Prompt.Expect(pkInformation, "There are no client records matching that filter!");
  QTest::mouseClick(Again->ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The first run left three lines in this same file, so the empty content shows that the second
  // run cleared it.
  EXPECT_EQ(testing::FileBytes(MergeFile), "");
}

}  // namespace
}  // namespace bv
