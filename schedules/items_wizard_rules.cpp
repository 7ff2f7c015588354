/*
 * Drives the pages of a wizard that builds a client's item lists for the weekdays and writes them
 * to Default_Items. Next fills Typical when page 1 is left and Adjusted when page 3 is left; the
 * editing methods then change whichever list they are handed. Finish deletes the client's rows and
 * writes each day from one of the two lists, skipping a day that matches the defaults held under
 * PERSON_ID 0. FormShow has to run first, because the day methods offered, and so the meaning of
 * MethodIndex, rest on what it finds.
 */
#include "schedules/items_wizard_rules.h"

#include <algorithm>

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "schedules/custom_items_rules.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The sort must be stable: rows may share a sort order, and re-sorting after an addition must not
// shuffle them on screen.
void SortList(TWizardList& List) {
  std::stable_sort(List.begin(), List.end(), [](const TWizardItem& A, const TWizardItem& B) {
    return A.SortOrder < B.SortOrder;
  });
}

}  // namespace

bool SaveClientBeforeItemsWizard(TDataModule1& Module) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  if (Module.CairnDatabase1.InTransaction()) Module.Opener().ShowTransactionStatus(true);
  // A closed table, or one that is only being browsed, holds no edit to settle, so the wizard may
  // open without a question.
  if (!Clients.Active() || (Clients.State() != cairn::dsEdit && Clients.State() != cairn::dsInsert))
    return true;
  switch (Module.Prompt().Ask(pkConfirmation, SaveClientBeforeWizardText,
                              TPromptButtons(pbYes | pbNo | pbCancel))) {
    case paYes: Clients.Post(); return true;
    case paNo: Clients.Cancel(); return true;
    // Any answer other than Yes or No counts as Cancel and leaves the record in its edit state.
    default: return false;
  }
}

// Page 0 shows only Start, pages 1 to 4 show Prior and Next, and page 5 shows Prior and Finish.
TWizardButtons WizardButtons(int Page) {
  TWizardButtons B;
  B.Start = Page == 0;
  B.Prior = Page >= 1;
  B.Next = Page >= 1 && Page <= 4;
  B.Finish = Page == 5;
  return B;
}

TItemsWizardRules::TItemsWizardRules(TDataModule1& Module, int32_t PersonID, int32_t SvcsUsed)
    : iSvcsUsed(SvcsUsed), FModule(Module), FPersonID(PersonID) {}

void TItemsWizardRules::FormShow() {
  cWhichButton = "None";
  Page = 0;
  try {
    FHasCurrentItems = HasCustomItems(FModule, FPersonID, iSvcsUsed);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    FHasCurrentItems = false;
  }
}

// MethodIndex points into this list, so the same index changes meaning with FHasCurrentItems: 1 is
// dmUseWizard when the client has rows and dmDefaults when not. MethodEntries walks this list so
// that captions and methods stay in step.
std::vector<TDayMethod> TItemsWizardRules::Methods() const {
  if (FHasCurrentItems) return {dmModifyExisting, dmUseWizard, dmDefaults, dmScratch};
  return {dmUseWizard, dmDefaults, dmScratch};
}

std::vector<std::string> TItemsWizardRules::MethodEntries() const {
  std::vector<std::string> Entries;
  for (TDayMethod M : Methods()) switch (M) {
      case dmModifyExisting: Entries.emplace_back("Modify the existing items for this day"); break;
      case dmUseWizard: Entries.emplace_back("Use what is defined in the current wizard"); break;
      case dmDefaults: Entries.emplace_back("Use the default items for the client's service"); break;
      case dmScratch: Entries.emplace_back("From scratch"); break;
    }
  return Entries;
}

// PersonID 0 reads the service's defaults. ByItem does more than change the order: it also skips
// the quantity repair below, so it serves as the silent form for existence checks and for
// comparing. The fields are read by position and must follow the select list.
TWizardList TItemsWizardRules::DayRows(int32_t PersonID, std::string_view Day, bool ByItem) {
  TWizardList List;
  TStatement(FModule).ForEach(
      std::string("select ITEM_ID, QUANTITY, SORT_ORDER, DEL_DAY from Default_Items where "
                  "PERSON_ID = :Person_ID and SERVICE_ID = :Service_ID and DEL_DAY = :Del_Day "
                  "and DELIV_ID is null ") +
          (ByItem ? "Order by Item_ID" : "Order by Sort_Order"),
      {{"Person_ID", PersonID}, {"Service_ID", iSvcsUsed}, {"Del_Day", std::string(Day)}},
      [&](cairn::TDataSet& Row) {
        TWizardItem I;
        I.ItemID = Row.Fields()[0]->AsInteger();
        const cairn::TField* Qty = Row.Fields()[1];
        I.Quantity = Qty->IsNull() ? 0 : Qty->AsInteger();
        I.SortOrder = Row.Fields()[2]->AsInteger();
        // A null quantity was read as 0 above; in a working list it becomes 1 with a warning,
        // while a ByItem read keeps the 0.
        if (!ByItem && I.Quantity <= 0) {
          FModule.Prompt().Show(pkWarning, "On " + Row.Fields()[3]->AsString() + ", Item ID " +
                                               std::to_string(I.ItemID) +
                                               " does not have a quantity assigned.\r\nIts "
                                               "quantity has been set to 1 for this wizard.");
          I.Quantity = 1;
        }
        List.push_back(I);
      });
  return List;
}

// Takes the first day, Monday onwards, that has rows: with items on Tuesday and Thursday only,
// Tuesday's become the typical day.
void TItemsWizardRules::FillTypicalFromCurrent() {
  for (const char* Day : ItemDays) {
    // A cheap look first, so that the quantity warnings come once, for the day taken.
    if (!TStatement(FModule)
             .Integer("select count(*) from Default_Items where PERSON_ID = :Person_ID and "
                      "SERVICE_ID = :Service_ID and DEL_DAY = :Del_Day and DELIV_ID is null",
                      {{"Person_ID", FPersonID},
                       {"Service_ID", iSvcsUsed},
                       {"Del_Day", std::string(Day)}})
             .value_or(0))
      continue;
    Typical = DayRows(FPersonID, Day);
    return;
  }
  FModule.Prompt().Show(pkError, NotIdentifiedText);
  Typical.clear();
}

void TItemsWizardRules::FillTypicalFromDefaults() {
  // The service is read again from the client's record and replaces iSvcsUsed, which later reads,
  // the delete and the inserts all use. A null service leaves the earlier value.
  TStatement(FModule).ForEach("select SVCS_USED from Clients where PERSON_ID = :Person_ID",
                              {{"Person_ID", FPersonID}}, [&](cairn::TDataSet& Row) {
                                if (!Row.Fields()[0]->IsNull())
                                  iSvcsUsed = Row.Fields()[0]->AsInteger();
                              });
  for (const char* Day : ItemDays) {
    // The ByItem read raises no quantity warnings, so they appear once, from the second read of
    // the day that is taken.
    if (DayRows(0, Day, true).empty()) continue;
    Typical = DayRows(0, Day);
    return;
  }
  FModule.Prompt().Show(pkWarning, NoDefaultsText);
  Typical.clear();
}

void TItemsWizardRules::FillAdjusted() {
  const std::vector<TDayMethod> M = Methods();
  // An index past the offered methods falls back to the first of them.
  const TDayMethod Method = MethodIndex < M.size() ? M[MethodIndex] : M.front();
  const char* Day = ItemDays[size_t(std::clamp(AdjustDay, 0, 6))];
  switch (Method) {
    case dmModifyExisting: {
      if (DayRows(FPersonID, Day, true).empty()) {
        FModule.Prompt().Show(pkWarning, NoItemsForDayText);
        return;
      }
      Adjusted = DayRows(FPersonID, Day);
      return;
    }
    // This is a copy, so editing the adjusted day leaves Typical alone, and later edits of Typical
    // reach Adjusted only when page 3 is left again.
    case dmUseWizard: Adjusted = Typical; return;
    case dmDefaults: {
      if (DayRows(0, Day, true).empty()) {
        FModule.Prompt().Show(pkWarning, NoDefaultsText);
        return;
      }
      Adjusted = DayRows(0, Day);
      return;
    }
    case dmScratch: Adjusted.clear(); return;
  }
}

// Leaving page 1 or 3 refills its list each time, so going back and then forward again replaces
// edits made in between, except with soNone, which leaves Typical as it is. When a fill throws,
// the error is shown and the page does not change.
void TItemsWizardRules::Next() {
  try {
    if (Page == 1) switch (StartOption) {
        case soModifyExisting: FillTypicalFromCurrent(); break;
        case soClearToDefaults:
        case soDefaults: FillTypicalFromDefaults(); break;
        case soClearToScratch:
        case soScratch: Typical.clear(); break;
        case soNone: break;
      }
    if (Page == 3) FillAdjusted();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  // Page 4 belongs to the adjusted day: without one, Next goes from 3 to 5, and Prior has to
  // mirror that jump from 5 to 3.
  if (Page == 3 && !AdjustOneDay)
    Page = 5;
  else if (Page < 5)
    ++Page;
}

void TItemsWizardRules::Prior() {
  if (Page == 5 && !AdjustOneDay)
    Page = 3;
  else if (Page > 0)
    --Page;
}

// Only Typical is checked for completeness, recognised by its address, so callers must pass the
// member itself and not a copy. Rows left incomplete in Adjusted are dropped later by
// CopyItemsToClient.
bool TItemsWizardRules::AddItem(TWizardList& List, int32_t ItemID, int32_t Quantity) {
  if (IsTypical(List) && (ItemID <= 0 || Quantity <= 0)) {
    FModule.Prompt().Show(pkError, BothItemAndQuantityText);
    return false;
  }
  // Numbering starts at 1 and goes on from the last row: after sort orders 1, 2 and 5 the new row
  // gets 6.
  List.push_back({ItemID, Quantity, List.empty() ? 1 : List.back().SortOrder + 1});
  SortList(List);
  return true;
}

// The sort order is untouched, so the list needs no re-sorting here.
bool TItemsWizardRules::EditItem(TWizardList& List, size_t Index, int32_t ItemID,
                                 int32_t Quantity) {
  if (Index >= List.size()) return false;
  if (IsTypical(List) && (ItemID <= 0 || Quantity <= 0)) {
    FModule.Prompt().Show(pkError, BothItemAndQuantityText);
    return false;
  }
  List[Index].ItemID = ItemID;
  List[Index].Quantity = Quantity;
  return true;
}

bool TItemsWizardRules::DeleteItem(TWizardList& List, size_t Index) {
  if (Index >= List.size()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteItemText, pbYesNo) != paYes) return false;
  List.erase(List.begin() + std::ptrdiff_t(Index));
  return true;
}

size_t TItemsWizardRules::MoveUp(TWizardList& List, size_t Index) {
  if (List.size() < 2 || Index == 0 || Index >= List.size()) return Index;
  if (List[Index].SortOrder == List[Index - 1].SortOrder) {
    FModule.Prompt().Show(pkWarning, MoveUpSameSortText);
    return Index;
  }
  // Both swaps are needed: the first exchanges the numbers, the second the rows. From A with 1 and
  // B with 2, moving B up gives B with 1 and A with 2, so the list stays sorted.
  std::swap(List[Index].SortOrder, List[Index - 1].SortOrder);
  std::swap(List[Index], List[Index - 1]);
  return Index - 1;
}

size_t TItemsWizardRules::MoveDown(TWizardList& List, size_t Index) {
  // A row whose sort order equals the last row's stays put without a warning: with orders 1, 3, 3
  // the middle row returns here, while with 2, 2, 3 the first row gets the warning below.
  if (List.size() < 2 || Index + 1 >= List.size() ||
      List[Index].SortOrder >= List.back().SortOrder)
    return Index;
  if (List[Index].SortOrder == List[Index + 1].SortOrder) {
    FModule.Prompt().Show(pkWarning, MoveDownSameSortText);
    return Index;
  }
  std::swap(List[Index].SortOrder, List[Index + 1].SortOrder);
  std::swap(List[Index], List[Index + 1]);
  return Index + 1;
}

bool TItemsWizardRules::CheckForAssignedBeingDifferentThanDefault(const TWizardList& List,
                                                                  std::string_view Day) {
  const TWizardList Defaults = DayRows(0, Day, true);
  if (Defaults.size() != List.size()) return true;
  // The defaults arrive in item order, so a copy of the list is sorted the same way for a row by
  // row comparison; the caller's list keeps its own order.
  TWizardList ByItem = List;
  std::stable_sort(ByItem.begin(), ByItem.end(), [](const TWizardItem& A, const TWizardItem& B) {
    return A.ItemID < B.ItemID;
  });
  for (size_t I = 0; I < ByItem.size(); ++I)
    if (ByItem[I].ItemID != Defaults[I].ItemID || ByItem[I].Quantity != Defaults[I].Quantity)
      return true;
  return false;
}

// Only inserts, so the client's old rows of the day must be gone before the call; Finish deletes
// them first.
void TItemsWizardRules::CopyItemsToClient(const TWizardList& List, std::string_view Day) {
  if (!CheckForAssignedBeingDifferentThanDefault(List, Day)) return;
  TWizardList Sorted = List;
  SortList(Sorted);
  TStatement Insert(FModule);
  for (const TWizardItem& I : Sorted) {
    if (I.ItemID <= 0 || I.Quantity <= 0) continue;
    Insert.Exec(
        "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (:Person_ID, :Service_ID, :Del_Day, :Quantity, :Item_ID, "
        ":Sort_Order)",
        {{"Person_ID", FPersonID},
         {"Service_ID", iSvcsUsed},
         {"Del_Day", std::string(Day)},
         {"Quantity", I.Quantity},
         {"Item_ID", I.ItemID},
         {"Sort_Order", I.SortOrder}});
  }
}

void TItemsWizardRules::DeleteClientItems() {
  TStatement(FModule).Exec(
      "delete from Default_Items where PERSON_ID = :Person_ID and SERVICE_ID = :Service_ID and "
      "DELIV_ID is null",
      {{"Person_ID", FPersonID}, {"Service_ID", iSvcsUsed}});
}

bool TItemsWizardRules::Finish() {
  // Set before any work, so ActivationCloseQuery sees Finish even when the writing fails.
  cWhichButton = "Finish";
  try {
    // One transaction: a failed day must not leave the client with part of the new items and
    // none of the old ones.
    TTransactionScope Scope(FModule);
    DeleteClientItems();
    for (size_t D = 0; D < ItemDays.size(); ++D) {
      if (OnWriteDay) OnWriteDay(ItemDays[D]);
      CopyItemsToClient(AdjustOneDay && int(D) == AdjustDay ? Adjusted : Typical, ItemDays[D]);
    }
    Scope.Commit();
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

bool TItemsWizardRules::ActivationCloseQuery() {
  if (cWhichButton != "Finish") return true;
  // The button is passed on before the option is checked, so the callback also runs when the close
  // is then refused.
  if (SetItemsCloseButton) SetItemsCloseButton(cWhichButton);
  // Every chosen option leads to lists the activation can write, the ones that keep or start
  // from items included.
  if (StartOption != soNone) return true;
  FModule.Prompt().Show(pkWarning, NoItemsSpecifiedText);
  return false;
}

}  // namespace bv
