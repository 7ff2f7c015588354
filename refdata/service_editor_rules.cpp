/*
 * Fills defaults, derived fields and dates for services and meal items as their rows are inserted
 * and posted, after the inherited handler has run. Posting a service also looks up its fund's
 * number and applies the limit on exclusive services; deleting one removes its dependent rows. The
 * lookups borrow the shared usage query and the module's named queries, so each is closed before
 * use. EnsureReservedItem stands apart: it opens the item table itself and closes it again.
 */
#include "refdata/service_editor_rules.h"

#include "app/code_table_rules.h"
#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_table.h"

namespace bv {

using namespace cairn;

namespace {

constexpr const char* Weekdays[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};

}  // namespace

std::string TooManyExclusiveServicesText() {
  const std::string Limit = std::to_string(MutuallyExclusiveServiceLimit);
  return std::string("This program does not support more than ") + Limit +
         " mutually exclusive services." + Limit + " have already been defined!";
}

// Frequency matters only for type "D": "D" with "O" gives true and true, "D" with another
// frequency true and false, and another type false twice.
TServiceVisibility ServiceVisibility(std::string_view ServiceType, std::string_view Frequency) {
  const bool Delivery = ServiceType == "D";
  return {Delivery, Delivery && Frequency == "O"};
}

// Hands over to the module's shared rules and, unlike the other insert handlers here, does not
// call the inherited one.
void TServiceEditorRules::BeforeInsert(TDataSet& DataSet) {
  FModule.CodeTableRules().ServicesBeforeInsert(DataSet);
}

void TServiceEditorRules::AfterInsert(TDataSet& DataSet) {
  TCodeEditorRules::AfterInsert(DataSet);
  for (const char* Day : Weekdays) DataSet.FieldByName(Day)->SetAsBoolean(false);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Mutl_Excl")->SetAsBoolean(false);
}

void TServiceEditorRules::BeforePost(TDataSet& DataSet) {
  TCodeEditorRules::BeforePost(DataSet);
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
  // The fund's number follows the code chosen, for the rules that read the number.
  TField* Code = DataSet.FieldByName("Default_Funding_CD");
  TField* Number = DataSet.FieldByName("Default_Funding_Source");
  // An empty code, a code without a fund and a fund with a null number all clear the field, so the
  // number of an earlier code cannot remain.
  if (Code->AsString().empty()) {
    Number->Clear();
  } else {
    TCairnQuery& Query = FQueryCheckForUsage;
    Query.Close();
    Query.SetSQLText("Select Fund_ID from FundSrcs where Fund_Cd = :Fund_Cd");
    Query.ParamByName("Fund_Cd").SetAsString(Code->AsString());
    TScopeExit Closed([&Query] { Query.Close(); });
    FModule.OpenQuery(Query);
    if (Query.IsEmpty() || Query.Fields()[0]->IsNull())
      Number->Clear();
    else
      Number->SetAsInteger(Query.Fields()[0]->AsInteger());
  }
  TCairnQuery& Count = FModule.Query("QueryGetMutExclSvcsCnt");
  TScopeExit Closed([&Count] { Count.Close(); });
  Count.Close();
  FModule.OpenQuery(Count);
  const int32_t Exclusive = Count.FieldByName("ExclusiveServicesCount")->AsInteger();
  // Exceeding the limit does not stop the post: the message is shown and the service is stored
  // with the flag cleared. A count equal to the limit passes.
  if (Exclusive > MutuallyExclusiveServiceLimit && DataSet.FieldByName("Mutl_Excl")->AsBoolean()) {
    FModule.Prompt().Show(pkError, TooManyExclusiveServicesText());
    DataSet.FieldByName("Mutl_Excl")->SetAsBoolean(false);
  }
}

void TServiceEditorRules::BeforeDelete(TDataSet& DataSet) {
  // The inherited handler runs first, so that an exception from it leaves the dependent rows in
  // place. Both deletes then go to RunInChange in one call.
  TCodeEditorRules::BeforeDelete(DataSet);
  const Variant Service = DataSet.FieldByName("Service_ID")->Value();
  RunInChange(
      {{"Delete from Default_Items where Service_ID = :Service_ID", {{"Service_ID", Service}}},
       {"Delete from FundUses where Service_ID = :Service_ID", {{"Service_ID", Service}}}});
}

void TServiceEditorRules::AfterClose() {
  // Closed and opened again, because an open result would not show the services as just edited; it
  // is left open.
  TCairnQuery& Exclusive = FModule.Query("QueryMutuallyExclusiveDeliveryServices");
  Exclusive.Close();
  FModule.OpenQuery(Exclusive);
}

void TMealItemRules::AfterInsert(TDataSet& DataSet) {
  TCodeEditorRules::AfterInsert(DataSet);
  for (const char* Flag : {"Frozen_Itm", "Bulk_Item", "Itemize_Diets"})
    DataSet.FieldByName(Flag)->SetAsBoolean(false);
  // The reserved item has 0 in both sort fields, so items starting at 1 sort after it.
  DataSet.FieldByName("Meal_Sort")->SetAsInteger(1);
  DataSet.FieldByName("Item_Sort")->SetAsInteger(1);
  // A new item is delivered whatever is confirmed, as a blank choice would be.
  DataSet.FieldByName("Confirmation_Required")->SetAsString("-");
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TMealItemRules::BeforePost(TDataSet& DataSet) {
  TCodeEditorRules::BeforePost(DataSet);
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TMealItemRules::EnsureReservedItem() {
  TCodeTable& Items = FTable;
  TScopeExit Closed([&Items] { Items.Close(); });
  // The insert handler is taken off so that its defaults, such as the "-" for confirmation, do not
  // enter the reserved row. Neither it nor the earlier index is put back here.
  Items.SetAfterInsert({});
  Items.SetIndexName("ITEM_ID");
  FModule.OpenTable(Items, false);
  Items.First();
  // In Item_ID order the first row is enough to tell whether the reserved item exists, as long as
  // no item has a lower number.
  if (Items.FieldByName("Item_ID")->AsInteger() == ReservedItemID) return;
  Items.Append();
  Items.FieldByName("Item_ID")->SetAsInteger(ReservedItemID);
  Items.FieldByName("Meal")->SetAsString("O");
  Items.FieldByName("Meal_Sort")->SetAsInteger(0);
  Items.FieldByName("Meal_Item")->SetAsString(ReservedItemText);
  Items.FieldByName("Item_Sort")->SetAsInteger(0);
  Items.FieldByName("Number_Meals")->SetAsInteger(0);
  Items.Post();
}

}  // namespace bv
