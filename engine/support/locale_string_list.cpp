#include "engine/support/locale_string_list.h"

#include <algorithm>
#include <string_view>

#include "engine/support/utils.h"

namespace cairn {

TCairnLocaleStringList::TCairnLocaleStringList() {
  SetSorted(true);
  SetDuplicates(dupIgnore);
}

namespace {

// A locale the collation layer does not know answers -2 for every pair, which is no ordering at
// all (sorting and binary search would go astray); such a list orders as locale 0 does.
int32_t CompareItems(uint32_t LocaleID, std::string_view A, std::string_view B, uint32_t Length) {
  const int32_t R = CompareLocaleStrings(LocaleID, A, B, Length, true);
  if (R == -2 && LocaleID != 0) return CompareLocaleStrings(0, A, B, Length, true);
  return R;
}

}  // namespace

int32_t TCairnLocaleStringList::CompareStrings(std::string_view A, std::string_view B) const {
  return CompareItems(FLocaleID, A, B, 0);
}

template <typename Compare>
bool TCairnLocaleStringList::Search(int32_t Low, int32_t& Index, bool FirstOfEqual,
                                    Compare ItemAgainstS) const {
  bool Found = false;
  int32_t L = std::max<int32_t>(Low, 0);
  int32_t H = Count() - 1;
  while (L <= H) {
    const int32_t I = L + (H - L) / 2;
    const int32_t C = ItemAgainstS(Items()[static_cast<size_t>(I)].Text);
    if (C < 0) {
      L = I + 1;
    } else {
      H = I - 1;
      if (C == 0) {
        Found = true;
        if (!FirstOfEqual) L = I;
      }
    }
  }
  Index = L;
  return Found;
}

bool TCairnLocaleStringList::Find(std::string_view S, int32_t& Index) const {
  return Search(0, Index, Duplicates() == dupAccept,
                [&](std::string_view Item) { return CompareStrings(Item, S); });
}

bool TCairnLocaleStringList::FindUsingPartials(std::string_view S, int32_t& Index) const {
  return Search(0, Index, Duplicates() == dupAccept, [&](std::string_view Item) {
    if (!Item.empty() && Item.back() == '*') {
      const std::string_view Prefix = Item.substr(0, Item.size() - 1);
      if (Prefix.empty()) return 0;  // a lone "*" stands for every word
      return CompareItems(FLocaleID, Prefix, S, static_cast<uint32_t>(Prefix.size()));
    }
    return CompareStrings(Item, S);
  });
}

bool TCairnLocaleStringList::FindPartial(std::string_view S, int32_t& Index,
                                         uint32_t PartialLength) const {
  // Several items share a prefix even without duplicates, so the search always goes on to the
  // first of them: a caller stepping on from there sees every one. A length of 0 compares whole
  // texts, as the locale comparison does.
  return Search(Index, Index, true, [&](std::string_view Item) {
    return CompareItems(FLocaleID, Item, S, PartialLength);
  });
}

void TCairnLocaleStringList::Sort() {
  // Ascending by the locale comparison of whole texts (CompareStrings).
  TStringList::Sort();
}

}  // namespace cairn
