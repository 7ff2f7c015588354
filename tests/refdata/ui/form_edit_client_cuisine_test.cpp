/*
 * Checks that picking a cuisine in the dialog edits the client's row in the shared TableClients
 * and leaves it unposted. The table is opened before the dialog is made, since the dialog shows
 * and edits that open row. The pending value is read from the table and the stored one through a
 * separate query.
 */
#include "refdata/ui/form_edit_client_cuisine.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ClientCuisine : public testing::TSqlAppTest {};

TEST_F(ClientCuisine, TheListChangesTheClientsCuisineWithoutSavingIt) {
  SignIn("A");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (2, 'Regular')");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (4, 'Kosher')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, CUISINE_ID) values (7, '7.0', 2)");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  TFormEditClientCuisine Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Client Cuisine");
  QComboBox* Cuisine = Dialog.LookupCuisine();
  EXPECT_EQ(Cuisine->currentText(), "Regular");
  EXPECT_EQ(Clients.State(), cairn::dsBrowse) << "showing changes nothing";
  // No activated signal is emitted here, so the dialog has to respond to the change of index
  // itself.
  Cuisine->setCurrentIndex(Cuisine->findText("Kosher"));
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  EXPECT_EQ(Clients.FieldByName("CUISINE_ID")->AsInteger(), 4);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select CUISINE_ID from Clients");
  Query.Open();
  EXPECT_EQ(Query.Fields()[0]->AsInteger(), 2) << "the dialog posts nothing";
  Query.Close();
  // The change to 4 is still pending after OK and is dropped here.
  Clients.Cancel();
}

}  // namespace
}  // namespace bv
