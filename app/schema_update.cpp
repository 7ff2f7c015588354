// Bringing a data directory made by an earlier build up to the schema: what the schema has and
// the directory lacks is added (tables with their indexes, fields, indexes) and an index whose
// definition changed is made again. Rows are never changed: an added field is empty in every
// row. The schema's own statements say what is wanted; only their names and the index flags are
// read from them, so the statements stay the one definition.
#include <QString>
#include <algorithm>
#include <cctype>

#include "app/diagnostic_log.h"
#include "app/schema.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

// Latin-1 maps every byte to one character, so no name fails to convert, and the explicit sizes
// let views into a longer statement be compared without a terminating zero.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  return QString::fromLatin1(A.data(), qsizetype(A.size()))
             .compare(QString::fromLatin1(B.data(), qsizetype(B.size())), Qt::CaseInsensitive) ==
         0;
}

// The cast matters: std::toupper is undefined for a negative char. One byte is written for each
// byte read, so an offset found in the result also fits the original text, which SchemaIndexOf
// depends on.
std::string UpperText(std::string_view Text) {
  std::string Upper(Text);
  for (char& C : Upper) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Upper;
}

// The double-quoted name starting at At (moved past it); "" when none starts there.
std::string QuotedName(std::string_view Text, size_t& At) {
  while (At < Text.size() && Text[At] == ' ') ++At;
  // Only spaces are passed over, so an item that starts with anything but a quote gives "". At is
  // then left at that character.
  if (At >= Text.size() || Text[At] != '"') return {};
  const size_t End = Text.find('"', At + 1);
  if (End == std::string_view::npos) return {};
  std::string Name(Text.substr(At + 1, End - At - 1));
  At = End + 1;
  return Name;
}

}  // namespace

// The first statement must be the one that creates the table, since front() needs a non-empty list
// and the first "(" is taken as the start of the columns. Items that don't open with a quoted name
// are left out. Each type is kept as written, ready to be put into an ALTER TABLE.
std::vector<TSchemaField> SchemaTableFields(const TSchemaTable& Table) {
  const std::string_view Text = Table.Statements.front();
  std::vector<TSchemaField> Fields;
  size_t At = Text.find('(');
  if (At == std::string_view::npos) return Fields;
  ++At;
  // The column list is the top level of the parentheses: a width's own parentheses are kept.
  int Depth = 0;
  size_t Start = At;
  // The order of the three tests makes this work: "(" counts before the separator test and ")"
  // after it. In ("ID" INTEGER, "Name" VARCHAR(20)) the ")" after 20 is seen at depth 1, so it
  // ends no item and only brings the depth back to 0; the last ")" is seen at depth 0 and ends
  // both the item and the loop.
  for (size_t I = At; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '(') ++Depth;
    if ((C == ',' || C == ')') && Depth == 0) {
      std::string_view Item = Text.substr(Start, I - Start);
      size_t P = 0;
      if (std::string Name = QuotedName(Item, P); !Name.empty()) {
        std::string_view Type = Item.substr(P);
        while (!Type.empty() && Type.front() == ' ') Type.remove_prefix(1);
        while (!Type.empty() && Type.back() == ' ') Type.remove_suffix(1);
        Fields.push_back({std::move(Name), std::string(Type)});
      }
      Start = I + 1;
      if (C == ')') break;
    }
    if (C == ')') --Depth;
  }
  return Fields;
}

// Gives nullopt for a statement that isn't a CREATE ... INDEX with a quoted name and a
// parenthesised list, so callers can pass any schema statement and skip what doesn't parse.
std::optional<TSchemaIndex> SchemaIndexOf(std::string_view Statement) {
  const std::string Upper = UpperText(Statement);
  if (Upper.rfind("CREATE ", 0) != 0) return std::nullopt;
  const size_t Index = Upper.find(" INDEX ");
  // The keyword must stand before the first quote; otherwise a quoted name containing " INDEX "
  // would make another kind of statement look like an index.
  if (Index == std::string::npos || Index > Upper.find('"')) return std::nullopt;
  TSchemaIndex Result;
  // Only the text before the keyword is searched, so UNIQUE or NOCASE inside an index or field
  // name sets no flag.
  const std::string Modifiers = Upper.substr(0, Index);
  Result.Unique = Modifiers.find("UNIQUE") != std::string::npos;
  Result.CaseInsensitive = Modifiers.find("NOCASE") != std::string::npos;
  // 7 is the length of " INDEX ", which leaves At where the quoted name is expected.
  size_t At = Index + 7;
  Result.Name = QuotedName(Statement, At);
  const size_t Open = Statement.find('(', At);
  const size_t Close = Statement.find(')', Open);
  if (Result.Name.empty() || Open == std::string_view::npos || Close == std::string_view::npos)
    return std::nullopt;
  const std::string_view List = Statement.substr(Open + 1, Close - Open - 1);
  // For "A", "B" DESC the first pass takes A with nothing between it and the comma; the second
  // takes B with " DESC" after it, so B goes into both Fields and DescFields.
  for (size_t P = 0; P < List.size();) {
    std::string Field = QuotedName(List, P);
    if (Field.empty()) break;
    const size_t Comma = List.find(',', P);
    const std::string Rest = UpperText(List.substr(P, Comma == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : Comma - P));
    // This copy has to come before the next line, which moves Field away.
    if (Rest.find("DESC") != std::string::npos) Result.DescFields.push_back(Field);
    Result.Fields.push_back(std::move(Field));
    if (Comma == std::string_view::npos) break;
    P = Comma + 1;
  }
  return Result;
}

namespace {

// Splits at semicolons and drops empty parts, so an empty list gives no names. The loop runs one
// past the end to store the last name: "ID;Name" stores ID at I = 2 and Name at I = 7.
std::vector<std::string> SplitFields(const std::string& List) {
  std::vector<std::string> Names;
  size_t Start = 0;
  for (size_t I = 0; I <= List.size(); ++I)
    if (I == List.size() || List[I] == ';') {
      if (I > Start) Names.push_back(List.substr(Start, I - Start));
      Start = I + 1;
    }
  return Names;
}

// Order counts: A, B is not the same key as B, A. The sizes are compared first because std::equal
// reads as many names from B as A has.
bool SameNames(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](auto& X, auto& Y) {
           return SameNameIgnoringCase(X, Y);
         });
}

bool SameIndex(const TCairnIndexDef& Have, const TSchemaIndex& Want) {
  return Have.Options().Contains(ixUnique) == Want.Unique &&
         Have.Options().Contains(ixCaseInsensitive) == Want.CaseInsensitive &&
         SameNames(SplitFields(Have.Fields()), Want.Fields) &&
         SameNames(SplitFields(Have.DescFields()), Want.DescFields);
}

// Compares each schema table with the directory and makes the differences good, collecting what
// was added and what failed in FResult. An object serves one Run, which moves the result out.
class TSchemaUpdater {
 public:
  TSchemaUpdater(TCairnDatabase& Database, const TSchemaUpdateStep& Step)
      : FDatabase(Database), FStep(Step) {}

  TSchemaUpdate Run() {
    // Only a directory that already holds the program's data is brought up to date: one without
    // its one-row tables is a wrong directory, which the start reports instead of filling.
    if (!Table("Config")->Exists() && !Table("IDNOS")->Exists()) return {};
    for (const TSchemaTable& Table : CoreSchemaTables()) {
      // Catches what Change doesn't, such as a failed table creation or an error while reading
      // definitions, so the remaining tables are still handled.
      try {
        UpdateTable(Table);
      } catch (const std::exception& E) {
        Fail(Table.Name, E.what());
      }
    }
    return std::move(FResult);
  }

 private:
  std::unique_ptr<TCairnTable> Table(const std::string& Name) const {
    auto T = std::make_unique<TCairnTable>();
    T->SetSessionName(FDatabase.SessionName());
    T->SetDatabaseName(FDatabase.DatabaseName());
    T->SetTableName(Name);
    return T;
  }

  // Errors are left to the caller: Change and the index rebuild record them under the item's name,
  // while a failed table creation reaches the catch in Run.
  void Execute(const std::string& Statement) const {
    TCairnQuery Query;
    Query.SetSessionName(FDatabase.SessionName());
    Query.SetDatabaseName(FDatabase.DatabaseName());
    Query.SetSQLText(Statement);
    Query.ExecSQL();
  }

  void Step(const std::string& What) const {
    if (FStep) FStep(What);
  }

  void Added(const std::string& What) {
    LogMessage("UpdateDatabaseSchema: added " + What);
    FResult.Added.push_back(What);
  }

  void Fail(const std::string& What, const std::string& Reason) {
    LogError("UpdateDatabaseSchema", What + ": " + Reason);
    FResult.Failed.push_back(What + ": " + Reason);
  }

  // Each change on its own, so that one refused (a table another workstation holds open) leaves
  // the others made.
  void Change(const std::string& What, const std::string& Statement) {
    Step(What);
    try {
      Execute(Statement);
      Added(What);
    } catch (const std::exception& E) {
      Fail(What, E.what());
    }
  }

  void UpdateTable(const TSchemaTable& Schema) {
    auto Have = Table(Schema.Name);
    if (!Have->Exists()) {
      Step("the table " + Schema.Name);
      // An exception here skips Added and the rest of the statements. If the table itself was made
      // by then, a later run finds it existing and adds the missing indexes one by one.
      for (const std::string& Statement : Schema.Statements) Execute(Statement);
      // The first statement makes the table and the others are counted as indexes: three
      // statements read "with its 2 indexes".
      const size_t Indexes = Schema.Statements.size() - 1;
      Added("the table " + Schema.Name +
            (Indexes == 0   ? std::string()
             : Indexes == 1 ? std::string(" with its index")
                            : " with its " + std::to_string(Indexes) + " indexes"));
      return;
    }
    Have->FieldDefs().Update();
    Have->IndexDefs().Update();
    // The two lists run in parallel: AddFields holds the SQL clauses, such as ADD "Note"
    // VARCHAR(20), and FieldNames the plain names for the message.
    std::vector<std::string> AddFields;
    std::vector<std::string> FieldNames;
    for (const TSchemaField& Field : SchemaTableFields(Schema)) {
      bool Found = false;
      for (int32_t I = 0; I < Have->FieldDefs().Count() && !Found; ++I)
        Found = SameNameIgnoringCase(Have->FieldDefs()[I]->Name(), Field.Name);
      if (Found) continue;
      AddFields.push_back("ADD \"" + Field.Name + "\" " + Field.Type);
      FieldNames.push_back(Field.Name);
    }
    // A missing index is created, a changed one is dropped and created, and a stricter one is only
    // reported. Going from unique to not unique counts as changed; going to unique counts as
    // stricter, even if the fields differ too.
    enum TIndexChange { icMissing, icChanged, icStricter };
    std::vector<std::pair<std::string, TIndexChange>> Indexes;
    for (size_t S = 1; S < Schema.Statements.size(); ++S) {
      const std::optional<TSchemaIndex> Want = SchemaIndexOf(Schema.Statements[S]);
      if (!Want) continue;
      const TCairnIndexDef* Found = nullptr;
      for (int32_t I = 0; I < Have->IndexDefs().Count(); ++I)
        if (SameNameIgnoringCase(Have->IndexDefs().IndexDefs(I)->Name(), Want->Name))
          Found = Have->IndexDefs().IndexDefs(I);
      if (Found == nullptr)
        Indexes.emplace_back(Schema.Statements[S], icMissing);
      else if (!SameIndex(*Found, *Want))
        // A key now unique may meet rows that share it: such an index is left for the verify.
        Indexes.emplace_back(Schema.Statements[S], Want->Unique && !Found->Options().Contains(ixUnique)
                                                       ? icStricter
                                                       : icChanged);
    }
    // The table object is released before any statement alters the table. What is needed later has
    // been copied into strings, as the definitions go with it.
    Have.reset();

    // Fields come before indexes because a new index may name a field added here. All of a table's
    // fields go into one ALTER TABLE, so they are reported as one change, added or failed
    // together.
    if (!AddFields.empty()) {
      std::string Statement = "ALTER TABLE \"" + Schema.Name + "\" ";
      std::string Names;
      for (size_t I = 0; I < AddFields.size(); ++I) {
        Statement += (I ? ", " : "") + AddFields[I];
        Names += (I ? ", " : "") + FieldNames[I];
      }
      Change("the field" + std::string(FieldNames.size() > 1 ? "s " : " ") + Names + " to " +
                 Schema.Name,
             Statement);
    }
    for (const auto& [Statement, Kind] : Indexes) {
      // The optional has a value here, since only statements that parsed above were put in the
      // list.
      const TSchemaIndex Index = *SchemaIndexOf(Statement);
      const std::string What = "the index " + Index.Name + " of " + Schema.Name;
      if (Kind == icMissing) {
        Change(What, Statement);
        continue;
      }
      if (Kind == icStricter) {
        // Nothing is executed, so the same entry comes back on each run until the index in the
        // directory is unique.
        Fail(What, "its rows may not fit this version's unique definition; it was left as it is");
        continue;
      }
      Step(What);
      try {
        // Both statements share one try: if the drop is refused, the create isn't attempted and
        // the old index stays. If the create fails after the drop, the index is reported as failed
        // and a later run treats it as missing.
        Execute("DROP INDEX \"" + Schema.Name + "\".\"" + Index.Name + "\"");
        Execute(Statement);
        Added(What + " (made again to its new definition)");
      } catch (const std::exception& E) {
        Fail(What, E.what());
      }
    }
  }

  TCairnDatabase& FDatabase;
  // Both this and FDatabase refer to the caller's objects, so an updater must not outlive the call
  // that made it.
  const TSchemaUpdateStep& FStep;
  TSchemaUpdate FResult;
};

}  // namespace

TSchemaUpdate UpdateDatabaseSchema(TCairnDatabase& Database, const TSchemaUpdateStep& Step) {
  return TSchemaUpdater(Database, Step).Run();
}

// An empty text means nothing failed.
std::string SchemaUpdateFailureText(const TSchemaUpdate& Update) {
  if (Update.Failed.empty()) return {};
  std::string Text =
      "This version of Brondevalle needs tables, fields or indexes that the database lacks, and "
      "could not add them:\n";
  // Limits the length of the message: with 11 failures, 8 are listed and the last line says "and 3
  // more". Fail has logged each one, so the log has the full list.
  constexpr size_t Shown = 8;
  for (size_t I = 0; I < Update.Failed.size() && I < Shown; ++I)
    Text += "- " + Update.Failed[I] + "\n";
  if (Update.Failed.size() > Shown)
    Text += "- and " + std::to_string(Update.Failed.size() - Shown) + " more (in the log)\n";
  Text +=
      "The commands that use them fail until they are there. Close Brondevalle on every "
      "workstation and start it again with a user who may change the tables (on a database "
      "server, one with the create, alter and drop rights); check the directory with: "
      "brondevalle --verify-database DIR";
  return Text;
}

}  // namespace bv
