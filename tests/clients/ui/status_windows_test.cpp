/*
 * Drives the status utilities and the history windows against a test database and checks captions,
 * default dates, listed rows and the statuses written back. A test inserts its rows by SQL, shows
 * a form and presses its buttons, either through the handler or through the child button. Two
 * hooks replace the user: OnDialogShown works a nested dialog before the click that opened it
 * returns, and Prompt holds the messages that must be announced with Expect before the click that
 * raises them.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "clients/ui/form_histories.h"
#include "clients/ui/form_status_utilities.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

class StatusWindows : public testing::TClientRulesTest {
 protected:
  void SetUp() override { SignIn("A"); }
  // Inserts one client whose CLIENT_ID is built from the number, so Person 1 gets '1.0'. The
  // values are joined straight into the SQL text, so Status must not contain a quote.
  void Client(int Person, const char* Status, TDateTime Stop) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, STATUS, STOP_DTE) values (" +
        std::to_string(Person) + ", '" + std::to_string(Person) + ".0', 'F', '" + Status + "', '" +
        cairn::FormatDateTime("yyyy-mm-dd", Stop) + "')");
  }
  // Read once for each test's fixture, so the inserted dates and the expected ones count from the
  // same day.
  TDateTime Today = cairn::Today();
};

// Both stop dates, 40 and 35 days back, lie before the default limit of 31 days back, so both
// clients are listed. Only the second row is changed, which shows that OK writes back the status
// chosen for each row.
TEST_F(StatusWindows, TheStopUtilityOpensAMonthBackAndReviewsItsList) {
  Client(1, "A", Today - 40);
  Client(2, "A", Today - 35);
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormStopClients Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Update Stop Status Utility");
  EXPECT_EQ(Form.StopDate(), Today - 31);
  EXPECT_EQ(Form.findChild<QPushButton*>("ButtonInactivate")->text(), "Stop All");
  int Shown = 0;
  // Must be set before ButtonViewClick, because the list is worked and closed inside that call.
  // Shown proves that the handler ran exactly once.
  Form.OnDialogShown = [&](QDialog& Dialog) {
    ++Shown;
    auto& List = static_cast<TFormStoppedClients&>(Dialog);
    EXPECT_EQ(List.windowTitle(), "Active Clients with stop dates prior to " +
                                      QString::fromStdString(cairn::DateToStr(Today - 31)));
    EXPECT_EQ(List.Statuses().front().second, "Active");
    // Rows count from 0, so row 1 is client 2. That is why the table ends as 1|A and 2|S.
    List.SetRowStatus(1, "S");
    List.BitBtnOKClick();
  };
  Form.ButtonViewClick();
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Column("select PERSON_ID, STATUS from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|A", "2|S"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(StatusWindows, StopAllWritesTheListReportFirst) {
  Client(1, "A", Today - 40);
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormStopClients Form(Module());
  Form.show();
  // Points the report into the test's own directory before the click writes it, so the test can
  // open the file afterwards.
  Form.ReportFile = QString::fromStdString(TempDirectory) + "/Report.pdf";
  Prompt.Expect(pkInformation, StoppedText);
  Form.ButtonInactivateClick();
  QFile Report(Form.ReportFile);
  ASSERT_TRUE(Report.open(QIODevice::ReadOnly));
  // A PDF file starts with these four bytes, so an empty file or another format fails here.
  EXPECT_TRUE(Report.read(4) == "%PDF");
  EXPECT_EQ(Column("select STATUS from Clients"), std::vector<std::string>{"S"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(StatusWindows, TheInactivationUtilityTakesTheConfiguredDays) {
  Run("update Config set STOPPED2INACTIVE_DAYS = 45");
  // The row was changed by SQL behind the open table. The refresh brings the 45 into TableConfig
  // before the form is built.
  Module().TableConfig->Refresh();
  TFormInactivateClients Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Inactivate Clients Utility");
  EXPECT_EQ(Form.StopDate(), Today - 45);
  Form.OnDialogShown = [&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Clients stopped over 45 days.");
    EXPECT_FALSE(Dialog.findChild<QPushButton*>("ButtonOK")->isEnabled());  // no rows
    // No client was inserted, so the list is empty and OK is disabled. Cancelling is the way out.
    Dialog.reject();
  };
  Form.ButtonViewClick();
}

TEST_F(StatusWindows, TheResetDialogClosesWhenDone) {
  TFormResetFirstContact Form(Module());
  Form.show();
  // Without any client there is nothing to reset, so the form reports that and still closes as
  // accepted.
  Prompt.Expect(pkInformation, NoResetText);
  Form.findChild<QPushButton*>("ButtonReset")->click();
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Two rows leave Person_ID out and one sets it to 0. All three are listed at first, but clearing a
// filter brings back only the two without a number.
TEST_F(StatusWindows, TheSystemHistoryFiltersAndClears) {
  Run("insert into History (Event, Tran_Date) values ('Backup made', '2026-12-01')");
  Run("insert into History (Event, Tran_Date) values ('Route moved', '2026-12-02')");
  Run("insert into History (Person_ID, Event, Tran_Date) values (0, 'Zero row', '2026-12-03')");
  TFormSystemHistory Form(Module());
  Form.show();
  auto* Grid = Form.findChild<QTableView*>("wwDBGrid1");
  EXPECT_EQ(Grid->model()->rowCount(), 3);
  // The blanks and the small b are deliberate: the text still finds 'Backup made', so the filter
  // trims its value and ignores case.
  Form.findChild<QLineEdit*>("EditFilterValue")->setText(" backup ");
  Form.ButtonFilterClick();
  EXPECT_EQ(Grid->model()->rowCount(), 1);
  EXPECT_EQ(Form.findChild<QPushButton*>("ButtonFilter")->text(), "C&lear Filter");
  // The same button sets and clears the filter, and its caption tells which comes next.
  Form.ButtonFilterClick();
  EXPECT_EQ(Grid->model()->rowCount(), 2);  // the 0 row is no longer listed
  EXPECT_EQ(Form.findChild<QPushButton*>("ButtonFilter")->text(), "&Filter");
}

TEST_F(StatusWindows, TheClientHistoryFollowsTheClient) {
  Client(1, "A", Today);
  Client(2, "A", Today);
  Run("insert into History (Person_ID, Event, Tran_Date) values (1, 'One', '2026-12-01')");
  Run("insert into History (Person_ID, Event, Tran_Date) values (2, 'Two', '2026-12-01')");
  Run("insert into History (Person_ID, Event, Tran_Date) values (2, 'Two again', '2026-12-02')");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(1), {}));
  TFormClientHistory Form(Module());
  Form.show();
  auto* Grid = Form.findChild<QTableView*>("wwDBGrid1");
  EXPECT_EQ(Grid->model()->rowCount(), 1);
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(2), {}));
  // Lets the event loop run, so that work the form queued when the client changed is done before
  // the rows are counted: one for client 1, two for client 2.
  QTest::qWait(10);
  EXPECT_EQ(Grid->model()->rowCount(), 2);
  EXPECT_EQ(Grid->model()->headerData(1, Qt::Horizontal).toString(), "Event");
}

TEST_F(StatusWindows, RecentStopsWithoutItsTemplateSaysSoAndStaysOpen) {
  TReportPort Report;
  TFormRecentStops Form(Module(), Report);
  Form.show();
  // The expected text takes its path from the same rules class as the program, so it holds
  // wherever the test directory lies.
  Prompt.Expect(pkError,
                TemplateMissingText(TStatusChangeRules(Module()).RecentStopsTemplatePath()));
  Form.findChild<QPushButton*>("ButtonOK")->click();
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
