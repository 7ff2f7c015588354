#pragma once
// The rules of billing items and item types, which the item windows keep.
//
// Items come from the synchronisation with the core meal items; staff set their tax codes (up to
// three letters, kept in capitals) and notes. A new item (a copy of one) is numbered from the
// counter table ItemCtl in up to 150 rounds, as customers are from CustCtl: its number the next
// item number (1001 when the counter is below 1001 or above 10000000), its key the next item ID
// (10000 when the counter is 0). Before an item is saved it needs a number, a description and a
// type that still exists. An item any invoice line uses cannot be deleted.
//
// Item types 1 to 6 are the system's own and cannot be deleted; another goes only while no item
// has it. A new type is no inventory type, costed by weighted average, and takes the largest
// type ID + 1.

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {
class TCairnTable;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;
struct TBillingListMember;

inline constexpr std::string_view ItemNoRequiredText = "Field 'Item no.' must have a value";
inline constexpr std::string_view ItemDescriptionRequiredText =
    "Field 'Description' must have a value";
inline constexpr std::string_view ItemTypeRequiredText = "Field 'Item Type' must have a value";
inline constexpr std::string_view ItemTypeGoneText = "Item Type no longer exists";
inline constexpr std::string_view ItemNoExistsText = "Item no. already exists";
inline constexpr std::string_view ItemInvoicesText = "Invoice(s) exist for this item";
inline constexpr std::string_view SystemItemTypeText =
    "System-defined Item Types can't be deleted!";
inline constexpr std::string_view NewItemCaption = "New Item";
inline constexpr std::string_view CopiedItemCaption = "New (copied) Item";
// The types below this ID are the system's own.
inline constexpr int32_t FirstOwnItemType = 7;

const TBillingListMember& ItemMember();
const TBillingListMember& ItemTypeMember();

// What typed tax codes are stored as: the letters in capitals, at most three; any other
// character refused with EConvertError.
std::string TaxCodesText(std::string_view Typed);

// The item's name in its questions: number + ": " + description.
std::string ItemQuestionName(const cairn::TDataSet& Item);
// The caption of an item's window: its description, or "New Item" while a new one has none.
std::string ItemCaption(const cairn::TDataSet& Item);

// Numbers the inserted item from ItemCtl (up to 150 rounds) and clears its suspended flag;
// false when every round failed.
bool NumberNewItem(cairn::TCairnTable& ItemCtl, cairn::TDataSet& Item);
// Copies the description, tax codes, unit price, notes and type of From into the new item.
void CopyItem(const cairn::TDataSet& From, cairn::TDataSet& Item);
// The tax codes' rule on the item's field.
void BindItemFields(cairn::TDataSet& Item);
// The rights gate and the checks before saving, in order; raises EBillingFieldRefused.
void CheckItem(TDataModule1& Core, const cairn::TDataSet& Item);
// The rights gate, the question "Delete '<no>: <description>'?" and the invoice-line test;
// raises EAbort when not confirmed.
void BeforeDeleteItem(TDataModule1& Core, const cairn::TDataSet& Item);
// Whether an invoice line names the item.
bool ItemOnInvoices(TDataModule1& Core, int32_t ItemID);

// The item picker's search: the first item whose number begins with Prefix (case-sensitive, in
// the order of the "ItemNo" index) or whose description does (ignoring case, index
// "ItemDescription1"); the table takes that index first. False, the table where it was, when
// none does.
enum TItemSearchBox : uint8_t { isNumber, isDescription };
bool LocateItemPrefix(cairn::TCairnTable& Items, TItemSearchBox Box, std::string_view Prefix);
// The picker's type filter: "ItemTypeID = " + id, or none for 0.
std::string ItemTypeFilterText(int32_t ItemTypeID);

// The first settings of a new item type.
void SetItemTypeDefaults(cairn::TDataSet& ItemType);
// Refuses a system-defined type before anything is asked (the warning shown, then EAbort).
void CheckItemTypeDeletable(TDataModule1& Core, const cairn::TDataSet& ItemType);

}  // namespace bv
