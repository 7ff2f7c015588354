// The suspension dialog in both views, and the relationship, household and status windows, on a
// real (virtual) X display.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/ui/form_date_selection_base.h"
#include "clients/ui/form_add_suspension.h"
#include "clients/ui/form_histories.h"
#include "clients/ui/form_households.h"
#include "clients/ui/form_relationships.h"
#include "clients/ui/form_status_utilities.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Opens the windows for suspensions, stops, histories, households and relationships on a few
// seeded rows and saves their pictures. SetUp writes a client, a household with that client in it,
// an individual and a history entry; the household test names the first two by number, as
// household 3 and person 7. Save shows a window, takes the picture and by default hides it again,
// so that it is out of the way of the next; the suspension test passes false because it goes on
// working in the dialog.
class PeopleScreenshots : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, STATUS, "
        "STOP_DTE) values (7, '7.0', 'Ann', 'Lee', '4 Elm St', 'A', '2026-10-01')");
    Run("insert into Households (Household_ID, Household_Name) values (3, 'Ash home')");
    Run("insert into Household_Members (Record_ID, Household_ID, Person_ID, Role) values (1, 3, "
        "7, 'Mother')");
    Run("insert into Individuals (FIRST_NAME, LAST_NAME, ORGANIZATION) values ('Bo', 'Dr', "
        "'Clinic')");
    Run("insert into History (Event, Tran_Date, User) values ('Backup made', '2026-12-01', "
        "'Ada Admin')");
    Run("update Config set POSTAL_FORMAT = 'USA'");
    // The update went to the database by SQL, so a Config table that was open already may still
    // hold the old row until it is refreshed.
    if (Module().TableConfig->Active()) Module().TableConfig->Refresh();
    Module().OpenTable(Module().Table("TableClients"), false);
  }
};

void Save(QWidget& Window, const QString& Name, bool Hide = true) {
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QTest::qWait(50);
  const QImage Image = Window.grab().toImage();
  testing::ExpectScreenshotSaved(Image, QString() + Name + ".png");
  if (Hide) Window.hide();
}

TEST_F(PeopleScreenshots, TheSuspensionDialogInBothViews) {
  cairn::TCairnQuery& Suspends = Module().Query("QuerySuspends");
  Module().OpenQuery(Suspends);
  // The dialog is given a query with a new row under way, and the query has to be open for Append.
  // Cancel at the end drops the row, so the test stores no suspension.
  Suspends.Append();
  Suspends.FieldByName("REASON")->SetAsString("Hospital stay");
  TFormAddSuspension Form(Suspends, Module().DataSource("DataSourceSuspends"),
                          Module().UserIniFileName());
  Form.show();
  // Read once, so both days are counted from the same date even if midnight passes in between; the
  // two picks lie six days apart.
  const cairn::TDateTime Today = cairn::Today();
  Form.SelectDay(TFormDateSelectionBase::ToQDate(Today + 2), false);
  Form.SelectDay(TFormDateSelectionBase::ToQDate(Today + 8), true);
  Save(Form, "suspension_calendar_view", false);
  Form.findChild<QAction*>("ViewasDates1")->trigger();
  Save(Form, "suspension_dates_view", false);
  Form.reject();
  Suspends.Cancel();
}

TEST_F(PeopleScreenshots, StatusAndHistoryWindows) {
  TFormStopClients Stop(Module());
  Save(Stop, "stop_clients");
  TStatusChangeRules Rules(Module());
  // The seeded client is active with the stop date 2026-10-01, which falls before the date in the
  // caption. The caption is plain text given by the test and is not worked out from Today.
  TFormStoppedClients List(Rules, Rules.ReadList(true, cairn::Today()), true,
                           "Active Clients with stop dates prior to 12/14/2026");
  Save(List, "stopped_clients_list");
  TFormResetFirstContact Reset(Module());
  Save(Reset, "reset_first_contact");
  TReportPort Report;
  TFormRecentStops Recent(Module(), Report);
  Save(Recent, "recent_stops");
  TFormSystemHistory System(Module());
  Save(System, "system_history");
}

TEST_F(PeopleScreenshots, HouseholdWindows) {
  THouseholdRules Rules(Module());
  TFormHouseholds Households(Rules);
  Save(Households, "households");
  TFormHouseholdMembers Members(Rules, 3, 7);
  Save(Members, "household_members");
  Members.reject();
  TFormHouseholdWizard Wizard(Rules);
  // The wizard is shown and started before it can be moved on; one Next from the start leads to
  // the page in the picture.
  Wizard.show();
  Wizard.Start();
  Wizard.Next();
  Save(Wizard, "household_wizard_name");
}

TEST_F(PeopleScreenshots, RelationshipWindows) {
  cairn::TCairnTable& Individuals = Module().Table("TableIndividuals");
  Module().OpenTable(Individuals, false);
  TFormIndividual Individual(Module());
  Save(Individual, "individual");
  cairn::TCairnQuery& Row = Module().Query("QueryEditRelationship");
  Module().OpenQuery(Row);
  Row.Append();
  TFormRelationship Relationship(Module());
  Relationship.show();
  Relationship.SetIndividual(1);
  Save(Relationship, "relationship");
  Relationship.CancelClick();
  // The one related client is handed in as a literal, since SetUp writes no row into
  // Relationships.
  TFormRelatedClients Related(Module(), "Clients related to Bo Dr, Clinic",
                              {{7, "7.0", "Ann", "Lee", "Doctor"}}, true);
  Save(Related, "related_clients");
}

}  // namespace
}  // namespace bv
