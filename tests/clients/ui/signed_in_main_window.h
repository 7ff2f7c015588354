#pragma once
// The main window signed in as "tess" (rights "W"), shown and activated, for tests of what it
// hosts.

#include <memory>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"

namespace bv::testing {

inline std::unique_ptr<TFormClients> SignedInMainWindow(TDataModule1& Module) {
  cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText(
      "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) values "
      "(21, 'tess', 'Tess Tester', true, 'W', :Password)");
  Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
  Query.ExecSQL();
  auto Form = std::make_unique<TFormClients>(Module);
  Form->SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
  });
  Form->show();
  Form->FormActivate();
  return Form;
}

}  // namespace bv::testing
