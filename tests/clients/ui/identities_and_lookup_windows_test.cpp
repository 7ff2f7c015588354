/*
 * Works the race and ethnicity dialog and the document look-up with real clicks and keys, and
 * checks both the widgets and the stored rows. SetUp signs in, seeds client 7 with one race and
 * one ethnicity, and opens TableClients, on whose current row the first dialog depends. Count
 * reads single values back between steps, so a write can be seen while the dialog is still open.
 * The look-up is not run directly: it is handed to AddDocument as a port, with a callback that
 * plays the user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "clients/ethnicity_rules.h"
#include "clients/service_application_rules.h"
#include "clients/ui/form_edit_client_race_ethnicity.h"
#include "clients/ui/form_lookup_dialog.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class IdentitiesAndLookup : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
    for (const char* Row : {"(1, 'Race', 'White')", "(2, 'Ethnicity', 'Hispanic')"})
      Run(std::string("insert into Ethnic_Identities (Record_ID, Ethnic_Category, "
                      "Ethnic_Identity) values ") +
          Row);
    Module().OpenTable(Module().Table("TableClients"), false);
  }
  // Gives the first field of the first row as text, which is why the tests compare with "2" and
  // not 2. The query is a shared one from the module, so it is closed again before the next use.
  std::string Count(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    const std::string Value = Query.Fields()[0]->AsString();
    Query.Close();
    return Value;
  }
};

TEST_F(IdentitiesAndLookup, TheClientDialogMovesIdentitiesBetweenItsLists) {
  TFormEditClientRaceEthnicity Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Manage Race/Ethnic Identities");
  QTableWidget* Available = Dialog.GridAvailable();
  QTableWidget* Assigned = Dialog.GridAssigned();
  ASSERT_EQ(Available->rowCount(), 2);
  EXPECT_EQ(Available->item(0, 1)->text(), "Hispanic");  // Ethnicity sorts before Race
  EXPECT_TRUE(Dialog.ActionAddEthnicity()->isEnabled());
  EXPECT_FALSE(Dialog.ActionRemoveEthnicity()->isEnabled());

  // Row 1 is the race, because Hispanic stands in row 0.
  Available->selectRow(1);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonAddEthnicity"), Qt::LeftButton);
  ASSERT_EQ(Assigned->rowCount(), 1);
  EXPECT_EQ(Assigned->item(0, 0)->text(), "White");
  EXPECT_EQ(Assigned->item(0, 1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Available->rowCount(), 1);
  // No row is selected again first: the one identity left after the first move is taken as it is.
  // The action and the button used before lead to the same result.
  Dialog.ActionAddEthnicity()->trigger();
  EXPECT_EQ(Available->rowCount(), 0);
  EXPECT_FALSE(Dialog.ActionAddEthnicity()->isEnabled());
  EXPECT_EQ(Count("select count(*) from Client_Ethnicities where Person_ID = 7"), "2");

  // The primary box is written at once.
  Assigned->item(0, 1)->setCheckState(Qt::Checked);
  EXPECT_EQ(Count("select count(*) from Client_Ethnicities where Primary = 'T'"), "1");

  // The answer is queued before the action is triggered, since the question comes up during that
  // call.
  Prompt.Expect(pkConfirmation, RemoveEthnicityText, paYes);
  Assigned->selectRow(0);
  Dialog.ActionRemoveEthnicity()->trigger();
  // The removed identity returns to the available list, so the total over both grids stays two,
  // and adding is possible again.
  EXPECT_EQ(Assigned->rowCount(), 1);
  EXPECT_EQ(Available->rowCount(), 1);
  EXPECT_TRUE(Dialog.ActionAddEthnicity()->isEnabled());
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Dialog.isVisible());
}

TEST_F(IdentitiesAndLookup, TheLookupSearchesAndPicksOrAddsNothingOnCancel) {
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID) values (1, 7, 3)");
  for (const char* Row : {"(10, 'Lease', 'Rent', 'R')", "(11, 'Income', 'Pay stub', 'O')"})
    Run(std::string("insert into Docs (Doc_ID, Doc_Name, Doc_Description, Requirement_Level) "
                    "values ") +
        Row);
  cairn::TCairnQuery& Apps = Module().Query("QueryServiceApps");
  // The parameter must be set before the query opens, so that it finds application 1 of client 7,
  // to which the document is added.
  Apps.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Apps);
  TServiceApplicationRules Rules(Module());
  // Cancel comes first. The single row counted at the end can then only come from the second pass,
  // which also shows that a cancelled look-up can be repeated.
  for (bool OK : {false, true}) {
    // AddDocument returns whether a document was added, so its result equals OK in both passes.
    EXPECT_EQ(Rules.AddDocument(TFormLookupDialog::Port(
                  nullptr,
                  [&](TFormLookupDialog& Dialog) {
                    EXPECT_EQ(Dialog.windowTitle(), "Look Up a Document");
                    QTableView* Grid = Dialog.Grid();
                    EXPECT_FALSE(Grid->isColumnHidden(1));  // Doc_Name
                    EXPECT_TRUE(Grid->isColumnHidden(0));   // Doc_ID
                    EXPECT_EQ(Grid->model()->headerData(1, Qt::Horizontal).toString(), "Document");
                    // Typing moves the selection instead of filtering the rows. Income sorts
                    // before Lease, so the match is in row 1 although Lease has the lower Doc_ID.
                    QTest::keyClicks(Dialog.SearchText(), "le");
                    EXPECT_EQ(Grid->selectionModel()->selectedRows().at(0).row(), 1);  // Lease
                    QTest::mouseClick(
                        Dialog.findChild<QPushButton*>(OK ? "ButtonOK" : "ButtonCancel"),
                        Qt::LeftButton);
                  })),
              OK);
  }
  // The test gives no order for the document; the new row gets 99.
  EXPECT_EQ(Count("select count(*) from DocUses where Doc_ID = 10 and Sort_Order = 99"), "1");
  EXPECT_EQ(Count("select count(*) from DocUses"), "1");
}

}  // namespace
}  // namespace bv
