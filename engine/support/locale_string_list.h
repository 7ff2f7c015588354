#pragma once
// A sorted list of 8-bit texts ordered and searched by a Windows locale's comparison rather than
// by character codes, always without regard to letter case. It holds the stop words of full-text
// indexes; an entry ending in "*" can stand for every word that begins with its other letters.

#include <cstdint>
#include <string_view>

#include "engine/support/string_list.h"

namespace cairn {

class TCairnLocaleStringList : public TStringList {
 public:
  // Empty, sorted, duplicates ignored, locale 0 (byte order of the upper-cased texts).
  TCairnLocaleStringList();

  uint32_t LocaleID() const { return FLocaleID; }
  // The items are not re-sorted: set the locale before filling the list, or call Sort.
  void SetLocaleID(uint32_t Value) { FLocaleID = Value; }

  bool Find(std::string_view S, int32_t& Index) const override;
  void Sort() override;
  // As Find, except that an item ending in "*" equals every S that begins with the item's
  // characters before the "*".
  bool FindUsingPartials(std::string_view S, int32_t& Index) const;
  // Compares only the first PartialLength characters of item and S, and searches from the
  // position passed in Index onwards (positions before it are never looked at). Index receives
  // the first matching item at or after that position, so a caller can step through the items
  // that share a prefix.
  bool FindPartial(std::string_view S, int32_t& Index, uint32_t PartialLength) const;

 protected:
  int32_t CompareStrings(std::string_view A, std::string_view B) const override;

 private:
  template <typename Compare>
  bool Search(int32_t Low, int32_t& Index, bool FirstOfEqual, Compare ItemAgainstS) const;

  uint32_t FLocaleID = 0;
};

}  // namespace cairn
