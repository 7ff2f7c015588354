/*
 * Checks the rules behind the main window against a test database: login and logout rows,
 * read-only client datasets, the choice of client index, due alerts, the saved window layout,
 * leftover temporary tables and the mapping key. A test prepares rows through Run or values in an
 * ini file, calls the rule as a free function, and then looks at the rows, dataset states or files
 * it left. The rules take the user from fields of Module(), so those fields are set before the
 * call. Datasets in the module are shared, which is why some tests also check whether a query was
 * left open or closed.
 */
#include "clients/main_window_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/service_keys.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class MainWindowRules : public testing::TSqlAppTest {
 protected:
  struct THistoryRow {
    int PersonID;
    std::string ClientID, User, Event;
    cairn::TDateTime EventDate;
  };
  // Borrows the shared QueryGeneric, so it closes the query before replacing the SQL and again
  // after copying the rows out. Sorting by Tran_Date puts the login row before the logout row, and
  // the test indexes the result by that order.
  std::vector<THistoryRow> History() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select * from History order by Tran_Date");
    Query.Open();
    std::vector<THistoryRow> Rows;
    for (; !Query.Eof(); Query.Next())
      Rows.push_back({Query.FieldByName("Person_ID")->AsInteger(),
                      Query.FieldByName("Client_ID")->AsString(),
                      Query.FieldByName("User")->AsString(), Query.FieldByName("Event")->AsString(),
                      Query.FieldByName("Event_Date")->AsDateTime()});
    Query.Close();
    return Rows;
  }
};

TEST_F(MainWindowRules, OneHistoryRowAtSignInAndOneAtSignOut) {
  SignIn("W");
  // The apostrophe would end a quoted SQL literal early, so the rows come out right only if the
  // name reaches the insert intact.
  Module().cUserFullName = "Dana O'Neil";
  WriteLoginHistory(Module());
  WriteLogoutHistory(Module());
  const std::vector<THistoryRow> Rows = History();
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].Event, "Dana O'Neil logged into Brondevalle");
  EXPECT_EQ(Rows[1].Event, "Dana O'Neil logged out of Brondevalle");
  for (const THistoryRow& Row : Rows) {
    EXPECT_EQ(Row.PersonID, 0);
    EXPECT_EQ(Row.ClientID, "");
    EXPECT_EQ(Row.User, "Dana O'Neil");
    EXPECT_EQ(Row.EventDate, cairn::Today());
  }
}

TEST_F(MainWindowRules, AFailedSignInRowNamesTheFailure) {
  SignIn("A");
  // Pointing the insert at a table that does not exist makes the engine refuse it.
  Module().Query("QueryInsertHistory").SetSQLText("insert into NoHistory (Event) values (:Event)");
  try {
    WriteLoginHistory(Module());
    FAIL() << "the failed insert was not reported";
  } catch (const cairn::Exception& E) {
    // The message has to begin with the fixed text and be longer than it, so some detail of the
    // failure must follow.
    EXPECT_TRUE(std::string(E.what()).starts_with(LoginHistoryErrorText)) << E.what();
    EXPECT_GT(std::string(E.what()).size(), LoginHistoryErrorText.size());
  }
}

TEST_F(MainWindowRules, AReadOnlyUserGetsTheClientDatasetsReadOnly) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (1, 'C1', 'Abel', "
      "'A')");
  // One dataset is open and the other closed with its flag cleared. The rule must reopen the
  // first, but only mark the second read-only without opening it.
  Module().OpenTable(Module().Table("TableClients"), false);
  Module().Query("QueryEditRelationship").SetReadOnly(false);
  ReopenClientDatasetsReadOnly(Module());
  ASSERT_EQ(ReadOnlyClientDatasets().size(), 14u);
  for (const std::string& Name : ReadOnlyClientDatasets()) {
    // The name's prefix decides where the dataset is looked up: Table() for names starting with
    // "Table", Query() for the others.
    if (Name.starts_with("Table"))
      EXPECT_TRUE(Module().Table(Name).ReadOnly()) << Name;
    else
      EXPECT_TRUE(Module().Query(Name).ReadOnly()) << Name;
  }
  EXPECT_TRUE(Module().Table("TableClients").Active()) << "reopened, not left closed";
  EXPECT_FALSE(Module().Query("QueryEditRelationship").Active());
  EXPECT_TRUE(Module().Query("QueryEditRelationship").ReadOnly());
  EXPECT_ANY_THROW(Module().Table("TableClients").Edit()) << "the engine refuses the change too";
}

TEST_F(MainWindowRules, TheUsersIndexElseTheConfiguredOne) {
  // Config holds the fallback index. Only dana has a DSort_Order of her own, so ZIP can come from
  // no other row.
  Run("update Config set DSORT_ORDER = 'LAST_FIRST'");
  Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, DSort_Order) "
      "values (2, 'dana', 'Dana', true, 'W', 'ZIP')");
  Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level) values (3, "
      "'O''Hara', 'Olive', true, 'W')");
  Module().cUserName = "dana";
  EXPECT_EQ(PreferredClientIndex(Module()), "ZIP");
  // This user has no DSort_Order and falls back to the configured index. The apostrophe also shows
  // that the lookup copes with a quote in the name.
  Module().cUserName = "O'Hara";
  EXPECT_EQ(PreferredClientIndex(Module()), "LAST_FIRST");
  Module().cUserName = "DANA";
  EXPECT_EQ(PreferredClientIndex(Module()), "LAST_FIRST") << "the sign-in name is exact";
}

TEST_F(MainWindowRules, AlertsDueFromAWeekAgoToTheEndOfToday) {
  SignIn("W");
  Module().iStaffID = 2;
  // Adds a note and its recipient, tied together by Alert_ID = Record_ID. When is pasted in
  // unquoted as an SQL expression, so the database works out the dates relative to the day of the
  // run.
  const auto AddAlert = [this](int ID, const std::string& When, const char* Status, int To) {
    Run("insert into Notes (Record_ID, Person_ID, Subject, Status, Alert_DateTime) values (" +
        std::to_string(ID) + ", 1, 'Call', '" + Status + "', " + When + ")");
    Run("insert into Alert_Recipients (Alert_ID, Recipient_ID, Responsibility_Code) values (" +
        std::to_string(ID) + ", " + std::to_string(To) + ", 'R')");
  };
  // Each of these four misses one condition: the first is eight days old, the second starts
  // tomorrow at midnight, the third has status C, and the fourth goes to staff 9 instead of 2.
  AddAlert(1, "cast(current_date - 8 as timestamp)", "O", 2);
  AddAlert(2, "cast(current_date + 1 as timestamp)", "O", 2);
  AddAlert(3, "cast(current_date as timestamp)", "C", 2);
  AddAlert(4, "cast(current_date as timestamp)", "O", 9);
  EXPECT_FALSE(AlertsDue(Module()));
  // Midnight seven days ago is the earliest moment that still counts, so this single row turns the
  // answer to true.
  AddAlert(5, "cast(current_date - 7 as timestamp)", "O", 2);
  EXPECT_TRUE(AlertsDue(Module()));
  EXPECT_FALSE(Module().Query("QueryAlertsDue").Active());
}

TEST_F(MainWindowRules, LayoutValuesFallBackToTheirDefaults) {
  const std::string Ini = AppData + "/Brondevalle.ini";
  TIniFile File(Ini);
  // A value that is not a number and an empty one both give the default, 19 and 33, just as absent
  // keys give 50, 66 and 0. Only the valid "1" is taken from the file.
  File.WriteString("ClientServicesTab", "RzSplitterClientServicesTopPercent", "abc");
  File.WriteString("ClientServicesTab", "RzSplitterClientServicesBottomPercent", "");
  File.WriteString("HealthNutritionTab", "PageControlCounselingIndex", "1");
  TClientWindowLayout Layout = ReadClientWindowLayout(Ini);
  EXPECT_EQ(Layout.ServicesTopPercent, 19);
  EXPECT_EQ(Layout.ServicesBottomPercent, 33);
  EXPECT_EQ(Layout.HealthHistoryPercent, 50);
  EXPECT_EQ(Layout.OtherInformationHeight, 66);
  EXPECT_EQ(Layout.CounselingIndex, 1);
  EXPECT_EQ(Layout.CaseManagementIndex, 0);
  // The values follow the field order of the struct. Each differs from what was read before, so a
  // field that is not written, or is written under another key, shows up on reading back.
  Layout = {25, 40, 60, 80, 0, 2};
  WriteClientWindowLayout(Ini, Layout);
  const TClientWindowLayout Back = ReadClientWindowLayout(Ini);
  EXPECT_EQ(Back.ServicesTopPercent, 25);
  EXPECT_EQ(Back.ServicesBottomPercent, 40);
  EXPECT_EQ(Back.HealthHistoryPercent, 60);
  EXPECT_EQ(Back.OtherInformationHeight, 80);
  EXPECT_EQ(Back.CounselingIndex, 0);
  EXPECT_EQ(Back.CaseManagementIndex, 2);
}

TEST_F(MainWindowRules, LeftoverTemporaryTablesGoUnlessAnotherSessionHasThemOpen) {
  for (const char* Table : {"UserDietTrans7", "DecodedDietX", "SpecLabels", "HeldDietTrans"})
    Run(std::string("create table \"") + Table + "\" (N integer, primary key (N))");
  const QString Directory = QString::fromStdString(DataDirectoryPath(Module()));
  // Decoys: one has part of a temporary table's name but is a text file, the other has a core
  // table's name with a different extension. Neither may be deleted.
  for (const char* Other : {"DietTransNotes.txt", "Clients.bak"}) {
    QFile File(Directory + "/" + Other);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  // Without retries and with a short wait, the attempt on the held table gives up quickly instead
  // of waiting for the other session.
  Module().CairnSession1.SetLockRetryCount(0);
  Module().CairnSession1.SetLockWaitTime(1);
  // A second session with its own private directory plays another workstation. It is declared
  // before Held and so destroyed after it, which keeps the session alive as long as its table.
  cairn::TCairnSession Other;
  Other.SetSessionName("OtherWorkstation");
  Other.SetPrivateDir(TempDirectory);
  cairn::TCairnTable Held;
  Held.SetSessionName("OtherWorkstation");
  Held.SetDatabaseName(DataDirectory);
  Held.SetTableName("HeldDietTrans");
  Held.Open();
  const std::vector<std::string> Deleted = DeleteLeftoverTemporaryTables(Module());
  const QStringList Left = QDir(Directory).entryList(QDir::Files);
  for (const char* Gone : {"UserDietTrans7", "DecodedDietX", "SpecLabels"}) {
    EXPECT_FALSE(Left.filter(Gone, Qt::CaseInsensitive).size()) << Gone;
    // The returned names are compared by their beginning, so they may carry more than the table
    // name.
    EXPECT_NE(std::find_if(Deleted.begin(), Deleted.end(),
                           [Gone](const std::string& Name) { return Name.starts_with(Gone); }),
              Deleted.end())
        << Gone;
  }
  EXPECT_FALSE(Left.filter("HeldDietTrans", Qt::CaseInsensitive).isEmpty());
  EXPECT_TRUE(Left.contains("DietTransNotes.txt"));
  EXPECT_TRUE(Left.contains("Clients.bak"));
  // Clients.bak already accounts for one match, so at least one file of the real Clients table
  // must remain as well.
  EXPECT_FALSE(Left.filter("Clients.", Qt::CaseInsensitive).size() < 2) << "the core tables stay";
  Held.Close();
}

TEST_F(MainWindowRules, TheMappingKeyComesFromTheDataDirectory) {
  EXPECT_EQ(GetAPIKey(Module(), "GOOGLEMAPS"), "");
  // The temporary ini object is gone at the end of this statement. The next call must find the new
  // file, so the earlier empty answer may not be remembered.
  TIniFile(DataDirectory + "/GoogleMaps.ini").WriteString("API_Keys", "GoogleMapsAPI", "k-123");
  EXPECT_EQ(GetAPIKey(Module(), "GOOGLEMAPS"), "k-123");
}

}  // namespace
}  // namespace bv
