#include "refdata/ui/form_edit_napis.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class EditNAPIS : public testing::TSqlAppTest {};

TEST_F(EditNAPIS, TheEditorOffersTheVisibleAnswersAndTypingEditsTheRow) {
  SignIn("A");
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '7.0')");
  Run("insert into NAPIS (Record_ID, Person_ID, Case_Manager) values (3, 7, 'Nina')");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  cairn::TCairnQuery& List = Module().Query("QueryNAPIS");
  List.Close();
  List.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(List);
  List.FieldByName("DEMO_COMBO_Gender")->SetVisible(false);
  TFormEditNAPIS Editor(Module());
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Manage NAPIS Entry");
  EXPECT_EQ(Editor.findChild<QWidget*>("Field_Record_ID"), nullptr);
  EXPECT_EQ(Editor.findChild<QWidget*>("Field_DEMO_COMBO_Gender"), nullptr);
  auto* Manager = Editor.findChild<QLineEdit*>("Field_Case_Manager");
  ASSERT_NE(Manager, nullptr);
  EXPECT_EQ(Manager->text(), "Nina");
  Manager->setFocus();
  Manager->selectAll();
  QTest::keyClicks(Manager, "Omar");
  EXPECT_EQ(List.State(), cairn::dsEdit);
  List.Cancel();
  EXPECT_EQ(List.FieldByName("Case_Manager")->AsString(), "Nina");
  List.FieldByName("DEMO_COMBO_Gender")->SetVisible(true);
}

}  // namespace
}  // namespace bv
