/*
 * Describes two person lookups as data and serves both through one class working on its own
 * read-only table. The search and the reading and writing of the current number take index, field
 * and key from that description instead of branching on the kind. The constructor only sets the
 * table up; it must be opened before a search. The layout calculation stands apart and touches no
 * table.
 */
#include "admin/person_lookup.h"

#include <cmath>

#include "app/data_module1.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

const TLookupKind& ClientLookupKind() {
  // Static, so the reference a TPersonLookup keeps stays valid. Search addresses the find entries
  // by their position in this list.
  static const TLookupKind Kind{"Clients",
                                "PERSON_ID",
                                "LAST_FIRST",
                                {"LAST_NAME", "FIRST_NAME", "CLIENT_ID", "ADDRESS1", "ZIP"},
                                {{"editFindLastName", "LAST_FIRST", "LAST_NAME", false},
                                 {"editFindFirstName", "FIRST_LAST", "FIRST_NAME", true},
                                 {"EditFindClientID", "CLIENT_ID", "CLIENT_ID", false},
                                 {"EditFindAddress", "ADDRESS", "ADDRESS1", false},
                                 {"EditFindZIP", "ZIP", "ZIP", false}},
                                "ClientLookup"};
  return Kind;
}

const TLookupKind& IndividualLookupKind() {
  static const TLookupKind Kind{
      "Individuals",
      "INDIV_ID",
      "LAST_FIRST",
      {"LAST_NAME", "FIRST_NAME", "ORGANIZATION", "ADDRESS1", "CITY", "PHONE1", "INDIV_ID"},
      {{"editFindLastName", "LAST_FIRST", "LAST_NAME", true},
       {"editFindFirstName", "FIRST_LAST", "FIRST_NAME", true},
       {"EditFindOrganization", "ORGANIZATION", "ORGANIZATION", true},
       {"EditFindPhone", "PHONE", "PHONE1", true}},
      "IndividualLookup"};
  return Kind;
}

std::optional<TIndividualLookupLayout> IndividualLookupLayout(int Dpi, int LastColumn,
                                                              int DefaultRowHeight) {
  // A zero or negative Dpi is treated like 96, so Factor is always positive below.
  if (Dpi == 96 || Dpi <= 0) return std::nullopt;
  const double Factor = Dpi / 96.0;
  // Rounds to the nearest pixel: at 120 dots the factor is 1.25, and 75 units make 93.75, hence
  // 94.
  auto Scaled = [Factor](int Units) { return static_cast<int>(std::lround(Units * Factor)); };
  TIndividualLookupLayout Layout{};
  const int Units[6] = {100, 100, 200, 100, 75, 80};
  int Sum = 0;
  for (size_t I = 0; I < 6; ++I) Sum += Layout.Columns[I] = Scaled(Units[I]);
  Layout.Columns[6] = LastColumn;
  Sum += LastColumn;
  // Only the 16 grows with the screen. At 120 dots with a LastColumn of 50 the columns sum to 869,
  // and the width is 869 + 7 + 3 + 20 = 899.
  Layout.ClientWidth = Sum + 7 + 3 + Scaled(16);
  Layout.GridHeight = DefaultRowHeight * 10 + 13;
  Layout.Entries = {100, 100, 200, 80};
  Layout.SidePanel = 176;
  return Layout;
}

TPersonLookup::TPersonLookup(TDataModule1& Module, const TLookupKind& Kind)
    : FModule(Module), FKind(Kind), FTable(std::make_unique<TCairnTable>()) {
  FTable->SetSessionName(Module.CairnDatabase1.SessionName());
  FTable->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FTable->SetTableName(Kind.Table);
  FTable->SetReadOnly(true);
}

TPersonLookup::~TPersonLookup() = default;

void TPersonLookup::Open() {
  // A table already open keeps the index of its last search; only a fresh opening starts in
  // FirstIndex.
  if (FTable->Active()) return;
  FTable->SetIndexName(FKind.FirstIndex);
  FModule.OpenTable(*FTable, false);
}

void TPersonLookup::Close() {
  FTable->Close();
}

void TPersonLookup::ClearFilter() {
  // Switching the filter moves to the first row; the row the caller chose stays.
  if (!FTable->Filtered()) return;
  const TBookmark Current = FTable->GetBookmark();
  FTable->SetFiltered(false);
  if (!Current.empty()) FTable->GotoBookmark(Current);
}

bool TPersonLookup::Search(size_t Entry, std::string_view Text) {
  // An Entry outside the kind's list makes at() throw std::out_of_range.
  const TLookupEntry& E = FKind.Entries.at(Entry);
  // The entry's index stays in force even when the search then finds nothing.
  if (CompareTextNoCase(FTable->IndexName(), E.Index) != 0) FTable->SetIndexName(E.Index);
  TLocateOptions Options{loPartialKey};
  if (E.IgnoreCase) Options = {loCaseInsensitive, loPartialKey};
  return FTable->Locate(E.Field, Variant(Text), Options);
}

int32_t TPersonLookup::CurrentID() const {
  // 0 stands alike for a closed table, an empty one and a null key.
  if (!FTable->Active() || FTable->IsEmpty()) return 0;
  const TField* Key = FTable->FieldByName(FKind.KeyField);
  return Key->IsNull() ? 0 : Key->AsInteger();
}

void TPersonLookup::SetCurrentID(int32_t ID) {
  if (!FTable->Active()) return;
  if (!FTable->Locate(FKind.KeyField, Variant(ID), {})) FTable->First();
}

}  // namespace bv
