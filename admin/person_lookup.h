#pragma once
// The rows behind the client and individual lookup dialogs: their own read-only table over
// Clients or Individuals, and the incremental search of each find entry, which switches the
// table to the entry's index and moves to the first row whose key begins with the text typed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;

struct TLookupEntry {
  const char* Name;   // the find entry's control
  const char* Index;  // the index it searches in
  const char* Field;  // the key field matched
  bool IgnoreCase;
};

struct TLookupKind {
  const char* Table;
  const char* KeyField;  // the number the dialog answers
  const char* FirstIndex;
  std::vector<const char*> Columns;  // the grid's, in order
  std::vector<TLookupEntry> Entries;
  const char* FormKey;  // the window position's key
};
const TLookupKind& ClientLookupKind();
const TLookupKind& IndividualLookupKind();

// The individual dialog's layout on a screen of Dpi dots per inch other than 96: the grid's
// seven column widths (the seventh kept at LastColumn), the dialog's client width, the grid's
// height, the four find entries' widths and the side panel's; none at 96.
struct TIndividualLookupLayout {
  std::array<int, 7> Columns;
  int ClientWidth;
  int GridHeight;
  std::array<int, 4> Entries;
  int SidePanel;
};
std::optional<TIndividualLookupLayout> IndividualLookupLayout(int Dpi, int LastColumn,
                                                              int DefaultRowHeight);

class TPersonLookup {
 public:
  TPersonLookup(TDataModule1& Module, const TLookupKind& Kind);
  ~TPersonLookup();

  const TLookupKind& Kind() const { return FKind; }
  cairn::TCairnTable& Table() const { return *FTable; }
  // Opens the table read-only in its first index (the dialog's creation).
  void Open();
  void Close();
  // The filter off (the dialog's showing).
  void ClearFilter();
  // The search of an entry for Text: true when a row's key begins with it (the table moves
  // there); false leaves the table where it was.
  bool Search(size_t Entry, std::string_view Text);
  // The current row's number (0 when there is no row); writing moves to that row, or to the
  // first row when there is none of that number.
  int32_t CurrentID() const;
  void SetCurrentID(int32_t ID);

 private:
  TDataModule1& FModule;
  const TLookupKind& FKind;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

}  // namespace bv
