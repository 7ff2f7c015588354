/*
 * Works the relationship dialog, the individuals lookup it opens and the related-clients list
 * through their own methods and buttons. The fixture signs in, stores one client, two individuals
 * and a list of relationships, and leaves the client table on that client. The first two tests
 * hand AddRelationship a callback that builds the form, works it and returns whether it was
 * accepted, then read the stored rows. An expected warning is queued in Prompt before the action
 * that raises it, and the closing check on Prompt's failures covers the whole test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/db_edit.h"
#include "clients/ui/form_relationships.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class RelationshipWindows : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (7, "
        "'7.0', 'Ann', 'Lee', 'A')");
    // Neither insert gives a number, and the tests count on Bo Dr being individual 1 and the
    // clinic being 2, so the order of these two lines matters.
    Run("insert into Individuals (FIRST_NAME, LAST_NAME) values ('Bo', 'Dr')");
    Run("insert into Individuals (ORGANIZATION) values ('Clinic')");
    cairn::TCairnTable& Config = *Module().TableConfig;
    Config.Edit();
    // One relationship per line, parted by CR LF. The dialog offers these two and "Bill-To" after
    // them.
    Config.FieldByName("RELATIONSHIP_LIST")->SetAsString("Doctor\r\nNurse");
    // The Canadian format is what makes the address label read "City / Prov / Postal:" in the
    // first test.
    Config.FieldByName("POSTAL_FORMAT")->SetAsString("CAN");
    Config.Post();
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // AddRelationship is passed no client, so the table's current row has to be client 7 before a
    // test begins.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
};

TEST_F(RelationshipWindows, TheDialogOffersTheListAndRefusesASecondBillTo) {
  // The client already has a Bill-To, so choosing that kind again must be refused. It also takes
  // record number 1, which makes the added row number 2.
  Run("insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (1, 7, 1, "
      "'Bill-To')");
  TRelationshipRules Rules(Module());
  int Shown = 0;
  const bool Added = Rules.AddRelationship([&] {
    ++Shown;
    // The form lives only inside the callback and is gone before AddRelationship carries on with
    // the answer.
    TFormRelationship Form(Module());
    Form.show();
    EXPECT_EQ(Form.windowTitle(), "Relationship");
    QComboBox* Kind = Form.Kind();
    EXPECT_EQ(Kind->count(), 3);
    EXPECT_EQ(Kind->itemText(2), "Bill-To");
    EXPECT_EQ(Form.findChild<QCheckBox*>("DBCheckBoxAware")->text(),
              "Relation is aware of client's medical status");
    EXPECT_EQ(Form.findChild<TIndividualFields*>("PanelIndividual")->CityLabel()->text(),
              "City / Prov / Postal:");
    EXPECT_FALSE(Form.PanelShown());  // no individual yet
    Form.SetIndividual(2);
    EXPECT_TRUE(Form.PanelShown());
    EXPECT_EQ(Form.findChild<TDBEdit*>("DBEditORGANIZATION")->text(), "Clinic");
    Kind->setCurrentText("Bill-To");
    // The refusal leaves the form open, so the same form can be accepted afterwards with another
    // kind.
    Prompt.Expect(pkWarning, SecondBillToText);
    Form.OKClick();
    EXPECT_TRUE(Form.isVisible());
    Kind->setCurrentText("Doctor");
    Form.OKClick();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    return Form.result() == QDialog::Accepted;
  });
  EXPECT_EQ(Shown, 1);
  EXPECT_TRUE(Added);
  // The refused attempt leaves no row behind: only the old Bill-To and the accepted Doctor are
  // stored.
  EXPECT_EQ(
      Column("select Record_ID, INDIV_ID, RELATIONSHIP from Relationships order by Record_ID"),
      (std::vector<std::string>{"1|1|Bill-To", "2|2|Doctor"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(RelationshipWindows, CancelStoresNothingAndTheLookupChoosesTheIndividual) {
  TRelationshipRules Rules(Module());
  EXPECT_FALSE(Rules.AddRelationship([&] {
    TFormRelationship Form(Module());
    Form.show();
    // Has to be set before LookupClick, which opens the lookup and returns only when it has
    // closed. The cast relies on that lookup being a TFormIndividual.
    Form.OnDialogShown = [&](QDialog& Dialog) {
      auto& Individuals = static_cast<TFormIndividual&>(Dialog);
      EXPECT_EQ(Individuals.windowTitle(), "Related Individuals Maintenance");
      // The order chosen also decides which field is searched, so "cli" finds "Clinic", individual
      // 2, by its organization in spite of the lower case.
      Individuals.SetOrderBy("ORGANIZATION");
      EXPECT_EQ(Individuals.SearchField(), "Organization");
      Individuals.Search("cli");
      Individuals.OKClick();
    };
    Form.LookupClick();
    EXPECT_EQ(Module().Query("QueryEditRelationship").FieldByName("Indiv_ID")->AsInteger(), 2);
    EXPECT_TRUE(Form.PanelShown());
    Form.CancelClick();
    EXPECT_EQ(Form.cWhichButton, "Cancel");
    return Form.result() == QDialog::Accepted;
  }));
  EXPECT_TRUE(Column("select Record_ID from Relationships").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(RelationshipWindows, RelatedClientsListAndLocateTheClient) {
  // Client 7 is on file and client 99 is not, so one row can be located and the other can only
  // raise the warning.
  TFormRelatedClients Form(Module(), "Clients related to Bo Dr",
                           {{7, "7.0", "Ann", "Lee", "Doctor"}, {99, "99.0", "No", "One", "X"}},
                           true);
  Form.show();
  EXPECT_TRUE(Form.findChild<QLabel*>("PanelExplanation")->isVisible());
  EXPECT_EQ(Form.findChild<QTableWidget*>("wwDBGrid1")->rowCount(), 2);
  Prompt.Expect(pkWarning, RelatedClientNotFoundText);
  Form.ChooseRow(1);
  EXPECT_TRUE(Form.isVisible());
  Form.ReportFile = QString::fromStdString(TempDirectory) + "/Related.pdf";
  Form.findChild<QPushButton*>("ButtonPrint")->click();
  QFile Report(Form.ReportFile);
  ASSERT_TRUE(Report.open(QIODevice::ReadOnly));
  // A PDF file begins with these four bytes, which shows that a report was written without reading
  // its contents.
  EXPECT_TRUE(Report.read(4) == "%PDF");
  // Choosing a client that exists accepts the form, so this comes after the steps that need it
  // open.
  Form.ChooseRow(0);
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
