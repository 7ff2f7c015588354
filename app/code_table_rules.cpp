/*
 * Guards the diet and service code tables as rows are added or posted, and chooses the number of a
 * new diet. A diet number is also a bit position in masks stored across many tables, so a number
 * must not be reused while its bit is still set somewhere. Inserting a diet first checks the row
 * limit, then NextDietID supplies the number, and posting checks the required fields. A refused
 * step shows its prompt and then throws EAbort. The lookups share the module's QueryGetLastID, so
 * each must finish with it before the next begins.
 */
#include "app/code_table_rules.h"

#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

// StoredDietMaskBits scans each column listed here. A new column that stores diet masks has to be
// added, or NextDietID may give a new diet a number whose bit old rows still carry.
constexpr TDietMaskColumn MaskColumns[] = {
    {"Clients", "DIET_RESTR", "DIET_DESC", false},
    {"Special_Meals", "Special_Restr", "", false},
    {"Special_Meals", "Special_Restr2", "", false},
    {"Special_Meals", "Special_Restr3", "", false},
    {"Special_Meals", "Special_Restr4", "", false},
    {"Special_Meals", "Special_Restr5", "", false},
    {"Selections", "Diets_Affected", "Diets_Affected_Description", true},
    {"Menu_Component_Usage", "Diet", "Diet_Descr", true},
    {"Menu_Component_Usage", "Special_Diet", "Special_Diet_Descr", true},
    {"Menus", "Diet", "Diet_Description", true},
    {"Cold_Bag_Usage", "Diet_Restr", "", false},
    {"Special_Diets", "Special_Diet_Restr", "Special_Diet_Descr", false},
    {"Special_Diets", "Special2_Diet_Restr", "Special2_Diet_Descr", false},
    {"Special_Diets", "Special3_Diet_Restr", "Special3_Diet_Descr", false},
    {"Special_Diets", "Special4_Diet_Restr", "Special4_Diet_Descr", false},
    {"Special_Diets", "Special5_Diet_Restr", "Special5_Diet_Descr", false},
    {"Diet_Translations", "Diet_Restr", "", false},
    {"Deliveries", "Diet_Restr", "Diet_Descr", false},
};

// Diet 1 gives 1 and diet 3 gives 4. DietID must lie between 1 and 32, since a shift outside the
// width is undefined.
uint32_t Bit(int32_t DietID) {
  return uint32_t{1} << (DietID - 1);
}

}  // namespace

std::span<const TDietMaskColumn> DietMaskColumns() {
  return MaskColumns;
}

// The handlers capture this object by pointer, so it must outlive the table's use of them.
void TCodeTableRules::BindDiets(TCairnTable& Diets) {
  Diets.SetBeforeInsert([this](TDataSet& D) { DietsBeforeInsert(D); });
  Diets.SetAfterInsert([this](TDataSet& D) { DietsAfterInsert(D); });
  Diets.SetBeforePost([this](TDataSet& D) { DietsBeforePost(D); });
}

void TCodeTableRules::BindServices(TCairnTable& Services) {
  Services.SetBeforeInsert([this](TDataSet& D) { ServicesBeforeInsert(D); });
}

int32_t TCodeTableRules::RowCount(TDataSet& DataSet) {
  return DataSet.RecordCount();
}

void TCodeTableRules::DietsBeforeInsert(TDataSet& DataSet) {
  if (RowCount(DataSet) >= MaximumDietTypes) {
    FModule.Prompt().Show(pkError, TooManyDietsText);
    throw EAbort();
  }
}

void TCodeTableRules::DietsAfterInsert(TDataSet& DataSet) {
  const int32_t Next = NextDietID();
  if (Next == 0) {
    // The new row has already been begun when this event runs, so it is dropped before the prompt.
    // This can happen below the row limit, when the masks still use the numbers of deleted diets.
    DataSet.Cancel();
    FModule.Prompt().Show(pkError, NoFreeDietIDText);
    throw EAbort();
  }
  DataSet.FieldByName("DIET_ID")->SetAsInteger(Next);
  DataSet.FieldByName("DATE_CREATED")->SetAsDateTime(Today());
}

void TCodeTableRules::DietsBeforePost(TDataSet& DataSet) {
  if (DataSet.FieldByName("DIET_ID")->IsNull()) {
    FModule.Prompt().Show(pkWarning, BlankDietIDText);
    throw EAbort();
  }
  if (DataSet.FieldByName("DIET_CODE")->AsString().empty()) {
    FModule.Prompt().Show(pkWarning, BlankDietCodeText);
    throw EAbort();
  }
  DataSet.FieldByName("LAST_UPDATED")->SetAsDateTime(Now());
  // Reached only when both checks have passed, but still before the row is stored. The callback is
  // optional.
  if (DietListChanged) DietListChanged();
}

void TCodeTableRules::ServicesBeforeInsert(TDataSet& DataSet) {
  if (RowCount(DataSet) >= MaximumServices) {
    FModule.Prompt().Show(pkError, TooManyServicesText);
    throw EAbort();
  }
}

// Combines the masks with OR: stored masks 5 and 6 give 7, so diets 1, 2 and 3 count as in use.
uint32_t TCodeTableRules::StoredDietMaskBits() {
  uint32_t Bits = 0;
  TCairnQuery& Query = *FModule.QueryGetLastID;
  for (const TDietMaskColumn& Column : MaskColumns) {
    Query.SetSQLText("select distinct " + std::string(Column.Field) + " from " + Column.Table +
                     " where " + Column.Field + " <> 0");
    try {
      Query.Open();
    } catch (const Exception&) {
      // A data directory made before the table existed stores no masks in it.
      continue;
    }
    for (Query.First(); !Query.Eof(); Query.Next())
      Bits |= static_cast<uint32_t>(Query.Fields()[0]->AsInteger());
    Query.Close();
  }
  return Bits;
}

int32_t TCodeTableRules::NextDietID() {
  TCairnQuery& Query = *FModule.QueryGetLastID;
  Query.SetSQLText("select max( Diet_ID ) from Diets");
  Query.Open();
  // The engine names the column of the max expression this way. A null value, as for an empty
  // table, counts as 0 and leads to number 1.
  TField* Last = Query.FieldByName("Max Of Diet_ID");
  const int32_t Max = Last == nullptr || Last->IsNull() ? 0 : Last->AsInteger();
  Query.Close();
  if (Max < 1) return 1;
  if (Max + 1 <= MaximumDietTypes) return Max + 1;

  // Reached once the numbers up to the limit cannot simply be continued, so a gap is sought. With
  // diets 1, 2 and 4 in use the bits are 1 + 2 + 8 = 11, and the lowest free number is 3. This
  // call reuses the same query, so it must come before the next statement is set.
  uint32_t Used = StoredDietMaskBits();
  // The range keeps the shift in Bit valid for whatever numbers the table holds.
  Query.SetSQLText("select Diet_ID from Diets where Diet_ID between 1 and 31");
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Used |= Bit(Query.Fields()[0]->AsInteger());
  Query.Close();
  for (int32_t Id = 1; Id <= MaximumDietTypes; ++Id)
    if ((Used & Bit(Id)) == 0) return Id;
  return 0;
}

}  // namespace bv
