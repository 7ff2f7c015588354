/*
 * Keeps a query design and its SQL text convertible into each other. The metadata read from the
 * database decides which joins are offered, which are refused and how the names in a parsed
 * statement are resolved. Table order carries meaning: each table after the first has to be joined
 * to one picked before it, and a design that breaks this yields no statement. A table list that
 * does not fit this pattern is kept as text in From, which then takes the place of Joins until a
 * table is added or dropped.
 */
#include "admin/query_design.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "admin/sql_text.h"
#include "app/data_module1.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/string_list.h"

namespace bv {

namespace {

bool SameName(std::string_view A, std::string_view B) {
  return Upper(A) == Upper(B);
}

bool IsPlainWord(std::string_view Name) {
  // Names such as "2nd" or "First Name" are not plain, so SQLName puts them in quotes.
  if (Name.empty() || std::isdigit(static_cast<unsigned char>(Name[0]))) return false;
  for (char C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '_') return false;
  return true;
}

std::string SQLName(std::string_view Name) {
  if (IsPlainWord(Name)) return std::string(Name);
  std::string Quoted = "\"";
  // A quote inside the name is doubled, as Tokens expects when it reads it back: A"B becomes
  // "A""B".
  for (char C : Name) Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Quoted + "\"";
}

// A token of the statement: a name (plain, or "quoted" or [bracketed], given unquoted), a
// literal, or one other character.
struct TToken {
  enum TKind : uint8_t { tkName, tkQuotedName, tkLiteral, tkSymbol } Kind;
  std::string Text;
  // Offsets into the statement, End being one past the token. ParseDesign cuts the original text
  // by them, so spelling, quotes and comments in the kept parts survive.
  size_t Start;
  size_t End;
  int Depth;  // parentheses open before it
  // A quoted name never counts as a keyword: a field written "Order" does not begin a clause.
  bool Is(std::string_view Word) const { return Kind == tkName && SameName(Text, Word); }
  bool IsSymbol(char C) const { return Kind == tkSymbol && Text.size() == 1 && Text[0] == C; }
  bool IsName() const { return Kind == tkName || Kind == tkQuotedName; }
};

// Blanks and comments yield no token. A quote, bracket or comment left open runs to the end of the
// text instead of failing, and a number comes out as one symbol per digit.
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
          // Two quotes in a row are one quote of the text and do not end it: 'O''Brien' gives
          // O'Brien.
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
      // Lowered before ")" is stored and raised after "(" is, so both parentheses carry the depth
      // outside them: in "(a)" they have 0 and the a has 1.
      if (C == ')') --Depth;
      Result.push_back({TToken::tkSymbol, std::string(1, C), Start, I + 1, Depth});
      if (C == '(') ++Depth;
      ++I;
    }
  }
  return Result;
}

// The words that end the table list. ReadTable tests them too, so that in "From Clients Where" the
// WHERE is not taken for an alias.
bool IsClauseWord(const TToken& T) {
  for (const char* Word :
       {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTO", "EXCEPT", "INTERSECT", "LOCALE",
        "ENCRYPTED", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS"})
    if (T.Is(Word)) return true;
  return false;
}

// Keeps "Clients left join" from reading LEFT as an alias of Clients, and marks where a join
// condition stops.
bool IsJoinWord(const TToken& T) {
  for (const char* Word : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER"})
    if (T.Is(Word)) return true;
  return false;
}

// The kinds of value a join compares; fields of two kinds never match.
enum TValueKind : uint8_t { vkUnknown, vkText, vkNumber, vkYesNo, vkDate, vkTime, vkLong };

// Counters, integers, floats and money count as one kind, and so do dates with and without a time.
// A type not listed falls to vkLong, which no join accepts.
TValueKind KindOf(cairn::TFieldType Type) {
  using namespace cairn;
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return vkText;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return vkNumber;
    case ftBoolean:
      return vkYesNo;
    case ftDate:
    case ftDateTime:
      return vkDate;
    case ftTime:
      return vkTime;
    case ftUnknown:
      return vkUnknown;
    default:
      return vkLong;
  }
}

const char* KindText(TValueKind Kind) {
  switch (Kind) {
    case vkText:
      return "text";
    case vkNumber:
      return "numbers";
    case vkYesNo:
      return "yes/no values";
    case vkDate:
      return "dates";
    case vkTime:
      return "times of day";
    case vkLong:
      return "long text or pictures";
    default:
      return "values";
  }
}

// The pointer leads into Metadata and holds only as long as that vector is not changed.
const TTableMetadata* TableOf(const std::vector<TTableMetadata>& Metadata, std::string_view Name) {
  for (const TTableMetadata& M : Metadata)
    if (SameName(M.Name, Name)) return &M;
  return nullptr;
}

// The field of the table of that name (case ignored) as the table spells it, or null.
const std::string* FieldOf(const TTableMetadata& Table, std::string_view Field) {
  for (const std::string& F : Table.Fields)
    if (SameName(F, Field)) return &F;
  return nullptr;
}

bool EndsWithId(std::string_view Name) {
  // Longer than three characters, so a field named just "_ID" does not count.
  return Name.size() > 3 && SameName(Name.substr(Name.size() - 3), "_ID");
}

// The field a table is keyed by: its first field that is not a counter, when named "..._ID".
bool KeysTable(const TTableMetadata& Table, std::string_view Field) {
  for (size_t I = 0; I < Table.Fields.size(); ++I) {
    if (I < Table.Types.size() && Table.Types[I] == cairn::ftAutoInc) continue;
    // The first field that is not a counter decides alone: with a counter, Person_ID and Site_ID
    // in that order, Person_ID keys the table and Site_ID does not.
    return EndsWithId(Table.Fields[I]) && SameName(Table.Fields[I], Field);
  }
  return false;
}

std::string QualifiedName(std::string_view Table, std::string_view Field) {
  return std::string(Table) + "." + std::string(Field);
}

}  // namespace

std::vector<TTableMetadata> LoadMetadata(TDataModule1& Module) {
  cairn::TStringList Names;
  Module.CairnSession1.GetTableNames(Module.CairnDatabase1.DatabaseName(), Names);
  std::vector<TTableMetadata> Result;
  for (int32_t I = 0; I < Names.Count(); ++I) {
    TTableMetadata Table{Names[I], {}, {}};
    cairn::TCairnTable Reader;
    Reader.SetSessionName(Module.CairnSession1.SessionName());
    Reader.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Reader.SetTableName(Names[I]);
    try {
      Reader.FieldDefs().Update();
    } catch (const std::exception&) {
      // A table that cannot be read now is listed without fields.
    }
    for (int32_t F = 0; F < Reader.FieldDefs().Count(); ++F) {
      Table.Fields.push_back(Reader.FieldDefs()[F]->Name());
      Table.Types.push_back(Reader.FieldDefs()[F]->DataType());
    }
    Result.push_back(std::move(Table));
  }
  // Compared in upper case, since plain comparison would put "clients" after "Visits".
  std::sort(Result.begin(), Result.end(), [](const TTableMetadata& A, const TTableMetadata& B) {
    return Upper(A.Name) < Upper(B.Name);
  });
  return Result;
}

// A field the table lacks, or one without a recorded type, gives ftUnknown, which JoinProblem lets
// pass.
cairn::TFieldType TTableMetadata::TypeOf(std::string_view Field) const {
  for (size_t I = 0; I < Fields.size() && I < Types.size(); ++I)
    if (SameName(Fields[I], Field)) return Types[I];
  return cairn::ftUnknown;
}

TDesignTable* TQueryDesign::Find(std::string_view Name) {
  for (TDesignTable& T : Tables)
    if (SameName(T.Name, Name)) return &T;
  return nullptr;
}

void TQueryDesign::SetTable(std::string_view Name, bool Picked) {
  TDesignTable* Table = Find(Name);
  // Picking a table that is already there changes nothing, From included. ParseDesign depends on
  // this when it places fields in a design whose table list is kept as text.
  if (Picked && !Table) {
    Tables.push_back({std::string(Name), {}});
    // A table added to a written join list is not in it: the list is written anew.
    From.clear();
  } else if (!Picked && Table) {
    // A copy, because the erase below destroys or overwrites the name that the join removal still
    // compares with.
    const std::string Dropped = Table->Name;
    Tables.erase(Tables.begin() + (Table - Tables.data()));
    std::erase_if(Joins, [&](const TDesignJoin& J) {
      return SameName(J.Table, Dropped) || SameName(J.OtherTable, Dropped);
    });
    // The first table left has nothing before it to be joined to.
    if (!Tables.empty()) DropJoin(Tables.front().Name);
    // The written list still names the dropped table, so it cannot stand.
    From.clear();
    if (Tables.empty()) Rest.clear();
  }
}

const TDesignJoin* TQueryDesign::JoinOf(std::string_view Table) const {
  for (const TDesignJoin& J : Joins)
    if (SameName(J.Table, Table)) return &J;
  return nullptr;
}

void TQueryDesign::SetJoin(const TDesignJoin& Join) {
  // A table has at most one join of its own, so a new one replaces the old.
  DropJoin(Join.Table);
  Joins.push_back(Join);
  const auto Position = [this](const TDesignJoin& J) {
    for (size_t I = 0; I < Tables.size(); ++I)
      if (SameName(Tables[I].Name, J.Table)) return I;
    return Tables.size();
  };
  // Keeps the joins in the order of their tables, whatever order they were chosen in; a join whose
  // table is not picked sorts last.
  std::stable_sort(Joins.begin(), Joins.end(), [&](const TDesignJoin& A, const TDesignJoin& B) {
    return Position(A) < Position(B);
  });
}

void TQueryDesign::DropJoin(std::string_view Table) {
  std::erase_if(Joins, [&](const TDesignJoin& J) { return SameName(J.Table, Table); });
}

namespace {

// The index of a picked table, or the table count.
size_t TablePosition(const TQueryDesign& Design, std::string_view Name) {
  for (size_t I = 0; I < Design.Tables.size(); ++I)
    if (SameName(Design.Tables[I].Name, Name)) return I;
  return Design.Tables.size();
}

// Whether the table's join reaches a table picked before it.
bool JoinedBack(const TQueryDesign& Design, size_t Index) {
  const TDesignJoin* J = Design.JoinOf(Design.Tables[Index].Name);
  // A table that is not picked gets the table count as its position, which is never below Index. A
  // join to a missing table, to a later one or to the table itself therefore counts as no join.
  return J != nullptr && TablePosition(Design, J->OtherTable) < Index;
}

}  // namespace

std::vector<TDesignJoin> JoinOffers(const TQueryDesign& Design, std::string_view Table,
                                    const std::vector<TTableMetadata>& Metadata) {
  struct TOffer {
    TDesignJoin Join;
    // The lower rank is the better offer.
    int Rank;
    // How many places before the table the other one was picked; 1 is its direct neighbour.
    size_t Distance;
  };
  std::vector<TOffer> Offers;
  const size_t At = TablePosition(Design, Table);
  const TTableMetadata* Own = TableOf(Metadata, Table);
  // The first table has nothing before it to join to, and an unpicked or unknown one has nothing
  // to compare.
  if (Own == nullptr || At == 0 || At >= Design.Tables.size()) return {};
  // Walks back from the nearest table. The test compares before it decrements, so At = 3 visits 2,
  // 1 and 0 and the unsigned index never wraps inside the loop.
  for (size_t Before = At; Before-- > 0;) {
    const TTableMetadata* Other = TableOf(Metadata, Design.Tables[Before].Name);
    if (Other == nullptr) continue;
    for (const std::string& Field : Own->Fields) {
      const std::string* Match = FieldOf(*Other, Field);
      if (Match == nullptr) continue;
      const cairn::TFieldType OwnType = Own->TypeOf(Field), OtherType = Other->TypeOf(*Match);
      const TValueKind Kind = KindOf(OwnType);
      // Two fields of unknown type are of equal kind and so still offered.
      if (Kind != KindOf(OtherType) || Kind == vkLong) continue;
      // Two counters each number their own table's rows, so equal values would not mean related
      // rows. A counter against an ordinary number field stays allowed.
      if (OwnType == cairn::ftAutoInc && OtherType == cairn::ftAutoInc) continue;
      // Best is a field that keys either table, then Person_ID, then another name ending in "_ID",
      // and last any other shared name.
      const int Rank = KeysTable(*Own, Field) || KeysTable(*Other, *Match) ? 0
                       : SameName(Field, "Person_ID")                      ? 1
                       : EndsWithId(Field)                                 ? 2
                                                                           : 3;
      Offers.push_back({{jkInner, Own->Name, Field, Other->Name, *Match}, Rank, At - Before});
    }
  }
  // Rank outweighs distance: a key field three tables back comes before a merely shared name in
  // the neighbour. Equal offers keep the field order of the table being joined.
  std::stable_sort(Offers.begin(), Offers.end(), [](const TOffer& A, const TOffer& B) {
    return A.Rank != B.Rank ? A.Rank < B.Rank : A.Distance < B.Distance;
  });
  std::vector<TDesignJoin> Result;
  for (TOffer& O : Offers) Result.push_back(std::move(O.Join));
  return Result;
}

void OfferJoins(TQueryDesign& Design, const std::vector<TTableMetadata>& Metadata) {
  // While the list is kept as text, DesignSQL does not look at Joins.
  if (!Design.From.empty()) return;
  for (size_t I = 1; I < Design.Tables.size(); ++I) {
    // A join that reaches back is left as chosen. One that no longer does is replaced by the best
    // offer, or stays for DesignProblem to report when there is no offer.
    if (JoinedBack(Design, I)) continue;
    const std::vector<TDesignJoin> Offers = JoinOffers(Design, Design.Tables[I].Name, Metadata);
    if (!Offers.empty()) Design.SetJoin(Offers.front());
  }
}

std::string JoinProblem(const TDesignJoin& Join, const std::vector<TTableMetadata>& Metadata) {
  const TTableMetadata* Own = TableOf(Metadata, Join.Table);
  const TTableMetadata* Other = TableOf(Metadata, Join.OtherTable);
  // Without metadata for both tables the join cannot be judged and is let through.
  if (Own == nullptr || Other == nullptr) return "";
  if (Join.Field.empty() || FieldOf(*Own, Join.Field) == nullptr)
    return "Choose the field of " + Join.Table + " that joins it to " + Join.OtherTable + ".";
  if (Join.OtherField.empty() || FieldOf(*Other, Join.OtherField) == nullptr)
    return "Choose the field of " + Join.OtherTable + " that " + Join.Table + " is joined on.";
  const TValueKind OwnKind = KindOf(Own->TypeOf(Join.Field));
  const TValueKind OtherKind = KindOf(Other->TypeOf(Join.OtherField));
  // The two checks above make sure FieldOf finds both fields, so its result can be dereferenced
  // here.
  const std::string OwnName = QualifiedName(Own->Name, *FieldOf(*Own, Join.Field));
  const std::string OtherName = QualifiedName(Other->Name, *FieldOf(*Other, Join.OtherField));
  if (OwnKind == vkLong || OtherKind == vkLong)
    return OtherName + " and " + OwnName +
           " cannot join the tables: " + (OwnKind == vkLong ? OwnName : OtherName) + " holds " +
           KindText(vkLong) + ". Choose another pair of fields.";
  // Only two known kinds can contradict each other. Text against a number field is refused, while
  // a field of unknown type passes.
  if (OwnKind != OtherKind && OwnKind != vkUnknown && OtherKind != vkUnknown)
    return OtherName + " holds " + KindText(OtherKind) + " and " + OwnName + " holds " +
           KindText(OwnKind) +
           ": a join needs two fields that hold the same kind of value. Choose another pair of "
           "fields.";
  return "";
}

std::string DesignProblem(const TQueryDesign& Design, const std::vector<TTableMetadata>& Metadata) {
  // A table list kept as text is not examined; its joins are not in Joins.
  if (!Design.From.empty()) return "";
  for (size_t I = 1; I < Design.Tables.size(); ++I) {
    const std::string& Name = Design.Tables[I].Name;
    if (!JoinedBack(Design, I))
      return Name + " is not joined to " +
             (I == 1 ? Design.Tables.front().Name : std::string("the tables before it")) +
             ": choose the pair of fields that joins it under \"Joins\", or untick " + Name + ".";
    // JoinOf cannot be null here, because JoinedBack has just found this join.
    if (std::string Problem = JoinProblem(*Design.JoinOf(Name), Metadata); !Problem.empty())
      return Problem;
  }
  return "";
}

void TQueryDesign::SetField(std::string_view TableName, std::string_view Field, bool Picked) {
  // Picking a field picks its table as well; unpicking the last field leaves the table in the
  // design.
  if (Picked) SetTable(TableName, true);
  // Looked up only after SetTable, which may grow Tables and move its elements.
  TDesignTable* Table = Find(TableName);
  if (!Table) return;
  auto Found = std::find_if(Table->Fields.begin(), Table->Fields.end(),
                            [&](const std::string& F) { return SameName(F, Field); });
  if (Picked && Found == Table->Fields.end()) Table->Fields.emplace_back(Field);
  if (!Picked && Found != Table->Fields.end()) Table->Fields.erase(Found);
}

// Writes the columns table by table, then the table list, then the kept clauses. An empty text
// means that no statement can be given, either for want of tables or because a table is not
// joined.
std::string DesignSQL(const TQueryDesign& Design) {
  if (Design.Tables.empty()) return {};
  std::vector<std::string> Columns;
  for (const TDesignTable& T : Design.Tables)
    for (const std::string& F : T.Fields) Columns.push_back(SQLName(T.Name) + "." + SQLName(F));
  std::string SQL = "Select ";
  // A design without fields selects everything; ParseDesign in turn reads a lone "*" as no fields.
  if (Columns.empty()) SQL += "*";
  for (size_t I = 0; I < Columns.size(); ++I) SQL += (I ? ",\r\n  " : "") + Columns[I];
  SQL += "\r\nFrom ";
  if (!Design.From.empty()) {
    SQL += Design.From;
  } else {
    SQL += SQLName(Design.Tables.front().Name);
    for (size_t I = 1; I < Design.Tables.size(); ++I) {
      // Never every pairing of two tables' rows: an unjoined table gives no statement.
      if (!JoinedBack(Design, I)) return {};
      const TDesignJoin& J = *Design.JoinOf(Design.Tables[I].Name);
      // The earlier table stands left of the equals sign, so Visits joined to Clients on Person_ID
      // reads "join Visits on Clients.Person_ID = Visits.Person_ID". For a left outer join this
      // keeps the rows of the tables before it.
      SQL += std::string("\r\n  ") + (J.Kind == jkLeftOuter ? "left outer join " : "join ") +
             SQLName(Design.Tables[I].Name) + " on " + SQLName(J.OtherTable) + "." +
             SQLName(J.OtherField) + " = " + SQLName(Design.Tables[I].Name) + "." +
             SQLName(J.Field);
    }
  }
  if (!Design.Rest.empty()) SQL += "\r\n" + Design.Rest;
  return SQL;
}

// Works in three stages: the select list is collected as written, the table list is read and fills
// Aliases, and only then are the columns resolved, since their aliases are declared after them.
// The result is nullopt when the select list holds more than plain columns or when a table or
// column is unknown. An unusual join alone does not fail; it is kept as text.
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
      // "T.F" and "T.*" take three tokens; a name without a point is a column whose table is
      // sought later.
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
    // Column aliases and function calls end here: after the name in Count(X) comes "(", neither a
    // comma nor FROM.
    return std::nullopt;
  }
  ++I;
  // The table list, up to the next clause.
  const size_t FromStart = I;
  std::map<std::string, std::string> Aliases;  // upper-case alias or name: the table's name
  std::vector<std::string> Tables;
  std::vector<TDesignJoin> Joins;
  // Whether the list is the design's own kind: each table after the first an inner or left
  // join on one pair of fields to a table before it.
  bool Designable = true;
  // Only depth 0 counts, so a clause word inside parentheses does not end the table list.
  const auto AtEnd = [&] {
    return I >= T.size() || (T[I].Depth == 0 && (IsClauseWord(T[I]) || T[I].IsSymbol(';')));
  };
  const auto ReadTable = [&]() -> bool {
    if (I >= T.size() || !T[I].IsName()) return false;
    const TTableMetadata* Known = TableOf(Metadata, T[I].Text);
    if (Known == nullptr) return false;
    // The design knows a table by its name alone and cannot show it twice, so a table joined to
    // itself keeps its written list.
    if (std::find(Tables.begin(), Tables.end(), Known->Name) != Tables.end()) Designable = false;
    Tables.push_back(Known->Name);
    Aliases[Upper(Known->Name)] = Known->Name;
    ++I;
    if (I < T.size() && T[I].Is("AS")) ++I;
    if (I < T.size() && T[I].IsName() && !IsJoinWord(T[I]) && !T[I].Is("ON") &&
        !IsClauseWord(T[I])) {
      // The table's own name stays registered beside the alias, so columns may use either.
      Aliases[Upper(T[I].Text)] = Tables.back();
      ++I;
    }
    return true;
  };
  // A column of the condition, "T.F" from At: the table named and its field as the table
  // spells it.
  const auto ConditionColumn =
      [&](size_t At) -> std::optional<std::pair<std::string, std::string>> {
    // Reads three tokens from At without checking the end; the caller has to make sure they exist.
    if (!T[At].IsName() || !T[At + 1].IsSymbol('.') || !T[At + 2].IsName()) return std::nullopt;
    const auto Alias = Aliases.find(Upper(T[At].Text));
    if (Alias == Aliases.end()) return std::nullopt;
    const TTableMetadata* Table = TableOf(Metadata, Alias->second);
    const std::string* Field = Table ? FieldOf(*Table, T[At + 2].Text) : nullptr;
    if (Field == nullptr) return std::nullopt;
    return std::pair{Table->Name, *Field};
  };
  if (!ReadTable()) return std::nullopt;
  while (!AtEnd()) {
    if (T[I].IsSymbol(',')) {
      // A comma list pairs every row of the tables unless the WHERE joins them: kept as
      // written.
      Designable = false;
      ++I;
      if (!ReadTable()) return std::nullopt;
      continue;
    }
    TJoinKind Kind = jkInner;
    if (T[I].Is("INNER")) {
      ++I;
    } else if (T[I].Is("LEFT")) {
      Kind = jkLeftOuter;
      ++I;
      if (I < T.size() && T[I].Is("OUTER")) ++I;
    } else if (T[I].Is("RIGHT") || T[I].Is("FULL") || T[I].Is("CROSS")) {
      Designable = false;
      ++I;
      if (I < T.size() && T[I].Is("OUTER")) ++I;
    }
    if (I >= T.size() || !T[I].Is("JOIN")) return std::nullopt;
    ++I;
    if (!ReadTable()) return std::nullopt;
    // A join without a condition has no pair of fields to show, so the list is kept as written.
    if (I >= T.size() || !T[I].Is("ON")) {
      Designable = false;
      continue;
    }
    ++I;
    const size_t Condition = I;
    while (!AtEnd() && !(T[I].Depth == 0 && (T[I].IsSymbol(',') || IsJoinWord(T[I])))) ++I;
    std::optional<std::pair<std::string, std::string>> Left, Right;
    // Exactly "A.F = B.G" makes seven tokens, with the equals sign fourth. A second pair added
    // with AND, or parentheses around the condition, leaves both sides empty and the list as text.
    if (I - Condition == 7 && T[Condition + 3].IsSymbol('=')) {
      Left = ConditionColumn(Condition);
      Right = ConditionColumn(Condition + 4);
    }
    // One side is the table just joined, the other one before it.
    const std::string& Joined = Tables.back();
    // The pair may be written either way round; after the swap Right belongs to the table just
    // joined.
    if (Left && Right && Right->first != Joined) std::swap(Left, Right);
    // Aliases holds only tables read so far, so a Left of another table is bound to be an earlier
    // one. Both sides in one table, or neither in the joined one, is not a join the design can
    // hold.
    if (!Left || !Right || Right->first != Joined || Left->first == Joined) {
      Designable = false;
      continue;
    }
    Joins.push_back({Kind, Joined, Right->second, Left->first, Left->second});
  }
  const size_t FromEnd = I;
  TQueryDesign Design;
  // A table listed twice enters the design once.
  for (const std::string& Name : Tables)
    if (!Design.Find(Name)) Design.Tables.push_back({Name, {}});
  // The joins gathered so far are dropped when one part of the list does not fit. The text is then
  // taken whole, from the first table to the last token before the next clause, so aliases that
  // later clauses use remain declared.
  if (Designable)
    Design.Joins = std::move(Joins);
  else
    Design.From = Trim(SQL.substr(T[FromStart].Start, T[FromEnd - 1].End - T[FromStart].Start));
  // Rest runs from the next clause to the first semicolon outside parentheses; what follows the
  // semicolon is left out. Semicolons in literals are no symbols and do not cut it.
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
      // A column without a table goes to the first table of the list that has such a field.
      Candidates = Tables;
    }
    bool Placed = false;
    for (const std::string& Table : Candidates) {
      // Not null here: the candidates are names that ReadTable took from the metadata.
      const std::vector<std::string>* Fields = FieldsOf(Table);
      if (C.Field == "*") {
        // "T.*" is spelled out as the table's fields, so DesignSQL writes them one by one.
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
    // One column that no table has fails the whole parse, rather than dropping it silently from
    // the design.
    if (!Placed) return std::nullopt;
  }
  // A table list kept as written stays written: SetField kept it.
  return Design;
}

}  // namespace bv
