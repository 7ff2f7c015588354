/*
 * Checks the rules for items and item types: how typed tax codes are stored, how a new item takes
 * its numbers, what a save demands and what stops a deletion. The fixture opens one Item table on
 * the billing module's session and hooks CheckItem to BeforePost, so Post runs the same check that
 * Refusal calls directly. Rows written with Run reach that open table through Refresh, and an
 * answer is queued on Prompt before the call that asks for it.
 */
#include "billing/item_rules.h"

#include <gtest/gtest.h>

#include "billing/billing_list_rules.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

using namespace cairn;

TEST(ItemTaxCodes, TypedCodesAreKeptInCapitalsAndOnlyLettersPass) {
  struct TCase {
    const char* Typed;
    const char* Stored;  // nullptr: refused
  };
  // The three letters of "PGh" pass, the four of "pgst" do not. Blanks around a code are dropped,
  // and an empty entry is stored as empty, not refused.
  const TCase Cases[] = {{"pg", "PG"},      {"PGh", "PGH"},  {"", ""},        {" p ", "P"},
                         {"pgst", nullptr}, {"p1", nullptr}, {"p;", nullptr}, {"'", nullptr}};
  for (const TCase& C : Cases) {
    if (C.Stored)
      EXPECT_EQ(TaxCodesText(C.Typed), C.Stored) << C.Typed;
    else
      EXPECT_THROW(TaxCodesText(C.Typed), EConvertError) << C.Typed;
  }
}

class Items : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Item.SetSessionName(Module().CairnDatabase1.SessionName());
    Item.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    Item.SetTableName("Item");
    Item.Open();
    BindItemFields(Item);
    Item.SetBeforePost([this](TDataSet& Row) { CheckItem(Module(), Row); });
  }
  void TearDown() override {
    Item.Close();
    TBillingTest::TearDown();
  }
  // Runs the check without posting, so the row stays open and a test can mend one field at a time.
  // An empty result means accepted; an exception of another type passes through and fails the
  // test.
  std::string Refusal() {
    try {
      CheckItem(Module(), Item);
      return "";
    } catch (const EBillingFieldRefused& E) {
      return E.FieldName() + ": " + E.what();
    }
  }
  TCairnTable Item;
};

TEST_F(Items, NewItemsAreNumberedFromTheCounterAndCheckedBeforeSaving) {
  // A counter of 0 and one of 10000001 both restart at 1001, and an ItemID counter of 0 starts at
  // 10000. ItemCtl is left holding the next numbers, 1002 and 10001.
  for (int32_t Counter : {0, 10000001}) {
    Run("update ItemCtl set NextItemNo = " + std::to_string(Counter) + ", NextItemID = 0");
    Item.Append();
    ASSERT_TRUE(NumberNewItem(*Billing->TableItemCtl, Item));
    EXPECT_EQ(Item.FieldByName("ItemNo")->AsString(), "1001") << Counter;
    EXPECT_EQ(Item.FieldByName("ItemID")->AsInteger(), 10000);
    EXPECT_FALSE(Item.FieldByName("Suspended")->AsBoolean());
    EXPECT_EQ(Rows("select NextItemNo, NextItemID from ItemCtl"),
              std::vector<std::string>{"1002|10001"});
    Item.Cancel();
  }
  // This row skips NumberNewItem, so it has no number yet. Each refusal names the first field that
  // fails, which fixes the order as number, description, type.
  Item.Append();
  EXPECT_EQ(Refusal(), "ItemNo: Field 'Item no.' must have a value");
  Item.FieldByName("ItemNo")->SetAsString("5001");
  EXPECT_EQ(Refusal(), "ItemDescription: Field 'Description' must have a value");
  Item.FieldByName("ItemDescription")->SetAsString("Hot meal");
  EXPECT_EQ(Refusal(), "ItemTypeID: Field 'Item Type' must have a value");
  // Type 0 counts as no type at all, while 99 is looked up and not found.
  Item.FieldByName("ItemTypeID")->SetAsInteger(0);
  EXPECT_EQ(Refusal(), "ItemTypeID: Field 'Item Type' must have a value");
  Item.FieldByName("ItemTypeID")->SetAsInteger(99);
  EXPECT_EQ(Refusal(), "ItemTypeID: Item Type no longer exists");
  Item.FieldByName("ItemTypeID")->SetAsInteger(2);
  EXPECT_EQ(Refusal(), "");
  Item.FieldByName("TaxCodes")->SetText("pg");
  Item.FieldByName("ItemID")->SetAsInteger(77);
  Item.Post();
  EXPECT_EQ(
      Rows("select ItemNo, ItemDescription, TaxCodes, ItemTypeID from Item where ItemID = 77"),
      std::vector<std::string>{"5001|Hot meal|PG|2"});
}

TEST_F(Items, AnItemOnAnyInvoiceLineAndTheSystemItemTypesAreNotDeleted) {
  Run("insert into Item (ItemID, ItemNo, ItemDescription, ItemTypeID) values (77, '5001', "
      "'Hot meal', 7)");
  Run("insert into ItemType (ItemTypeID, TypeName) values (7, 'Snacks')");
  Item.Refresh();
  ASSERT_TRUE(Item.Locate("ItemID", Variant(int32_t{77}), {}));
  EXPECT_EQ(ItemQuestionName(Item), "5001: Hot meal");
  Prompt.Expect(pkConfirmation, "Delete '5001: Hot meal'?", paCancel);
  EXPECT_THROW(BeforeDeleteItem(Module(), Item), EAbort);
  // With an invoice line on item 77, answering OK is not enough: the deletion is still refused,
  // and the text gives the reason.
  Run("insert into ARInvDet (ARInvoiceID, Seq, ItemID) values (1, 1, 77)");
  Prompt.Expect(pkConfirmation, "Delete '5001: Hot meal'?", paOK);
  try {
    BeforeDeleteItem(Module(), Item);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Unable to delete '5001: Hot meal'...\rInvoice(s) exist for this item");
  }
  Run("delete from ARInvDet");
  Prompt.Expect(pkConfirmation, "Delete '5001: Hot meal'?", paOK);
  EXPECT_NO_THROW(BeforeDeleteItem(Module(), Item));
  // Item types: 1 to 6 are the system's; 7 goes when no item has it.
  TCairnTable Types;
  Types.SetSessionName(Module().CairnDatabase1.SessionName());
  Types.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
  Types.SetTableName("ItemType");
  Types.Open();
  ASSERT_TRUE(Types.Locate("ItemTypeID", Variant(int32_t{6}), {}));
  Prompt.Expect(pkWarning, "System-defined Item Types can't be deleted!");
  EXPECT_THROW(CheckItemTypeDeletable(Module(), Types), EAbort);
  ASSERT_TRUE(Types.Locate("ItemTypeID", Variant(int32_t{7}), {}));
  EXPECT_NO_THROW(CheckItemTypeDeletable(Module(), Types));
  TBillingListRules Rules(Module(), ItemTypeMember());
  EXPECT_EQ(Rules.UsageOf(7), std::optional<std::string>("Item(s) exist for this item type"));
  // Type 7 itself stays in its table, so it is now unused but the next ID is still 8, one above
  // the highest.
  Run("delete from Item");
  EXPECT_EQ(Rules.UsageOf(7), std::nullopt);
  EXPECT_EQ(Rules.NextID(), 8);
  Types.Close();
}

}  // namespace
}  // namespace bv
