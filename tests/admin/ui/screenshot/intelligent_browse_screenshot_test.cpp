// The intelligent browse, its options and the household member statistics on a real (virtual)
// X display, with rows grouped and totalled. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "admin/ui/browse_grid.h"
#include "admin/ui/form_intelligent_browse.h"
#include "app/ini_file.h"
#include "tests/admin/admin_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fixture with six clients whose rows fall into groups of uneven size, so the grouped grid and its
// totals have different figures to show. The data and the saved dialog settings are in place
// before the test body builds a window.
class IntelligentBrowseScreenshot : public testing::TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("update Config set Postal_Format = 'USA'");
    Run("insert into Services (Service_ID, Service_Desc, Service_Type) values (1, 'Hot Meals', "
        "'D')");
    const char* Names[] = {"Lee", "Day", "Okafor", "Nguyen", "Garcia", "Smith"};
    int ID = 0;
    for (int I = 0; I < 6; ++I) {
      const std::string P = std::to_string(I + 1);
      Run("insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, DOB, City, "
          "Zip, Household_ID) values (" +
          P + ", '" + P + ".0', '" + Names[I] + "', 'Ann', '" + (I % 2 ? "M" : "F") +
          "', cast('19" + std::to_string(40 + I * 5) +
          "-03-01' as date), 'Springfield', "
          "'6270" +
          std::to_string(I % 3) + "', " + P + ")");
      // Client 1 gets one delivery and client 6 gets six, 21 rows in all. ID runs on across
      // clients to keep Deliv_ID unique. The day is at most 6, so the fixed "0" before it still
      // gives a two-digit day.
      for (int D = 0; D <= I; ++D)
        Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals, "
            "Funding_Desc) values (" +
            std::to_string(++ID) + ", cast('2026-12-0" + std::to_string(D + 1) + "' as date), " +
            P + ", 1, 2, 'Title III')");
    }
    // Races by their descriptions.
    Run("insert into RACE (RACE_CD, RACE_DESC) values ('W', 'White')");
    Run("insert into RACE (RACE_CD, RACE_DESC) values ('B', 'Black')");
    Run("insert into RACE (RACE_CD, RACE_DESC) values ('A', 'Asian')");
    // The races are dealt out in the same pairs as the zips, so grouping by either column puts the
    // same clients together.
    Run("update Clients set Race = 'W' where Person_ID in (1, 4)");
    Run("update Clients set Race = 'B' where Person_ID in (2, 5)");
    Run("update Clients set Race = 'A' where Person_ID in (3, 6)");
    Run("insert into Diseases (Disease) values ('Diabetes')");
    Run("insert into Diseases (Disease) values ('Hypertension')");
    // The disease inserts name no ID, so these links count on 1 and 2 having been given in
    // insertion order.
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (1, 1, 1)");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (2, 2, 1)");
    // The range spans the whole of December 2026, and the deliveries above fall on its first six
    // days.
    TIniFile Ini(Module().UserIniFileName());
    Ini.WriteString("FormDateRange2", "StartDate", "12/1/2026");
    Ini.WriteString("FormDateRange2", "EndDate", "12/31/2026");
    Ini.WriteString("FormDateRange2", "IncludeDiseases", "1");
  }
};

TEST_F(IntelligentBrowseScreenshot, TheBrowseItsOptionsAndTheHouseholds) {
  TFormIntelligentBrowse Window(Module());
  // The handler is set before show() so that it is already there for a dialog opened while the
  // window comes up. It must end the dialog itself, as nobody else is there to press OK.
  Window.OnDialogShown = [](QDialog& Dialog) {
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Dialog.grab().toImage(), "admin_intelligent_browse_options.png");
    QTest::mouseClick(static_cast<TFormDateRange2&>(Dialog).ButtonOK(), Qt::LeftButton);
  };
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QApplication::processEvents();
  // By zip, the clients' deliveries add up to 5 (1 + 4), 7 (2 + 5) and 9 (3 + 6).
  Window.Grid()->SetGroupColumn("Zip");
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_intelligent_browse.png");
  Window.DisplayHouseholdStats();
  // A fatal check, because the pointer is dereferenced for the picture below.
  ASSERT_NE(Window.HouseholdStats(), nullptr);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.HouseholdStats()->grab().toImage(),
                                 "admin_household_member_statistics.png");
}

}  // namespace
}  // namespace bv
