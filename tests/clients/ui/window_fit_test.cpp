// Every window of the program fits a 1600x1000 screen at 150 %: 1066x666 logical pixels, less a
// title bar. What a window needs at the least (its layout's minimum) is measured with the window
// shown as the program shows it; a window that needs more cuts off its buttons however the
// screen fit shrinks it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QTest>

#include "app/ui/window_catalogue.h"
#include "clients/ui/form_activation_wizard.h"
#include "clients/ui/form_add_new.h"
#include "clients/ui/form_app_comments.h"
#include "clients/ui/form_browse_alerts.h"
#include "clients/ui/form_client_browse.h"
#include "clients/ui/form_custom_filter.h"
#include "clients/ui/form_edit_alert.h"
#include "clients/ui/form_edit_client_race_ethnicity.h"
#include "clients/ui/form_histories.h"
#include "clients/ui/form_list_membership.h"
#include "clients/ui/form_status_utilities.h"
#include "clients/ui/program_start.h"
#include "engine/access/table.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_alt_routes.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "schedules/ui/form_set_special_meals.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

// 1600x1000 at 150 %, less 40 pixels for the title bar a window manager adds.
const QSize FitArea(1066, 666 - 40);

// Gives the smallest size the window can take. Polishing applies style and fonts first, and
// activating the layout brings its minimum up to date; otherwise the hint could be stale. The
// larger value counts in each direction: a hint of 900x500 with a set minimum of 800x640 gives
// 900x640, which is too high for the 626 available.
QSize Needed(QWidget& Window) {
  Window.ensurePolished();
  if (QLayout* Layout = Window.layout()) Layout->activate();
  return Window.minimumSizeHint().expandedTo(Window.minimumSize());
}

// Opens the main window on one client row, so that windows which need a current client have one.
class WindowFit : public testing::TMainWindowTest {
 protected:
  void SetUp() override {
    // Fills the catalogue that the test later walks by name.
    RegisterProgramWindows();
    OpenWindow("A", {testing::MaeveObiRow});
  }
  void TearDown() override {
    // The catalogue is a single shared instance and its module windows are only hidden by the
    // test, so they are closed here, before the base class tears down what they were opened on.
    TWindowCatalogue::Instance().CloseModuleWindows();
    // Drops whatever messages the windows raised while opening, since this test is about size
    // alone.
    Prompt.Clear();
    TMainWindowTest::TearDown();
  }
};

TEST_F(WindowFit, EveryWindowTheMainWindowOpensFitsA1600x1000ScreenAt150Percent) {
  // Collects names and sizes instead of stopping at the first, so one run reports all windows that
  // are too large.
  std::vector<std::string> TooLarge;
  const auto Check = [&](const std::string& Name, QWidget& Window) {
    const QSize Size = Needed(Window);
    // A window of exactly 1066x626 still fits; one of 1067x600 is recorded, because either
    // direction alone is enough.
    if (Size.width() > FitArea.width() || Size.height() > FitArea.height())
      TooLarge.push_back(Name + " " + std::to_string(Size.width()) + "x" +
                         std::to_string(Size.height()));
  };
  Check("TFormClients", *Form);
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  for (const std::string& Name : Catalogue.DialogNames()) {
    std::unique_ptr<QDialog> Dialog;
    try {
      Dialog = Catalogue.CreateDialog(Name, Module(), Form.get());
    } catch (const std::exception& E) {
      // A dialog that cannot be built fails the test under its own name, but the loop goes on to
      // measure the others.
      ADD_FAILURE() << Name << ": " << E.what();
      continue;
    }
    // The catalogue may give no dialog for a name, and then there is nothing to measure.
    if (!Dialog) continue;
    Dialog->show();
    Check(Name, *Dialog);
    Dialog->hide();
  }
  // The windows the main window makes itself, for the current client.
  const auto Direct = [&](const std::string& Name, auto&& Make) {
    try {
      // Made inside the try, so an exception from the constructor is reported with the window's
      // name too. The window is destroyed when the call ends, before the next one is made.
      std::unique_ptr<QDialog> Window = Make();
      Window->show();
      Check(Name, *Window);
      Window->hide();
    } catch (const std::exception& E) {
      ADD_FAILURE() << Name << ": " << E.what();
    }
  };
  TDataModule1& M = Module();
  // Read before the windows below are opened, so both delivery forms get the client the main
  // window started on.
  const int32_t Person = M.Table("TableClients").FieldByName("PERSON_ID")->AsInteger();
  Direct("TFormAddNew", [&] { return std::make_unique<TFormAddNew>(M, Form.get()); });
  Direct("TFormActivationWizard",
         [&] { return std::make_unique<TFormActivationWizard>(M, true, Form.get()); });
  Direct("TFormAppComments", [&] { return std::make_unique<TFormAppComments>(M, Form.get()); });
  Direct("TFormBrowseAlerts", [&] { return std::make_unique<TFormBrowseAlerts>(M, Form.get()); });
  Direct("TFormEditAlert", [&] { return std::make_unique<TFormEditAlert>(M, Form.get()); });
  Direct("TFormEditClientRaceEthnicity",
         [&] { return std::make_unique<TFormEditClientRaceEthnicity>(M, Form.get()); });
  Direct("TFormClientHistory", [&] { return std::make_unique<TFormClientHistory>(M, Form.get()); });
  Direct("TFormSystemHistory", [&] { return std::make_unique<TFormSystemHistory>(M, Form.get()); });
  Direct("TFormListMembership",
         [&] { return std::make_unique<TFormListMembership>(M, Form.get()); });
  Direct("TFormInactivateClients",
         [&] { return std::make_unique<TFormInactivateClients>(M, Form.get()); });
  Direct("TFormStopClients", [&] { return std::make_unique<TFormStopClients>(M, Form.get()); });
  Direct("TFormResetFirstContact",
         [&] { return std::make_unique<TFormResetFirstContact>(M, Form.get()); });
  Direct("TFormCustomFilter", [&] { return std::make_unique<TFormCustomFilter>(M, Form.get()); });
  Direct("TFormAltRoutes",
         [&] { return std::make_unique<TFormAltRoutes>(M, M.Table("TableClients"), Form.get()); });
  Direct("TFormAddressOverride",
         [&] { return std::make_unique<TFormAddressOverride>(M, nullptr, Form.get()); });
  Direct("TFormEditEpisodicDeliveries",
         [&] { return std::make_unique<TFormEditEpisodicDeliveries>(M, Person, Form.get()); });
  Direct("TFormEditScheduledDeliveries",
         [&] { return std::make_unique<TFormEditScheduledDeliveries>(M, Person, Form.get()); });
  Direct("TFormSetSpecialMeals",
         [&] { return std::make_unique<TFormSetSpecialMeals>(M, Form.get()); });
  // The dialogs share this table, and one may have left it in edit or insert state. The change is
  // cancelled so that the module windows open on a table that is only browsing.
  if (M.Table("TableClients").State() != cairn::dsBrowse) M.Table("TableClients").Cancel();
  for (const std::string& Name : Catalogue.ModuleWindowNames()) {
    // The pointer is not owned here: the window stays with the catalogue until TearDown closes it,
    // so it is hidden and not deleted.
    QWidget* Window = Catalogue.ShowModuleWindow(Name, Module());
    if (!Window) continue;
    Check(Name, *Window);
    Window->hide();
  }
  // The message lists each window with the size it needs, such as a name followed by 1100x640.
  EXPECT_TRUE(TooLarge.empty()) << ::testing::PrintToString(TooLarge);
}

}  // namespace
}  // namespace bv
