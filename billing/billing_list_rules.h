#pragma once
// The rules of the billing list and edit form convention, which every billing reference table
// keeps (currencies, banks and locations here; salesmen, customer types, taxes and item types
// after them): one member description per table and the rules over it.
//
// A row's checks before it is saved, in order: the required fields ("Field 'Bank Name' must
// have a value"), the member's lookups that must still exist ("Currency no longer exists");
// then a new row takes the largest ID of the table + 1 (1 for an empty table). A failed check
// raises EBillingFieldRefused naming the field, so that the edit window puts the focus there,
// and leaves the row in its edit or insert mode. A second row of the same name is the engine's
// duplicate key (9729), which the edit window answers with the member's "already exists".
//
// Deleting a row asks "Delete '<name>'?" (OK, Cancel: Cancel aborts silently), then runs the
// member's usage tests in order: the first table holding the row's ID refuses with
// "Unable to delete '<name>'..." CR and its reason. A table the billing module never creates
// (the inert payables and inventory tables) holds nothing. Then the member's own rows of a
// dependent table go (a location's inventory balances).
//
// Saving and deleting change data: both ask the rights gate first.
//
//   TBillingListRules Rules(Core, CurrencyMember());
//   Table.SetBeforePost([&](TDataSet& Row) { Rules.BeforePost(Row); });
//   Table.SetBeforeDelete([&](TDataSet& Row) { Rules.BeforeDelete(Row); });

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view SaveChangesText = "Do you want to save changes?";
// The engine's duplicate-key error.
inline constexpr uint16_t DuplicateKeyCode = 9729;

// "Delete '" + name + "'?" and "Unable to delete '" + name + "'..." + CR + reason.
std::string DeleteQuestionText(std::string_view Name);
std::string UnableToDeleteText(std::string_view Name, std::string_view Reason);
// Whether an error is the engine's refusal of a duplicate key.
bool IsDuplicateKeyError(const std::exception& E);

// A refused value of a row: the field whose control takes the focus, and the message.
class EBillingFieldRefused : public cairn::Exception {
 public:
  EBillingFieldRefused(std::string FieldName, std::string_view Message)
      : Exception(Message), FFieldName(std::move(FieldName)) {}
  const std::string& FieldName() const { return FFieldName; }

 private:
  std::string FFieldName;
};

// A field that must hold a value; with ZeroIsEmpty a 0 counts as none (a lookup's ID).
struct TRequiredField {
  std::string Field;
  std::string Message;
  bool ZeroIsEmpty = false;
};

// A lookup ID that must still name a row of another table.
struct TExistingLookup {
  std::string Field;        // in the member's row
  std::string LookupTable;  // holding it as its LookupField
  std::string LookupField;
  std::string Message;
};

// A table whose rows refuse the deletion when one holds the row's ID in Field.
struct TUsageTest {
  std::string Table;
  std::string Field;
  std::string Reason;
};

struct TBillingListMember {
  std::string TableName;  // "Currency"
  std::string IDField;    // "CurrencyID"
  std::string NameField;  // "CurrencyName"
  std::string NameIndex;  // the case-insensitive name index the list shows the rows in
  std::string ListCaption, EditCaption;
  std::string NewCaption;  // the edit window's caption while a new row has no ID and no name
  std::string Plural;      // the things' plural name, for the Help menu: "Currencies"
  int32_t HelpContext = 0;
  std::string DuplicateText;
  std::vector<TRequiredField> Required;
  std::vector<TExistingLookup> Existing;
  std::vector<TUsageTest> UsageTests;
  // The table whose rows of the deleted row's ID (by IDField) go with it ("" none).
  std::string DependentTable;
};

const TBillingListMember& CurrencyMember();
const TBillingListMember& BankMember();
const TBillingListMember& LocationMember();

class TBillingListRules {
 public:
  TBillingListRules(TDataModule1& Core, const TBillingListMember& Member);
  ~TBillingListRules();
  TBillingListRules(const TBillingListRules&) = delete;
  TBillingListRules& operator=(const TBillingListRules&) = delete;

  const TBillingListMember& Member() const { return FMember; }

  // The largest ID of the table + 1, or 1 for an empty table (qryLastID).
  int32_t NextID();
  // The required fields and the lookups that must exist, in order; raises EBillingFieldRefused.
  void CheckRow(const cairn::TDataSet& Row);
  // The rights gate, CheckRow, and the new ID of a row being inserted without one.
  void BeforePost(cairn::TDataSet& Row);
  // The rights gate, the question, the usage tests and the dependent rows (see above).
  void BeforeDelete(cairn::TDataSet& Row);
  // The first usage test that finds the ID in use: its reason, else nullopt.
  std::optional<std::string> UsageOf(int32_t ID);
  // The row's caption in its edit window: its name, or the new-row caption while the ID and the
  // name are both empty.
  std::string Caption(const cairn::TDataSet& Row) const;

 private:
  // Whether an existing table holds Value in Field (a missing table holds nothing).
  bool TableHolds(const std::string& Table, const std::string& Field, int32_t Value);
  TDataModule1& FCore;
  const TBillingListMember& FMember;
  std::unique_ptr<cairn::TCairnQuery> qryLastID;
};

// ---- The list's report: on every page the title and a heading row, then a line per row,
// the date and "Page n of m" at the foot.

struct TBillingReportColumn {
  std::string Field;
  std::string Heading;
  double Width = 40;  // millimetres
};
// The report template (templates/README.md, a UTF-8 JSON document) of a list over the pipeline
// named Pipeline; the texts given are engine text.
std::string BillingListReportTemplate(std::string_view Title, std::string_view Pipeline,
                                      const std::vector<TBillingReportColumn>& Columns);

}  // namespace bv
