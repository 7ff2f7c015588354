// The diet list windows, the poverty guidelines, the login activity and the client cuisine on a
// real (virtual) X display, on a few rows, so that their layouts can be looked at.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "engine/access/database.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "refdata/ui/form_browse_logins.h"
#include "refdata/ui/form_edit_client_cuisine.h"
#include "refdata/ui/form_edit_diet_mods.h"
#include "refdata/ui/form_edit_poverty_guidelines.h"
#include "refdata/ui/form_modify_checklist_diet_codes.h"
#include "refdata/ui/form_populate_diet_translations.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Seeds a small set of diets, guidelines, login events and one client, then shows each window on
// them and saves its picture. SetUp inserts the rows before it opens the diet and client tables,
// so the open tables contain them. The test gives each window a block of its own, which destroys
// it before the next one is created on the same data module.
class DietWindowsScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    const char* Diets[][2] = {{"Diabetic", "DIAB"}, {"Low Salt", "LS"}, {"Pureed", "PUR"},
                              {"Renal", "REN"},     {"Gluten Free", "GF"}};
    // Numbers the diets in the order listed, from Diabetic as 1 to Gluten Free as 5.
    int Id = 1;
    for (const auto& [Desc, Code] : Diets)
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id++) +
          ", '" + Desc + "', '" + Code + "')");
    // Each further person adds 4320: size 1 gets 12140 and size 8 gets 12140 + 4320 * 7 = 42380.
    for (int Size = 1; Size <= 8; ++Size)
      Run("insert into Federal_Poverty_Guidelines (Household_Size, Poverty_Guideline) values (" +
          std::to_string(Size) + ", " + std::to_string(12140 + 4320 * (Size - 1)) + ")");
    // Using the current date keeps the events recent on whatever day the test runs, which a fixed
    // date would not.
    const std::string Day = cairn::FormatDateTime("yyyy-mm-dd", cairn::Today());
    for (const auto& [User, Event, Time] :
         {std::tuple{"ann", "logged into Brondevalle", "08:00"},
          std::tuple{"ann", "logged out of Brondevalle", "16:30"},
          std::tuple{"bob", "logged into Brondevalle", "09:15"}})
      Run(std::string("insert into History (User, Event, Tran_Date) values ('") + User + "', '" +
          User + " " + Event + "', '" + Day + " " + Time + ":00')");
    Run("insert into Cuisines (Cuisine_ID, Cuisine) values (1, 'Regular')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, CUISINE_ID) values (7, '7.0', 1)");
    Module().OpenTable(Module().Table("TableDietTypes"), false);
    Module().OpenTable(Module().Table("TableClients"), false);
  }
  void TearDown() override {
    // A window may leave a transaction open, for instance when a test stops early; it is rolled
    // back before the base class tears the module down.
    if (Module().CairnDatabase1.InTransaction()) Module().CairnDatabase1.Rollback();
    TSqlAppTest::TearDown();
  }
  // The window must be exposed before it is grabbed. A failed wait ends this call without a
  // picture, but not the test.
  void Save(QWidget& Window, const QString& Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(30);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), Name + ".png");
  }
};

TEST_F(DietWindowsScreenshot, EachWindowOnAFewRows) {
  {
    TFormEditDietMods Editor(Module());
    Save(Editor, "edit_diet_mods");
    // The same editor is pictured twice, first on the page it opens with and then on its browse
    // page.
    Editor.RzPageControl1()->setCurrentWidget(Editor.TabBrowse());
    Save(Editor, "browse_diet_mods");
    Editor.reject();
  }
  {
    TFormModifyChecklistDietCodes Restructure(Module());
    Restructure.show();
    // Indexes start at 0, so this ticks the fourth entry. Qt returns null for an index past the
    // end, so the list needs at least four entries; SetUp seeds five diets.
    Restructure.RzCheckListAfter()->item(3)->setCheckState(Qt::Checked);
    Restructure.RzCheckListAfter()->setCurrentRow(1);
    Save(Restructure, "modify_checklist_diet_codes");
    Restructure.ButtonCloseClick();
  }
  {
    TFormPopulateDietTranslations Translations(Module());
    Save(Translations, "populate_diet_translations");
  }
  {
    TFormEditPovertyGuidelines Poverty(Module());
    Save(Poverty, "edit_poverty_guidelines");
    Poverty.reject();
  }
  {
    TFormBrowseLogins Logins(Module());
    Save(Logins, "browse_logins_all");
    // The first picture shows the page the window opens on, this one the second page.
    Logins.Pages()->setCurrentIndex(1);
    Save(Logins, "browse_logins_recent");
    Logins.reject();
  }
  {
    TFormEditClientCuisine Cuisine(Module());
    Save(Cuisine, "edit_client_cuisine");
  }
}

}  // namespace
}  // namespace bv
