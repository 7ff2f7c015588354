// The statements that define, change and maintain tables and indexes, and the transaction
// statements. Their target table always goes to FResultTableName; what the names mean is
// checked by preparation.

#include "engine/sql/query_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Words that end the column list of CREATE TABLE.
constexpr std::string_view CreateColumnsEnd =
    "CONSTRAINT PRIMARY UNIQUE NOCASE TEXT DESCRIPTION BLOB LOCALE ENCRYPTED USER";
// Words after a REDEFINE column (and its type) that are no new column name.
constexpr std::string_view RedefineNameEnd =
    "AT DESCRIPTION NOT NULLABLE DEFAULT MIN MINIMUM MAX MAXIMUM CHARCASE COMPRESS TEXT STOP "
    "SPACE INCLUDE INDEX BLOB LOCALE ENCRYPTED USER LAST NOBACKUP";

}  // namespace

// ---- shared pieces ----

bool TCairnQueryManager::ParseIfExists() {
  // Without IF nothing is consumed, so callers can try this unconditionally. Once IF has been
  // read, EXISTS must follow.
  if (!SkipSymbol("IF")) return false;
  ErrorIfNotSkipSymbol("EXISTS");
  return true;
}

bool TCairnQueryManager::ParseIfNotExists() {
  if (!SkipSymbol("IF")) return false;
  ErrorIfNotSkipSymbol("NOT");
  ErrorIfNotSkipSymbol("EXISTS");
  return true;
}

// The IF EXISTS part stands before the table name, so it has to be tried first. Callers continue
// with whatever follows the name.
void TCairnQueryManager::ParseMaintenanceTarget() {
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
}

// The column name and its type end up in one token: ParseDataTypeExpression adds the type to Name,
// from which it is copied to Item. If the type is optional and missing, the type members of Item
// keep their values.
void TCairnQueryManager::ParseColumnNameAndType(TCairnCreateField& Item, bool TypeRequired,
                                                bool NewName) {
  TCairnExprParser& P = Parser();
  TCairnExprVerifier& V = Verifier();
  TCairnExprTree Name(P.ParseExpression8(0));
  V.CheckFieldTokenType(Name.get());
  if (P.ParseDataTypeExpression(Name.get(), 0, !TypeRequired)) {
    V.VerifyDataTypeToken(Name.get());
    Item.FDataType = Name->DataType();
    Item.FSubType = Name->SubType();
    // The data size of a string is one more than its declared length, so a size of 21 gives a
    // length of 20. Byte types have no such extra and keep the size as it is.
    if (Name->DataType() == dtString)
      Item.FLength = uint16_t(Name->DataSize() - 1);
    else if (Name->DataType() == dtDecimal)
      Item.FDecimals = Name->DataDecimals();
    else if (Name->DataType() == dtBytes || Name->DataType() == dtVarBytes)
      Item.FLength = uint16_t(Name->DataSize());
  }
  // Only the name goes to a different place for a renamed column; a type read after the new name
  // lands in the same type members as one read after the old name.
  if (NewName) {
    Item.FNewFieldName = Name->FieldName();
    Item.FNewExpressionLiteral = Name->TokenLiteral();
    // The tree is moved last because the lines above still read from it.
    Item.FNewExpressionTokens = std::move(Name);
  } else {
    Item.FFieldName = Name->FieldName();
    Item.FExpressionLiteral = Name->TokenLiteral();
    Item.FExpressionTokens = std::move(Name);
  }
}

// The clauses are optional but tried once each in this fixed order, so one written too early or
// too late stays unread and is left to the caller. The Set flags record that a clause was written,
// which matters where its value could equal the default: NULLABLE gives FRequired false with
// FRequiredSet true.
void TCairnQueryManager::ParseColumnDefinition(TCairnCreateField& Item) {
  TCairnExprParser& P = Parser();
  if (SkipSymbol("DESCRIPTION")) {
    Item.FDescription = P.TokenAsString();
    Item.FDescriptionSet = true;
    P.NextToken();
  }
  if (SkipSymbol("NOT")) {
    ErrorIfNotSkipSymbol("NULL");
    Item.FRequired = true;
    Item.FRequiredSet = true;
  } else if (SkipSymbol("NULLABLE")) {
    Item.FRequired = false;
    Item.FRequiredSet = true;
  }
  const bool Primary = P.CheckTokenSymbol("PRIMARY");
  if (Primary || P.CheckTokenSymbol("UNIQUE")) {
    // The index is created before the word is skipped, so that its recorded position is that of
    // PRIMARY or UNIQUE.
    TCairnCreateIndex& Index = NewCreateIndex();
    P.NextToken();
    if (Primary) {
      ErrorIfNotSkipSymbol("KEY");
    } else {
      // A unique index takes the name of its column, whereas the primary index gets no name here.
      Index.FUnique = true;
      Index.FIndexName = Item.FFieldName;
    }
    auto Field = std::make_unique<TCairnCreateIndexField>(*this);
    // The index field needs its own copy of the tokens, since Item goes on owning its tree and
    // each owner frees what it holds.
    Field->FExpressionTokens.reset(CopyExprTokens(Item.FExpressionTokens.get()));
    Field->FFieldName = Field->FExpressionTokens->FieldName();
    Field->FExpressionLiteral = Field->FExpressionTokens->TokenLiteral();
    Index.FFieldsList.push_back(std::move(Field));
  }
  if (SkipSymbol("DEFAULT")) {
    Item.FDefaultValue = ParseColumnValueExpression("default expression");
    Item.FDefaultValueSet = true;
  }
  if (SkipSymbol("MIN") || SkipSymbol("MINIMUM")) {
    Item.FMinimumValue = ParseColumnValueExpression("minimum expression");
    Item.FMinimumValueSet = true;
  }
  if (SkipSymbol("MAX") || SkipSymbol("MAXIMUM")) {
    Item.FMaximumValue = ParseColumnValueExpression("maximum expression");
    Item.FMaximumValueSet = true;
  }
  if (SkipSymbol("CHARCASE")) {
    // The word is only looked at here; the single NextToken after the flag consumes it for all
    // three cases.
    if (P.CheckTokenSymbol("UPPER"))
      Item.FCharCase = 2;
    else if (P.CheckTokenSymbol("LOWER"))
      Item.FCharCase = 1;
    else if (P.CheckTokenSymbol("NOCHANGE"))
      Item.FCharCase = 0;
    else
      P.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE", false);
    Item.FCharCaseSet = true;
    P.NextToken();
  }
  if (SkipSymbol("COMPRESS")) {
    Item.FCompression = uint8_t(ParseInteger(0, UINT8_MAX));
    Item.FCompressionSet = true;
  }
}

// Returns the value as text without evaluating it. A sign is a token of its own, so it is joined
// with the one after it: - and 5 become "-5". In either case the last token used is still current,
// and the final NextToken steps over it.
std::string TCairnQueryManager::ParseColumnValueExpression(std::string_view What) {
  TCairnExprParser& P = Parser();
  std::string Value;
  if (P.CheckToken('-') || P.CheckToken('+')) {
    Value = P.TokenLiteralString();
    P.NextToken();
    Value += P.TokenAsString();
  } else if (AtAnyOf("CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_GUID TRUE FALSE") ||
             P.TokenIsString() || P.CheckToken(tkInteger) || P.CheckToken(tkReal)) {
    Value = P.TokenAsString();
  } else {
    P.ExpectedExpressionError(What, false);
  }
  P.NextToken();
  return Value;
}

// Records the position of the current token, so call it before consuming the word the index should
// be reported at. The returned reference stays valid when further indexes are added, because the
// list holds pointers and not the objects themselves.
TCairnCreateIndex& TCairnQueryManager::NewCreateIndex() {
  TCairnExprParser& P = Parser();
  auto Index = std::make_unique<TCairnCreateIndex>(*this);
  Index->FLine = P.CurLine();
  Index->FColumn = P.CurColumn();
  FCreateIndexes.push_back(std::move(Index));
  return *FCreateIndexes.back();
}

// The flags are only ever switched on here, never cleared, which lets ParseCreateIndex preset them
// from words read earlier. UNIQUE has to come before NOCASE when both are read by this method.
void TCairnQueryManager::ParseIndexModifiers(TCairnCreateIndex& Index) {
  if (SkipSymbol("UNIQUE")) Index.FUnique = true;
  if (SkipSymbol("NOCASE")) Index.FCaseInsensitive = true;
}

void TCairnQueryManager::ParseIndexFieldList(TCairnCreateIndex& Index, bool AllowEmpty) {
  TCairnExprParser& P = Parser();
  P.ErrorIfNotSkipToken('(');
  // With AllowEmpty a bare () is accepted and leaves the list empty. Without it the loop demands
  // at least one column.
  if (!(AllowEmpty && P.CheckToken(')'))) {
    do {
      ParseIndexField(Index);
    } while (P.SkipToken(','));
  }
  P.ErrorIfNotSkipToken(')');
}

void TCairnQueryManager::ParseIndexField(TCairnCreateIndex& Index) {
  TCairnExprParser& P = Parser();
  auto Field = std::make_unique<TCairnCreateIndexField>(*this);
  Field->FExpressionTokens.reset(P.ParseExpression8(0));
  Field->FExpressionLiteral = Field->FExpressionTokens->TokenLiteral();
  // The direction follows the column name, so it can be read only after the expression has been
  // parsed.
  Field->FDescending = ParseDirection();
  Verifier().CheckFieldTokenType(Field->FExpressionTokens.get());
  Field->FFieldName = Field->FExpressionTokens->FieldName();
  Index.FFieldsList.push_back(std::move(Field));
}

void TCairnQueryManager::ParseIndexCompression(TCairnCreateIndex& Index) {
  TCairnExprParser& P = Parser();
  // Without the clause the level stays as it was. The words map to NONE 0, DUPBYTE 1, TRAILBYTE 2
  // and FULL 3, which is not the order in which they are tested.
  if (!SkipSymbol("COMPRESS")) return;
  if (P.CheckTokenSymbol("FULL"))
    Index.FCompressionLevel = 3;
  else if (P.CheckTokenSymbol("DUPBYTE"))
    Index.FCompressionLevel = 1;
  else if (P.CheckTokenSymbol("TRAILBYTE"))
    Index.FCompressionLevel = 2;
  else if (P.CheckTokenSymbol("NONE"))
    Index.FCompressionLevel = 0;
  else
    P.ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE", false);
  P.NextToken();
}

void TCairnQueryManager::ParseNoKeyStats(TCairnCreateIndex& Index) {
  if (SkipSymbol("NOKEYSTATS")) Index.FNoKeyStats = true;
}

// UNIQUE and NOCASE count as a start because ParseIndexConstraint accepts these modifiers before
// PRIMARY KEY. The two must be kept in step.
bool TCairnQueryManager::AtIndexConstraint() const {
  return AtAnyOf("CONSTRAINT PRIMARY UNIQUE NOCASE");
}

// Reads an optional CONSTRAINT with its name, the modifiers, PRIMARY KEY, the column list, and
// then compression and statistics. The index is returned so that ALTER TABLE can mark it as added
// or redefined.
TCairnCreateIndex& TCairnQueryManager::ParseIndexConstraint() {
  TCairnExprParser& P = Parser();
  TCairnCreateIndex& Index = NewCreateIndex();
  // The constraint's own name is not kept: the index it defines is the primary one.
  if (SkipSymbol("CONSTRAINT") && P.TokenIsSymbol()) P.NextToken();
  ParseIndexModifiers(Index);
  ErrorIfNotSkipSymbol("PRIMARY");
  ErrorIfNotSkipSymbol("KEY");
  ParseIndexFieldList(Index, false);
  ParseIndexCompression(Index);
  ParseNoKeyStats(Index);
  return Index;
}

// ---- table options ----

void TCairnQueryManager::ParseTextIndexClause() {
  TCairnExprParser& P = Parser();
  if (!P.CheckTokenSymbol("TEXT")) return;
  // The text index is not made by NewCreateIndex, since it goes to FCreateTextIndex and must not
  // appear among the ordinary indexes. As there, the position is taken before the word is skipped.
  auto Index = std::make_unique<TCairnCreateIndex>(*this);
  Index->FTextIndex = true;
  Index->FLine = P.CurLine();
  Index->FColumn = P.CurColumn();
  P.NextToken();
  ErrorIfNotSkipSymbol("INDEX");
  ParseIndexFieldList(*Index, true);
  FCreateTextIndex = std::move(Index);
  // Stop words, space characters and include characters can be given only after a TEXT INDEX,
  // because the method has returned by now if there is none.
  if (SkipSymbol("STOP")) {
    ErrorIfNotSkipSymbol("WORDS");
    std::vector<std::string> Words;
    SplitStringToList(ParseConstantString(), " ", Words);
    // The written words replace the list instead of adding to it. Empty pieces, which repeated
    // blanks can leave behind, are dropped.
    FStopWords.Clear();
    for (const std::string& Word : Words)
      if (!Word.empty()) FStopWords.Add(Word);
    FStopWordsSet = true;
  }
  auto ParseChars = [&](std::bitset<256>& Set) {
    ErrorIfNotSkipSymbol("CHARS");
    Set.reset();
    // The cast keeps characters above 127 in the range 0 to 255; a negative char would otherwise
    // turn into a huge index, for which the bitset throws.
    for (char C : ParseConstantString()) Set.set(uint8_t(C));
  };
  if (SkipSymbol("SPACE")) {
    ParseChars(FSpaceChars);
    FSpaceCharsSet = true;
  }
  if (SkipSymbol("INCLUDE")) {
    ParseChars(FIncludeChars);
    FIncludeCharsSet = true;
  }
}

void TCairnQueryManager::ParseDescriptionClause() {
  TCairnExprParser& P = Parser();
  if (!SkipSymbol("DESCRIPTION")) return;
  FDescription = P.TokenAsString();
  FDescriptionSet = true;
  P.NextToken();
}

void TCairnQueryManager::ParseIndexPageSizeClause() {
  if (!SkipSymbol("INDEX")) return;
  ErrorIfNotSkipSymbol("PAGE");
  ErrorIfNotSkipSymbol("SIZE");
  FIndexPageSize = int32_t(ParseInteger(0, INT32_MAX));
  FIndexPageSizeSet = true;
}

void TCairnQueryManager::ParseBlobBlockSizeClause() {
  if (!SkipSymbol("BLOB")) return;
  ErrorIfNotSkipSymbol("BLOCK");
  ErrorIfNotSkipSymbol("SIZE");
  FBlobBlockSize = int32_t(ParseInteger(0, INT32_MAX));
  FBlobBlockSizeSet = true;
}

void TCairnQueryManager::ParseUserVersionClause() {
  TCairnExprParser& P = Parser();
  // Written once for each of the two numbers, in either order.
  for (int32_t Clause = 0; Clause < 2 && SkipSymbol("USER"); ++Clause) {
    const bool Major = P.CheckTokenSymbol("MAJOR");
    if (!Major && !P.CheckTokenSymbol("MINOR")) P.ExpectedExpressionError("MAJOR or MINOR", false);
    P.NextToken();
    ErrorIfNotSkipSymbol("VERSION");
    const uint16_t Version = uint16_t(ParseInteger(0, UINT16_MAX));
    // If the same number is written twice the later one wins: MAJOR 3 followed by MAJOR 4 leaves
    // major at 4 and minor unset. A third USER clause is not consumed.
    if (Major) {
      FUserMajorVersion = Version;
      FUserMajorVersionSet = true;
    } else {
      FUserMinorVersion = Version;
      FUserMinorVersionSet = true;
    }
  }
}

void TCairnQueryManager::ParseLastAutoIncClause() {
  if (!SkipSymbol("LAST")) return;
  ErrorIfNotSkipSymbol("AUTOINC");
  FLastAutoInc = int32_t(ParseInteger(0, INT32_MAX));
  // This clause has no Set flag of its own; a written value is made known by marking the structure
  // as altered.
  FStructureAltered = true;
}

void TCairnQueryManager::ParseNoBackupClause() {
  if (SkipSymbol("NOBACKUP")) FNoBackups = true;
}

// Every clause is optional, but they are tried in this order, so a clause out of turn is left for
// the caller's next check to reject.
void TCairnQueryManager::ParseCreateTableOptions() {
  ParseTextIndexClause();
  ParseDescriptionClause();
  ParseIndexPageSizeClause();
  ParseBlobBlockSizeClause();
  ParseLocaleClause();
  ParseEncryptedClause();
  ParseUserVersionClause();
  ParseLastAutoIncClause();
}

void TCairnQueryManager::ParseAlterTableOptions() {
  ParseCreateTableOptions();
  ParseNoBackupClause();
}

// ---- CREATE TABLE, CREATE INDEX, ALTER TABLE ----

void TCairnQueryManager::ParseCreateTable() {
  TCairnExprParser& P = Parser();
  FOnlyIfNotExists = ParseIfNotExists();
  FResultTableName = ParseTableName();
  P.ErrorIfNotSkipToken('(');
  // In (A INTEGER, PRIMARY KEY (A)) the comma after the first column is skipped, and PRIMARY then
  // ends the loop instead of being taken for a column name.
  while (!P.CheckToken(')') && !AtAnyOf(CreateColumnsEnd)) {
    FCreateFields.push_back(std::make_unique<TCairnCreateField>(*this));
    TCairnCreateField& Item = *FCreateFields.back();
    ParseColumnNameAndType(Item, true, false);
    if (!P.CheckToken(',')) ParseColumnDefinition(Item);
    if (!P.SkipToken(',')) break;
  }
  if (AtIndexConstraint()) ParseIndexConstraint();
  // The options stand inside the parentheses of the column list, which is why the closing one is
  // checked only afterwards.
  ParseCreateTableOptions();
  P.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseCreateIndex() {
  TCairnCreateIndex& Index = NewCreateIndex();
  // The statement's first modifier arrives in these two members, set before this method runs.
  Index.FUnique = FUniqueIndex;
  Index.FCaseInsensitive = FNoCaseIndex;
  // CREATE UNIQUE and CREATE NOCASE have not read INDEX yet: the other modifier may come first.
  if (FUniqueIndex || FNoCaseIndex) {
    ParseIndexModifiers(Index);
    // The merged flags are written back so that the query and the index agree. For CREATE NOCASE
    // UNIQUE INDEX, FNoCaseIndex is already true and UNIQUE is picked up here, so both end up
    // true.
    FUniqueIndex = Index.FUnique;
    FNoCaseIndex = Index.FCaseInsensitive;
    ErrorIfNotSkipSymbol("INDEX");
  }
  FOnlyIfNotExists = ParseIfNotExists();
  Index.FIndexName = ParseName("index name");
  ErrorIfNotSkipSymbol("ON");
  FResultTableName = ParseTableName();
  ParseIndexFieldList(Index, false);
  ParseIndexCompression(Index);
  ParseNoKeyStats(Index);
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseAlterTable() {
  TCairnExprParser& P = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  while (AtAnyOf("ADD REDEFINE DROP")) {
    // The action is remembered before its word is skipped. If neither flag is set, it is DROP.
    const bool Add = P.CheckTokenSymbol("ADD");
    const bool Redefine = P.CheckTokenSymbol("REDEFINE");
    P.NextToken();
    // Constraints are tested before columns, as PRIMARY or UNIQUE would otherwise be read as a
    // column name.
    if ((Add || Redefine) && AtIndexConstraint()) {
      TCairnCreateIndex& Index = ParseIndexConstraint();
      Index.FAddIndex = Add;
      Index.FRedefineIndex = Redefine;
    } else if (!Add && !Redefine && AtAnyOf("CONSTRAINT PRIMARY")) {
      // A dropped primary key lists no columns, so ParseIndexConstraint, which demands them,
      // cannot be used.
      TCairnCreateIndex& Index = NewCreateIndex();
      Index.FDropIndex = true;
      if (SkipSymbol("CONSTRAINT") && P.TokenIsSymbol()) P.NextToken();
      ErrorIfNotSkipSymbol("PRIMARY");
      ErrorIfNotSkipSymbol("KEY");
    } else {
      FCreateFields.push_back(std::make_unique<TCairnCreateField>(*this));
      TCairnCreateField& Item = *FCreateFields.back();
      Item.FAddField = Add;
      Item.FRedefineField = Redefine;
      Item.FDropField = !Add && !Redefine;
      SkipSymbol("COLUMN");
      if (Add)
        Item.FOnlyIfNotExists = ParseIfNotExists();
      else
        Item.FOnlyIfExists = ParseIfExists();
      // Only ADD needs a type; REDEFINE may keep the old one and DROP has no use for it.
      ParseColumnNameAndType(Item, Add, false);
      // Another word after the column is its new name unless it can begin a later clause. REDEFINE
      // A B INTEGER renames A to B and reads the type in this second call, while in REDEFINE A
      // DEFAULT 5 the word DEFAULT is in the list, so no name is read.
      if (Redefine && !P.CheckToken(tkEndOfText) && !P.CheckToken(';') && !P.CheckToken(',') &&
          !AtAnyOf(RedefineNameEnd))
        ParseColumnNameAndType(Item, false, true);
      if ((Add || Redefine) && !P.CheckToken(',')) {
        if (SkipSymbol("AT")) Item.FAtPos = uint16_t(ParseInteger(0, UINT16_MAX));
        ParseColumnDefinition(Item);
      }
    }
    // A comma is also accepted before the table options: the loop condition then fails on the
    // option word, and the options are read as usual.
    if (!P.SkipToken(',')) break;
  }
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

// ---- maintenance statements ----

void TCairnQueryManager::ParseTableStatement() {
  ParseMaintenanceTarget();
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseOptimizeTable() {
  ParseMaintenanceTarget();
  // Without ON the index name is left unset.
  if (SkipSymbol("ON")) FResultIndexName = ParseName("index name");
  ParseNoBackupClause();
  ParseEndOfStatement();
}

std::string TCairnQueryManager::ParseFileName() {
  // A quoted string is no file name: names are identifiers, bracketed or double-quoted.
  return ParseName("file name");
}

void TCairnQueryManager::ParseExportTable() {
  ParseMaintenanceTarget();
  if (SkipSymbol("EXCLUSIVE")) FResultExclusive = true;
  ErrorIfNotSkipSymbol("TO");
  FResultFile = ParseFileName();
  ParseExportOptions();
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseImportTable() {
  ParseMaintenanceTarget();
  if (SkipSymbol("EXCLUSIVE")) FResultExclusive = true;
  ErrorIfNotSkipSymbol("FROM");
  FResultFile = ParseFileName();
  ParseExportOptions();
  ParseEndOfStatement();
}

// Shared by EXPORT and IMPORT, so both accept the same clauses in the same order.
void TCairnQueryManager::ParseExportOptions() {
  ParseDelimiterClause();
  ParseHeadersClause();
  ParseColumnsClause();
  ParseFormatClauses();
}

void TCairnQueryManager::ParseDelimiterClause() {
  // The delimiter is assigned in either case, a comma being the default, and a single character is
  // kept.
  FDelimiter = SkipSymbol("DELIMITER") ? ParseConstantString("delimiter character").front() : ',';
}

void TCairnQueryManager::ParseHeadersClause() {
  if (!SkipSymbol("WITH")) return;
  ErrorIfNotSkipSymbol("HEADERS");
  FHeaders = true;
}

void TCairnQueryManager::ParseColumnsClause() {
  TCairnExprParser& P = Parser();
  if (!SkipSymbol("COLUMNS")) return;
  // The list is created only when the clause is present, and the names are kept in the order
  // written.
  if (!FFields) FFields = std::make_unique<TStringList>();
  P.ErrorIfNotSkipToken('(');
  do {
    FFields->Add(ParseName("column name"));
  } while (P.SkipToken(','));
  P.ErrorIfNotSkipToken(')');
}

void TCairnQueryManager::ParseFormatClauses() {
  TCairnExprParser& P = Parser();
  if (SkipSymbol("DATE")) {
    // The format must be a quoted string; the check comes first because TokenAsString would also
    // return the text of other tokens.
    if (!P.TokenIsString()) P.ExpectedExpressionError("date format string", false);
    FDateFormat = P.TokenAsString();
    P.NextToken();
  }
  if (SkipSymbol("TIME")) {
    if (!P.TokenIsString()) P.ExpectedExpressionError("time format string", false);
    FTimeFormat = P.TokenAsString();
    P.NextToken();
  }
  // Unlike the delimiter, the decimal separator keeps its earlier value if the clause is missing.
  if (SkipSymbol("DECIMAL")) FDecSeparator = ParseConstantString("decimal separator").front();
}

void TCairnQueryManager::ParseRepairTable() {
  ParseMaintenanceTarget();
  if (SkipSymbol("FORCEINDEXREBUILD")) FForceIndexRebuild = true;
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseRenameTable() {
  // IF EXISTS and FResultTableName refer to the old name.
  ParseMaintenanceTarget();
  ErrorIfNotSkipSymbol("TO");
  FNewResultTableName = ParseTableName();
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseDropIndex() {
  ParseMaintenanceTarget();
  // The index is written after the table, as in Orders.ByDate. Without the dot only the table name
  // is recorded.
  if (Parser().SkipToken('.')) FResultIndexName = ParseName("index name");
  ParseEndOfStatement();
}

// ---- transactions ----

void TCairnQueryManager::ParseStartTransaction() {
  // The list exists after this step and is empty, so names from an earlier parse cannot remain. It
  // stays empty if no WITH clause limits the transaction to certain tables.
  if (FTransactionTables)
    FTransactionTables->Clear();
  else
    FTransactionTables = std::make_unique<TStringList>();
  if (SkipSymbol("WITH")) {
    do {
      FTransactionTables->Add(ParseTableName());
    } while (Parser().SkipToken(','));
  }
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseRollback() {
  // WORK is optional and changes nothing, so the result is ignored.
  SkipSymbol("WORK");
  ParseEndOfStatement();
}

void TCairnQueryManager::ParseCommit() {
  SkipSymbol("WORK");
  // This is the same flag that the COMMIT clause of INSERT, UPDATE and DELETE sets.
  if (SkipSymbol("FLUSH")) FCommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace cairn
