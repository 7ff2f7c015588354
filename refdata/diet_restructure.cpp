/*
 * Renumbers the diets after the user has deleted or reordered them, and carries the change into
 * the tables that store diets as bit masks, where diet n is bit n - 1. LoadItems remembers the
 * codes by old number; DeleteDiet removes a diet and prints the clients who had it; Apply numbers
 * the remaining items by their place in the list. Old and new places are matched by diet code, so
 * LoadItems must run before the others. StartTransaction precedes the changes and Rollback
 * abandons them, while Apply commits and afterwards rewrites the older deliveries in a second
 * pass.
 */
#include "refdata/diet_restructure.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "app/code_table_rules.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/opener.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "clients/main_window_rules.h"
#include "clients/module_query.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The result is a view into the caller's text, so it lasts no longer than that text. The casts are
// needed because std::isspace is undefined for negative char values.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front())))
    Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back())))
    Text.remove_suffix(1);
  return Text;
}

// A whole number, or -1 for anything else (an empty text included).
int64_t NumberOr(std::string_view Text) {
  Text = Trimmed(Text);
  int64_t Value = -1;
  if (Text.empty()) return -1;
  // The end pointer is checked too, because from_chars stops quietly at the first character that
  // is no digit: "12x" would otherwise pass as 12. A negative number does come through, so callers
  // treat anything below zero as unreadable.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size()) return -1;
  return Value;
}

// The text before the first Stop (all of it without one).
std::string_view Before(std::string_view Text, char Stop) {
  const size_t At = Text.find(Stop);
  return At == std::string_view::npos ? Text : Text.substr(0, At);
}

// The text after the first Stop (nothing without one).
std::string_view After(std::string_view Text, char Stop) {
  const size_t At = Text.find(Stop);
  return At == std::string_view::npos ? std::string_view() : Text.substr(At + 1);
}

// Now as whole milliseconds since the start of year 1, the copies' stamp.
std::string MillisecondStamp() {
  // A count of this size, in the tens of trillions, is well within what a double holds exactly, so
  // the cast loses no whole millisecond.
  const double MSecs = TimeStampToMSecs(DateTimeToTimeStamp(Now()));
  return std::to_string(static_cast<int64_t>(MSecs));
}

}  // namespace

// The item carries everything Apply and DeleteDiet need later: description "Soft", code "SF", diet
// 3 and record 17 give "Soft", tab, "SF", tab, "3 [17]". ReadDietListItem takes it apart again, so
// the two must change together.
std::string DietListItem(std::string_view Description, std::string_view Code, int32_t DietID,
                         int64_t RecordID) {
  return std::string(Description) + '\t' + std::string(Code) + '\t' + std::to_string(DietID) +
         " [" + std::to_string(RecordID) + "]";
}

// Undoes DietListItem: "Soft", tab, "SF", tab, "3 [17]" gives the name Soft, the code SF, the old
// number 3 and the record 17. A part that cannot be read raises nothing here; callers test
// RecordID and OldID for a negative value.
TDietListItem ReadDietListItem(std::string_view Item) {
  TDietListItem Parts;
  Parts.Name = Trimmed(Before(Item, '\t'));
  const std::string_view Rest = After(Item, '\t');
  Parts.Code = Trimmed(Before(Rest, '\t'));
  const std::string_view Third = After(Rest, '\t');
  // Without a second tab there is no number column, and OldID keeps its initial value.
  if (Rest.find('\t') != std::string_view::npos) {
    const int64_t Old = NumberOr(Before(Third, '['));
    Parts.OldID = Old < 0 || Old > INT32_MAX ? -1 : static_cast<int32_t>(Old);
  }
  // The whole identifier between the brackets: a cut one would renumber another row.
  const size_t Open = Item.rfind('[');
  if (Open != std::string_view::npos) {
    const std::string_view Id = Item.substr(Open + 1);
    const size_t Close = Id.find(']');
    if (Close != std::string_view::npos) Parts.RecordID = NumberOr(Id.substr(0, Close));
  }
  return Parts;
}

std::string TransactionStartFailedText(const std::exception& E) {
  // An engine error is shown with its number and the engine's own message; other exceptions have
  // only their text.
  if (const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E))
    return "Cairn error # " + std::to_string(Engine->ErrorCode()) + " (" + Engine->ErrorMessage() +
           ")\n\r" + std::string(UtilityWillCloseText);
  return std::string(E.what()) + "\n\r" + std::string(UtilityWillCloseText);
}

TDietRestructure::TDietRestructure(TDataModule1& Module)
    : FModule(Module),
      FDeleteDiet(
          NewModuleQuery(Module, "QueryDeleteDiet", "Delete from Diets where Diet_ID = :Diet_ID;")),
      FUpdateDiet(NewModuleQuery(Module, "QueryUpdateDietWithNewOrder",
                                 "Update Diets set Diet_ID = :New_Diet_ID where _RecordID = "
                                 ":RecordID;")),
      FGeneric(NewModuleQuery(Module, "GenericQuery1", {}, true)),
      FReport(std::make_unique<TReportPort>()),
      FPipeline(std::make_unique<TJITPipeline>(
          AffectedClientsPipeline, std::vector<TJITPipeline::TField>{{"Client_Name", 60},
                                                                     {"Client_ID", 15},
                                                                     {"Person_ID", 10},
                                                                     {"Diet_Restr", 10},
                                                                     {"Diet", 75}})) {
  // The report pulls its values through this callback, one field of the current row at a time. It
  // reads FReportRows, so the rows must stay in place while the report prints; an index outside
  // them gives an empty text.
  FPipeline->SetOnGetFieldValue([this](const std::string& Field) -> std::string {
    const int64_t Index = FPipeline->Index();
    if (Index < 0 || Index >= static_cast<int64_t>(FReportRows.size())) return {};
    const TAffectedClient& Row = FReportRows[static_cast<size_t>(Index)];
    if (Field == "Client_Name") return Row.Name;
    if (Field == "Client_ID") return Row.ClientID;
    if (Field == "Person_ID") return std::to_string(Row.PersonID);
    if (Field == "Diet_Restr") return std::to_string(Row.DietRestr);
    return Row.Diet;
  });
}

TDietRestructure::~TDietRestructure() {
  ReleaseRewriteLocks();
}

// Takes a lock on the whole table through a table component of its own, which stays open in
// FLocked until ReleaseRewriteLocks. A table already in the list is not locked twice. A false
// result does not stop the rewrite.
bool TDietRestructure::LockForRewrite(std::string_view Table) {
  for (const std::unique_ptr<TCairnTable>& Held : FLocked)
    if (Held->TableName() == Table) return true;
  auto Lock = std::make_unique<TCairnTable>();
  Lock->SetName("TableRewriteLock");
  Lock->SetSessionName(FModule.CairnSession1.SessionName());
  Lock->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Lock->SetTableName(Table);
  try {
    Lock->Open();
    Lock->LockTable();
  } catch (const std::exception& E) {
    // Rows this session holds locked (or another workstation's locks): record locks it is.
    LogError("TDietRestructure.LockForRewrite", E.what());
    return false;
  }
  FLocked.push_back(std::move(Lock));
  return true;
}

// A failure to unlock one table is logged and the loop goes on, so the remaining ones are still
// closed and the list ends empty.
void TDietRestructure::ReleaseRewriteLocks() {
  for (std::unique_ptr<TCairnTable>& Lock : FLocked) {
    try {
      // Outside a transaction the lock is given back; inside, the transaction's end gives it.
      if (!FModule.CairnDatabase1.InTransaction()) Lock->UnlockTable();
    } catch (const std::exception& E) {
      LogError("TDietRestructure.ReleaseRewriteLocks", E.what());
    }
    Lock->Close();
  }
  FLocked.clear();
}

// Builds the list the user edits and fills aOriginalDietCodes, where the code of diet n stands at
// index n - 1, the same as its bit in the masks. lOKtoCommit is set only after the whole list has
// been read.
std::vector<std::string> TDietRestructure::LoadItems() {
  TCairnQuery& Query = *FGeneric;
  Query.Close();
  Query.SetRequestLive(false);
  Query.SetSQLText("select DIET_DESC, DIET_CODE, DIET_ID, _RecordID from Diets order by DIET_ID");
  Query.Open();
  TScopeExit Closed([&Query] { Query.Close(); });
  aOriginalDietCodes.assign(static_cast<size_t>(Query.RecordCount()), std::string());
  std::vector<std::string> Items;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const int32_t Id = Query.FieldByName("DIET_ID")->AsInteger();
    const std::string Code = Query.FieldByName("DIET_CODE")->AsString();
    Items.push_back(DietListItem(Query.FieldByName("DIET_DESC")->AsString(), Code, Id,
                                 Query.FieldByName("_RecordID")->AsInteger()));
    // The array has one place per diet, so a number outside 1 to the row count has nowhere to go:
    // with five diets, a diet numbered 7 raises the error.
    if (Id < 1 || Id > static_cast<int32_t>(aOriginalDietCodes.size()))
      throw ERangeError("Range check error: the diet " + Code + " has the number " +
                        std::to_string(Id) + ", above the " +
                        std::to_string(aOriginalDietCodes.size()) + " diets defined.");
    aOriginalDietCodes[static_cast<size_t>(Id - 1)] = Code;
  }
  lOKtoCommit = true;
  return Items;
}

// FStarted is set only once the database has begun the transaction. A missing write right and an
// engine failure leave the same way, as one exception carrying the closing text.
void TDietRestructure::StartTransaction() {
  try {
    FModule.RequireRight(rkWrite);
    FModule.CairnDatabase1.StartTransaction();
    FStarted = true;
  } catch (const std::exception& E) {
    FModule.Opener().ShowTransactionStatus(false);
    throw Exception(TransactionStartFailedText(E));
  }
  FModule.Opener().ShowTransactionStatus(true);
}

// FStarted makes this true only for a transaction begun here, so Rollback does not end one that
// other code opened on the same database.
bool TDietRestructure::InTransaction() const {
  return FStarted && FModule.CairnDatabase1.Connected() && FModule.CairnDatabase1.InTransaction();
}

void TDietRestructure::Rollback() {
  // Runs after the rollback, even one that throws. The order matters: ReleaseRewriteLocks unlocks
  // the tables itself only when no transaction is open any more.
  TScopeExit Closed([this] {
    ReleaseRewriteLocks();
    FModule.Opener().ShowTransactionStatus(false);
  });
  if (InTransaction()) FModule.CairnDatabase1.Rollback();
  FStarted = false;
}

std::string TDietRestructure::DataFile(std::string_view Name) const {
  // The engine names a table's files as the table was created; match them without case.
  const std::filesystem::path Directory(DataDirectoryPath(FModule));
  // With the error code passed in, a directory that cannot be opened gives an empty range and so
  // an empty result, which callers read as "no such table".
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory, Error)) {
    const std::string File = Entry.path().filename().string();
    // The lengths are compared first because std::equal with three iterators would read past the
    // end of a shorter Name.
    if (File.size() == Name.size() &&
        std::equal(File.begin(), File.end(), Name.begin(), [](char A, char B) {
          return std::tolower(static_cast<unsigned char>(A)) ==
                 std::tolower(static_cast<unsigned char>(B));
        }))
      return Entry.path().string();
  }
  return {};
}

std::vector<TDietRestructure::TAffectedClient> TDietRestructure::AffectedClients(int32_t Mask) {
  std::unique_ptr<TCairnQuery> Query = NewModuleQuery(
      FModule, "QueryReportData",
      "select First_Name, Mid_Name, Last_Name, Org_Client, Client_ID, Person_ID, Diet_Restr, "
      "Diet_Desc from Clients where diet_restr > 0 order by Last_Name, First_Name");
  // The statement picks the clients with some restriction; the filter keeps those whose mask
  // shares a bit with Mask. With Mask 4, a client with 5 is kept and one with 3 is not.
  Query->SetOnFilterRecord([Mask](TDataSet& Row, bool& Accept) {
    Accept = (Row.FieldByName("Diet_Restr")->AsInteger() & Mask) != 0;
  });
  Query->SetFiltered(true);
  Query->Open();
  std::vector<TAffectedClient> Rows;
  for (Query->First(); !Query->Eof(); Query->Next()) {
    TAffectedClient Row;
    const std::string Last = Query->FieldByName("Last_Name")->AsString();
    std::string First = Query->FieldByName("First_Name")->AsString();
    const std::string Mid = Query->FieldByName("Mid_Name")->AsString();
    if (!Mid.empty()) First += " " + Mid;
    Row.Name = First.empty() ? Last : Last.empty() ? First : Last + ", " + First;
    Row.ClientID = Query->FieldByName("Client_ID")->AsString();
    Row.PersonID = Query->FieldByName("Person_ID")->AsInteger();
    Row.DietRestr = Query->FieldByName("Diet_Restr")->AsInteger();
    // The clients' masks still carry the old numbering at this point, so they are translated with
    // the original codes.
    Row.Diet = ConvertDietCodeUsingArray(Row.DietRestr, "Original");
    Rows.push_back(std::move(Row));
  }
  Query->Close();
  return Rows;
}

void TDietRestructure::PrintAffectedClients(const std::string& DietName) {
  FReportRows = AffectedClients(nDietCodeFilter);
  TScopeExit Cleared([this] {
    FReportRows.clear();
    FReport->OnTitle = nullptr;
  });
  // Nobody is affected, so no report appears. A missing template below only gives a warning, and
  // DeleteDiet carries on in both cases.
  if (FReportRows.empty()) return;
  std::string Template = DataDirectoryPath(FModule);
  if (!Template.empty() && Template.back() != '/') Template += '/';
  Template += AffectedClientsTemplate;
  FReport->Reset();
  if (!FReport->LoadFromFile(Template)) {
    FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + Template);
    return;
  }
  FPipeline->SetRecordCount(static_cast<int64_t>(FReportRows.size()));
  FReport->Pipelines = {FPipeline.get()};
  FReport->Parameters["Diet"] = DietName;
  const std::string Title = "Clients affected by the deletion of " + DietName;
  FReport->OnTitle = [Title] { return Title; };
  FReport->DocumentName = Title;
  FReport->Device = rdScreen;
  FReport->AllowEmail = true;
  FReport->Print();
}

// Removes one diet from Diets and from the tables that name it by number, and shows who had it.
// The masks are left alone here: the deleted code is missing from the list given to Apply, and
// RewriteMask then drops its bit. An item without a readable record number changes nothing and
// returns false.
bool TDietRestructure::DeleteDiet(std::string_view Item) {
  const TDietListItem Parts = ReadDietListItem(Item);
  if (Parts.RecordID < 0) return false;
  const int32_t Diet = Parts.OldID;
  FDeleteDiet->ParamByName("Diet_ID").SetAsInteger(Diet);
  FDeleteDiet->ExecSQL();
  // Diet 1 gives 1 and diet 3 gives 4. A number outside the range gives 0, which skips the report.
  // The shift is done unsigned so that it cannot overflow a signed value.
  nDietCodeFilter = Diet >= 1 && Diet <= MaximumDietTypes ? int32_t(uint32_t{1} << (Diet - 1)) : 0;
  if (nDietCodeFilter != 0) PrintAffectedClients(Parts.Name);
  // Other modules' tables name a diet by its number here.
  for (const char* Table : {"Menus", "Menu_Component_Usage"}) {
    if (DataFile(std::string(Table) + ".dat").empty()) continue;
    std::unique_ptr<TCairnQuery> Delete =
        NewModuleQuery(FModule, "QueryDeleteDietUse",
                       std::string("Delete from ") + Table + " where Diet = :nDiet");
    Delete->ParamByName("nDiet").SetAsInteger(Diet);
    Delete->ExecSQL();
  }
  return true;
}

// Both the argument and the result count from zero, like the bits, although the name speaks of an
// ID. A result of -1 means the code is no longer in the revised list, as after a deletion.
int32_t TDietRestructure::GetNewIDBasedOnSortOrder(int32_t Old) const {
  if (Old < 0 || Old >= static_cast<int32_t>(aOriginalDietCodes.size())) return -1;
  const std::string& Code = aOriginalDietCodes[static_cast<size_t>(Old)];
  for (size_t J = 0; J < aRevisedDietCodes.size(); ++J)
    if (aRevisedDietCodes[J] == Code) return static_cast<int32_t>(J);
  return -1;
}

std::string TDietRestructure::ConvertDietCodeUsingArray(int32_t Mask,
                                                        std::string_view Version) const {
  if (Mask <= 0) return {};
  const std::vector<std::string>& Codes =
      Version == "Revised" ? aRevisedDietCodes : aOriginalDietCodes;
  std::string Text;
  // Stops at bit 30, since bit 31 is the sign of the stored integer. With the codes A, B and C,
  // mask 5 gives "A / C"; bits beyond the list are left out.
  for (size_t Bit = 0; Bit < 31 && Bit < Codes.size(); ++Bit) {
    if ((Mask & (int32_t{1} << Bit)) == 0) continue;
    if (!Text.empty()) Text += " / ";
    Text += Codes[Bit];
  }
  return Text;
}

// Moves each known bit to its diet's new place. With the original codes A, B, C and the revised
// list C, B, mask 6 (B and C) becomes 3: B stays at bit 1 and C moves from bit 2 to bit 0. Mask 1
// (A, deleted) becomes 0. The new mask is built apart from the old one, so a moved bit cannot be
// mistaken for one still to be moved.
int32_t TDietRestructure::RewriteMask(int32_t Mask) const {
  uint32_t New = 0;
  const size_t Count = std::min<size_t>(aOriginalDietCodes.size(), 31);
  for (size_t Old = 0; Old < Count; ++Old) {
    if ((static_cast<uint32_t>(Mask) & (uint32_t{1} << Old)) == 0) continue;
    const int32_t Position = GetNewIDBasedOnSortOrder(static_cast<int32_t>(Old));
    if (Position >= 0 && Position < 31) New |= uint32_t{1} << Position;
  }
  return static_cast<int32_t>(New);
}

// Rewrites one mask column row by row, with its description column if it has one, and returns how
// many rows were read and changed. Both code arrays must be filled beforehand. For deliveries,
// LastYear picks those from 365 days ago onwards, otherwise the older ones; other tables are taken
// whole.
TMaskRewriteCount TDietRestructure::UpdateBitShiftDiets(std::string_view Table,
                                                        std::string_view MaskField,
                                                        std::string_view DescriptionField,
                                                        bool LastYear) {
  TMaskRewriteCount Count{std::string(Table), std::string(MaskField)};
  const std::string Mask(MaskField);
  std::string SQL = "Select " + Mask;
  if (!DescriptionField.empty()) SQL += ", " + std::string(DescriptionField);
  SQL += " from " + std::string(Table) + " where " + Mask + " > 0";
  const bool ByDate = Table == "Deliveries";
  if (ByDate) SQL += LastYear ? " and Deliv_Dt >= :dYearAgo" : " and Deliv_Dt < :dYearAgo";
  // FGeneric is shared with LoadItems, so it is closed and given its live setting anew before the
  // statement changes.
  TCairnQuery& Query = *FGeneric;
  Query.Close();
  Query.SetRequestLive(true);
  Query.SetSQLText(SQL);
  if (ByDate) Query.ParamByName("dYearAgo").SetAsDate(Today() - 365);
  Query.Open();
  TScopeExit Closed([&Query] { Query.Close(); });
  const int64_t Total = Query.RecordCount();
  if (Total == 0) return Count;
  LockForRewrite(Table);
  // Inside the transaction Cancel rolls everything back; after the commit the older deliveries
  // must all follow the committed diets, so there is no stopping half way.
  TNoticeProgress Progress(FModule, "Updating " + std::string(Table) + "...", Total,
                           InTransaction());
  const std::string Step = "Total records to be updated: " + std::to_string(Total);
  TField* MaskValue = Query.FieldByName(Mask);
  TField* Text = DescriptionField.empty() ? nullptr : Query.FieldByName(DescriptionField);
  for (Query.First(); !Query.Eof(); Query.Next()) {
    ++Count.Read;
    const int32_t Old = MaskValue->AsInteger();
    const int32_t New = RewriteMask(Old);
    // A row whose mask comes out the same is not written, which spares an edit and a post.
    if (New != Old) {
      Query.Edit();
      MaskValue->SetAsInteger(New);
      if (Text != nullptr) {
        std::string Codes = ConvertDietCodeUsingArray(New, "Revised");
        // The codes joined for a mask can be longer than the description column, so they are cut
        // to its size.
        if (Text->Size() > 0 && Codes.size() > static_cast<size_t>(Text->Size()))
          Codes.resize(static_cast<size_t>(Text->Size()));
        Text->SetAsString(Codes);
      }
      Query.Post();
      ++Count.Changed;
    }
    Progress.Step(Step);
  }
  return Count;
}

void TDietRestructure::CopyBeside(std::string_view Name, std::string_view Prefix) {
  const std::string File = DataFile(Name);
  if (File.empty()) return;
  const std::filesystem::path Source(File);
  const std::filesystem::path Copy =
      Source.parent_path() / (std::string(Prefix) + MillisecondStamp() + ".dat");
  // With no copy option set, an existing target raises an error instead of being overwritten, so
  // an earlier copy is not lost. A missing source was already passed over above.
  std::filesystem::copy_file(Source, Copy, std::filesystem::copy_options::none);
  Copies.push_back(Copy.string());
}

// Runs twice in Apply. Inside the transaction it handles the mask columns, with deliveries limited
// to the last year; after the commit it handles just the older deliveries, which keeps that long
// history out of the transaction. Deliveries can therefore appear twice in Rewritten, once per
// pass.
void TDietRestructure::RewriteAll(bool InsideTransaction) {
  for (const TDietMaskColumn& Column : DietMaskColumns()) {
    const std::string_view Table = Column.Table;
    // The translations are rebuilt from the revised diets when the diet editor closes.
    if (Table == "Diet_Translations") continue;
    const bool Deliveries = Table == "Deliveries";
    if (!InsideTransaction && !Deliveries) continue;
    // An optional table may not exist in this data directory, and selecting from it would then
    // fail, so its data file is looked for first.
    if (Column.Optional && DataFile(std::string(Table) + ".dat").empty()) continue;
    Rewritten.push_back(
        UpdateBitShiftDiets(Table, Column.Field, Column.Description, InsideTransaction));
  }
}

// Items is the edited list in its final order. An exception before the commit leaves the
// transaction open for the caller to end with Rollback; only a failed commit is rolled back here.
void TDietRestructure::Apply(const std::vector<std::string>& Items) {
  Copies.clear();
  Rewritten.clear();
  const TDataModuleHooks& Hooks = FModule.Hooks();
  if (Hooks.ShowNotice) Hooks.ShowNotice(std::string(ModifyingDietsText));
  TScopeExit Hidden([&Hooks] {
    if (Hooks.HideNotice) Hooks.HideNotice();
  });
  aRevisedDietCodes.assign(Items.size(), std::string());
  CopyBeside("Diets.dat", "DietsBeforeMods");
  for (size_t J = 0; J < Items.size(); ++J) {
    const TDietListItem Parts = ReadDietListItem(Items[J]);
    if (Parts.RecordID < 0) throw Exception(std::string(RecordIDUnreadableText));
    // The place in the list becomes the number: the first item is diet 1. Rows are found by record
    // number because Diet_ID is changing during the loop: when diets 1 and 2 swap, both briefly
    // hold number 1.
    const int32_t New = static_cast<int32_t>(J) + 1;
    if (Parts.OldID != New && Parts.OldID >= 0) {
      FUpdateDiet->ParamByName("New_Diet_ID").SetAsInteger(New);
      FUpdateDiet->ParamByName("RecordID").SetAsInteger(static_cast<int32_t>(Parts.RecordID));
      FUpdateDiet->ExecSQL();
    }
    aRevisedDietCodes[J] = Parts.Code;
  }
  if (Hooks.HideNotice) Hooks.HideNotice();
  // Taken before RewriteAll touches the clients' masks.
  CopyBeside("Clients.dat", "ClientsBeforeDietMods");
  RewriteAll(true);

  if (Hooks.ShowNotice) Hooks.ShowNotice(std::string(CommittingText));
  try {
    FModule.CairnDatabase1.Commit(true);
    // Cleared straight after the commit, so that a later Rollback finds nothing of its own to
    // undo.
    FStarted = false;
    ReleaseRewriteLocks();
  } catch (...) {
    if (Hooks.HideNotice) Hooks.HideNotice();
    LogException("TDietRestructure.Apply", std::current_exception());
    // A rollback that fails as well is only logged, so that the caller still gets the message
    // about the commit.
    try {
      Rollback();
    } catch (...) {
      LogException("TDietRestructure.Apply", std::current_exception());
    }
    throw Exception(std::string(CommitFailedText));
  }
  FModule.Opener().ShowTransactionStatus(false);
  if (Hooks.ShowNotice) Hooks.ShowNotice(std::string(UpdatingClientsScreenText));
  if (DietListChanged) DietListChanged();
  FModule.Opener().PopulateCombos();
  FModule.Opener().BookmarkClients();
  // The second pass takes its locks outside a transaction, where no commit gives them back, so
  // they are released on leaving, whether or not it succeeds.
  TScopeExit Released([this] { ReleaseRewriteLocks(); });
  // Still depends on both code arrays, since the older deliveries are translated from the old
  // numbering just as the recent ones were.
  RewriteAll(false);
}

}  // namespace bv
