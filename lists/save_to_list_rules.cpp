/*
 * Backs the dialog that picks the list selected members are copied to. One live query over Lists
 * holds the row being started or edited, and three read-only queries supply the names, services
 * and items. Open comes first; the Show and Picked methods then move the live query between
 * browsing, editing and inserting. Accept posts what is pending and turns the list's name into
 * TargetListID, while Cancel empties the three results.
 */
#include "lists/save_to_list_rules.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

// The module's own lists only, as in every list picker of the module.
constexpr std::string_view SaveListsSQL = "Select * from Lists where Reason = 'LST'";
constexpr std::string_view NamesSQL =
    "Select Record_ID, List_Name from Lists where Reason = 'LST' order by List_Name";
constexpr std::string_view SaveServicesSQL =
    "Select Service_ID, Service_Desc from Services where Service_Type = 'D'";
constexpr std::string_view SaveItemsSQL = "Select Item_ID, Meal_Item from Items";

}  // namespace

TSaveToListRules::TSaveToListRules(TDataModuleLists& Lists) : FModuleLists(Lists) {
  TDataModule1& Module = Lists.Module();
  FLists = NewModuleQuery(Module, "QueryLists", SaveListsSQL);
  FLists->SetRequestLive(true);
  FNames = NewModuleQuery(Module, "QueryListNames", NamesSQL);
  FNames->SetReadOnly(true);
  FServices = NewModuleQuery(Module, "QueryServices", SaveServicesSQL);
  FServices->SetReadOnly(true);
  FItems = NewModuleQuery(Module, "QueryItems", SaveItemsSQL);
  FItems->SetReadOnly(true);
  FListsSource = std::make_unique<TDataSource>();
  FListsSource->SetDataSet(FLists.get());

  // Hung on both events, so the edits that ServicePicked and ItemPicked start need the write right
  // too.
  const auto Gate = [&Module](TDataSet&) { Module.RequireRight(rkWrite); };
  FLists->SetBeforeInsert(Gate);
  FLists->SetBeforeEdit(Gate);
  // The module's defaults go in first; clearing Updated_By before them could be undone by them.
  FLists->SetAfterInsert([this](TDataSet& D) {
    FModuleLists.QueryListsAfterInsert(D);
    D.FieldByName("Updated_By")->Clear();
  });
  FLists->SetAfterPost([this](TDataSet& D) { FModuleLists.QueryListsAfterPost(D); });
  // The module's handler deals with the error, and daAbort then ends the post as an EAbort, which
  // Accept and SettleBeforeClosing catch without a message of their own.
  FLists->SetOnPostError([this](TDataSet& D, EDatabaseError& E, TDataAction& Action) {
    FModuleLists.QueryListsPostError(D, E);
    Action = daAbort;
  });
}

// Each query has its own try, so a failure in one still lets the rest close and no exception
// leaves the destructor. A pending row is dropped, not saved.
TSaveToListRules::~TSaveToListRules() {
  for (TCairnQuery* Q : {FLists.get(), FNames.get(), FServices.get(), FItems.get()}) {
    try {
      if (Q == FLists.get() && Editing()) Q->Cancel();
      Q->Close();
    } catch (...) {
      LogException("TSaveToListRules", std::current_exception());
    }
  }
}

bool TSaveToListRules::Editing() const {
  return FLists->State() == dsEdit || FLists->State() == dsInsert;
}

bool TSaveToListRules::Open() {
  TDataModule1& Module = FModuleLists.Module();
  for (TCairnQuery* Q : {FServices.get(), FItems.get(), FNames.get(), FLists.get()})
    Module.OpenQuery(*Q);
  FLists->First();
  return FLists->RecordCount() >= 2;
}

// A row already started is kept with what was typed into it. A pending edit is dropped without the
// question PickList asks.
void TSaveToListRules::ShowNewList() {
  if (FLists->State() == dsInsert) return;
  if (FLists->State() == dsEdit) FLists->Cancel();
  FLists->Append();
}

// PickList settles only a pending edit, so a started row must be cancelled before the cursor
// moves.
void TSaveToListRules::ShowExistingList(std::optional<int32_t> PickedListID) {
  if (FLists->State() == dsInsert) FLists->Cancel();
  if (PickedListID) PickList(*PickedListID);
}

bool TSaveToListRules::PickList(int32_t ListID) {
  TDataModule1& Module = FModuleLists.Module();
  if (FLists->State() == dsEdit) {
    if (Module.Prompt().Ask(pkConfirmation, SaveListBeforeNavigatingText, pbYesNo) == paYes)
      FLists->Post();
    else
      FLists->Cancel();
  }
  // Reached only with the edit settled: a Post that throws leaves the method before the cursor
  // moves.
  if (!FLists->Locate("Record_ID", Variant(ListID), {})) {
    Module.Prompt().Show(pkError, ListByRecordIDErrorText);
    return false;
  }
  return true;
}

// Returning early on "S" avoids starting an edit, and demanding the write right, when nothing
// would change.
void TSaveToListRules::ServicePicked() {
  if (FLists->FieldByName("Service_Method")->AsString() == "S") return;
  if (!Editing()) FLists->Edit();
  FLists->FieldByName("Service_Method")->SetAsString("S");
}

void TSaveToListRules::ItemPicked() {
  if (FLists->FieldByName("Item_Method")->AsString() == "S") return;
  if (!Editing()) FLists->Edit();
  FLists->FieldByName("Item_Method")->SetAsString("S");
}

bool TSaveToListRules::Accept(bool NewList) {
  cNewOrExistingList = NewList ? "N" : "E";
  try {
    if (NewList && FLists->State() != dsInsert) ShowNewList();
    if (Editing()) FLists->Post();
    // An empty query has no List_Name to read; this leaves quietly by the EAbort path.
    if (FLists->IsEmpty()) throw EAbort();
    cSelectedListName = FLists->FieldByName("List_Name")->AsString();
    TargetListID = FModuleLists.ListIDFromName(cSelectedListName);
    if (!TargetListID) throw EAbort();
  } catch (const EAbort&) {
    Cancel();
    return false;
  } catch (const std::exception& E) {
    FModuleLists.Module().Prompt().Show(pkError, E.what());
    Cancel();
    return false;
  }
  return true;
}

// Drops a started row only. An edit whose post failed in Accept stays pending, and
// SettleBeforeClosing asks about it.
void TSaveToListRules::Cancel() {
  cNewOrExistingList.clear();
  cSelectedListName.clear();
  TargetListID.reset();
  if (FLists->State() == dsInsert) FLists->Cancel();
}

void TSaveToListRules::SettleBeforeClosing() {
  if (!Editing()) return;
  if (FModuleLists.Module().Prompt().Ask(pkConfirmation, SaveListBeforeClosingText, pbYesNo) ==
      paYes) {
    // A post that aborts falls through to the Cancel below, as if the answer had been no.
    try {
      FLists->Post();
      return;
    } catch (const EAbort&) {
    }
  }
  FLists->Cancel();
}

}  // namespace bv
