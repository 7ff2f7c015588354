#include "app/code_table_rules.h"

#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

// The diet masks the program stores, as table and field.
struct TMaskColumn {
  const char* Table;
  const char* Field;
};
constexpr TMaskColumn MaskColumns[] = {
    {"Clients", "DIET_RESTR"},           {"Deliveries", "Diet_Restr"},
    {"Special_Meals", "Special_Restr"},  {"Special_Meals", "Special_Restr2"},
    {"Special_Meals", "Special_Restr3"}, {"Special_Meals", "Special_Restr4"},
    {"Special_Meals", "Special_Restr5"}, {"Cold_Bag_Usage", "Diet_Restr"},
    {"Diet_Translations", "Diet_Restr"},
};

uint32_t Bit(int32_t DietID) {
  return uint32_t{1} << (DietID - 1);
}

}  // namespace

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
  if (DietListChanged) DietListChanged();
}

void TCodeTableRules::ServicesBeforeInsert(TDataSet& DataSet) {
  if (RowCount(DataSet) >= MaximumServices) {
    FModule.Prompt().Show(pkError, TooManyServicesText);
    throw EAbort();
  }
}

uint32_t TCodeTableRules::StoredDietMaskBits() {
  uint32_t Bits = 0;
  TCairnQuery& Query = *FModule.QueryGetLastID;
  for (const TMaskColumn& Column : MaskColumns) {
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
  TField* Last = Query.FieldByName("Max Of Diet_ID");
  const int32_t Max = Last == nullptr || Last->IsNull() ? 0 : Last->AsInteger();
  Query.Close();
  if (Max < 1) return 1;
  if (Max + 1 <= MaximumDietTypes) return Max + 1;

  uint32_t Used = StoredDietMaskBits();
  Query.SetSQLText("select Diet_ID from Diets where Diet_ID between 1 and 31");
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Used |= Bit(Query.Fields()[0]->AsInteger());
  Query.Close();
  for (int32_t Id = 1; Id <= MaximumDietTypes; ++Id)
    if ((Used & Bit(Id)) == 0) return Id;
  return 0;
}

}  // namespace bv
