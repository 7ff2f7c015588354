/*
 * Reads sign-in and sign-out events from History and reduces them to the latest pair for each
 * user. The constructor prepares two queries and the layout of a memory table, but runs nothing.
 * Refresh runs both queries from one start date, passes the rows of the second through
 * PairMostRecentEvents and writes what is kept to the table. Close can be called on its own and
 * also runs on destruction.
 */
#include "refdata/login_activity.h"

#include <cmath>

#include "app/data_module1.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TDateTime LoginStartDate(TDateTime Now, int32_t Days) {
  // A date-time counts days, with the time as the fraction: 45000.75 less 1 is 44999.75, and the
  // floor leaves 44999, the midnight that starts that day.
  return std::floor(Now - Days);
}

// Rows must come grouped by user with the sign-in first, as only the last sign-in seen is
// remembered. Given A in at 9:00, A out at 8:00 and B out at 10:00, only A's sign-in is kept: A's
// sign-out is not later, and B has no sign-in before it. Equal times drop the sign-out too.
std::vector<TLoginEvent> PairMostRecentEvents(const std::vector<TLoginEvent>& Rows) {
  std::vector<TLoginEvent> Kept;
  std::optional<std::string> User;
  TDateTime LoginTime = 0;
  for (const TLoginEvent& Row : Rows) {
    if (Row.Login) {
      User = Row.User;
      LoginTime = *Row.Login;
      Kept.push_back({Row.User, Row.Event, Row.Login, std::nullopt});
    } else if (Row.Logout && User && *User == Row.User && *Row.Logout > LoginTime) {
      Kept.push_back({Row.User, Row.Event, std::nullopt, Row.Logout});
    }
  }
  return Kept;
}

TLoginActivity::TLoginActivity(TDataModule1& Module)
    : FModule(Module),
      FLogIns(NewModuleQuery(
          Module, "QueryLogIns",
          "select event, tran_date, User, \n"
          "if ( Pos ('into' in Event) > 0 then 'Logged In' else 'Logged Out') as Action \n"
          "from History \n"
          "where \n"
          "((event like '%logged into%') or (event like '%logged out%')) and \n"
          "Tran_Date >= :dStartDate\n"
          "Order by User, Tran_Date descending nocase")),
      FMostRecent(NewModuleQuery(
          Module, "QueryMostRecentEvents",
          "select User, Event, Max(Tran_Date) as Login_Time, Cast('' as TimeStamp) as "
          "Logout_Time from History \n"
          "where Event like '%logged in%' and Cast(Tran_date as Date) >= :dStartDate\n"
          "Group by User\n"
          "union all\n"
          "Select User, Event, Cast('' as TimeStamp) as Login_Time, Max(Tran_Date) as "
          "Logout_Time from History \n"
          "where Event like '%logged out%' and Cast( Tran_Date as Date) >= :dStartDate\n"
          "Group by User\n"
          "Order by User, Logout_Time")),
      FMemTable(std::make_unique<TCairnTable>()) {
  FLogIns->SetReadOnly(true);
  FMostRecent->SetReadOnly(true);
  TCairnTable& T = *FMemTable;
  T.SetName("MemTableMostRecentEvents");
  T.SetSessionName(Module.CairnSession1.SessionName());
  T.SetDatabaseName("Memory");
  T.SetTableName("MemTableMostRecentEvents");
  T.TableFieldDefs().Add("User", ftString, 25, false);
  T.TableFieldDefs().Add("Login_Time", ftDateTime, 0, false);
  T.TableFieldDefs().Add("Logout_Time", ftDateTime, 0, false);
  T.TableFieldDefs().Add("Event", ftString, 20, false);
  T.IndexDefs().Add("User_Time", "User;LogOut_Time", TIndexOptions());
}

TLoginActivity::~TLoginActivity() {
  // An exception leaving a destructor would end the program, so a failed close is swallowed.
  try {
    Close();
  } catch (...) {
  }
}

void TLoginActivity::Refresh(int32_t Days) {
  // Taken once for both queries, so that midnight passing between them cannot give them different
  // start dates.
  const TDateTime Start = LoginStartDate(Now(), Days);
  FLogIns->Close();
  FLogIns->ParamByName("dStartDate").SetAsDate(Start);
  FLogIns->Open();
  FMostRecent->Close();
  FMostRecent->ParamByName("dStartDate").SetAsDate(Start);
  FMostRecent->Open();

  TCairnTable& T = *FMemTable;
  T.Close();
  FModule.OpenTable(T, true);
  // Without this, rows from an earlier Refresh would stay beside the new ones.
  T.EmptyTable();
  T.Close();
  FModule.OpenTable(T, false);
  // Orders the table by user and then sign-out time, whatever order the rows are appended in.
  T.SetIndexName("User_Time");

  std::vector<TLoginEvent> Rows;
  TField* User = FMostRecent->FieldByName("User");
  TField* Event = FMostRecent->FieldByName("Event");
  TField* Login = FMostRecent->FieldByName("Login_Time");
  TField* Logout = FMostRecent->FieldByName("Logout_Time");
  for (FMostRecent->First(); !FMostRecent->Eof(); FMostRecent->Next()) {
    TLoginEvent Row{User->AsString(), Event->AsString()};
    // A null time leaves the optional empty, which is how the pairing tells a sign-in from a
    // sign-out.
    if (!Login->IsNull()) Row.Login = Login->AsDateTime();
    if (!Logout->IsNull()) Row.Logout = Logout->AsDateTime();
    Rows.push_back(std::move(Row));
  }
  // Keeps bound controls from following each appended row. Both the normal and the failing path
  // below must enable them again, or they would stay frozen.
  T.DisableControls();
  try {
    for (const TLoginEvent& Row : PairMostRecentEvents(Rows)) {
      T.Append();
      T.FieldByName("User")->SetAsString(Row.User);
      // Cut to the 20 characters the constructor gave the Event field.
      T.FieldByName("Event")->SetAsString(Row.Event.substr(0, 20));
      if (Row.Login) T.FieldByName("Login_Time")->SetAsDateTime(*Row.Login);
      if (Row.Logout) T.FieldByName("Logout_Time")->SetAsDateTime(*Row.Logout);
      T.Post();
    }
  } catch (...) {
    T.EnableControls();
    throw;
  }
  T.EnableControls();
  T.First();
}

void TLoginActivity::Close() {
  FModule.CloseTable(*FMemTable);
}

}  // namespace bv
