#pragma once
// The platform's string list: 8-bit texts, each with a number stored beside it (the "object"
// slot: occurrence counts and the like), optionally kept sorted, with a rule for duplicates.
// Subclasses change the ordering by overriding CompareStrings, Find and Sort.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {

// An index out of range, a duplicate refused, or an insert into a sorted list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Get(int32_t Index) const;
  const std::string& operator[](int32_t Index) const { return Get(Index); }
  // Replacing a text is refused on a sorted list, which would lose its order.
  void Put(int32_t Index, std::string_view S);
  int64_t GetObject(int32_t Index) const;
  void PutObject(int32_t Index, int64_t Value);

  // On a sorted list the text goes to its place (a duplicate is ignored, kept or refused as
  // Duplicates says); otherwise to the end. Returns the item's index.
  int32_t Add(std::string_view S);
  int32_t AddObject(std::string_view S, int64_t Object);
  // Refused on a sorted list.
  void Insert(int32_t Index, std::string_view S, int64_t Object = 0);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  // Copies the texts and numbers of another list; a sorted list sorts them into its own order.
  void Assign(const TStringList& Source);
  // Position of the text, -1 when absent.
  int32_t IndexOf(std::string_view S) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

  // Binary search of a sorted list: true when an item compares equal; Index receives its
  // position, or where S would be inserted. With duplicates accepted, the first equal item.
  virtual bool Find(std::string_view S, int32_t& Index) const;
  virtual void Sort();

 protected:
  // Negative, zero or positive. The base list compares without regard to ASCII letter case.
  virtual int32_t CompareStrings(std::string_view A, std::string_view B) const;

  struct TItem {
    std::string Text;
    int64_t Object = 0;
  };
  const std::vector<TItem>& Items() const { return FItems; }
  std::vector<TItem>& Items() { return FItems; }
  void CheckIndex(int32_t Index) const;
  void InsertItem(int32_t Index, std::string_view S, int64_t Object);

 private:
  std::vector<TItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace cairn
