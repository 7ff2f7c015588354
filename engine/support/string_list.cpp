/*
 * Keeps texts with their numbers in one vector and, when sorted, holds them in the order
 * CompareStrings defines. Add asks Find for the place and lets the duplicate rule decide before
 * InsertItem stores the item. IndexOf uses the same binary search on a sorted list and a linear
 * scan otherwise, so Find, Sort and CompareStrings have to agree on one order.
 */
#include "engine/support/string_list.h"

#include <algorithm>

namespace cairn {

namespace {

// Going through unsigned char places bytes from 128 up after ASCII, whether or not char is signed.
unsigned char FoldAscii(char C) {
  const auto U = static_cast<unsigned char>(C);
  return (U >= 'a' && U <= 'z') ? static_cast<unsigned char>(U - 32) : U;
}

}  // namespace

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Text;
}

void TStringList::Put(int32_t Index, std::string_view S) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Text.assign(S);
}

int64_t TStringList::GetObject(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Object;
}

void TStringList::PutObject(int32_t Index, int64_t Value) {
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Object = Value;
}

int32_t TStringList::Add(std::string_view S) {
  return AddObject(S, 0);
}

int32_t TStringList::AddObject(std::string_view S, int64_t Object) {
  // An unsorted list appends here; on a sorted one Find replaces Index with the item's place.
  int32_t Index = Count();
  if (FSorted && Find(S, Index)) {
    if (FDuplicates == dupIgnore) return Index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(Index, S, Object);
  return Index;
}

void TStringList::Insert(int32_t Index, std::string_view S, int64_t Object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  if (Index < 0 || Index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  InsertItem(Index, S, Object);
}

void TStringList::InsertItem(int32_t Index, std::string_view S, int64_t Object) {
  // Does no checking of its own: callers pass an index from 0 to Count.
  FItems.insert(FItems.begin() + Index, TItem{std::string(S), Object});
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  FItems = Source.FItems;
  // The list keeps its own sorted flag and duplicate rule; equal texts from Source are all kept.
  if (FSorted) Sort();
}

int32_t TStringList::IndexOf(std::string_view S) const {
  if (FSorted) {
    int32_t Index = 0;
    return Find(S, Index) ? Index : -1;
  }
  for (int32_t I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[static_cast<size_t>(I)].Text, S) == 0) return I;
  return -1;
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

bool TStringList::Find(std::string_view S, int32_t& Index) const {
  bool Found = false;
  int32_t L = 0;
  int32_t H = Count() - 1;
  while (L <= H) {
    const int32_t I = L + (H - L) / 2;
    const int32_t C = CompareStrings(FItems[static_cast<size_t>(I)].Text, S);
    if (C < 0) {
      L = I + 1;
    } else {
      H = I - 1;
      if (C == 0) {
        Found = true;
        // Setting L above H ends the loop at this match. With dupAccept the search goes on to the
        // left instead: for equal items at 2, 3 and 4 it ends with L at 2.
        if (FDuplicates != dupAccept) L = I;
      }
    }
  }
  Index = L;
  return Found;
}

void TStringList::Sort() {
  // A stable sort leaves texts that differ only in letter case in their earlier order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& A, const TItem& B) {
    return CompareStrings(A.Text, B.Text) < 0;
  });
}

int32_t TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    const unsigned char X = FoldAscii(A[I]);
    const unsigned char Y = FoldAscii(B[I]);
    if (X != Y) return X < Y ? -1 : 1;
  }
  // One text is a prefix of the other here, and the shorter comes first.
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

}  // namespace cairn
