#include "refdata/diet_translations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "app/code_table_rules.h"
#include "app/data_module1.h"
#include "app/notice_progress.h"
#include "app/text_routines.h"
#include "clients/module_query.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

int64_t DietTranslationCount(int32_t Diets) {
  if (Diets < 2) return 1;
  return (int64_t{1} << std::min(Diets, MaximumDietTypes)) - 1;
}

std::string StoredCombinationsOnlyText(int32_t Diets, int64_t Rows) {
  return "With " + std::to_string(Diets) + " diets there are " +
         std::to_string(DietTranslationCount(Diets)) +
         " possible combinations, too many to list, so the Diet translations table holds only "
         "the " +
         std::to_string(Rows) + " combinations that stored records use.";
}

namespace {

constexpr int64_t TranslationBatchRows = 8192;

// Every mask a stored record uses (clients, deliveries, special meals and diets, cold-bag usage).
std::set<int32_t> StoredMasks(TDataModule1& Module) {
  std::set<int32_t> Masks;
  std::unique_ptr<TCairnQuery> Query = NewModuleQuery(Module, "QueryStoredDietMasks");
  for (const TDietMaskColumn& Column : DietMaskColumns()) {
    if (std::string_view(Column.Table) == "Diet_Translations") continue;
    Query->SetSQLText(std::string("select distinct ") + Column.Field + " from " + Column.Table +
                      " where " + Column.Field + " > 0");
    try {
      Query->Open();
    } catch (const Exception&) {
      continue;  // a table this data directory does not have stores no masks
    }
    for (Query->First(); !Query->Eof(); Query->Next())
      Masks.insert(Query->Fields()[0]->AsInteger());
    Query->Close();
  }
  return Masks;
}

}  // namespace

TDietTranslationResult PopulateDietTranslations(
    TDataModule1& Module, const TDietTranslationOptions& Options,
    const std::function<void(int64_t)>& Announce,
    const std::function<void(int64_t, int64_t)>& Stepped) {
  TCairnTable& Diets = Module.Table("TableDietTypes");
  if (!Diets.Active()) Module.OpenTable(Diets, false);
  // The rows go in batches, each its own transaction of the one table: a row written by itself
  // would write its own journal. A failure or Cancel keeps the rows written before it.
  TCairnDatabase& Database = Module.CairnDatabase1;
  const bool Batched = !Database.InTransaction();
  const std::vector<std::string> Tables = {"Diet_Translations"};
  int64_t InBatch = 0;
  const auto Begin = [&] {
    if (Batched) Database.StartTransaction(&Tables);
    InBatch = 0;
  };
  const auto End = [&] {
    if (Batched && Database.InTransaction()) Database.Commit(true);
  };
  Begin();
  TScopeExit Ended([&] {
    try {
      End();
    } catch (...) {
      if (Database.InTransaction()) Database.Rollback();
    }
  });
  std::unique_ptr<TCairnQuery> Delete =
      NewModuleQuery(Module, "QueryDeleteTranslations", "Delete from Diet_Translations");
  Delete->ExecSQL();
  TCairnTable& Table = Module.Table("TableDiet_Translations");
  Table.Close();
  Module.OpenTable(Table, false);
  TScopeExit Closed([&] {
    Diets.EnableControls();
    Table.Close();
  });

  const int32_t Count = Diets.RecordCount();
  TDietTranslationResult Result;
  std::set<int32_t> Stored;
  int64_t Total = DietTranslationCount(Count);
  if (Count > MaximumTranslatedDiets) {
    Stored = StoredMasks(Module);
    Total = static_cast<int64_t>(Stored.size());
    Result.StoredMasksOnly = true;
  }
  if (Announce) Announce(Total);
  Diets.DisableControls();
  const int32_t Width = std::clamp(Options.Width, MinimumTranslationWidth, MaximumTranslationWidth);
  TField* Mask = Table.FieldByName("Diet_Restr");
  TField* Text = Table.FieldByName("Diet_Translated");
  TField* Created = Table.FindField("Create_Date");
  TField* Updated = Table.FindField("Last_Updated");
  const TDateTime Stamp = Now();
  const TDateTime Day = Today();
  TNoticeProgress Progress(Module, "Populating the Diet Translations table...", Total);
  // Each diet's own text, as TranslateDietCode gives it for its bit alone; a mask's text is its
  // diets' texts joined as TranslateDietCode joins them, so a lookup per bit is made once only.
  std::array<std::optional<std::string>, 31> Pieces;
  const std::string Joint = " " + Options.Separator + " ";
  const auto Translate = [&](int32_t Value) {
    std::string Translated;
    bool First = true;
    for (int32_t Bit = 0; Bit < 31; ++Bit) {
      if ((Value & (int32_t{1} << Bit)) == 0) continue;
      std::optional<std::string>& Piece = Pieces[static_cast<size_t>(Bit)];
      if (!Piece)
        Piece = TranslateDietCode(int32_t{1} << Bit, Options.Separator, Diets, Options.Format,
                                  Width, DefaultTranslationText);
      if (!First) Translated += Joint;
      Translated += *Piece;
      First = false;
    }
    return Translated;
  };
  const auto Write = [&](int32_t Value) {
    // With no diet the one row says nothing (no diet stands behind its bit).
    std::string Translated = Count == 0 ? std::string() : Translate(Value);
    if (Text->Size() > 0 && Translated.size() > static_cast<size_t>(Text->Size()))
      Translated.resize(static_cast<size_t>(Text->Size()));
    Table.Append();
    Mask->SetAsInteger(Value);
    Text->SetAsString(Translated);
    if (Created) Created->SetAsDateTime(Day);
    if (Updated) Updated->SetAsDateTime(Stamp);
    Table.Post();
    ++Result.Rows;
    if (++InBatch == TranslationBatchRows) {
      End();
      Begin();
    }
    Progress.Step();
    if (Stepped && (Result.Rows % 256 == 0 || Result.Rows == Total)) Stepped(Result.Rows, Total);
  };
  if (Result.StoredMasksOnly) {
    for (const int32_t Value : Stored) Write(Value);
  } else {
    for (int64_t Value = 1; Value <= Total; ++Value) Write(static_cast<int32_t>(Value));
  }
  return Result;
}

}  // namespace bv
