/*
 * Keeps owned items in order and turns changes to them into notices. Adding, removing or moving an
 * item alters FItems, raises FLayoutStamp and ends in Changed, which calls the virtual Update
 * unless a bracket is open. Insert gives the item a pointer back to its collection, through which
 * the item finds its place and reports its own changes. A definition collection's Update tells the
 * dataset first, then FOnUpdate.
 */
#include "engine/access/dataset/collection.h"

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/support/utils.h"

namespace cairn {

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareTextNoCase(A, B) == 0;
}

// ---- TCollectionItem ----

int32_t TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& Items = FCollection->FItems;
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].get() == this) return static_cast<int32_t>(I);
  return -1;
}

void TCollectionItem::SetIndex(int32_t Value) {
  const int32_t Current = Index();
  if (Current >= 0 && Current != Value) FCollection->MoveItem(Current, Value);
}

void TCollectionItem::Assign(const TCollectionItem& Source) {
  Source.AssignTo(*this);
}

// Runs on the source but lets the destination raise the error, so the message names the source's
// class first.
void TCollectionItem::AssignTo(TCollectionItem& Dest) const {
  Dest.AssignError(*this);
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection) FCollection->ItemChanged(AllItems ? nullptr : this);
}

void TCollectionItem::AssignError(const TCollectionItem& Source) const {
  throw EConvertError(FormatDbText(SAssignError, {Source.ClassName(), ClassName()}));
}

// ---- TCollection ----

TCollectionItem* TCollection::Add() {
  return Insert(Count());
}

TCollectionItem* TCollection::Insert(int32_t Index) {
  // Count() itself is allowed here and appends, which is how Add uses it; Items and Delete stop at
  // Count() - 1.
  if (Index < 0 || Index > Count())
    throw EListError(FormatDbText(SListIndexError, {std::to_string(Index)}));
  std::unique_ptr<TCollectionItem> Item = CreateItem();
  Item->FCollection = this;
  Item->FID = FNextID++;
  TCollectionItem* Result = Item.get();
  FItems.insert(FItems.begin() + Index, std::move(Item));
  ++FLayoutStamp;
  Changed();
  return Result;
}

void TCollection::Delete(int32_t Index) {
  Items(Index);  // range check
  FItems.erase(FItems.begin() + Index);
  ++FLayoutStamp;
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  FItems.clear();
  ++FLayoutStamp;
  EndUpdate();
}

TCollectionItem* TCollection::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(FormatDbText(SListIndexError, {std::to_string(Index)}));
  return FItems[static_cast<size_t>(Index)].get();
}

TCollectionItem* TCollection::FindItemID(int32_t ID) const {
  for (const auto& Item : FItems)
    if (Item->FID == ID) return Item.get();
  return nullptr;
}

void TCollection::EndUpdate() {
  // Without an open bracket the count stays 0 and nothing is reported.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Assign(const TCollection& Source) {
  // Clearing FItems below would destroy the very items to be copied.
  if (&Source == this) return;
  BeginUpdate();
  try {
    FItems.clear();
    ++FLayoutStamp;
    for (const auto& Item : Source.FItems) Add()->Assign(*Item);
  } catch (...) {
    // The bracket must close on failure too, or later notices would stay held back; the items
    // added so far remain.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::ItemChanged(TCollectionItem* Item) {
  if (FUpdateCount == 0) Update(Item);
}

void TCollection::MoveItem(int32_t From, int32_t To) {
  // To is the position after the move: in A B C D, moving 0 to 2 gives B C A D, and a To of 9
  // becomes 3, the end.
  To = std::clamp(To, 0, Count() - 1);
  std::unique_ptr<TCollectionItem> Item = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(Item));
  ++FLayoutStamp;
  Changed();
}

// ---- TNamedItem ----

void TNamedItem::SetName(std::string_view Value) {
  if (Value == FName) return;
  // A change of letter case alone skips the search, which would find this item itself. Empty names
  // are not checked, so several items may be nameless.
  if (!Value.empty() && !SameName(Value, FName)) {
    if (const auto* Defs = dynamic_cast<const TDefCollection*>(Collection());
        Defs && Defs->IndexOf(Value) >= 0)
      DatabaseErrorFmt(SDuplicateName, {Value, Defs->ClassName()});
  }
  FName.assign(Value);
  Changed(false);
}

// ---- TDefCollection ----

TNamedItem* TDefCollection::Find(std::string_view Name) const {
  const int32_t I = IndexOf(Name);
  return I < 0 ? nullptr : static_cast<TNamedItem*>(Items(I));
}

int32_t TDefCollection::IndexOf(std::string_view Name) const {
  for (int32_t I = 0; I < Count(); ++I)
    if (SameName(static_cast<TNamedItem*>(Items(I))->Name(), Name)) return I;
  return -1;
}

void TDefCollection::GetItemNames(TStringList& List) const {
  List.Clear();
  for (int32_t I = 0; I < Count(); ++I) List.Add(static_cast<TNamedItem*>(Items(I))->Name());
}

void TDefCollection::Update(TCollectionItem* Item) {
  if (FDataSet) FDataSet->DefChanged(*this);
  if (FOnUpdate) FOnUpdate(*this);
}

}  // namespace cairn
