/*
 * Applies the rules for items and item types at each stage of a record's life: defaults and
 * numbering on insert, conversion of typed input, and the checks before saving and deleting. The
 * functions keep no working state; they act on the dataset row handed to them and mostly refuse by
 * throwing, so a caller must let the exception stop the save or delete. Both checks that consult
 * other tables go through one counting helper on the core module's session. The two list
 * descriptions are constants built on first use.
 */
#include "billing/item_rules.h"

#include "app/data_module1.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_counters.h"
#include "billing/billing_list_rules.h"
#include "billing/customer_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

// SQL must select a count as its first column and name its one parameter ID. A query of its own
// leaves the caller's datasets and their current rows alone.
bool QueryCounts(TDataModule1& Core, const std::string& SQL, int32_t ID) {
  TCairnQuery Probe;
  Probe.SetSessionName(Core.CairnDatabase1.SessionName());
  Probe.SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  Probe.SetSQLText(SQL);
  Probe.ParamByName("ID").SetAsInteger(ID);
  Probe.Open();
  // COUNT(*) without grouping returns one row even when nothing matches, so the field can be read
  // without testing for an empty result.
  const bool Found = Probe.Fields()[0]->AsInteger() > 0;
  Probe.Close();
  return Found;
}

}  // namespace

// Required and UsageTests stay unset here, because CheckItem and BeforeDeleteItem make those tests
// for items. The index named is the item number's, matching the duplicate text, although the name
// field is the description.
const TBillingListMember& ItemMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "Item";
    M.IDField = "ItemID";
    M.NameField = "ItemDescription";
    M.NameIndex = "ItemNo";
    M.ListCaption = "Items";
    M.EditCaption = "Item";
    M.NewCaption = std::string(NewItemCaption);
    M.Plural = "Items";
    M.HelpContext = 710;
    M.DuplicateText = std::string(ItemNoExistsText);
    return M;
  }();
  return Member;
}

const TBillingListMember& ItemTypeMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "ItemType";
    M.IDField = "ItemTypeID";
    M.NameField = "TypeName";
    M.NameIndex = "TypeName1";
    M.ListCaption = "Item Types";
    M.EditCaption = "Item Type";
    M.NewCaption = "New Item Type";
    M.Plural = "Item Types";
    M.HelpContext = 760;
    M.DuplicateText = "Item Type already exists";
    M.Required = {{"TypeName", "Field 'Type Name' must have a value"}};
    // Each entry gives the table to search, its field holding the type's ID, and the text that
    // refuses the deletion.
    M.UsageTests = {{"Item", "ItemTypeID", "Item(s) exist for this item type"}};
    return M;
  }();
  return Member;
}

// Spaces are dropped before the length is tested, so "g p" gives "GP" and "a b c" passes, while
// "abcd" throws. Blank input gives an empty result, not an error.
std::string TaxCodesText(std::string_view Typed) {
  std::string Codes;
  for (const char C : Typed) {
    if (C == ' ') continue;
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')))
      throw EConvertError("Tax codes are letters only: '" + std::string(Typed) + "'");
    Codes += static_cast<char>(C >= 'a' ? C - 'a' + 'A' : C);
  }
  if (Codes.size() > 3)
    throw EConvertError("At most three tax codes: '" + std::string(Typed) + "'");
  return Codes;
}

std::string ItemQuestionName(const TDataSet& Item) {
  return Item.FieldByName("ItemNo")->AsString() + ": " +
         Item.FieldByName("ItemDescription")->AsString();
}

// Only a row being inserted falls back to the fixed caption; a stored item without a description
// gets an empty one.
std::string ItemCaption(const TDataSet& Item) {
  const std::string Description = Item.FieldByName("ItemDescription")->AsString();
  return Description.empty() && Item.State() == dsInsert ? std::string(NewItemCaption)
                                                         : Description;
}

// The number and ID fields must stand in the same order as the two counter functions. Suspended is
// cleared even when numbering fails, so the result has to be tested before posting.
bool NumberNewItem(TCairnTable& ItemCtl, TDataSet& Item) {
  const bool Numbered =
      NumberFromCounter(ItemCtl, *Item.FieldByName("ItemNo"), *Item.FieldByName("ItemID"),
                        TakeNextItemNo, TakeNextItemID);
  Item.FieldByName("Suspended")->SetAsBoolean(false);
  return Numbered;
}

// ItemNo and ItemID are left out on purpose: the copy needs its own from NumberNewItem.
void CopyItem(const TDataSet& From, TDataSet& Item) {
  for (const char* Name : {"ItemDescription", "TaxCodes", "UnitPrice", "Notes", "ItemTypeID"})
    Item.FieldByName(Name)->Assign(*From.FieldByName(Name));
}

void BindItemFields(TDataSet& Item) {
  Item.FieldByName("ItemNo")->SetDisplayLabel("Item no.");
  Item.FieldByName("ItemDescription")->SetDisplayLabel("Description");
  // The part after the semicolon formats negative prices, in parentheses. A price field of another
  // class keeps its own format.
  if (auto* Price = dynamic_cast<TFloatField*>(Item.FieldByName("UnitPrice")))
    Price->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  // The conversion runs before the field is touched, so refused input leaves the old codes in
  // place. Blank input is stored as null, not as an empty string.
  Item.FieldByName("TaxCodes")->SetOnSetText([](TField& Field, std::string_view Text) {
    const std::string Codes = TaxCodesText(Text);
    if (Codes.empty())
      Field.Clear();
    else
      Field.SetAsString(Codes);
  });
}

// The first failure ends the checks, and the exception carries the field's name along with the
// text. The database is asked last, once the row itself is complete.
void CheckItem(TDataModule1& Core, const TDataSet& Item) {
  SecurityCheck(Core, "Items", "", rkWrite);
  const auto Empty = [&](const char* Name) {
    const TField* F = Item.FieldByName(Name);
    return F->IsNull() || F->AsString().empty();
  };
  if (Empty("ItemNo")) throw EBillingFieldRefused("ItemNo", ItemNoRequiredText);
  if (Empty("ItemDescription"))
    throw EBillingFieldRefused("ItemDescription", ItemDescriptionRequiredText);
  const TField* Type = Item.FieldByName("ItemTypeID");
  // A type ID of 0 counts as no type chosen, the same as null.
  if (Type->IsNull() || Type->AsInteger() == 0)
    throw EBillingFieldRefused("ItemTypeID", ItemTypeRequiredText);
  // The type may have been deleted since it was chosen, so its row is looked up again at each
  // save.
  if (!QueryCounts(Core, "SELECT COUNT(*) FROM ItemType WHERE ItemTypeID=:ID", Type->AsInteger()))
    throw EBillingFieldRefused("ItemTypeID", ItemTypeGoneText);
}

bool ItemOnInvoices(TDataModule1& Core, int32_t ItemID) {
  return QueryCounts(Core, "SELECT COUNT(*) FROM ARInvDet WHERE ItemID=:ID", ItemID);
}

// The invoice test follows the question, so a confirmed deletion can still be refused.
void BeforeDeleteItem(TDataModule1& Core, const TDataSet& Item) {
  SecurityCheck(Core, "Items", "", rkWrite);
  const std::string Name = ItemQuestionName(Item);
  if (Core.Prompt().Ask(pkConfirmation, DeleteQuestionText(Name), pbOKCancel) != paOK)
    throw EAbort();
  if (ItemOnInvoices(Core, Item.FieldByName("ItemID")->AsInteger()))
    throw Exception(UnableToDeleteText(Name, ItemInvoicesText));
}

// Field and index are chosen together so that the search runs in the order of the searched field.
// With isNumber, "10" can find "1001".
bool LocateItemPrefix(TCairnTable& Items, TItemSearchBox Box, std::string_view Prefix) {
  const char* Index = Box == isNumber ? "ItemNo" : "ItemDescription1";
  const char* Field = Box == isNumber ? "ItemNo" : "ItemDescription";
  if (Items.IndexName() != Index) Items.SetIndexName(Index);
  TLocateOptions Options{loPartialKey};
  if (Box == isDescription) Options = {loCaseInsensitive, loPartialKey};
  return Items.Locate(Field, Variant(std::string(Prefix)), Options);
}

// Negative IDs also give no filter; 3 gives "ItemTypeID = 3".
std::string ItemTypeFilterText(int32_t ItemTypeID) {
  return ItemTypeID > 0 ? "ItemTypeID = " + std::to_string(ItemTypeID) : std::string();
}

void SetItemTypeDefaults(TDataSet& ItemType) {
  ItemType.FieldByName("Inventory")->SetAsBoolean(false);
  ItemType.FieldByName("CostingMethod")->SetAsInteger(1);
}

void CheckItemTypeDeletable(TDataModule1& Core, const TDataSet& ItemType) {
  const TField* ID = ItemType.FieldByName("ItemTypeID");
  // A null ID passes, since such a row is not yet a stored type. ID 6 is refused and 7 is the
  // first allowed.
  if (!ID->IsNull() && ID->AsInteger() < FirstOwnItemType) {
    Core.Prompt().Show(pkWarning, SystemItemTypeText);
    throw EAbort();
  }
}

}  // namespace bv
