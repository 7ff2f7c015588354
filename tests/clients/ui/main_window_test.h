#pragma once
// The main window as its command tests use it: signed in as Tess Tester with the rights letter
// given, over the rows seeded first (a client among them).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

// Maeve Obi, person 1, client "C1", active.
inline constexpr const char* MaeveObiRow =
    "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (1, 'C1', "
    "'Maeve', 'Obi', 'A')";

class TMainWindowTest : public TSqlAppTest {
 protected:
  // Seeds the rows, signs Tess in with Rights and shows the window; BeforeShow sets what must be
  // in place before the first show.
  void OpenWindow(const char* Rights, const std::vector<std::string>& Rows,
                  const std::function<void(TFormClients&)>& BeforeShow = {}) {
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    Module().cUserRights.clear();
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) "
        "values (21, 'tess', 'Tess Tester', true, :Rights, :Password)");
    Query.ParamByName("Rights").SetAsString(Rights);
    Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
    Query.ExecSQL();
    for (const std::string& Row : Rows) Run(Row);
    Form = std::make_unique<TFormClients>(Module());
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    if (BeforeShow) BeforeShow(*Form);
    Form->show();
    Form->FormActivate();
  }
  // The first column of the statement's first row.
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    const std::string Text = Query.Fields()[0]->AsString();
    Query.Close();
    return Text;
  }
  void TearDown() override {
    Form.reset();
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  std::unique_ptr<TFormClients> Form;
};

}  // namespace bv::testing
