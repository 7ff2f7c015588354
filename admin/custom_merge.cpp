/*
 * Turns either a stored SELECT or the client table into rows of a merge file, optionally adding a
 * History row for each person written. For a stored statement the caller builds a TCustomMerge,
 * asks for its parameter's name, sets the value and then calls Run, which checks the text before
 * opening the query. The filtered-client path instead walks the module's shared client table, so
 * it must first detach that table from the window and afterwards put it back. Both paths write the
 * header only once a first row is known to exist, and step a progress notice for each row.
 */
#include "admin/custom_merge.h"

#include <algorithm>

#include "admin/merge_values.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/merge_file.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "clients/main_window_rules.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::TCairnQuery;

namespace {

std::string TrimText(std::string_view Text) {
  return std::string(cairn::TrimBlanks(Text));
}

// Exceptions are left to the caller: Run lets them end the export, while FilteredClientsMerge
// catches them row by row.
void AddMergeHistoryRow(TDataModule1& Core, int32_t Person, std::string_view ClientID,
                        const TMergeOptions& Options) {
  AddHistoryRow(Core, Person, ClientID, MergeHistoryEvent(Options.HistoryEntry), std::nullopt);
}

}  // namespace

// The keywords are looked for in the query's name, not in its SQL. Null names are skipped. The
// sort compares bytes, so "Zip merge" comes before "address merge".
std::vector<std::string> MergeQueryNames(TDataModule1& Core) {
  std::vector<std::string> Names;
  const auto Query = NewModuleQuery(Core, "QueryMergeNames", "select Query_Name from Queries");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    if (Query->Fields()[0]->IsNull()) continue;
    const std::string Name = Query->Fields()[0]->AsString();
    const std::string Key = AsciiUpperCase(Name);
    if (Key.find("SELECT") != std::string::npos || Key.find("EXPORT") != std::string::npos ||
        Key.find("MERGE") != std::string::npos)
      Names.push_back(Name);
  }
  Query->Close();
  std::sort(Names.begin(), Names.end());
  return Names;
}

// This is a plain substring search, so a longer word such as OLD_PERSON_ID also counts. Run
// decides for itself from the names of the result's columns.
bool MentionsPersonID(std::string_view SQL) {
  return AsciiUpperCase(SQL).find("PERSON_ID") != std::string::npos;
}

// Scans the text once, collecting the words that lie outside literals and comments, then judges
// them. The first word must be SELECT, nothing but blanks, comments or further semicolons may
// follow a semicolon, and INTO may not occur. "select 1; -- done" passes; "select 1; delete from
// T" is refused because a word arrives after the end.
std::string MergeStatementRefusal(std::string_view SQL) {
  // The statement's words outside string literals, quoted names and comments, upper-cased.
  std::vector<std::string> Words;
  bool MoreAfterEnd = false, Ended = false;
  std::string Word;
  // Closes the word being gathered, if there is one. Every branch that meets a non-word character
  // calls it first, so words on either side of a literal or comment never run together.
  const auto EndWord = [&] {
    if (Word.empty()) return;
    if (Ended) MoreAfterEnd = true;
    Words.push_back(AsciiUpperCase(Word));
    Word.clear();
  };
  for (size_t I = 0; I < SQL.size(); ++I) {
    const char C = SQL[I];
    if (C == '\'' || C == '"') {
      EndWord();
      if (Ended) MoreAfterEnd = true;
      // A doubled quote needs no special case: 'it''s' is read as two literals side by side, with
      // the same outcome. An unclosed literal runs to the end of the text, and the words gathered
      // so far are judged.
      const size_t Close = SQL.find(C, I + 1);
      if (Close == std::string_view::npos) break;
      I = Close;
    } else if (C == '-' && I + 1 < SQL.size() && SQL[I + 1] == '-') {
      EndWord();
      const size_t Line = SQL.find('\n', I);
      if (Line == std::string_view::npos) break;
      I = Line;
    } else if (C == '/' && I + 1 < SQL.size() && SQL[I + 1] == '*') {
      EndWord();
      const size_t Close = SQL.find("*/", I + 2);
      if (Close == std::string_view::npos) break;
      I = Close + 1;
    } else if (C == ';') {
      // The last word must be closed before Ended is set, or it would be counted as text after the
      // semicolon.
      EndWord();
      Ended = true;
    } else if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
               C == '_') {
      Word += C;
    } else {
      EndWord();
      if (Ended && C != ' ' && C != '\t' && C != '\r' && C != '\n') MoreAfterEnd = true;
    }
  }
  EndWord();
  // Text without any words, such as an empty string or a lone comment, is refused here too;
  // testing for empty first keeps front() valid.
  if (Words.empty() || Words.front() != "SELECT" || MoreAfterEnd)
    return std::string(MergeSelectOnlyText);
  // Whole words are compared, so a column named INTO_DATE is accepted, as is a quoted "INTO",
  // which was never collected.
  for (const std::string& W : Words)
    if (W == "INTO") return std::string(MergeSelectOnlyText);
  return {};
}

// For :"Home town" the result is Home town, and for ":Town and" it is Town. When no closing quote
// or blank follows, the rest of the text is taken, so a colon at the very end gives an empty name
// rather than none.
std::optional<std::string> QueryParameterName(std::string_view SQL) {
  const size_t Colon = SQL.find(':');
  if (Colon == std::string_view::npos) return std::nullopt;
  std::string_view Rest = SQL.substr(Colon + 1);
  if (!Rest.empty() && Rest.front() == '"') {
    Rest.remove_prefix(1);
    return std::string(Rest.substr(0, Rest.find('"')));
  }
  return std::string(Rest.substr(0, Rest.find_first_of(" \t\r\n")));
}

std::string MergeHistoryEvent(std::string_view Entry) {
  return Entry.empty() ? std::string(MergeHistoryDefaultText) : std::string(Entry);
}

// FQuery is built from the member FSQL, because the SQL argument has already been moved from. This
// relies on FSQL being declared before FQuery in the class.
TCustomMerge::TCustomMerge(TDataModule1& Core, std::string SQL)
    : FCore(Core), FSQL(std::move(SQL)), FQuery(NewModuleQuery(Core, "QueryMerge", FSQL)) {}

// Defined here because the header only forward-declares TCairnQuery, and unique_ptr needs the
// complete type to delete it.
TCustomMerge::~TCustomMerge() = default;

std::optional<std::string> TCustomMerge::ParameterName() const {
  if (FQuery->ParamCount() == 0) return std::nullopt;
  // The text's own spelling of the name, as the statement shows it; the engine's when a colon
  // elsewhere in the text (a string literal) comes first.
  const std::string Engine = FQuery->Params().Items(0)->Name();
  const std::optional<std::string> Text = QueryParameterName(FSQL);
  // With 'a:b' ahead of :Town the text's candidate is b', which does not match the engine's name,
  // so the engine's is returned.
  if (Text && AsciiUpperCase(*Text) == AsciiUpperCase(Engine)) return Text;
  return Engine;
}

// Does nothing when the statement has no parameter, so callers need not check first. Call it
// before Run, which opens the query.
void TCustomMerge::SetParameter(std::string_view Entered) {
  if (FQuery->ParamCount() > 0) SetParameterValue(*FQuery->Params().Items(0), Entered);
}

// The refusal check and the opening of the query both come before the file writer is made, so a
// failure in either throws before the writer exists.
size_t TCustomMerge::Run(const std::string& FileName, const TMergeOptions& Options) {
  if (const std::string Refusal = MergeStatementRefusal(FSQL); !Refusal.empty())
    throw cairn::Exception(Refusal);
  cairn::TCairnTable& Clients = FCore.Table("TableClients");
  FQuery->Close();
  FQuery->Open();
  TMergeFileWriter File(FileName);
  // The scope exits run in reverse order, on exceptions as well: the controls are enabled again
  // first and the query is closed last.
  cairn::TScopeExit Close([&] { FQuery->Close(); });
  if (FQuery->Eof()) {
    File.Close();
    return 0;
  }
  Clients.DisableControls();
  cairn::TScopeExit Enable([&] { Clients.EnableControls(); });
  FQuery->DisableControls();
  cairn::TScopeExit EnableResult([&] { FQuery->EnableControls(); });

  const auto& Fields = FQuery->Fields();
  std::vector<std::string> Header;
  // -1 means the result has no such column. If a name occurs twice, the first column wins.
  int32_t PersonColumn = -1, ClientColumn = -1;
  for (int32_t I = 0; I < FQuery->FieldCount(); ++I) {
    Header.push_back(Fields[I]->FieldName());
    const std::string Key = AsciiUpperCase(Fields[I]->FieldName());
    if (Key == "PERSON_ID" && PersonColumn < 0) PersonColumn = I;
    if (Key == "CLIENT_ID" && ClientColumn < 0) ClientColumn = I;
  }
  const int32_t Count = FQuery->RecordCount();
  TNoticeProgress Progress(FCore, ExportingClientDataText, Count > 0 ? Count : 0, false);
  File.WriteHeader(Header);
  std::vector<std::string> Line(Header.size());
  size_t Written = 0;
  for (; !FQuery->Eof(); FQuery->Next()) {
    for (size_t I = 0; I < Line.size(); ++I)
      Line[I] = MergeValueText(*Fields[static_cast<int32_t>(I)]);
    File.WriteRow(Line);
    ++Written;
    // A row without a person number is still written and counted; it only gets no History row.
    // Without a CLIENT_ID column the client code is passed as empty text.
    if (Options.PostToHistory && PersonColumn >= 0 && !Fields[PersonColumn]->IsNull())
      AddMergeHistoryRow(FCore, Fields[PersonColumn]->AsInteger(),
                         ClientColumn >= 0 ? TrimText(MergeValueText(*Fields[ClientColumn])) : "",
                         Options);
    Progress.Step();
  }
  File.Close();
  return Written;
}

// The order must match the one in which FilteredClientsMerge fills its line: five name fields,
// nine plain columns, then service and status, 5 + 9 + 2 = 16.
std::vector<std::string> FilteredClientsHeader() {
  return {"ClientID",      "Full Name",    "First Name",   "Mid Name",
          "Last Name",     "Address1",     "Address2",     "City",
          "State",         "ZIP",          "Phone",        "Phone Description",
          "Default Route", "Default Stop", "Service Used", "Status"};
}

size_t FilteredClientsMerge(TDataModule1& Core, const std::string& FileName,
                            const TMergeOptions& Options) {
  // The services' descriptions by number.
  std::vector<std::pair<int32_t, std::string>> Services;
  {
    const auto Query =
        NewModuleQuery(Core, "QueryServices", "select Service_ID, Service_Desc from SERVICES");
    Query->Open();
    for (; !Query->Eof(); Query->Next())
      if (!Query->Fields()[0]->IsNull())
        Services.emplace_back(Query->Fields()[0]->AsInteger(),
                              TrimText(MergeValueText(*Query->Fields()[1])));
    Query->Close();
  }
  // A null service number, or one not found in SERVICES, gives an empty field instead of the bare
  // number.
  const auto ServiceOf = [&](const cairn::TField& Field) -> std::string {
    if (Field.IsNull()) return {};
    const int32_t ID = Field.AsInteger();
    for (const auto& [Service, Desc] : Services)
      if (Service == ID) return Desc;
    return {};
  };

  cairn::TCairnTable& Clients = Core.Table("TableClients");
  if (!Clients.Active()) Core.OpenTable(Clients, false);
  // Must be taken before the walk starts, since First and Next move the table's current row.
  const cairn::TBookmark Position = Clients.GetBookmark();
  TMergeFileWriter File(FileName);
  Clients.DisableControls();
  // The walk moves the table under the main window: its scroll handler (the window's refresh
  // for each row) waits until the table is back on the remembered client.
  Clients.SetAfterScroll({});
  // The handler is attached again before the table moves back. Exceptions are logged and not let
  // out, because this may run while another one is already unwinding. EnableControls stands
  // outside the try block so that it happens even when repositioning failed. An empty or invalid
  // bookmark sends the table to its first row.
  cairn::TScopeExit Restore([&] {
    try {
      Clients.SetAfterScroll([&Core](cairn::TDataSet& D) { Core.TableClientsAfterScroll(D); });
      if (!Position.empty() && Clients.BookmarkValid(Position))
        Clients.GotoBookmark(Position);
      else
        Clients.First();
    } catch (const std::exception& E) {
      LogError("FilteredClientsMerge", E.what());
    }
    Clients.EnableControls();
  });
  Clients.First();
  if (Clients.Eof()) {
    File.Close();
    return 0;
  }
  const auto Field = [&](const char* Name) -> const cairn::TField& {
    return *Clients.FieldByName(Name);
  };
  // The fields are looked up by name once; each pointer then yields the value of whatever row the
  // table is on.
  const cairn::TField *ClientID = &Field("CLIENT_ID"), *First = &Field("FIRST_NAME"),
                      *Mid = &Field("MID_NAME"), *Last = &Field("LAST_NAME");
  const cairn::TField* Columns[] = {&Field("ADDRESS1"),   &Field("ADDRESS2"), &Field("CITY"),
                                    &Field("STATE"),      &Field("ZIP"),      &Field("PHONE"),
                                    &Field("PHONE_DESC"), &Field("DEF_RTE"),  &Field("DEF_STOP")};
  const cairn::TField *Service = &Field("SVCS_USED"), *Status = &Field("STATUS"),
                      *Person = &Field("PERSON_ID");
  const int32_t Count = Clients.RecordCount();
  TNoticeProgress Progress(Core, ExportingClientDataText, Count > 0 ? Count : 0, false);
  File.WriteHeader(FilteredClientsHeader());
  std::vector<std::string> Line;
  size_t Written = 0;
  for (; !Clients.Eof(); Clients.Next()) {
    const std::string F = TrimText(MergeValueText(*First)), M = TrimText(MergeValueText(*Mid)),
                      L = TrimText(MergeValueText(*Last));
    const std::string Name = JoinedName(F, M, L);
    const std::string Code = TrimText(MergeValueText(*ClientID));
    Line = {Code, Name, F, M, L};
    for (const cairn::TField* Column : Columns) Line.push_back(TrimText(MergeValueText(*Column)));
    Line.push_back(ServiceOf(*Service));
    Line.push_back(TrimText(MergeValueText(*Status)));
    File.WriteRow(Line);
    ++Written;
    if (Options.PostToHistory && !Person->IsNull()) {
      // Caught inside the loop, so one failed History row costs neither the line already written
      // nor the clients still to come.
      try {
        AddMergeHistoryRow(Core, Person->AsInteger(), Code, Options);
      } catch (const std::exception& E) {
        LogError("FilteredClientsMerge", E.what());
        Core.Prompt().Show(pkError, E.what());
      }
    }
    Progress.Step();
  }
  File.Close();
  return Written;
}

// Only the exact text "True" switches a flag on; "true" or "1" reads as off. An index that is
// negative or not a whole number becomes 0, so "-3" and "abc" both select the first entry.
TCustomMergeSettings ReadCustomMergeSettings(const TIniFile& Ini) {
  TCustomMergeSettings S;
  S.DataFileName = Ini.ReadString(CustomMergeSection, "DataFileName", "");
  S.MasterFileName = Ini.ReadString(CustomMergeSection, "MasterFileName", "");
  S.HistoryEntry = Ini.ReadString(CustomMergeSection, "HistoryEntry", "");
  S.PostToHistory = Ini.ReadString(CustomMergeSection, "PostToHistory", "False") == "True";
  S.LaunchWord = Ini.ReadString(CustomMergeSection, "LaunchWord", "False") == "True";
  const std::optional<int32_t> Index =
      WholeNumber(Ini.ReadString(CustomMergeSection, "QueryNameItemIndex", "0"));
  S.QueryNameItemIndex = Index && *Index >= 0 ? *Index : 0;
  return S;
}

// The keys and the words True and False must stay as ReadCustomMergeSettings expects them, or
// saved settings fall back to their defaults when read.
void WriteCustomMergeSettings(TIniFile& Ini, const TCustomMergeSettings& S) {
  const auto Flag = [](bool Value) { return std::string(Value ? "True" : "False"); };
  Ini.SetShared(true);
  Ini.WriteSection(CustomMergeSection,
                   {{"DataFileName", S.DataFileName},
                    {"MasterFileName", S.MasterFileName},
                    {"HistoryEntry", S.HistoryEntry},
                    {"PostToHistory", Flag(S.PostToHistory)},
                    {"LaunchWord", Flag(S.LaunchWord)},
                    {"QueryNameItemIndex", std::to_string(S.QueryNameItemIndex)}});
}

}  // namespace bv
