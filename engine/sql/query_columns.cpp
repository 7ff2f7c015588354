// The select list of a SELECT made ready for its result: stars expanded, every column typed and
// bound, the limits enforced and a unique result name given to each; with the lookups that bind
// names to source tables and result columns and the column resolvers the verifier calls.

#include <algorithm>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Checked once the stars are expanded and the hidden aggregates appended, so both count towards
// it. Exactly 1024 columns pass; with more, the error points at the 1025th.
constexpr size_t MaxResultColumns = 1024;
// Select lists longer than this report the progress of their preparation.
constexpr size_t LongSelectList = 256;
// Counted in bytes of the std::string. CutName and AddNameSuffix both hold to it, the number of a
// suffix included.
constexpr size_t MaxResultNameLength = 60;
// A string column holds at most 512 characters and its terminator.
constexpr int32_t MaxResultStringSize = 513;
// No terminator here, unlike the string limit. The same number is quoted in the error for a text
// that is too long, since 513 less the terminator is also 512.
constexpr int32_t MaxResultBytesSize = 512;

// A null Source stands for an expression without a field name of its own. With rcSum, "Price"
// gives "Sum Of Price" and null gives "Sum Of Expr"; with rcNone the results are "Price" and
// "Expression". The length is not limited here, so the caller has to cut the name.
std::string DerivedName(TCairnResultCalculation Calculation, const std::string* Source) {
  if (Source) {
    switch (Calculation) {
      case rcSum:
        return "Sum Of " + *Source;
      case rcRunSum:
        return "Running Sum Of " + *Source;
      case rcMin:
        return "Min Of " + *Source;
      case rcMax:
        return "Max Of " + *Source;
      case rcAvg:
        return "Average Of " + *Source;
      case rcStdDev:
        return "StdDev Of " + *Source;
      case rcCount:
        return "Count Of " + *Source;
      case rcList:
        return "List Of " + *Source;
      default:
        return *Source;
    }
  }
  switch (Calculation) {
    case rcSum:
      return "Sum Of Expr";
    case rcRunSum:
      return "Running Sum Of Expr";
    case rcMin:
      return "Min Of Expr";
    case rcMax:
      return "Max Of Expr";
    case rcAvg:
      return "Average Of Expr";
    case rcStdDev:
      return "StdDev Of Expr";
    case rcCount:
      return "Count Of Expr";
    case rcList:
      return "List of Expr";
    default:
      return "Expression";
  }
}

// The last characters of a name too long for a field name. Every result name is cut this one
// way before its uniqueness is checked, so that no two columns of the result table can end up
// with the same stored name.
std::string CutName(std::string Name) {
  // The front goes, so a derived prefix is lost before the field name. "Sum Of " and a field name
  // of 60 characters make 67; the first 7 are dropped and the bare field name is left, which may
  // then clash with the plain column and need a number.
  if (Name.size() > MaxResultNameLength) Name.erase(0, Name.size() - MaxResultNameLength);
  return Name;
}

// Looks at the calculation type alone. An expression column flagged FIsAggregateExpression can
// still have rcNone, so code that cares about those tests that flag as well.
bool IsAggregateColumn(const TCairnResultField& Column) {
  return Column.FCalculationType != rcNone;
}

}  // namespace

// ---- result names ----

std::string TCairnQueryManager::AddNameSuffix(std::string_view Base, std::string_view Number) {
  // The cut is made in the base and not in the suffix, so the number survives whole. A base of 60
  // characters with "_12" would make 63, so the first 3 characters of the base go.
  const std::string Suffix = "_" + std::string(Number);
  std::string Head(Base);
  if (Head.size() + Suffix.size() > MaxResultNameLength)
    Head.erase(0, Head.size() + Suffix.size() - MaxResultNameLength);
  return Head + Suffix;
}

// The key is upper-cased, and Taken must fold names the same way, or "Total" and "TOTAL" would
// pass as two names.
void TCairnResultNames::Add(std::string_view Name) {
  FTaken.insert(AnsiUpperCase(Name));
}

// RecordID and RecordHash count as taken without having been added, so a column that asks for the
// name RecordID becomes RecordID_1.
bool TCairnResultNames::Taken(std::string_view Name) const {
  return CompareTextNoCase(Name, "RecordID") == 0 || CompareTextNoCase(Name, "RecordHash") == 0 ||
         FTaken.contains(AnsiUpperCase(Name));
}

// Gives Base itself while it is free, else the first free Base_N. It does not record the name it
// returns: the caller must Add it before asking again, or the same name is handed out twice.
std::string TCairnResultNames::Unique(const std::string& Base) {
  if (!Taken(Base)) return Base;
  // Names are only ever added, so the suffixes found taken for a base stay taken: the search
  // goes on from the last of them.
  int32_t& Tried = FTried[Base];
  // With "ID" and "ID_1" taken and nothing tried yet, the loop tries 1, then 2, returns "ID_2" and
  // leaves the counter at 1. Once "ID_2" is added, the next call finds it taken and moves on to
  // "ID_3".
  std::string Name;
  // Each candidate is built from Base and not from the one before it, which would pile up suffixes
  // such as "ID_1_2".
  do Name = TCairnQueryManager::AddNameSuffix(Base, std::to_string(++Tried));
  while (Taken(Name));
  // The number just given is taken once the caller adds the name; the next search tries it.
  --Tried;
  return Name;
}

// A requested name wins over a derived one; an empty request asks for derivation. The cut has to
// come before the uniqueness check, since two long names can become equal by being cut. The caller
// adds the result to Earlier.
std::string TCairnQueryManager::MakeResultColumnName(const std::string* SourceName,
                                                     std::string_view RequestedName,
                                                     TCairnResultNames& Earlier,
                                                     TCairnResultCalculation Calculation) const {
  return Earlier.Unique(CutName(RequestedName.empty() ? DerivedName(Calculation, SourceName)
                                                      : std::string(RequestedName)));
}

// ---- lookups ----

TCairnSourceTable* TCairnQueryManager::FindSourceTableForField(std::string_view AliasName,
                                                               std::string_view FieldName,
                                                               int32_t& FieldNum,
                                                               bool AllowAll) const {
  // Stays 0 when nothing is found and also when a star matched a table, so a caller that needs a
  // real field must test the number as well as the table.
  FieldNum = 0;
  // With AllowAll an empty field name acts like a star and asks just for the table, which serves
  // aggregates that have no single field. Without it an empty name goes through the ordinary field
  // lookup.
  const bool All = FieldName == "*" || (AllowAll && FieldName.empty());
  if (!AliasName.empty()) {
    for (const auto& Table : FSourceTables) {
      if (CompareTextNoCase(Table->AliasName(), AliasName) != 0) continue;
      if (All) return Table.get();
      const TCairnFieldDefinition* Field = Table->FindFieldDefinition(FieldName);
      // The first table with the alias settles the matter: a field it lacks is not looked for in
      // the other tables.
      if (!Field) return nullptr;
      // A number above 32767 turns negative in this cast but stays non-zero, and the cast to
      // uint16_t in BindField turns it back: 65535 becomes -1 and then 65535 again.
      FieldNum = int16_t(Field->FieldNum);
      return Table.get();
    }
    return nullptr;
  }
  if (All) return MasterSourceTable();
  // Without an alias the order of FSourceTables decides. A field name that two tables share binds
  // to the earlier table, and no ambiguity is reported.
  for (const auto& Table : FSourceTables)
    if (const TCairnFieldDefinition* Field = Table->FindFieldDefinition(FieldName)) {
      FieldNum = int16_t(Field->FieldNum);
      return Table.get();
    }
  return nullptr;
}

// Checks no field, so it suits COUNT(*) and expression columns, which need a table but name no
// field. No alias means the master table; an unknown one gives null.
TCairnSourceTable* TCairnQueryManager::FindSourceTableByAlias(std::string_view AliasName) const {
  if (AliasName.empty()) return MasterSourceTable();
  for (const auto& Table : FSourceTables)
    if (CompareTextNoCase(Table->AliasName(), AliasName) == 0) return Table.get();
  return nullptr;
}

// Searches by source field name first and by result name second, so a column that reads the field
// Cost is preferred to another one merely renamed to Cost. ResultNum is 0 when nothing is found,
// as result numbers start at 1.
TCairnResultField* TCairnQueryManager::FindResultColumn(bool IncludeAggregates,
                                                        std::string_view Name, uint16_t& ResultNum,
                                                        std::string_view AliasName) const {
  ResultNum = 0;
  for (const auto& Column : FResultFields) {
    // Aggregates are left out of this first search alone; the search by result name below
    // considers them whatever IncludeAggregates says.
    if (!IncludeAggregates && IsAggregateColumn(*Column)) continue;
    const bool Found = AliasName.empty() ? CompareTextNoCase(Column->FieldName(), Name) == 0
                                         : CompareTextNoCase(Column->FAliasName, AliasName) == 0 &&
                                               CompareTextNoCase(Column->FieldName(), Name) == 0;
    if (Found) {
      ResultNum = Column->FResultNum;
      return Column.get();
    }
  }
  // A result name belongs to no source table, so a name qualified with an alias cannot match one.
  if (AliasName.empty())
    for (const auto& Column : FResultFields)
      if (CompareTextNoCase(Column->FResultName, Name) == 0) {
        ResultNum = Column->FResultNum;
        return Column.get();
      }
  return nullptr;
}

// Compares whole expression trees instead of names. When the same expression is selected twice,
// the earlier column is returned.
TCairnResultField* TCairnQueryManager::FindResultColumnByExpression(
    const TCairnExprToken* Expression) const {
  for (const auto& Column : FResultFields)
    if (ExprTokensEqual(Column->FExpressionTokens.get(), Expression)) return Column.get();
  return nullptr;
}

// ---- column resolvers ----

void TCairnQueryManager::BindField(TCairnExprToken& Token, TCairnSourceTable& Table,
                                   int32_t FieldNum) {
  // An unknown number leaves the token exactly as it was, still unbound, and tells the caller
  // nothing. ResolveValueField therefore passes a number it has just looked up.
  const TCairnFieldDefinition* Field = Table.FindFieldDefinition(uint16_t(FieldNum));
  if (!Field) return;
  // OwnSourceTable later compares this pointer with the query's tables to learn whose record the
  // node reads.
  Token.SetDataSource(&Table);
  Token.SetFieldNumber(Field->FieldNum);
  Token.SetSourceAlias(Table.AliasName());
  Token.SetDataType(Field->DataType);
  Token.SetSubType(Field->SubType);
  Token.SetDataSize(Field->DataSize);
  Token.SetDataDecimals(Field->DataDecimals);
}

namespace {

// The query a node was parsed in; the asking query when the node names none.
TCairnQueryManager& OwningQuery(TCairnExprToken& Token, TCairnQueryManager& Asking) {
  // The cast gives null both for a node without a source object and for one whose object is not a
  // query; either way the asking query is used.
  auto* Query = dynamic_cast<TCairnQueryManager*>(Token.SourceObject());
  return Query ? *Query : Asking;
}

}  // namespace

bool TCairnQueryManager::ResolveValueField(TCairnExprToken& Token) {
  TCairnQueryManager& Query = OwningQuery(Token, *this);
  int32_t FieldNum = 0;
  TCairnSourceTable* Table =
      Query.FindSourceTableForField(Token.SourceAlias(), Token.FieldName(), FieldNum, false);
  // A field named "*" finds a table but leaves the number at 0, so the table alone does not prove
  // that there is a field to bind.
  if (!Table || FieldNum == 0) return false;
  Query.BindField(Token, *Table, FieldNum);
  return true;
}

bool TCairnQueryManager::ResolveQueryField(TCairnExprToken& Token) {
  TCairnQueryManager& Query = OwningQuery(Token, *this);
  // A node parsed in an IN sub-select but resolved by another query stands for a column of that
  // sub-select. When the sub-select resolves its own nodes, Query is this, and they bind to its
  // source tables as usual.
  if (&Query != this && Query.FSubSelectType == stSubSelect)
    return Query.BindSubSelectColumn(Token);
  return Query.ResolveValueField(Token);
}

// Walks up the parents to see whether the field is inside an aggregate. In HAVING SUM(Price) > 100
// AND Region = 'N', Price is bound to its source table now, while Region is accepted unbound and
// left for later.
bool TCairnQueryManager::ResolveHavingField(TCairnExprToken& Token) {
  for (TCairnExprToken* Up = Token.UpperExpToken(); Up; Up = Up->UpperExpToken())
    if (Up->TokenType() == etFUNC && IsAggregateOperator(Up->TokenOperator()))
      return ResolveValueField(Token);
  // Bound to a result column in the second pass.
  return true;
}

// Searches the result columns of this query, aggregates included, and does not go to the query the
// node was parsed in as the other resolvers do.
bool TCairnQueryManager::ResolveResultField(TCairnExprToken& Token) {
  // A reference preparation made to a result column already is bound.
  if (Token.DataSource() == this && Token.FieldNumber() != 0) return true;
  uint16_t ResultNum = 0;
  const TCairnResultField* Column =
      FindResultColumn(true, Token.FieldName(), ResultNum, Token.SourceAlias());
  if (!Column) return false;
  BindResultColumn(Token, *Column, ResultNum);
  return true;
}

// Takes the result types and not the source types, which differ for an aggregate: a COUNT over a
// text column has a text source, but a reference to its result must have the type of the count.
// The field number becomes the column's place in the result, counted from 1.
void TCairnQueryManager::BindResultColumn(TCairnExprToken& Token, const TCairnResultField& Column,
                                          uint16_t ResultNum) {
  Token.SetSourceAlias(Column.FAliasName);
  Token.SetFieldNumber(ResultNum);
  Token.SetDataType(Column.FResultDataType);
  Token.SetSubType(Column.FResultSubType);
  Token.SetDataSize(Column.FResultDataSize);
  Token.SetDataDecimals(Column.FResultDataDecimals);
}

// ---- the select list ----

void TCairnQueryManager::AddAllSourceColumns(TCairnSourceTable& Table, size_t& Position,
                                             int32_t Line, int32_t Column,
                                             TCairnResultNames& Earlier) {
  // Position is read and written: columns are inserted from there on, and it ends just past the
  // last one. Hidden fields are skipped, so a table without visible fields leaves it unchanged.
  TCairnCursor& Cursor = *Table.Cursor();
  for (int32_t Pos = 1; Pos <= Cursor.PhysicalFieldCount(); ++Pos) {
    const TCairnFieldDefinition& Field = *Cursor.GetPhysicalFieldDefinitionByPos(Pos);
    if (Field.Hidden) continue;
    auto Item = std::make_unique<TCairnResultField>(*this);
    Item->FSourceTable = &Table;
    Item->FAliasName = Table.AliasName();
    Item->SetFieldName(Field.FieldName);
    Item->FFieldNum = Field.FieldNum;
    Item->FDataType = Item->FResultDataType = Field.DataType;
    Item->FSubType = Item->FResultSubType = Field.SubType;
    Item->FDataSize = Item->FResultDataSize = Field.DataSize;
    Item->FDataDecimals = Item->FResultDataDecimals = Field.DataDecimals;
    // The column gets a FIELD node of its own, as if it had been written out in the select list.
    // It holds just names here; the type step of ValidateSelectColumns binds it. The star's line
    // and column are copied in so that errors point at the star.
    TCairnExprTree Node(new TCairnExprToken);
    Node->SetTokenType(etFIELD);
    Node->SetTokenOperator(eoFIELD);
    Node->SetFieldName(Field.FieldName);
    Node->SetTokenLiteral(Field.FieldName);
    Node->SetSourceAlias(Table.AliasName());
    Node->SetLine(Line);
    Node->SetColumn(Column);
    Node->SetSourceObject(this);
    Item->FExpressionTokens = std::move(Node);
    Item->FExpressionLiteral = Field.FieldName;
    // Provisional: whatever is inserted or appended later, ValidateSelectColumns numbers the whole
    // list again in its last pass.
    Item->FResultNum = uint16_t(Position + 1);
    FResultFields.insert(FResultFields.begin() + std::ptrdiff_t(Position), std::move(Item));
    TCairnResultField& Inserted = *FResultFields[Position];
    // The name has to be added before the next field is named. With two tables that both have ID,
    // the second one thereby becomes ID_1.
    Inserted.FResultName = MakeResultColumnName(&Field.FieldName, {}, Earlier, rcNone);
    Earlier.Add(Inserted.FResultName);
    ++Position;
  }
}

// The steps depend on their order: stars must be gone before the limit is checked and types are
// read, and names are given once the list is final. The error calls on the verifier must leave by
// exception, since the code after a failed table lookup goes on to use the table.
void TCairnQueryManager::ValidateSelectColumns() {
  TCairnExprVerifier& V = Verifier();
  // 1. The hidden aggregate columns go last.
  for (TCairnResultField* Hidden : FHiddenResultFields) {
    // Compared by pointer. A hidden column that is in the list already must not be added again,
    // because the list takes ownership of the raw pointer and would then own it twice.
    auto Owned = std::find_if(FResultFields.begin(), FResultFields.end(),
                              [Hidden](const auto& C) { return C.get() == Hidden; });
    if (Owned == FResultFields.end()) FResultFields.emplace_back(Hidden);
  }

  // 2. Stars. Each column inserted is named against the names of the columns before it.
  TCairnResultNames Before;
  for (size_t I = 0; I < FResultFields.size();) {
    TCairnResultField& Item = *FResultFields[I];
    // A star under an aggregate, as in COUNT(*), is one column and is not expanded.
    if (Item.FieldName() != "*" || IsAggregateColumn(Item)) {
      Before.Add(Item.FResultName);
      ++I;
      continue;
    }
    TCairnExprToken* Star = Item.FExpressionTokens.get();
    // Copied out now, because erasing the star from the list below destroys both the item and its
    // node.
    const int32_t Line = Star ? Star->Line() : 0;
    const int32_t Column = Star ? Star->Column() : 0;
    // A star can stand for many columns, so a name given to it with AS is refused.
    if (!Item.FAutoResultName)
      V.GeneralError(Item.FResultExpressionTokens ? Item.FResultExpressionTokens.get() : Star,
                     "Invalid use of column correlation name " + Item.FResultName);
    std::vector<TCairnSourceTable*> Tables;
    if (!Item.FAliasName.empty()) {
      int32_t FieldNum = 0;
      TCairnSourceTable* Table = FindSourceTableForField(Item.FAliasName, "*", FieldNum, true);
      if (!Table) V.ExpectedTokenTypesError(Star, ExprTokenTypeBit(etFIELD));
      Tables.push_back(Table);
    } else {
      for (const auto& Table : FSourceTables) Tables.push_back(Table.get());
      // Sorts a copy, as the order of FSourceTables itself decides which table an unqualified name
      // binds to. Tables of equal output order keep their order from there.
      std::stable_sort(Tables.begin(), Tables.end(), [](auto* A, auto* B) {
        return CompareSourceTablesByOutputOrder(*A, *B) < 0;
      });
    }
    FResultFields.erase(FResultFields.begin() + std::ptrdiff_t(I));
    for (TCairnSourceTable* Table : Tables) AddAllSourceColumns(*Table, I, Line, Column, Before);
  }

  // 3. The column limit.
  if (FResultFields.size() > MaxResultColumns) {
    const TCairnResultField& Over = *FResultFields[MaxResultColumns];
    V.GeneralError(Over.FExpressionTokens.get(),
                   "Maximum number of columns (" + std::to_string(MaxResultColumns) + ") exceeded");
  }

  // 4. Types. A long select list reports how far it is through the progress event, as an
  // execution does, and the preparation stops when the handler aborts.
  const size_t Total = FResultFields.size();
  const bool Reports = Total > LongSelectList;
  // The least number of percentage points between two reports; with 0 each column is reported.
  const int32_t Step = Reports ? SessionManager()->GetProgressPercent() : 0;
  int32_t LastReported = 0;
  size_t Done = 0;
  for (const auto& Column : FResultFields) {
    TCairnExprToken* Tree = Column->FExpressionTokens.get();
    if (Reports) {
      // With 400 columns and a step of 10, column 40 gives 40 * 100 / 400 = 10 and is reported,
      // and the next report comes at column 80. Dividing first would give 0 up to the last column.
      const int32_t Percent = int32_t(++Done * 100 / Total);
      if (Percent >= Step + LastReported) {
        bool Abort = false;
        FStatementManager->DoAbortProgress(uint16_t(Percent), Abort);
        LastReported = Percent;
        if (Abort) V.GeneralError(Tree, "Statement preparation aborted");
      }
    }
    if (!Tree) continue;
    // Binds the fields and settles the types of the tree, so it must run before the type and size
    // of any node are read below.
    Verify(Tree, &TCairnQueryManager::ResolveValueField, false, true, false);
    // The empty text is NULL but still a text: a column of the longest text.
    if (Tree->TokenType() == etCONST && Tree->IsNull() && Tree->DataType() == dtNone &&
        !Tree->TokenLiteral().empty() && Tree->TokenLiteral().front() == '\'') {
      // Size 1 is just the terminator and marks a text of unknown length; the switch below turns
      // it into 513. Giving the constant a type also keeps it out of the default branch, which
      // refuses a NULL constant such as a bare NULL.
      Tree->SetDataType(dtString);
      Tree->SetDataSize(1);
    }
    const TCairnExprToken* Source = Tree;
    // For an aggregate the source type is that of its argument and the result type that of the
    // function, so the two sets of fields can differ. For other columns both come from the root
    // node.
    if (IsAggregateColumn(*Column) && Tree->TokenType() == etFUNC) {
      if (const TCairnExprToken* Argument = Tree->GetArgumentExpToken(0)) Source = Argument;
    }
    // The limit is applied before the narrowing cast, which would otherwise wrap: 70000 would
    // become 4464 instead of 513. The checks in the switch read the node's own size for the same
    // reason, as the capped one can no longer show an excess.
    auto Cap = [](int32_t Size) { return uint16_t(std::min(Size, MaxResultStringSize)); };
    Column->FDataType = Source->DataType();
    Column->FSubType = Source->SubType();
    Column->FDataSize = Cap(Source->DataSize());
    Column->FDataDecimals = Source->DataDecimals();
    Column->FResultDataType = Tree->DataType();
    Column->FResultSubType = Tree->SubType();
    Column->FResultDataSize = Cap(Tree->DataSize());
    Column->FResultDataDecimals = Tree->DataDecimals();
    // Tests the source type, so an aggregate over a blob sets the flag too, whatever type its
    // result has.
    if (Column->FDataType == dtBlob) {
      FHasBlobFields = true;
      if (Column->FIsExpression) FHasBlobExpressions = true;
    }
    const std::string TooLong = "Maximum field size (" + std::to_string(MaxResultBytesSize) +
                                ") exceeded for column expression " + Column->FExpressionLiteral;
    switch (Column->FDataType) {
      case dtString:
        if (Source->DataSize() > MaxResultStringSize) V.GeneralError(Tree, TooLong);
        if (Column->FDataSize == 1) Column->FDataSize = MaxResultStringSize;
        if (Column->FResultDataSize == 1) Column->FResultDataSize = MaxResultStringSize;
        break;
      case dtBytes:
      case dtVarBytes:
        if (Source->DataSize() > MaxResultBytesSize) V.GeneralError(Tree, TooLong);
        // For bytes the mark of an unknown length is 0 and not 1, since they carry no terminator.
        if (Column->FDataSize == 0) Column->FDataSize = MaxResultBytesSize;
        if (Column->FResultDataSize == 0) Column->FResultDataSize = MaxResultBytesSize;
        break;
      default:
        if (Tree->TokenType() == etCONST && Tree->IsNull())
          V.GeneralError(Tree, "Invalid column expression");
        break;
    }
  }

  // 5. Tables, numbers and names, each name against those given before it.
  TCairnResultNames Named;
  for (size_t P = 0; P < FResultFields.size(); ++P) {
    TCairnResultField& Column = *FResultFields[P];
    // Runs when the iteration ends, also through the continue statements below, and captures by
    // reference, so it adds the final name and not the one the column came in with.
    TScopeExit Name([&] { Named.Add(Column.FResultName); });
    Column.FResultNum = uint16_t(P + 1);
    // An automatic name counts as no request, so it is derived again. As the columns are named in
    // order, of two equal requests the earlier column keeps the name and the later one gets a
    // number.
    const std::string Requested = Column.FAutoResultName ? std::string() : Column.FResultName;
    if (IsAggregateColumn(Column)) {
      FContainsCalcFields = true;
      // COUNT(*) has no field of its own, so it borrows the first field of its table to have a
      // valid field name and number. Its name is still derived from the star, giving "Count Of *".
      if (Column.FCountAll) {
        TCairnSourceTable* Table = FindSourceTableByAlias(Column.FAliasName);
        if (!Table)
          V.ExpectedTokenTypesError(Column.FExpressionTokens.get(), ExprTokenTypeBit(etFIELD));
        Column.FSourceTable = Table;
        Column.FAliasName = Table->AliasName();
        int32_t FirstNum = 0;
        std::string FirstName;
        Table->FindFirstFieldName(FirstNum, FirstName);
        Column.SetFieldName(FirstName);
        Column.FFieldNum = uint16_t(FirstNum);
        const std::string All = "*";
        Column.FResultName = MakeResultColumnName(&All, Requested, Named, Column.FCalculationType);
        continue;
      }
      int32_t FieldNum = 0;
      // The last argument lets an aggregate with an empty field name still find a table: the one
      // of its alias, or the master table without an alias.
      TCairnSourceTable* Table =
          FindSourceTableForField(Column.FAliasName, Column.FieldName(), FieldNum, true);
      if (!Table)
        V.ExpectedTokenTypesError(Column.FExpressionTokens.get(), ExprTokenTypeBit(etFIELD));
      Column.FSourceTable = Table;
      Column.FAliasName = Table->AliasName();
      if (!Column.FIsExpression) Column.FFieldNum = uint16_t(FieldNum);
      const std::string Source = Column.FieldName();
      Column.FResultName = MakeResultColumnName(Column.FIsExpression ? nullptr : &Source, Requested,
                                                Named, Column.FCalculationType);
      continue;
    }
    const TCairnExprToken* Tree = Column.FExpressionTokens.get();
    // A plain field always counts as a non-aggregate column. An expression counts if it reads a
    // field outside an aggregate, as SUM(A) + B does with B; SUM(A) / 2 does not and so demands no
    // GROUP BY.
    if (!Column.FIsExpression || !Tree || ExprReferencesFieldsOutsideAggregates(Tree))
      FContainsNonCalcFields = true;
    if (!Column.FIsExpression) {
      int32_t FieldNum = 0;
      TCairnSourceTable* Table =
          FindSourceTableForField(Column.FAliasName, Column.FieldName(), FieldNum, false);
      if (!Table)
        V.ExpectedTokenTypesError(Column.FExpressionTokens.get(), ExprTokenTypeBit(etFIELD));
      Column.FSourceTable = Table;
      Column.FAliasName = Table->AliasName();
      Column.FFieldNum = uint16_t(FieldNum);
      const std::string Source = Column.FieldName();
      // A name that is already there is kept as the request even if it is automatic, so the
      // columns of a star hold on to the names they got on expansion as long as those are still
      // free.
      const std::string Given = Column.FResultName.empty() ? Requested : Column.FResultName;
      Column.FResultName = MakeResultColumnName(&Source, Given, Named, rcNone);
    } else {
      // An expression need not belong to one table, so an alias that matches none is no error here
      // and leaves the source table null.
      Column.FSourceTable = FindSourceTableByAlias(Column.FAliasName);
      Column.FResultName = MakeResultColumnName(nullptr, Requested, Named, rcNone);
    }
  }

  // 7. Aggregates beside plain columns need a grouping.
  if (FContainsCalcFields && FContainsNonCalcFields && !FGroupedResult) {
    // The flags have already decided that this is an error; the loop just looks for the first
    // aggregate column to point at.
    for (const auto& Column : FResultFields)
      if (IsAggregateColumn(*Column) || Column->FIsAggregateExpression)
        V.GeneralError(Column->FExpressionTokens.get(),
                       "Invalid use of aggregate function(s), the necessary GROUP BY clause is "
                       "missing");
  }

  // 8. An IN sub-select delivers one column.
  if (FSubSelectType == stSubSelect && FResultFields.size() > 1)
    V.GeneralError(FResultFields[1]->FExpressionTokens.get(),
                   "The number of columns in an IN sub-query cannot be more than 1");
  // 9. The members of a UNION, INTERSECT or EXCEPT chain against this, the first.
  if (!FMergeQueries.empty()) ValidateMergeColumns();
}

// ---- result rows by plan ----

bool CopiesAsBytes(const TCairnFieldDefinition& Field) {
  // True for types whose value is a fixed number of bytes. The declared size must also equal the
  // size of the type, because the row plan copies or writes exactly that many bytes after the
  // has-value byte.
  switch (Field.DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
    case dtDate:
    case dtTime:
    case dtFloat:
    case dtTimestamp:
      return Field.DataSize == FixedDataTypeSize(Field.DataType);
    default:
      return false;
  }
}

namespace {

// The column a node of Table reads, as ReadSourceFieldValue reads it; null where the node must
// read it: RecordID and RecordHash have no has-value byte, and a node typed otherwise than its
// column reads it in its own type.
const TCairnFieldDefinition* SourceField(const TCairnSourceTable& Table,
                                         const TCairnExprToken& Node) {
  // A null result is not a failure: the caller then leaves the column to its node, which is slower
  // but handles these cases.
  const TCairnFieldDefinition* Field =
      Table.Cursor()->TableManager()->FindFieldDefinition(Node.FieldNumber());
  if (!Field || Field->FieldNum == RecordIDFieldNum || Field->FieldNum == RecordHashFieldNum ||
      Field->DataType != Node.DataType())
    return nullptr;
  return Field;
}

}  // namespace

TCairnSourceTable* TCairnQueryManager::OwnSourceTable(const TCairnExprToken& Node) const {
  for (const auto& Own : FSourceTables)
    if (static_cast<const TCairnBaseObject*>(Own.get()) == Node.DataSource()) {
      const TCairnCursor* Cursor = Own->Cursor();
      // Null means that the plan cannot read the record bytes directly: the cursor is remote, or
      // has no table manager to give the field offsets. A node that belongs to another query's
      // table matches nothing in the loop and also gives null.
      return Cursor && !Cursor->IsRemote() && Cursor->TableManager() ? Own.get() : nullptr;
    }
  return nullptr;
}

TCairnSourceTable* TCairnQueryManager::CompileSourceValue(const TCairnExprToken& Tree,
                                                          TCairnCompiledValue& Value) const {
  // Columns of one table only: the value is worked out on its current record.
  TCairnSourceTable* Only = nullptr;
  // Called with a field of the expression, it says where the value lies in the record, or refuses
  // by returning false, in which case the expression is evaluated through its nodes.
  const TCairnFieldPlacer Placer = [&](const TCairnExprToken& Field,
                                       TCairnCompiledFieldPlace& Place) {
    TCairnSourceTable* Table = OwnSourceTable(Field);
    const TCairnFieldDefinition* Source =
        Table && (!Only || Table == Only) ? SourceField(*Table, Field) : nullptr;
    if (!Source || !CopiesAsBytes(*Source)) return false;
    // The first field accepted fixes the table. T.A + T.B can be compiled, while in T.A + U.B the
    // second field is refused, as one record could not supply both.
    Only = Table;
    // A field starts with its has-value byte and the value follows: at offset 8 the flag is byte 8
    // and the value starts at byte 9.
    Place.FlagOffset = Source->Offset;
    Place.ValueOffset = Source->Offset + 1;
    Place.DataType = Source->DataType;
    return true;
  };
  // An expression of constants may compile without meeting a field. It is turned down as well,
  // because a compiled step needs a table whose record it runs on.
  if (Value.Compile(Tree, Placer) && Only) return Only;
  Value.Clear();
  return nullptr;
}

void TCairnQueryManager::PlanResultRows() {
  FRowPlan.Clear();
  if (!RowsPlanned() || !FResultCursor) return;
  TCairnCursor& Result = *FResultCursor;
  // Defaults and calculated fields would be written around the values: those results keep
  // to the nodes.
  if (Result.IsRemote() || Result.HasDefaultValues()) return;
  for (int32_t Field = 1; Field <= Result.FieldCount(); ++Field) {
    const TCairnFieldDefinition* Definition = Result.GetFieldDefinition(Field);
    if (!Definition || Definition->ExpressionField) return;
  }
  // The columns in the order BuildResultRow has always made them: the plain ones, then the
  // calculated ones.
  for (const bool Expressions : {false, true}) {
    if (Expressions && !FHasExpressions) break;
    for (const auto& Column : FResultFields) {
      TCairnExprToken* Node = Column->FExpressionTokens.get();
      if (Column->FCalculationType != rcNone || !Node) continue;
      // The first pass takes plain columns with a FIELD node, the second takes expressions free of
      // aggregates. Aggregates get no step in either, as their value does not come from a single
      // source row.
      if (Expressions ? !Column->FIsExpression || Column->FIsAggregateExpression
                      : Column->FIsExpression || Node->TokenType() != etFIELD)
        continue;
      TCairnColumnStep Step;
      Step.Column = Column.get();
      Step.Expression = Expressions;
      // Found by the result number that ValidateSelectColumns gave the column, so the plan must be
      // made after that numbering. One missing target gives up the whole plan.
      Step.Target = Result.GetFieldDefinition(Column->FResultNum);
      if (!Step.Target) return;
      if (!Expressions) {
        TCairnSourceTable* Table = OwnSourceTable(*Node);
        const TCairnFieldDefinition* Source = Table ? SourceField(*Table, *Node) : nullptr;
        // Bytes are copied without conversion, so both types must agree. Otherwise the step
        // remains ckWalk and the value passes through the node.
        if (Source && Source->DataType == Step.Target->DataType) {
          if (CopiesAsBytes(*Source) && CopiesAsBytes(*Step.Target)) {
            Step.Kind = TCairnColumnStep::ckCopyFixed;
          } else if (Source->DataType == dtString) {
            Step.Kind = TCairnColumnStep::ckCopyText;
            Step.TextOptions = Result.FieldWriteOptions();
          }
          Step.Table = Table;
          Step.Source = Source;
        }
      } else {
        TCairnSourceTable* Only = CompileSourceValue(*Node, Step.Value);
        // The compiled value is written in the layout of the target, so its type must be the
        // target's and that type must have a fixed width.
        if (Only && Step.Value.DataType() == Step.Target->DataType && CopiesAsBytes(*Step.Target)) {
          Step.Kind = TCairnColumnStep::ckCompiled;
          Step.Table = Only;
        } else {
          Step.Value.Clear();
        }
      }
      if (Step.Kind == TCairnColumnStep::ckCompiled) {
        Step.Width = uint32_t(FixedDataTypeSize(Step.Target->DataType));
        Step.SourceNeed = Step.Value.RecordSizeNeeded();
      } else if (Step.Kind != TCairnColumnStep::ckWalk) {
        Step.Width = Step.Source->DataSize;
        // The smallest record that holds the whole field: offset 8 and width 4 need 8 + 1 + 4 = 13
        // bytes. The row writers compare the buffer sizes with this before they touch a byte.
        Step.SourceNeed = Step.Source->Offset + 1 + Step.Width;
      }
      Step.TargetNeed = Step.Target->Offset + 1 + Step.Target->DataSize;
      FRowPlan.Steps.push_back(std::move(Step));
    }
  }
  // Set at the very end. A return on a missing target can leave some steps behind, so Ready and
  // not the presence of steps tells whether the plan may be used.
  FRowPlan.Ready = true;
}

// Returns true once the whole field is written, NULL included. False means that nothing was
// written, because the step is of another kind or a buffer is too short, and the caller must then
// store the value another way.
bool WriteStepBytes(const TCairnColumnStep& Step, std::span<uint8_t> Row) {
  if (Step.Kind != TCairnColumnStep::ckCopyFixed && Step.Kind != TCairnColumnStep::ckCompiled)
    return false;
  const TCairnSourceTable& Table = *Step.Table;
  const std::vector<uint8_t>& Record = Table.FCurRecordBuffer;
  const size_t Width = Step.Width;
  // With no current record the column is NULL. This is settled before the size check, which an
  // empty record would otherwise fail.
  const bool Blank = Table.FNullRecord || Record.empty();
  if (Row.size() < Step.TargetNeed || (!Blank && Record.size() < Step.SourceNeed)) return false;
  const std::span<uint8_t> To = Row.subspan(Step.Target->Offset);
  if (Step.Kind == TCairnColumnStep::ckCopyFixed) {
    const uint8_t* From = Record.data() + Step.Source->Offset;
    if (Blank || From[0] == 0) {
      // Clears the value bytes along with the flag, so a NULL has the same bytes whatever the row
      // buffer held before.
      std::fill_n(To.begin(), 1 + Width, uint8_t{0});
    } else {
      To[0] = 1;
      std::memcpy(To.data() + 1, From + 1, Width);
    }
    return true;
  }
  int64_t Value = 0;
  // Evaluate returning false stores NULL, just as a missing record does.
  if (Blank || !Step.Value.Evaluate(Record.data(), Value)) {
    std::fill_n(To.begin(), 1 + Width, uint8_t{0});
  } else {
    To[0] = 1;
    // The value arrives in 64 bits whatever its type, and its low bytes are stored in
    // little-endian order. In a 2-byte column, -2 is cut to 0xFFFE and stored as FE FF.
    if (Width == 2)
      PutU16LE(To, 1, uint16_t(Value));
    else if (Width == 4)
      PutU32LE(To, 1, uint32_t(Value));
    else
      PutU64LE(To, 1, uint64_t(Value));
  }
  return true;
}

// Tries the cheapest way first: raw bytes, then text, then the node. A step refused by one way
// falls through to the next, so a buffer that is too short ends at the node instead of being read
// past its end.
void TCairnQueryManager::BuildPlannedRow(std::span<uint8_t> RecordBuffer) {
  for (TCairnColumnStep& Step : FRowPlan.Steps) {
    if (WriteStepBytes(Step, RecordBuffer)) continue;
    if (Step.Kind == TCairnColumnStep::ckCopyText) {
      const TCairnSourceTable& Table = *Step.Table;
      const std::vector<uint8_t>& Record = Table.FCurRecordBuffer;
      const bool Blank = Table.FNullRecord || Record.empty();
      // A record too short for the value is the node's to refuse.
      if (RecordBuffer.size() >= Step.TargetNeed && (Blank || Record.size() >= Step.SourceNeed)) {
        // As the cursor's PutField writes it: the result has no calculated fields to follow.
        const uint8_t* From = Blank ? nullptr : Record.data() + Step.Source->Offset;
        if (!From || From[0] == 0) {
          PutFieldNull(*Step.Target, RecordBuffer);
        } else {
          // The length is bounded by the field width, so a text that fills the field without a
          // terminator is not read beyond it.
          const size_t Length = strnlen(reinterpret_cast<const char*>(From + 1), Step.Width);
          PutFieldValue(*Step.Target, RecordBuffer, std::span<const uint8_t>(From + 1, Length),
                        Step.TextOptions, false);
        }
        continue;
      }
    }
    TCairnExprToken& Node = *Step.Column->FExpressionTokens;
    // Both branches leave the value in the node, from where StoreColumnValue puts it into the row.
    if (Step.Expression)
      EvaluateExprTokens(&Node, {}, FLocaleID, SourceFieldReader(), this);
    else
      ReadSourceFieldValue(Node);
    StoreColumnValue(*Step.Column, Node, RecordBuffer);
  }
}

}  // namespace cairn
