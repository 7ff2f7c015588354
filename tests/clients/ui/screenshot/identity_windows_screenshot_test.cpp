// The identities editor, the category editor, the client's identities dialog and the lookup
// dialog on a virtual X display.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "clients/service_application_rules.h"
#include "clients/ui/form_edit_client_race_ethnicity.h"
#include "clients/ui/form_lookup_dialog.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_ethnic_categories.h"
#include "refdata/ui/form_edit_ethnicities.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Seeds a few identities, a client and a document, then builds four windows over the same data
// module and saves pictures of them. The rows go in by SQL first, the tables and the lookup query
// are opened after that, and a window is built once its data is there. The first three windows
// live in blocks of their own, so one is destroyed before the next is built.
class IdentityWindowsScreenshot : public testing::TSqlAppTest {
 protected:
  void Save(QWidget& Window, const char* Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), QString(Name) + ".png");
  }
};

TEST_F(IdentityWindowsScreenshot, TheWindowsShowTheirListsReadably) {
  SignIn("A");
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
  for (const char* Row :
       {"(1, 'Race', 'White')", "(2, 'Ethnicity', 'Hispanic or Latino')", "(3, 'Race', 'Asian')"})
    Run(std::string("insert into Ethnic_Identities (Record_ID, Ethnic_Category, "
                    "Ethnic_Identity) values ") +
        Row);
  // Ethnic_ID 3 points at the identity with Record_ID 3, the race Asian, so that is the identity
  // person 7 has.
  Run("insert into Client_Ethnicities (Person_ID, Ethnic_ID, Primary, Sort) values (7, 3, 'T', 1)");
  Run("insert into Docs (Doc_ID, Doc_Name, Doc_Description) values (10, 'Proof of income', "
      "'Tax form or pay stub')");
  cairn::TCairnTable& Config = *Module().TableConfig;
  // Edit needs an open table, and Config may be open already, so it is opened here only when it is
  // not.
  if (!Config.Active()) Module().OpenTable(Config, false);
  Config.Edit();
  // One field holds the whole list, a category to a line; the two names match the Ethnic_Category
  // values inserted above.
  Config.FieldByName("ETHNIC_CATEGORIES")->SetAsString("Race\r\nEthnicity\r\n");
  Config.Post();
  Module().OpenTable(Module().Table("TableClients"), false);
  {
    TFormEditEthnicities Editor(Module());
    Save(Editor, "ethnic_identities_editor");
    Editor.RzPageControl1()->setCurrentWidget(Editor.TabEdit());
    Save(Editor, "ethnic_identities_edit_page");
  }
  {
    TFormEditEthnicCategories Categories(Module());
    Save(Categories, "ethnic_categories_editor");
  }
  {
    TFormEditClientRaceEthnicity Client(Module());
    Save(Client, "client_race_ethnicity");
  }
  cairn::TCairnQuery& List = Module().Query("QueryDocumentConditionLookUp");
  Module().OpenQuery(List);
  TFormLookupDialog Lookup(List, DocumentLookup());
  Save(Lookup, "document_lookup");
  List.Close();
}

}  // namespace
}  // namespace bv
