// The intelligent browse driven as staff do: opened through the window catalogue, the options
// asked as it opens (stored as "m/d/yyyy"), the meals view with its footer and grouping, the
// disease filter by checking diseases, the household statistics, the exports read back, and the
// placeholder client row gone once it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include "admin/ui/admin_windows.h"
#include "admin/ui/browse_grid.h"
#include "admin/ui/form_intelligent_browse.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "tests/admin/admin_test.h"

namespace bv {
namespace {

// Seeds a small client database, opens the intelligent browse from the window catalogue and checks
// its grid, exports, disease filter and household statistics. The browse asks for its options
// while it is being shown, so Open installs the callbacks that answer the options and file dialogs
// before calling show. Each test passes in its own answer and then works with the loaded window.
// The expected totals all come from the deliveries inserted in SetUp, so changing a seeded row
// changes the figures in several tests.
class IntelligentBrowseWindow : public testing::TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // The label set here is later expected as the heading of the User_Def1 column.
    Run("update Config set Postal_Format = 'USA', User_Label_1 = 'Church'");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (1, 'Hot', 'D')");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, DOB, Zip, "
        "Household_ID) values (1, '1.0', 'Lee', 'Ann', 'F', cast('1950-06-15' as date), "
        "'12345', 10)");
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, DOB, Zip, "
        "Household_ID) values (2, '2.0', 'Day', 'Bo', 'M', cast('1960-01-01' as date), "
        "'12345', 20)");
    // Client 3 shares household 10 with client 1 and has no Sex, so grouping by gender gives a
    // third group besides the female and male ones.
    Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Household_ID) values "
        "(3, '3.1', 'Kim', 'Di', 10)");
    Run("insert into Household_Members (Household_ID, Person_ID) values (10, 1)");
    Run("insert into Household_Members (Household_ID, Person_ID) values (10, 3)");
    Run("insert into RACE (RACE_CD, RACE_DESC) values ('A', 'Asian')");
    Run("update Clients set Race = 'A' where Person_ID = 1");
    int ID = 0;
    // Client 1 gets 2 + 2 meals on two days, client 2 gets 1 and client 3 gets 4. That makes 9
    // meals in all, and 2 deliveries with 4 meals for the single female client.
    for (const auto& [Person, Date, Meals] :
         {std::tuple{1, "2026-12-01", 2}, std::tuple{1, "2026-12-02", 2},
          std::tuple{2, "2026-12-02", 1}, std::tuple{3, "2026-12-03", 4}})
      Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) "
          "values (" +
          std::to_string(++ID) + ", cast('" + Date + "' as date), " + std::to_string(Person) +
          ", 1, " + std::to_string(Meals) + ")");
    Run("insert into Diseases (Disease) values ('Diabetes')");
    // Disease_ID 1 relies on the disease inserted just before having been numbered 1 by the table.
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (2, 1, 1)");
    // The options dialog takes its initial range from the user's ini, so this must be written
    // before the browse opens. December covers all four deliveries.
    TIniFile Ini(Module().UserIniFileName());
    Ini.WriteString("FormDateRange2", "StartDate", "12/1/2026");
    Ini.WriteString("FormDateRange2", "EndDate", "12/31/2026");
  }
  // Opens the browse the way the main window does and answers its options dialog.
  std::unique_ptr<QDialog> Open(std::function<void(TFormDateRange2&)> Answer) {
    RegisterAdminWindows();
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog("TFormIntelligentBrowse", Module(), nullptr);
    // A borrowed, typed view of the window; Dialog keeps the ownership and is what the caller
    // receives.
    auto* Browse = dynamic_cast<TFormIntelligentBrowse*>(Dialog.get());
    EXPECT_NE(Browse, nullptr);
    // Answer is copied into the callback because the parameter ends when Open returns, while the
    // callback stays with the window.
    Browse->OnDialogShown = [Answer](QDialog& Options) {
      Answer(static_cast<TFormDateRange2&>(Options));
      // An answer that leaves the options open counts as a cancel, so the dialog cannot wait for
      // input that never comes.
      if (Options.isVisible()) Options.reject();
    };
    // Replaces the file dialog. The caption is stored before the count is read, so the first
    // request returns browse1 and the second browse2, both in the test's own directory.
    Browse->AskFile = [this](const std::string& Caption, const std::string&, const std::string&) {
      Captions.push_back(Caption);
      return std::optional<std::string>(Root.path().toStdString() + "/browse" +
                                        std::to_string(Captions.size()));
    };
    Browse->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Browse));
    // Handles events still pending after the window is exposed, so the tests look at a settled
    // window.
    QApplication::processEvents();
    return Dialog;
  }
  static void ClickOK(TFormDateRange2& Options) {
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  }
  std::vector<std::string> Captions;
};

TEST_F(IntelligentBrowseWindow, MealsViewFromTheOptionsAskedAsItOpens) {
  // These checks run inside Open, while the options dialog is still up.
  std::unique_ptr<QDialog> Dialog = Open([](TFormDateRange2& Options) {
    EXPECT_EQ(Options.ComboBoxService()->count(), 5);
    EXPECT_EQ(Options.ComboBoxService()->currentText(), "Meal Delivery Services");
    EXPECT_TRUE(Options.CheckBoxUnduplicated()->isChecked());
    // isVisibleTo asks whether the widget would show if the dialog did, so the result does not
    // depend on the dialog being on screen at that moment.
    EXPECT_TRUE(Options.CheckBoxUnduplicated()->isVisibleTo(&Options));
    EXPECT_EQ(Options.DateTimePickerEnd()->date(), QDate(2026, 12, 31));
    Options.ComboBoxService()->setCurrentIndex(bsAllClients);
    EXPECT_FALSE(Options.findChild<QWidget*>("GroupBoxDateRange")->isVisibleTo(&Options))
        << "no range for all clients";
    EXPECT_FALSE(Options.CheckBoxUnduplicated()->isVisibleTo(&Options));
    Options.ComboBoxService()->setCurrentIndex(bsMeals);
    ClickOK(Options);
  });
  auto& Browse = static_cast<TFormIntelligentBrowse&>(*Dialog);
  EXPECT_EQ(Browse.windowTitle(), "Meal Deliveries");
  EXPECT_TRUE(Browse.ButtonHouseholdStats()->isVisible());
  TBrowseGrid& Grid = *Browse.Grid();
  // Four deliveries give three rows because the unduplicated option is on: the two deliveries of
  // client 1 share one row.
  EXPECT_EQ(Grid.ShownRows().size(), 3u);
  EXPECT_NE(Grid.FooterText().find("Meals=9"), std::string::npos) << Grid.FooterText();
  // Lee's row shows her race by its description.
  const int RaceColumn = Browse.Browse().Table().ColumnIndex("Race");
  // A negative index would make the header and item lookups below meaningless, so the test stops
  // here.
  ASSERT_GE(RaceColumn, 0);
  EXPECT_EQ(Grid.Model()->headerData(RaceColumn, Qt::Horizontal).toString(), "Race");
  QStringList Races;
  for (int R = 0; R < Grid.Model()->rowCount(); ++R)
    Races << Grid.Model()->item(R, RaceColumn)->text();
  EXPECT_TRUE(Races.contains("Asian")) << Races.join("|").toStdString();
  EXPECT_TRUE(Grid.Tree()->isColumnHidden(Browse.Browse().Table().ColumnIndex("User_Def1")))
      << "the main window shows no user-defined field here";
  EXPECT_EQ(Grid.Model()
                ->headerData(Browse.Browse().Table().ColumnIndex("User_Def1"), Qt::Horizontal)
                .toString(),
            "Church");

  // Grouping by gender: one group row each, carrying its sums.
  Grid.SetGroupColumn("Gender");
  ASSERT_EQ(Grid.Model()->rowCount(), 3);
  QStringList Groups;
  for (int G = 0; G < 3; ++G) Groups << Grid.Model()->item(G)->text();
  EXPECT_TRUE(
      Groups.contains("Gender: Female (1)   Deliveries=2   Meals=4   Clients=1   Clients=1"))
      << Groups.join("|").toStdString();
  // The filter applies on top of the grouping, and both stay in force for the exports below: only
  // client 1 may appear in the files.
  QTest::keyClicks(Grid.EditFilter(), "Lee");
  EXPECT_EQ(Grid.ShownRows().size(), 1u);

  // The text export writes every shown row quoted and tab-separated, then says so.
  Prompt.Expect(pkInformation, "Finished exporting the data.");
  Browse.ExportToText();
  ASSERT_EQ(Captions.back(), "Save Intelligent Browse to Text");
  QFile Text(Root.path() + "/browse1");
  ASSERT_TRUE(Text.open(QIODevice::ReadOnly));
  const QString Written = Text.readAll();
  // The name column shows the last name with the first initial. The quotes and the tab after them
  // check the file's format along with its content.
  EXPECT_TRUE(Written.contains("\"Lee A\"\t")) << Written.toStdString();
  EXPECT_FALSE(Written.contains("Day B"));

  Prompt.Expect(pkInformation, "Finished exporting the data.");
  Browse.ExportToExcel();
  EXPECT_EQ(Captions.back(), "Save Intelligent Browse to Excel");
  QProcess Unzip;
  // An xlsx file is a zip archive that keeps its cell texts in sharedStrings.xml; unzip -p prints
  // that entry to standard output. The unzip program must therefore be on the path.
  Unzip.start("unzip", {"-p", Root.path() + "/browse2", "xl/sharedStrings.xml"});
  ASSERT_TRUE(Unzip.waitForFinished());
  const QString Strings = Unzip.readAllStandardOutput();
  EXPECT_TRUE(Strings.contains("Lee A")) << Strings.toStdString();
  EXPECT_TRUE(Strings.contains("Gender: Female (1)"));

  Browse.close();
  EXPECT_TRUE(Rows("select Person_ID from Clients where Person_ID = 0").empty());
  // The layout comes back with the next browse.
  EXPECT_EQ(
      TIniFile(Module().UserIniFileName()).ReadString("IntelligentBrowse_Meals", "GroupBy", ""),
      "Gender");
}

TEST_F(IntelligentBrowseWindow, PlaceholderRowWhileOpen) {
  // The empty answer makes Open reject the options, yet the placeholder row is already in the
  // table.
  std::unique_ptr<QDialog> Dialog = Open([](TFormDateRange2&) {});
  EXPECT_EQ(Rows("select Last_Name from Clients where Person_ID = 0"),
            (std::vector<std::string>{"Deleted"}));
  auto& Browse = static_cast<TFormIntelligentBrowse&>(*Dialog);
  EXPECT_FALSE(Browse.Grid()->isVisible()) << "cancelled options load nothing";
  // Here the window is destroyed without a call to close, and the row must go that way too.
  Dialog.reset();
  EXPECT_TRUE(Rows("select Last_Name from Clients where Person_ID = 0").empty());
}

TEST_F(IntelligentBrowseWindow, CheckedDiseasesFilterTheRowsAndTheHouseholds) {
  std::unique_ptr<QDialog> Dialog = Open([](TFormDateRange2& Options) {
    Options.ComboBoxDiseases()->setCurrentIndex(dfAllAssigned);
    ClickOK(Options);
  });
  auto& Browse = static_cast<TFormIntelligentBrowse&>(*Dialog);
  EXPECT_EQ(Browse.windowTitle(), "Meal Deliveries - All Diseases Filter");
  ASSERT_EQ(Browse.DiseaseList()->count(), 1);
  EXPECT_TRUE(Browse.DiseaseList()->isVisible());
  EXPECT_EQ(Browse.Grid()->ShownRows().size(), 3u) << "nothing checked: no filter";
  // Checking the item in code is enough to refilter; no button is pressed. Only client 2 has the
  // disease.
  Browse.DiseaseList()->item(0)->setCheckState(Qt::Checked);
  ASSERT_EQ(Browse.Grid()->ShownRows().size(), 1u);
  // ShownRows holds indexes into the table's rows rather than the rows themselves, hence the
  // double lookup.
  EXPECT_EQ(Browse.Browse().Table().Rows[Browse.Grid()->ShownRows()[0]]
                                        [Browse.Browse().Table().ColumnIndex("Name")],
            "Day B");

  // With the filter on, model row 0 is client 2. Making it current fills the disease table below.
  Browse.Grid()->Tree()->setCurrentIndex(Browse.Grid()->Model()->index(0, 0));
  EXPECT_EQ(Browse.ClientDiseases()->rowCount(), 1) << "the client's diseases below";

  // The filter is lifted first so that the statistics cover both households again.
  Browse.DiseaseList()->item(0)->setCheckState(Qt::Unchecked);
  QTest::mouseClick(Browse.ButtonHouseholdStats(), Qt::LeftButton);
  // The browse owns this window. It is still read after Browse.close(), which hides it while
  // Dialog keeps the browse alive.
  TFormIntelBrowseHouseholdStats* Stats = Browse.HouseholdStats();
  ASSERT_NE(Stats, nullptr);
  EXPECT_TRUE(Stats->isVisible());
  EXPECT_EQ(Stats->windowTitle(), "Household Member Meal Deliveries");
  EXPECT_EQ(Stats->Table().Rows.size(), 3u) << "Lee, Day and Kim of Lee's household";
  EXPECT_NE(Stats->Grid()->FooterText().find("Meals=9"), std::string::npos)
      << Stats->Grid()->FooterText();
  Browse.close();
  EXPECT_FALSE(Stats->isVisible());
}

}  // namespace
}  // namespace bv
