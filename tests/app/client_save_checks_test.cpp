#include <gtest/gtest.h>

#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ClientSaveChecks : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Services (SERVICE_ID, DEFAULT_FREQUENCY) values (5, 'O')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, SVCS_USED, "
        "DELIVERY_TYPE) values (1, 'C1', 'Abel', 'I', 5, 'E')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (2, 'C2', "
        "'Brook', 'A')");
  }
  cairn::TCairnTable& Client(int32_t PersonId) {
    cairn::TCairnTable& Table = Module().Table("TableClients");
    if (!Table.Active()) Module().OpenTable(Table, false);
    EXPECT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(PersonId), {}));
    return Table;
  }
  std::string Stored(const std::string& Field, int32_t PersonId = 1) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select " + Field +
                     " from Clients where PERSON_ID = " + std::to_string(PersonId));
    Query.Open();
    return Query.FieldByName(Field)->AsString();
  }
};

TEST_F(ClientSaveChecks, FutureBirthDateKeepsTheEditWritesNothingAndDoesNotScroll) {
  cairn::TCairnTable& Table = Client(1);
  Table.Edit();
  Table.FieldByName("LAST_NAME")->SetAsString("Changed");
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today() + 1);
  Prompt.Expect(pkWarning, FutureBirthDateText);
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  EXPECT_EQ(Table.State(), cairn::dsEdit);
  EXPECT_EQ(Table.FieldByName("LAST_NAME")->AsString(), "Changed");
  EXPECT_EQ(Stored("LAST_NAME"), "Abel");

  // Moving away tries the save first; refused, the same client stays in its edit.
  Prompt.Expect(pkWarning, FutureBirthDateText);
  EXPECT_THROW(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}), cairn::EAbort);
  EXPECT_EQ(Table.State(), cairn::dsEdit);
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 1);
  EXPECT_EQ(Stored("LAST_NAME"), "Abel");

  // Checked again at each save: a corrected date is saved by the next scroll.
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today());
  Prompt.Expect(pkConfirmation, ReactivateClientText, paNo);  // the status was left alone
  Table.FieldByName("STATUS")->SetAsString("A");
  ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  EXPECT_EQ(Stored("LAST_NAME"), "Changed");
  EXPECT_EQ(Stored("STATUS"), "I");
}

TEST_F(ClientSaveChecks, ReactivationIsConfirmedAndNoKeepsTheOtherChanges) {
  for (const TPromptAnswer Answer : {paYes, paNo}) {
    SCOPED_TRACE(Answer == paYes ? "Yes" : "No");
    Run("update Clients set STATUS = 'I', LAST_NAME = 'Abel' where PERSON_ID = 1");
    cairn::TCairnTable& Table = Client(1);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("STATUS")->SetAsString("A");
    Table.FieldByName("LAST_NAME")->SetAsString("Again");
    Prompt.Expect(pkConfirmation, ReactivateClientText, Answer);
    Table.Post();
    EXPECT_EQ(Stored("STATUS"), Answer == paYes ? "A" : "I");
    EXPECT_EQ(Module().cNewStatus, Answer == paYes ? "A" : "I");
    EXPECT_EQ(Stored("LAST_NAME"), "Again");
  }
}

TEST_F(ClientSaveChecks, DeliveryTypeFollowsTheServiceAsTheRulesSay) {
  struct TCase {
    const char* Name;
    const char* Before;  // the stored delivery type at the start of the edit
    const char* Entered;
    TPromptAnswer Answer;  // paNone: no question
    const char* Saved;
  };
  for (const TCase& C : {
           TCase{"empty takes the service's, unasked", "E", "", paNone, "O"},
           TCase{"changed away from the service's, Yes", "O", "E", paYes, "O"},
           TCase{"changed away from the service's, No", "O", "E", paNo, "E"},
           TCase{"unchanged but unlike the service's", "E", "E", paNone, "E"},
           TCase{"changed to the service's", "E", "O", paNone, "O"},
       }) {
    SCOPED_TRACE(C.Name);
    Run(std::string("update Clients set STATUS = 'A', DELIVERY_TYPE = '") + C.Before +
        "' where PERSON_ID = 1");
    cairn::TCairnTable& Table = Client(1);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("DELIVERY_TYPE")->SetAsString(C.Entered);
    if (C.Answer != paNone) Prompt.Expect(pkWarning, DeliveryTypeOfServiceText, C.Answer);
    Table.Post();
    EXPECT_EQ(Stored("DELIVERY_TYPE"), C.Saved);
  }
  // A client with no service (and no birth date), or with a service that is not in the table
  // or has no usual delivery type, is never asked and keeps what was entered.
  Run("insert into Services (SERVICE_ID) values (6)");
  for (const char* Service : {"0", "6", "9"}) {
    SCOPED_TRACE(Service);
    Run(std::string("update Clients set DELIVERY_TYPE = 'O', SVCS_USED = ") + Service +
        " where PERSON_ID = 2");
    cairn::TCairnTable& Table = Client(2);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("DELIVERY_TYPE")->SetAsString("E");
    Table.Post();
    EXPECT_EQ(Stored("DELIVERY_TYPE", 2), "E");
  }
}

}  // namespace
}  // namespace bv
