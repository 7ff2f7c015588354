/*
 * Judges what SQL text would do, once by words and once by asking the engine. ScanStatementLines
 * is a plain text search that needs no database. PrepareStatementKinds splits the text into
 * statements, prepares each one without executing it and records its type, and TStatementKinds
 * turns those records into a yes or no and the right needed. AnyWord is the small lexer behind the
 * one case decided by words, a SELECT with INTO.
 */
#include "admin/statement_kinds.h"

#include <algorithm>
#include <cctype>

#include "admin/sql_text.h"
#include "app/data_module1.h"
#include "engine/access/params.h"
#include "engine/access/query.h"

namespace bv {

namespace {

// The cast keeps characters above 127 from being negative, which would make them look like blanks.
bool IsBlank(std::string_view Line) {
  for (char C : Line)
    if (static_cast<unsigned char>(C) > ' ') return false;
  return true;
}

// Calls Word for every word of the statement outside literals, quoted names and comments, until
// it answers true; answers whether one did.
template <class TWord>
bool AnyWord(std::string_view Text, TWord Word) {
  size_t I = 0;
  const size_t End = Text.size();
  while (I < End) {
    const char C = Text[I];
    if (C == '\'' || C == '"') {
      // A doubled quote belongs to the literal: in 'it''s into' the scan passes both middle quotes
      // and ends at the last one, so "into" is not reported as a word.
      for (++I; I < End; ++I) {
        if (Text[I] != C) continue;
        if (I + 1 < End && Text[I + 1] == C) {
          ++I;
          continue;
        }
        break;
      }
      ++I;
    } else if (C == '[') {
      while (I < End && Text[I] != ']') ++I;
      ++I;
    } else if (C == '-' && I + 1 < End && Text[I + 1] == '-') {
      while (I < End && Text[I] != '\r' && Text[I] != '\n') ++I;
    } else if (C == '/' && I + 1 < End && Text[I + 1] == '*') {
      const size_t Close = Text.find("*/", I + 2);
      I = Close == std::string_view::npos ? End : Close + 2;
    } else if (std::isalpha(static_cast<unsigned char>(C)) || C == '_') {
      const size_t Start = I;
      while (I < End && (std::isalnum(static_cast<unsigned char>(Text[I])) || Text[I] == '_')) ++I;
      // Words arrive in upper case, so callbacks must compare with capitals.
      if (Word(Upper(Text.substr(Start, I - Start)))) return true;
    } else {
      ++I;
    }
  }
  return false;
}

// The callback answers true at once, so only the first word is looked at. A text without words
// gives false.
bool FirstWordIs(std::string_view Text, std::string_view Expected) {
  bool Result = false;
  AnyWord(Text, [&](const std::string& Word) {
    Result = Word == Expected;
    return true;
  });
  return Result;
}

// Only blanks and comments: nothing the engine would run.
bool IsEmptyStatement(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size()) {
    if (static_cast<unsigned char>(Text[I]) <= ' ') {
      ++I;
    } else if (Text.compare(I, 2, "--") == 0) {
      while (I < Text.size() && Text[I] != '\r' && Text[I] != '\n') ++I;
    } else if (Text.compare(I, 2, "/*") == 0) {
      const size_t Close = Text.find("*/", I + 2);
      I = Close == std::string_view::npos ? Text.size() : Close + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

TLineScan ScanStatementLines(const std::vector<std::string>& Lines) {
  TLineScan Result;
  for (const std::string& Line : Lines) {
    if (IsBlank(Line)) continue;
    Result.Executable = true;
    const std::string Text = Upper(Line);
    for (const char* Word : {"UPDATE", "DELETE", "INSERT", "CREATE"})
      if (Text.find(Word) != std::string::npos) Result.ChangesData = true;
    // Nothing later can change the answer: Executable was set before ChangesData on this same
    // line.
    if (Result.ChangesData) break;
  }
  return Result;
}

std::vector<std::string> TextLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start <= Text.size()) {
    // "A\r\nB\r\n" gives "A" and "B": the final line end adds no empty line. An empty line in the
    // middle is kept, so "A\n\nB" gives three entries.
    const size_t End = Text.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) {
      if (Start < Text.size()) Lines.emplace_back(Text.substr(Start));
      break;
    }
    Lines.emplace_back(Text.substr(Start, End - Start));
    Start = End + (Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n' ? 2 : 1);
  }
  return Lines;
}

bool TStatementKinds::ChangesData() const {
  for (const TStatementKind& S : Statements)
    if (S.Unprepared || S.WritesTable || S.Type != cairn::stSelect) return true;
  return false;
}

// Raises the right step by step, which relies on rkWrite ranking above rkRead in the enumeration.
// A SELECT and an UPDATE together need rkWrite; a CREATE TABLE among them ends the loop with
// rkTableMaintenance.
TRightKind TStatementKinds::NeededRight() const {
  TRightKind Needed = rkRead;
  for (const TStatementKind& S : Statements) {
    // A statement that could not be prepared is treated as stUnknown, whatever its Type holds, and
    // so reaches the default case.
    switch (S.Unprepared ? cairn::stUnknown : S.Type) {
      case cairn::stSelect:
        if (S.WritesTable) Needed = std::max(Needed, rkWrite);
        break;
      case cairn::stInsert:
      case cairn::stUpdate:
      case cairn::stDelete:
      case cairn::stStartTransaction:
      case cairn::stRollbackTransaction:
      case cairn::stCommitTransaction:
        Needed = std::max(Needed, rkWrite);
        break;
      default:
        return rkTableMaintenance;
    }
  }
  return Needed;
}

TStatementKinds PrepareStatementKinds(TDataModule1& Module, std::string_view Text) {
  TStatementKinds Result;
  // The statements as the query component splits them, each with "?" for its parameters.
  std::string Whole;
  for (const std::string& Line : TextLines(Text)) Whole += Line + "\r\n";
  cairn::TCairnParams Scanner;
  // Positions count from 1, so the last character is at Whole.size() and the loop condition
  // includes it. ScanStatement moves Pos on for the next pass.
  int32_t Pos = 1, Line = 1, Column = 1, LastLine = 1, LastColumn = 1;
  while (Pos <= static_cast<int32_t>(Whole.size())) {
    std::string Statement;
    const int32_t Before = Pos;
    Scanner.ScanStatement(Whole, Pos, Line, Column, LastLine, LastColumn, false, Statement);
    if (!IsEmptyStatement(Statement)) Result.Statements.push_back({Statement});
    // Without this a scan that does not advance would repeat for ever.
    if (Pos <= Before) break;
  }
  for (TStatementKind& S : Result.Statements) {
    // The engine makes a SELECT's INTO table as it prepares it: such a statement is known by
    // its words alone.
    if (FirstWordIs(S.Text, "SELECT") &&
        AnyWord(S.Text, [](const std::string& Word) { return Word == "INTO"; })) {
      S.Type = cairn::stSelect;
      S.WritesTable = true;
      continue;
    }
    cairn::TCairnQuery Probe;
    Probe.SetSessionName(Module.CairnDatabase1.SessionName());
    Probe.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    // The scanner has already put "?" in place of the parameters, so the query need not look for
    // them again.
    Probe.SetParamCheck(false);
    Probe.SetSQLText(S.Text);
    try {
      Probe.Prepare();
      S.Type = Probe.SQLStatementType();
      Probe.UnPrepare();
    } catch (const std::exception&) {
      // One failure marks only its own statement, and the ones after it are still prepared.
      S.Unprepared = true;
      continue;
    }
  }
  return Result;
}

}  // namespace bv
