#include "admin/query_design.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "admin/sql_text.h"
#include "app/data_module1.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/string_list.h"

namespace bv {

namespace {

bool SameName(std::string_view A, std::string_view B) {
  return Upper(A) == Upper(B);
}

bool IsPlainWord(std::string_view Name) {
  if (Name.empty() || std::isdigit(static_cast<unsigned char>(Name[0]))) return false;
  for (char C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '_') return false;
  return true;
}

std::string SQLName(std::string_view Name) {
  if (IsPlainWord(Name)) return std::string(Name);
  std::string Quoted = "\"";
  for (char C : Name) Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Quoted + "\"";
}

// A token of the statement: a name (plain, or "quoted" or [bracketed], given unquoted), a
// literal, or one other character.
struct TToken {
  enum TKind : uint8_t { tkName, tkQuotedName, tkLiteral, tkSymbol } Kind;
  std::string Text;
  size_t Start;
  size_t End;
  int Depth;  // parentheses open before it
  bool Is(std::string_view Word) const { return Kind == tkName && SameName(Text, Word); }
  bool IsSymbol(char C) const { return Kind == tkSymbol && Text.size() == 1 && Text[0] == C; }
  bool IsName() const { return Kind == tkName || Kind == tkQuotedName; }
};

std::vector<TToken> Tokens(std::string_view SQL) {
  std::vector<TToken> Result;
  int Depth = 0;
  size_t I = 0;
  while (I < SQL.size()) {
    const char C = SQL[I];
    const size_t Start = I;
    if (static_cast<unsigned char>(C) <= ' ') {
      ++I;
    } else if (C == '-' && I + 1 < SQL.size() && SQL[I + 1] == '-') {
      while (I < SQL.size() && SQL[I] != '\r' && SQL[I] != '\n') ++I;
    } else if (C == '/' && I + 1 < SQL.size() && SQL[I + 1] == '*') {
      const size_t Close = SQL.find("*/", I + 2);
      I = Close == std::string_view::npos ? SQL.size() : Close + 2;
    } else if (C == '\'' || C == '"') {
      std::string Text;
      for (++I; I < SQL.size(); ++I) {
        if (SQL[I] == C) {
          if (I + 1 < SQL.size() && SQL[I + 1] == C) {
            Text += C;
            ++I;
            continue;
          }
          break;
        }
        Text += SQL[I];
      }
      ++I;
      Result.push_back({C == '"' ? TToken::tkQuotedName : TToken::tkLiteral, Text, Start,
                        std::min(I, SQL.size()), Depth});
    } else if (C == '[') {
      const size_t Close = SQL.find(']', I);
      I = Close == std::string_view::npos ? SQL.size() : Close + 1;
      Result.push_back(
          {TToken::tkQuotedName,
           std::string(SQL.substr(
               Start + 1, (Close == std::string_view::npos ? SQL.size() : Close) - Start - 1)),
           Start, I, Depth});
    } else if (std::isalpha(static_cast<unsigned char>(C)) || C == '_') {
      while (I < SQL.size() && (std::isalnum(static_cast<unsigned char>(SQL[I])) || SQL[I] == '_'))
        ++I;
      Result.push_back(
          {TToken::tkName, std::string(SQL.substr(Start, I - Start)), Start, I, Depth});
    } else {
      if (C == ')') --Depth;
      Result.push_back({TToken::tkSymbol, std::string(1, C), Start, I + 1, Depth});
      if (C == '(') ++Depth;
      ++I;
    }
  }
  return Result;
}

bool IsClauseWord(const TToken& T) {
  for (const char* Word :
       {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTO", "EXCEPT", "INTERSECT", "LOCALE",
        "ENCRYPTED", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS"})
    if (T.Is(Word)) return true;
  return false;
}

}  // namespace

std::vector<TTableMetadata> LoadMetadata(TDataModule1& Module) {
  cairn::TStringList Names;
  Module.CairnSession1.GetTableNames(Module.CairnDatabase1.DatabaseName(), Names);
  std::vector<TTableMetadata> Result;
  for (int32_t I = 0; I < Names.Count(); ++I) {
    TTableMetadata Table{Names[I], {}};
    cairn::TCairnTable Reader;
    Reader.SetSessionName(Module.CairnSession1.SessionName());
    Reader.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Reader.SetTableName(Names[I]);
    try {
      Reader.FieldDefs().Update();
    } catch (const std::exception&) {
      // A table that cannot be read now is listed without fields.
    }
    for (int32_t F = 0; F < Reader.FieldDefs().Count(); ++F)
      Table.Fields.push_back(Reader.FieldDefs()[F]->Name());
    Result.push_back(std::move(Table));
  }
  std::sort(Result.begin(), Result.end(), [](const TTableMetadata& A, const TTableMetadata& B) {
    return Upper(A.Name) < Upper(B.Name);
  });
  return Result;
}

TDesignTable* TQueryDesign::Find(std::string_view Name) {
  for (TDesignTable& T : Tables)
    if (SameName(T.Name, Name)) return &T;
  return nullptr;
}

void TQueryDesign::SetTable(std::string_view Name, bool Picked) {
  TDesignTable* Table = Find(Name);
  if (Picked && !Table) {
    Tables.push_back({std::string(Name), {}});
    // A table added to a written join list is not in it: the list is written anew.
    From.clear();
  } else if (!Picked && Table) {
    Tables.erase(Tables.begin() + (Table - Tables.data()));
    From.clear();
    if (Tables.empty()) Rest.clear();
  }
}

void TQueryDesign::SetField(std::string_view TableName, std::string_view Field, bool Picked) {
  if (Picked) SetTable(TableName, true);
  TDesignTable* Table = Find(TableName);
  if (!Table) return;
  auto Found = std::find_if(Table->Fields.begin(), Table->Fields.end(),
                            [&](const std::string& F) { return SameName(F, Field); });
  if (Picked && Found == Table->Fields.end()) Table->Fields.emplace_back(Field);
  if (!Picked && Found != Table->Fields.end()) Table->Fields.erase(Found);
}

std::string DesignSQL(const TQueryDesign& Design) {
  if (Design.Tables.empty()) return {};
  std::vector<std::string> Columns;
  for (const TDesignTable& T : Design.Tables)
    for (const std::string& F : T.Fields) Columns.push_back(SQLName(T.Name) + "." + SQLName(F));
  std::string SQL = "Select ";
  if (Columns.empty()) SQL += "*";
  for (size_t I = 0; I < Columns.size(); ++I) SQL += (I ? ",\r\n  " : "") + Columns[I];
  SQL += "\r\nFrom ";
  if (!Design.From.empty()) {
    SQL += Design.From;
  } else {
    for (size_t I = 0; I < Design.Tables.size(); ++I)
      SQL += (I ? ", " : "") + SQLName(Design.Tables[I].Name);
  }
  if (!Design.Rest.empty()) SQL += "\r\n" + Design.Rest;
  return SQL;
}

std::optional<TQueryDesign> ParseDesign(std::string_view SQL,
                                        const std::vector<TTableMetadata>& Metadata) {
  const std::vector<TToken> T = Tokens(SQL);
  size_t I = 0;
  if (T.empty() || !T[0].Is("SELECT")) return std::nullopt;
  ++I;
  // The select list, up to FROM.
  struct TColumn {
    std::string Table;  // alias or table as written; empty for none
    std::string Field;  // "*" for all
  };
  std::vector<TColumn> Columns;
  while (true) {
    if (I >= T.size()) return std::nullopt;
    if (T[I].IsSymbol('*')) {
      Columns.push_back({"", "*"});
      ++I;
    } else if (T[I].IsName() && !T[I].Is("FROM") && !T[I].Is("DISTINCT") && !T[I].Is("TOP")) {
      if (I + 2 < T.size() && T[I + 1].IsSymbol('.') &&
          (T[I + 2].IsName() || T[I + 2].IsSymbol('*'))) {
        Columns.push_back({T[I].Text, T[I + 2].Text});
        I += 3;
      } else {
        Columns.push_back({"", T[I].Text});
        ++I;
      }
    } else {
      return std::nullopt;
    }
    if (I < T.size() && T[I].IsSymbol(',')) {
      ++I;
      continue;
    }
    if (I < T.size() && T[I].Is("FROM")) break;
    return std::nullopt;
  }
  ++I;
  // The table list, up to the next clause.
  const size_t FromStart = I;
  size_t FromEnd = I;
  std::map<std::string, std::string> Aliases;  // upper-case alias or name: the table's name
  std::vector<std::string> Tables;
  bool Joined = false;
  auto AddTable = [&](const TToken& Name) -> bool {
    auto Known = std::find_if(Metadata.begin(), Metadata.end(),
                              [&](const TTableMetadata& M) { return SameName(M.Name, Name.Text); });
    if (Known == Metadata.end()) return false;
    Tables.push_back(Known->Name);
    Aliases[Upper(Known->Name)] = Known->Name;
    return true;
  };
  bool ExpectTable = true;
  while (I < T.size() && !(T[I].Depth == 0 && (IsClauseWord(T[I]) || T[I].IsSymbol(';')))) {
    if (ExpectTable) {
      if (!T[I].IsName() || !AddTable(T[I])) return std::nullopt;
      ExpectTable = false;
      ++I;
      if (I < T.size() && T[I].Is("AS")) ++I;
      if (I < T.size() && T[I].IsName() && !T[I].Is("JOIN") && !T[I].Is("INNER") &&
          !T[I].Is("LEFT") && !T[I].Is("RIGHT") && !T[I].Is("ON") && !IsClauseWord(T[I])) {
        Aliases[Upper(T[I].Text)] = Tables.back();
        ++I;
      }
    } else if (T[I].IsSymbol(',')) {
      ExpectTable = true;
      ++I;
    } else if (T[I].Is("JOIN")) {
      Joined = true;
      ExpectTable = true;
      ++I;
    } else if (Joined || T[I].Is("INNER") || T[I].Is("LEFT") || T[I].Is("RIGHT") ||
               T[I].Is("OUTER")) {
      // Join kinds and ON conditions stay as written.
      Joined = true;
      ++I;
    } else {
      return std::nullopt;
    }
    FromEnd = I;
  }
  if (Tables.empty() || ExpectTable) return std::nullopt;
  TQueryDesign Design;
  for (const std::string& Name : Tables)
    if (!Design.Find(Name)) Design.Tables.push_back({Name, {}});
  if (Joined)
    Design.From = Trim(SQL.substr(T[FromStart].Start, T[FromEnd - 1].End - T[FromStart].Start));
  if (I < T.size() && !T[I].IsSymbol(';')) {
    size_t RestEnd = SQL.size();
    for (size_t J = I; J < T.size(); ++J)
      if (T[J].IsSymbol(';') && T[J].Depth == 0) {
        RestEnd = T[J].Start;
        break;
      }
    Design.Rest = Trim(SQL.substr(T[I].Start, RestEnd - T[I].Start));
  }
  auto FieldsOf = [&](std::string_view Table) -> const std::vector<std::string>* {
    for (const TTableMetadata& M : Metadata)
      if (SameName(M.Name, Table)) return &M.Fields;
    return nullptr;
  };
  for (const TColumn& C : Columns) {
    if (C.Table.empty() && C.Field == "*") continue;
    std::vector<std::string> Candidates;
    if (!C.Table.empty()) {
      auto Alias = Aliases.find(Upper(C.Table));
      if (Alias == Aliases.end()) return std::nullopt;
      Candidates.push_back(Alias->second);
    } else {
      Candidates = Tables;
    }
    bool Placed = false;
    for (const std::string& Table : Candidates) {
      const std::vector<std::string>* Fields = FieldsOf(Table);
      if (C.Field == "*") {
        for (const std::string& F : *Fields) Design.SetField(Table, F, true);
        Placed = true;
        break;
      }
      auto Field = std::find_if(Fields->begin(), Fields->end(),
                                [&](const std::string& F) { return SameName(F, C.Field); });
      if (Field != Fields->end()) {
        Design.SetField(Table, *Field, true);
        Placed = true;
        break;
      }
    }
    if (!Placed) return std::nullopt;
  }
  // A written join list stays written: SetField kept it.
  return Design;
}

}  // namespace bv
