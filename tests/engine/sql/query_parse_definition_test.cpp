/*
 * Checks how table and index definitions, maintenance statements, export and import, and
 * transaction statements are parsed into the fields of a query manager. Columns collect in
 * FCreateFields and indexes in FCreateIndexes, for CREATE and ALTER alike, and flags on the
 * entries tell what ALTER is to do with them. Many options have a separate flag ending in Set,
 * which tells a value given in the text from a default. Most tests also hand ExpectErrors a table
 * of faulty statements, which settles the order of the options and the place an error points to.
 * Results are read before the same TTestStatement parses again.
 */
#include <gtest/gtest.h>

#include "engine/sql/query_manager.h"
#include "tests/engine/sql/sql_error_cases.h"

using namespace cairn;
using namespace cairn::testing;

// ---- CREATE TABLE ----

TEST(SQLCreateTable, EveryColumnAndTableOption) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "CREATE TABLE IF NOT EXISTS \"Clients\" (\n"
      "  ID AUTOINC DESCRIPTION 'Key' NOT NULL PRIMARY KEY,\n"
      "  Name VARCHAR(40) NULLABLE UNIQUE DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER,\n"
      "  Amount DECIMAL(10,2) DEFAULT -5 MINIMUM - 10.5 MAXIMUM +1000,\n"
      "  Code BYTES(8) CHARCASE LOWER, Flags VARBYTES(4), Tag CHAR(3),\n"
      "  Note MEMO COMPRESS 6, Stamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
      "  CONSTRAINT Ignored UNIQUE NOCASE PRIMARY KEY (Name DESC, ID ASC) COMPRESS FULL "
      "NOKEYSTATS\n"
      "  TEXT INDEX (Name, Note) STOP WORDS 'a an  the' SPACE CHARS ' -' || '/' INCLUDE CHARS '@'\n"
      "  DESCRIPTION \"Client list\" INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1033\n"
      "  ENCRYPTED WITH 'secret' USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)");
  EXPECT_TRUE(Q.FOnlyIfNotExists);
  EXPECT_EQ(Q.FResultTableName, "Clients");
  ASSERT_EQ(Q.FCreateFields.size(), 8u);
  const auto& F = Q.FCreateFields;
  EXPECT_EQ(F[0]->FFieldName, "ID");
  // AUTOINC is no data type of its own but an integer with a subtype, so code that looks at
  // FDataType alone can't tell it from INTEGER.
  EXPECT_EQ(F[0]->FDataType, dtInteger);
  EXPECT_EQ(F[0]->FSubType, subAutoInc);
  EXPECT_EQ(F[0]->FDescription, "Key");
  EXPECT_TRUE(F[0]->FDescriptionSet && F[0]->FRequired && F[0]->FRequiredSet);
  EXPECT_EQ(F[1]->FDataType, dtString);
  EXPECT_EQ(F[1]->FLength, 40);
  // NULLABLE leaves FRequired false, as no clause at all might, and it is FRequiredSet that shows
  // it was written.
  EXPECT_FALSE(F[1]->FRequired);
  EXPECT_TRUE(F[1]->FRequiredSet);
  // Default, minimum and maximum are kept as text, here without their quotes.
  EXPECT_EQ(F[1]->FDefaultValue, "x");
  EXPECT_EQ(F[1]->FMinimumValue, "a");
  EXPECT_EQ(F[1]->FMaximumValue, "z");
  EXPECT_TRUE(F[1]->FDefaultValueSet && F[1]->FMinimumValueSet && F[1]->FMaximumValueSet);
  // CHARCASE UPPER is stored as 2 and LOWER as 1, as the Code column shows.
  EXPECT_EQ(F[1]->FCharCase, 2);
  EXPECT_TRUE(F[1]->FCharCaseSet);
  EXPECT_EQ(F[2]->FDataType, dtDecimal);
  EXPECT_EQ(F[2]->FDecimals, 2);
  // A sign is joined to its number as text: "- 10.5" loses the space and becomes "-10.5", while
  // "+1000" keeps its plus.
  EXPECT_EQ(F[2]->FDefaultValue, "-5");
  EXPECT_EQ(F[2]->FMinimumValue, "-10.5");
  EXPECT_EQ(F[2]->FMaximumValue, "+1000");
  EXPECT_FALSE(F[2]->FCharCaseSet);
  EXPECT_EQ(F[3]->FDataType, dtBytes);
  EXPECT_EQ(F[3]->FLength, 8);
  EXPECT_EQ(F[3]->FCharCase, 1);
  EXPECT_EQ(F[4]->FDataType, dtVarBytes);
  EXPECT_EQ(F[4]->FLength, 4);
  EXPECT_EQ(F[5]->FSubType, subFixed);
  EXPECT_EQ(F[5]->FLength, 3);
  // MEMO is a blob with a subtype. The 6 after COMPRESS belongs to the column and has nothing to
  // do with the compression words of an index.
  EXPECT_EQ(F[6]->FDataType, dtBlob);
  EXPECT_EQ(F[6]->FSubType, subMemo);
  EXPECT_EQ(F[6]->FCompression, 6);
  EXPECT_TRUE(F[6]->FCompressionSet);
  // The function is kept by name and not worked out while parsing.
  EXPECT_EQ(F[7]->FDefaultValue, "CURRENT_TIMESTAMP");
  // These flags say what ALTER TABLE does with a column, so a plain CREATE leaves them off.
  for (const auto& Field : F)
    EXPECT_FALSE(Field->FAddField || Field->FRedefineField || Field->FDropField);

  // The column clauses' indexes first, then the constraint, whose name is not kept.
  ASSERT_EQ(Q.FCreateIndexes.size(), 3u);
  const auto& I = Q.FCreateIndexes;
  // The PRIMARY KEY clause of a column gives an index with an empty name and FUnique off, while
  // UNIQUE gives one with FUnique on, named after its column.
  EXPECT_EQ(I[0]->FIndexName, "");
  EXPECT_FALSE(I[0]->FUnique);
  // The index is placed at the word PRIMARY, column 41 of the second line, and not at the start of
  // its column definition.
  EXPECT_EQ(I[0]->FLine, 2);
  EXPECT_EQ(I[0]->FColumn, 41);
  ASSERT_EQ(I[0]->FFieldsList.size(), 1u);
  EXPECT_EQ(I[0]->FFieldsList[0]->FFieldName, "ID");
  // The index has its own tokens for the field, so index and column don't share one object.
  EXPECT_NE(I[0]->FFieldsList[0]->FExpressionTokens.get(), F[0]->FExpressionTokens.get());
  EXPECT_TRUE(I[1]->FUnique);
  EXPECT_EQ(I[1]->FIndexName, "Name");
  EXPECT_EQ(I[2]->FIndexName, "");
  // UNIQUE and NOCASE stand before PRIMARY KEY, COMPRESS and NOKEYSTATS after the field list; all
  // of them end up on the same entry.
  EXPECT_TRUE(I[2]->FUnique && I[2]->FCaseInsensitive && I[2]->FNoKeyStats);
  EXPECT_EQ(I[2]->FCompressionLevel, 3);
  EXPECT_EQ(I[2]->FLine, 7);
  // For a constraint the position is that of the word CONSTRAINT, the first word after two spaces.
  EXPECT_EQ(I[2]->FColumn, 3);
  ASSERT_EQ(I[2]->FFieldsList.size(), 2u);
  EXPECT_TRUE(I[2]->FFieldsList[0]->FDescending);
  EXPECT_FALSE(I[2]->FFieldsList[1]->FDescending);

  // The text index is held apart from the others, which is why the count above stays at three.
  ASSERT_NE(Q.FCreateTextIndex, nullptr);
  EXPECT_TRUE(Q.FCreateTextIndex->FTextIndex);
  EXPECT_EQ(Q.FCreateTextIndex->FFieldsList.size(), 2u);
  EXPECT_TRUE(Q.FStopWordsSet && Q.FSpaceCharsSet && Q.FIncludeCharsSet);
  // The text is split at spaces and the double space before "the" adds no empty word, so the count
  // is 3 and not 4.
  ASSERT_EQ(Q.FStopWords.Count(), 3);
  EXPECT_EQ(Q.FStopWords[0], "a");
  EXPECT_EQ(Q.FStopWords[2], "the");
  // The constant expression is worked out before its characters are put in the set: ' -' || '/'
  // gives a space, a hyphen and a slash.
  EXPECT_EQ(Q.FSpaceChars.count(), 3u);
  EXPECT_TRUE(Q.FSpaceChars.test(' ') && Q.FSpaceChars.test('-') && Q.FSpaceChars.test('/'));
  EXPECT_EQ(Q.FIncludeChars.count(), 1u);
  EXPECT_TRUE(Q.FIncludeChars.test('@'));
  // A description may also be written in double quotes, and these are removed like single ones.
  EXPECT_EQ(Q.FDescription, "Client list");
  EXPECT_EQ(Q.FIndexPageSize, 8192);
  EXPECT_EQ(Q.FBlobBlockSize, 1024);
  EXPECT_EQ(Q.FLocaleID, 1033u);
  EXPECT_EQ(Q.FEncryptionPassword, "secret");
  EXPECT_EQ(Q.FUserMajorVersion, 2);
  EXPECT_EQ(Q.FUserMinorVersion, 3);
  EXPECT_EQ(Q.FLastAutoInc, 100);
  // A Set flag records that the option was written, so an explicit value equal to the default can
  // still be told from none.
  EXPECT_TRUE(Q.FDescriptionSet && Q.FIndexPageSizeSet && Q.FBlobBlockSizeSet && Q.FLocaleIDSet &&
              Q.FEncryptedSet && Q.FUserMajorVersionSet && Q.FUserMinorVersionSet);
  EXPECT_TRUE(Q.FStructureAltered);
  // The password is held in its own field, but the statement text that is kept must not contain
  // it. Whatever changes how that text is stored has to preserve this.
  EXPECT_EQ(Q.StatementText().find("secret"), std::string::npos);
}

TEST(SQLCreateTable, Errors) {
  // In the first case the comma promises another column, so INDEX is read as its name and PAGE
  // fails as its type. The length error points at the column name in column 17, not at the 600.
  // COMPRESS 300 gets the message for a wrong token although 300 is a whole number.
  const TErrorCase Cases[] = {
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
      {"CREATE TABLE t a INTEGER", "Expected ( but instead found a in CREATE TABLE SQL statement",
       1, 16},
      {"CREATE TABLE t (a)",
       "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
      {"CREATE TABLE t (a INTEGER", "Missing ) in CREATE TABLE SQL statement", 1, 26},
      {"CREATE TABLE t (5 INTEGER)",
       "Expected column name but instead found 5 in CREATE TABLE SQL statement", 1, 17},
      {"CREATE TABLE t (a VARCHAR(600))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
       "statement",
       1, 17},
      {"CREATE TABLE t (a INTEGER NOT 5)",
       "Expected NULL but instead found 5 in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE t (a INTEGER PRIMARY 5)",
       "Expected KEY but instead found 5 in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE t (a INTEGER DEFAULT b)",
       "Expected default expression but instead found b in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE t (a INTEGER MIN (1))",
       "Expected minimum expression but instead found ( in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE t (a INTEGER MAXIMUM b)",
       "Expected maximum expression but instead found b in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE t (a CHAR(2) CHARCASE TITLE)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found TITLE in CREATE TABLE SQL statement",
       1, 36},
      {"CREATE TABLE t (a BLOB COMPRESS x)",
       "Expected Integer but instead found x in CREATE TABLE SQL statement", 1, 33},
      {"CREATE TABLE t (a BLOB COMPRESS 300)",
       "Expected Integer but instead found 300 in CREATE TABLE SQL statement", 1, 33},
      {"CREATE TABLE t (a INTEGER DEFAULT 1 NOT NULL)",
       "Expected ) but instead found NOT in CREATE TABLE SQL statement", 1, 37},
      {"CREATE TABLE t (a INTEGER, CONSTRAINT c UNIQUE KEY (a))",
       "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", 1, 48},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)",
       "Expected ( but instead found a in CREATE TABLE SQL statement", 1, 40},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL "
       "statement",
       1, 53},
      {"CREATE TABLE t (a INTEGER TEXT (a))",
       "Expected INDEX but instead found ( in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP 'x')",
       "Expected WORDS but instead found 'x' in CREATE TABLE SQL statement", 1, 47},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS a)",
       "Expected constant value but instead found a in CREATE TABLE SQL statement", 1, 53},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE CHARS 5)",
       "Expected NULL, FixedChar, or String expression but instead found 5 in CREATE TABLE SQL "
       "statement",
       1, 54},
      {"CREATE TABLE t (a INTEGER INDEX SIZE 10)",
       "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement", 1, 33},
      {"CREATE TABLE t (a INTEGER BLOB SIZE 10)",
       "Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a INTEGER USER VERSION 2)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a INTEGER USER MAJOR 2)",
       "Expected VERSION but instead found 2 in CREATE TABLE SQL statement", 1, 38},
      {"CREATE TABLE t (a INTEGER LAST 5)",
       "Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 1 INDEX PAGE SIZE 8192)",
       "Expected ) but instead found INDEX in CREATE TABLE SQL statement", 1, 42},
      {"CREATE TABLE IF t (a INTEGER)",
       "Expected NOT but instead found t in CREATE TABLE SQL statement", 1, 17},
      {"CREATE TABLE IF NOT t (a INTEGER)",
       "Expected EXISTS but instead found t in CREATE TABLE SQL statement", 1, 21},
  };
  // Several cases hold the clauses to their order: NOT NULL must come before DEFAULT, and INDEX
  // PAGE SIZE before LAST AUTOINC. A clause that comes too late ends the list, and the parser then
  // asks for the closing parenthesis.
  ExpectErrors(Cases);
}

TEST(SQLCreateTable, OptionsStandInsideTheParentheses) {
  TTestStatement Statement;
  // Table options follow the last column without a comma. With a comma they would be read as a
  // further column.
  const TCairnQueryManager& Q =
      Statement.Parse("CREATE TABLE t (a INTEGER TEXT INDEX () USER MAJOR VERSION 4)");
  ASSERT_EQ(Q.FCreateFields.size(), 1u);
  ASSERT_NE(Q.FCreateTextIndex, nullptr);
  // TEXT INDEX accepts an empty field list and still creates its entry, whereas CREATE INDEX
  // refuses "()".
  EXPECT_TRUE(Q.FCreateTextIndex->FFieldsList.empty());
  EXPECT_EQ(Q.FUserMajorVersion, 4);
  // Major and minor version are set independently, so giving one leaves the flag of the other off.
  EXPECT_FALSE(Q.FUserMinorVersionSet);
  // An empty text index and a major version leave this flag off, while the long statement in the
  // first test turns it on.
  EXPECT_FALSE(Q.FStructureAltered);
  // A column named like a table option must be quoted.
  const TCairnQueryManager& Quoted =
      Statement.Parse("CREATE TABLE t (a INTEGER, \"User\" CHAR(8))");
  EXPECT_EQ(Quoted.FCreateFields.at(1)->FFieldName, "User");
}

// ---- CREATE INDEX ----

TEST(SQLCreateIndex, NameTableFieldsAndOptions) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "CREATE INDEX IF NOT EXISTS ByName ON \"Data\\Clients\" (Name DESC, ID) COMPRESS DUPBYTE "
      "NOKEYSTATS");
  EXPECT_TRUE(Q.FOnlyIfNotExists);
  // The doubled backslash is a C++ escape for one character. The name stays one string and is not
  // split at it.
  EXPECT_EQ(Q.FResultTableName, "Data\\Clients");
  // CREATE INDEX uses the same list as the key clauses of CREATE TABLE, here with a single entry.
  ASSERT_EQ(Q.FCreateIndexes.size(), 1u);
  const TCairnCreateIndex& I = *Q.FCreateIndexes[0];
  EXPECT_EQ(I.FIndexName, "ByName");
  EXPECT_FALSE(I.FUnique || I.FCaseInsensitive);
  // The compression words map to NONE 0, DUPBYTE 1, TRAILBYTE 2 and FULL 3, as the checks here and
  // in the CREATE TABLE test show.
  EXPECT_EQ(I.FCompressionLevel, 1);
  EXPECT_TRUE(I.FNoKeyStats);
  ASSERT_EQ(I.FFieldsList.size(), 2u);
  EXPECT_TRUE(I.FFieldsList[0]->FDescending);
  EXPECT_EQ(I.FFieldsList[1]->FFieldName, "ID");
  EXPECT_EQ(Statement.Parse("CREATE INDEX i ON t (a) COMPRESS TRAILBYTE")
                .FCreateIndexes[0]
                ->FCompressionLevel,
            2);
  EXPECT_EQ(
      Statement.Parse("CREATE INDEX i ON t (a) COMPRESS NONE").FCreateIndexes[0]->FCompressionLevel,
      0);

  // A field must be a bare column, so "a.b" fails at its dot. COMPRESS has to come before
  // NOKEYSTATS. The last message speaks of a CREATE UNIQUE statement because the word INDEX has
  // not been reached when the error is found.
  const TErrorCase Cases[] = {
      {"CREATE INDEX 5 ON t (a)",
       "Expected index name but instead found 5 in CREATE INDEX SQL statement", 1, 14},
      {"CREATE INDEX i t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1,
       16},
      {"CREATE INDEX i ON t a", "Expected ( but instead found a in CREATE INDEX SQL statement", 1,
       21},
      {"CREATE INDEX i ON t ()",
       "Expected expression but instead found ) in CREATE INDEX SQL statement", 1, 22},
      {"CREATE INDEX i ON t (a.b)", "Invalid expression . found in CREATE INDEX SQL statement", 1,
       23},
      {"CREATE INDEX i ON t (a) NOKEYSTATS COMPRESS FULL",
       "Expected end of statement but instead found COMPRESS in CREATE INDEX SQL statement", 1, 36},
      {"CREATE UNIQUE NOCASE i ON t (a)",
       "Expected INDEX but instead found i in CREATE UNIQUE SQL statement", 1, 22},
  };
  ExpectErrors(Cases);
}

// ---- ALTER TABLE ----

TEST(SQLAlterTable, AddRedefineAndDropItems) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "ALTER TABLE IF EXISTS t ADD a INTEGER AT 2, DROP b, REDEFINE c d VARCHAR(20)");
  EXPECT_TRUE(Q.FOnlyIfExists);
  EXPECT_EQ(Q.FResultTableName, "t");
  // Every action adds one entry in the order of the text, and a flag on it says whether the column
  // is added, dropped or redefined.
  ASSERT_EQ(Q.FCreateFields.size(), 3u);
  const auto& F = Q.FCreateFields;
  EXPECT_TRUE(F[0]->FAddField);
  EXPECT_EQ(F[0]->FFieldName, "a");
  EXPECT_EQ(F[0]->FDataType, dtInteger);
  EXPECT_EQ(F[0]->FAtPos, 2);
  EXPECT_TRUE(F[1]->FDropField);
  EXPECT_EQ(F[1]->FFieldName, "b");
  // DROP needs no type, and 0 stands for a type that was not given.
  EXPECT_EQ(F[1]->FDataType, 0);
  EXPECT_TRUE(F[2]->FRedefineField);
  EXPECT_EQ(F[2]->FFieldName, "c");
  // REDEFINE may be followed by two names: the first finds the column and the second renames it.
  // The new name gets tokens of its own.
  EXPECT_EQ(F[2]->FNewFieldName, "d");
  ASSERT_NE(F[2]->FNewExpressionTokens, nullptr);
  EXPECT_EQ(F[2]->FDataType, dtString);
  EXPECT_EQ(F[2]->FLength, 20);
  // Without AT the position is 0, so 0 means that none was asked for.
  EXPECT_EQ(F[2]->FAtPos, 0);
}

TEST(SQLAlterTable, ColumnOptionsIndexActionsAndTableOptions) {
  TTestStatement Statement;
  const TCairnQueryManager& Q = Statement.Parse(
      "ALTER TABLE t ADD COLUMN IF NOT EXISTS a INTEGER DESCRIPTION 'x' NOT NULL,\n"
      " REDEFINE COLUMN IF EXISTS b VARCHAR(10) AT 1 DEFAULT 'q', REDEFINE e f,\n"
      " DROP COLUMN IF EXISTS c SMALLINT, ADD CONSTRAINT pk NOCASE PRIMARY KEY (a),\n"
      " DROP PRIMARY KEY, DROP CONSTRAINT pk PRIMARY KEY, REDEFINE UNIQUE PRIMARY KEY (b)\n"
      " DESCRIPTION 'altered' LAST AUTOINC 7 NOBACKUP");
  // The eight actions are sorted into two lists: four columns and four indexes. The order between
  // a column action and an index action is therefore not visible from the lists alone.
  ASSERT_EQ(Q.FCreateFields.size(), 4u);
  const auto& F = Q.FCreateFields;
  EXPECT_TRUE(F[0]->FAddField && F[0]->FOnlyIfNotExists && F[0]->FRequired);
  EXPECT_EQ(F[0]->FDescription, "x");
  EXPECT_TRUE(F[1]->FRedefineField && F[1]->FOnlyIfExists);
  // The word after the column name decides: VARCHAR is a type, so b keeps its name, while f in
  // "REDEFINE e f" is no type and becomes the new name. That second form leaves the data type at
  // 0.
  EXPECT_EQ(F[1]->FNewFieldName, "");
  EXPECT_EQ(F[1]->FLength, 10);
  EXPECT_EQ(F[1]->FAtPos, 1);
  EXPECT_EQ(F[1]->FDefaultValue, "q");
  EXPECT_EQ(F[2]->FNewFieldName, "f");
  EXPECT_EQ(F[2]->FDataType, 0);
  EXPECT_TRUE(F[3]->FDropField && F[3]->FOnlyIfExists);
  // A type after DROP COLUMN is accepted and kept, though it isn't required.
  EXPECT_EQ(F[3]->FDataType, dtSmallInt);
  ASSERT_EQ(Q.FCreateIndexes.size(), 4u);
  const auto& I = Q.FCreateIndexes;
  EXPECT_TRUE(I[0]->FAddIndex && I[0]->FCaseInsensitive);
  // The constraint name pk is read but not stored, so it can't be used to find the index later.
  EXPECT_EQ(I[0]->FIndexName, "");
  EXPECT_EQ(I[0]->FLine, 3);
  // Column 40 is the word CONSTRAINT, not ADD at 36. The position of an index action starts after
  // the action word, so a plain DROP PRIMARY KEY in the next line is placed at 7.
  EXPECT_EQ(I[0]->FColumn, 40);
  EXPECT_TRUE(I[1]->FDropIndex);
  EXPECT_EQ(I[1]->FLine, 4);
  EXPECT_EQ(I[1]->FColumn, 7);
  EXPECT_TRUE(I[2]->FDropIndex);
  EXPECT_EQ(I[2]->FColumn, 25);
  EXPECT_TRUE(I[3]->FRedefineIndex && I[3]->FUnique);
  EXPECT_EQ(Q.FDescription, "altered");
  EXPECT_EQ(Q.FLastAutoInc, 7);
  // NOBACKUP closes the statement, and the table options before it stand outside parentheses here,
  // unlike in CREATE TABLE.
  EXPECT_TRUE(Q.FNoBackups);

  // ADD needs a type where DROP does not: "ALTER TABLE t ADD a" has 19 characters, so the missing
  // type is reported at 20. The last case shows that table options can't follow NOBACKUP.
  const TErrorCase Cases[] = {
      {"ALTER TABLE t ADD a", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
      {"ALTER TABLE t ADD a INTEGER AT x",
       "Expected Integer but instead found x in ALTER TABLE SQL statement", 1, 32},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY",
       "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1, 34},
      {"ALTER TABLE t DROP PRIMARY", "Missing KEY in ALTER TABLE SQL statement", 1, 27},
      {"ALTER TABLE t REDEFINE IF b",
       "Expected EXISTS but instead found b in ALTER TABLE SQL statement", 1, 27},
      {"ALTER TABLE t ADD a INTEGER NOBACKUP DESCRIPTION 'x'",
       "Expected end of statement but instead found DESCRIPTION in ALTER TABLE SQL statement", 1,
       38},
  };
  ExpectErrors(Cases);
}

// ---- maintenance statements ----

TEST(SQLMaintenance, TargetsAndOptions) {
  TTestStatement Statement;
  const TCairnQueryManager& Empty = Statement.Parse("EMPTY TABLE IF EXISTS \"Memory\\Work\"");
  EXPECT_TRUE(Empty.FOnlyIfExists);
  EXPECT_EQ(Empty.FResultTableName, "Memory\\Work");
  const TCairnQueryManager& Optimize = Statement.Parse("OPTIMIZE TABLE t ON ByName NOBACKUP");
  // OPTIMIZE may name an index after ON. Without it the name is empty, which is the sign that none
  // was chosen.
  EXPECT_EQ(Optimize.FResultIndexName, "ByName");
  EXPECT_TRUE(Optimize.FNoBackups);
  EXPECT_EQ(Statement.Parse("OPTIMIZE TABLE t").FResultIndexName, "");
  EXPECT_TRUE(Statement.Parse("REPAIR TABLE t FORCEINDEXREBUILD").FForceIndexRebuild);
  EXPECT_FALSE(Statement.Parse("REPAIR TABLE t").FForceIndexRebuild);
  EXPECT_EQ(Statement.Parse("VERIFY TABLE t").FResultTableName, "t");
  EXPECT_EQ(Statement.Parse("UPGRADE TABLE IF EXISTS t").FResultTableName, "t");
  // A closing semicolon is accepted and doesn't count as text after the end of the statement.
  EXPECT_TRUE(Statement.Parse("DROP TABLE IF EXISTS t;").FOnlyIfExists);
  const TCairnQueryManager& Rename = Statement.Parse("RENAME TABLE t TO \"u.dat\"");
  EXPECT_EQ(Rename.FResultTableName, "t");
  // The quotes are removed but the file extension stays; the parser leaves the name as it was
  // written.
  EXPECT_EQ(Rename.FNewResultTableName, "u.dat");
  const TCairnQueryManager& DropIndex = Statement.Parse("DROP INDEX Clients.ByName");
  // The dot separates table from index. Without a dot, as in the last of these checks, the single
  // name is the table and the index name is empty.
  EXPECT_EQ(DropIndex.FResultTableName, "Clients");
  EXPECT_EQ(DropIndex.FResultIndexName, "ByName");
  EXPECT_EQ(Statement.Parse("DROP INDEX Clients").FResultIndexName, "");

  // ON has to come before NOBACKUP in OPTIMIZE. An index name must be an identifier, so the
  // single-quoted 'i' is refused where a bare or double-quoted name could stand.
  const TErrorCase Cases[] = {
      {"EMPTY TABLE t x",
       "Expected end of statement but instead found x in EMPTY TABLE SQL statement", 1, 15},
      {"OPTIMIZE TABLE t ON", "Missing index name in OPTIMIZE TABLE SQL statement", 1, 20},
      {"OPTIMIZE TABLE t NOBACKUP ON i",
       "Expected end of statement but instead found ON in OPTIMIZE TABLE SQL statement", 1, 27},
      {"REPAIR TABLE t REBUILD",
       "Expected end of statement but instead found REBUILD in REPAIR TABLE SQL statement", 1, 16},
      {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1, 16},
      {"DROP INDEX t.'i'", "Expected index name but instead found 'i' in DROP INDEX SQL statement",
       1, 14},
      {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement", 1, 15},
  };
  ExpectErrors(Cases);
}

TEST(SQLMaintenance, ExportAndImportOptions) {
  TTestStatement Statement;
  // The options are written in the order the parser takes them: DELIMITER, WITH HEADERS, COLUMNS,
  // DATE, TIME, DECIMAL.
  const TCairnQueryManager& E = Statement.Parse(
      "EXPORT TABLE t EXCLUSIVE TO \"/tmp/out.csv\" DELIMITER '|' WITH HEADERS "
      "COLUMNS (a, \"b c\", [d]) DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','");
  EXPECT_TRUE(E.FResultExclusive);
  // The file name is an identifier in double quotes, not a string constant. Brackets or a bare
  // word do as well, as the next two statements show.
  EXPECT_EQ(E.FResultFile, "/tmp/out.csv");
  EXPECT_EQ(E.FDelimiter, '|');
  EXPECT_TRUE(E.FHeaders);
  ASSERT_NE(E.FFields, nullptr);
  ASSERT_EQ(E.FFields->Count(), 3);
  // Column names may be bare, quoted or bracketed, and the marks are stripped, so a name with a
  // space comes out as b c.
  EXPECT_EQ((*E.FFields)[1], "b c");
  EXPECT_EQ(E.FDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(E.FTimeFormat, "hh:mm");
  EXPECT_EQ(E.FDecSeparator, ',');

  // Without options: "," and the engine's text forms.
  const TCairnQueryManager& Plain = Statement.Parse("EXPORT TABLE t TO export");
  EXPECT_EQ(Plain.FResultFile, "export");
  EXPECT_EQ(Plain.FDelimiter, ',');
  EXPECT_FALSE(Plain.FHeaders);
  // Without COLUMNS there is no list at all, so a reader must test the pointer before counting.
  // START TRANSACTION differs: it gives an empty list when no tables are named.
  EXPECT_EQ(Plain.FFields, nullptr);
  EXPECT_EQ(Plain.FDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(Plain.FTimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(Plain.FDecSeparator, '.');

  const TCairnQueryManager& I =
      Statement.Parse("IMPORT TABLE IF EXISTS t FROM [in.csv] DELIMITER #9 WITH HEADERS");
  EXPECT_EQ(I.QueryType(), qtImportTable);
  EXPECT_TRUE(I.FOnlyIfExists);
  EXPECT_EQ(I.FResultFile, "in.csv");
  // The delimiter #9 is a character given by its code, and code 9 is the tab.
  EXPECT_EQ(I.FDelimiter, '\t');
  EXPECT_TRUE(I.FHeaders);

  // A delimiter can fail in three ways: 5 has the wrong type, a is no constant, and '' is a proper
  // constant without a character to use. The last case shows that DELIMITER can't follow WITH
  // HEADERS, so the option is reported as text after the end.
  const TErrorCase Cases[] = {
      {"EXPORT TABLE t TO 'x.csv'",
       "Expected file name but instead found 'x.csv' in EXPORT TABLE SQL statement", 1, 19},
      {"IMPORT TABLE t FROM 'x.csv'",
       "Expected file name but instead found 'x.csv' in IMPORT TABLE SQL statement", 1, 21},
      {"EXPORT TABLE t x", "Expected TO but instead found x in EXPORT TABLE SQL statement", 1, 16},
      {"IMPORT TABLE t TO x", "Expected FROM but instead found TO in IMPORT TABLE SQL statement", 1,
       16},
      {"EXPORT TABLE t TO x DELIMITER 5",
       "Expected NULL, FixedChar, or String expression but instead found 5 in EXPORT TABLE SQL "
       "statement",
       1, 31},
      {"EXPORT TABLE t TO x DELIMITER ''",
       "Expected delimiter character but instead found '' in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO x DECIMAL ''",
       "Expected decimal separator but instead found '' in EXPORT TABLE SQL statement", 1, 29},
      {"EXPORT TABLE t TO x DELIMITER a",
       "Expected constant value but instead found a in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO x WITH COLUMNS",
       "Expected HEADERS but instead found COLUMNS in EXPORT TABLE SQL statement", 1, 26},
      {"EXPORT TABLE t TO x COLUMNS a",
       "Expected ( but instead found a in EXPORT TABLE SQL statement", 1, 29},
      {"EXPORT TABLE t TO x COLUMNS (5)",
       "Expected column name but instead found 5 in EXPORT TABLE SQL statement", 1, 30},
      {"EXPORT TABLE t TO x COLUMNS (a", "Missing ) in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO x DATE x",
       "Expected date format string but instead found x in EXPORT TABLE SQL statement", 1, 26},
      {"EXPORT TABLE t TO x TIME 5",
       "Expected time format string but instead found 5 in EXPORT TABLE SQL statement", 1, 26},
      {"EXPORT TABLE t TO x WITH HEADERS DELIMITER ','",
       "Expected end of statement but instead found DELIMITER in EXPORT TABLE SQL statement", 1,
       34},
  };
  ExpectErrors(Cases);
}

// ---- transactions ----

TEST(SQLTransactions, StartCommitRollback) {
  TTestStatement Statement;
  const TCairnQueryManager& Start =
      Statement.Parse("START TRANSACTION WITH Clients, \"Memory\\Work\", Data\\Rates");
  // The pointer is checked before the list is used, because ASSERT_NE leaves the test on failure
  // and the lines after it would otherwise read through null.
  ASSERT_NE(Start.FTransactionTables, nullptr);
  ASSERT_EQ(Start.FTransactionTables->Count(), 3);
  EXPECT_EQ((*Start.FTransactionTables)[1], "Memory\\Work");
  // A bare name may contain the backslash, so quotes are a choice here and both spellings give the
  // same form.
  EXPECT_EQ((*Start.FTransactionTables)[2], "Data\\Rates");
  const TCairnQueryManager& All = Statement.Parse("START TRANSACTION");
  ASSERT_NE(All.FTransactionTables, nullptr);
  // Without WITH the list exists but is empty, which tells a transaction with no named tables from
  // one limited to some.
  EXPECT_EQ(All.FTransactionTables->Count(), 0);
  EXPECT_EQ(Statement.Parse("ROLLBACK WORK;").QueryType(), qtRollback);
  EXPECT_FALSE(Statement.Parse("COMMIT").FCommitFlush);
  EXPECT_TRUE(Statement.Parse("COMMIT FLUSH").FCommitFlush);
  // Keywords are matched without regard to case, and WORK between COMMIT and FLUSH changes nothing
  // in the result.
  EXPECT_TRUE(Statement.Parse("commit work flush").FCommitFlush);

  // WORK has to come before FLUSH, and ROLLBACK takes no FLUSH. A comma after the last table calls
  // for another name: the text has 25 characters, so the missing one is reported at column 26.
  const TErrorCase Cases[] = {
      {"COMMIT FLUSH WORK",
       "Expected end of statement but instead found WORK in COMMIT SQL statement", 1, 14},
      {"ROLLBACK WORK FLUSH",
       "Expected end of statement but instead found FLUSH in ROLLBACK SQL statement", 1, 15},
      {"START TRANSACTION WITH a,", "Missing table name in START TRANSACTION SQL statement", 1, 26},
      {"START TRANSACTION a",
       "Expected end of statement but instead found a in START TRANSACTION SQL statement", 1, 19},
  };
  ExpectErrors(Cases);
}
