/*
 * Gives the report designer its lists of databases, tables and fields, and prepares the SQL of
 * designed reports for running. The session object finds a database component by name or falls
 * back to one process-wide default object. The data set reads fields either from a table it
 * creates on demand or from a temporary query, which needs a database set beforehand. The query
 * data view keeps one long-lived query linked to a data source. Both SQL paths pass the text
 * through the same refusal check before a query receives it.
 */
#include "deliveries/report_designer_data.h"

#include <QString>
#include <algorithm>
#include <cctype>

#include "engine/access/database.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/string_list.h"

namespace bv {

namespace {

// Compares byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::toupper(static_cast<unsigned char>(X)) ==
                  std::toupper(static_cast<unsigned char>(Y));
         });
}

// Holds the single default database object, null until DefaultDatabase fills it and again after
// FreeDefaultDatabase.
std::unique_ptr<cairn::TCairnDatabase>& DefaultDatabaseObject() {
  static std::unique_ptr<cairn::TCairnDatabase> Database;
  return Database;
}

TdaField DesignerFieldOf(const cairn::TField& Field, std::string_view TableName) {
  TdaField Result;
  Result.TableName = TableName;
  Result.FieldName = Field.FieldName();
  Result.FieldAlias = Field.DisplayLabel();
  Result.Length = Field.Size();
  Result.DataType = DataTypeOfField(Field.DataType());
  Result.DisplayWidth = Field.DisplayWidth();
  return Result;
}

}  // namespace

const char* DataTypeName(TdaDataType Type) {
  static const char* const Names[] = {"String", "Integer",  "Float", "Currency", "Boolean", "Date",
                                      "Time",   "DateTime", "Memo",  "Blob",     "Other"};
  // The names stand in the order of TdaDataType, so a new kind needs its name at the same
  // position. Values beyond dtOther are clamped to "Other".
  return Names[std::min<size_t>(Type, dtOther)];
}

TdaDataType DataTypeOfField(int FieldType) {
  switch (FieldType) {
    case cairn::ftString:
    case cairn::ftFixedChar:
    case cairn::ftWideString:
    case cairn::ftGuid:
      return dtString;
    case cairn::ftSmallint:
    case cairn::ftInteger:
    case cairn::ftWord:
    case cairn::ftAutoInc:
    case cairn::ftLargeint:
      return dtInteger;
    case cairn::ftFloat:
    case cairn::ftBCD:
      return dtFloat;
    case cairn::ftCurrency:
      return dtCurrency;
    case cairn::ftBoolean:
      return dtBoolean;
    case cairn::ftDate:
      return dtDate;
    case cairn::ftTime:
      return dtTime;
    case cairn::ftDateTime:
      return dtDateTime;
    case cairn::ftMemo:
    case cairn::ftFmtMemo:
      return dtMemo;
    case cairn::ftBlob:
    case cairn::ftGraphic:
      return dtBlob;
    // Engine types without a case of their own are still listed, as "Other".
    default:
      return dtOther;
  }
}

std::string FourDigitYearFormat(std::string_view ShortDateFormat) {
  const QString Format = QString::fromStdString(std::string(ShortDateFormat));
  if (Format.contains("yyyy", Qt::CaseInsensitive)) return std::string(ShortDateFormat);
  // The longest run is tried first: "M/d/yy" becomes "M/d/yyyy", whereas trying "y" first would
  // replace one letter of the two and give five.
  for (const char* Year : {"yyy", "yy", "y"}) {
    const qsizetype At = Format.indexOf(Year, 0, Qt::CaseInsensitive);
    if (At >= 0) {
      QString Widened = Format;
      Widened.replace(At, qsizetype(std::string_view(Year).size()), "yyyy");
      return Widened.toStdString();
    }
  }
  return std::string(ShortDateFormat);
}

std::string UnparsableSQLHelpText(std::string_view ShortDateFormat) {
  const std::string Break = "\r\n";
  // The text is appended directly to the engine's message, hence the two leading line breaks.
  return Break + Break + "If \"Invalid column name\" is reported, you have included " +
         "a non-existent field. You will have re-do " +
         "the field selection leaving out the non-existent fields." + Break + Break +
         "For other cases, you may be able to click the SQL tab " +
         "in order to examine the SQL statement for the error." + Break + Break +
         "One common error is caused by dates that are incomplete " +
         "or do not conform to local machine settings. For your " +
         "computer, dates must be in the form:" + Break + "    " +
         FourDigitYearFormat(ShortDateFormat) + Break + "Check entries under the Search tab." +
         Break + Break + "Another error occurs if there are no fields selected " +
         "for the report. The SQL statement should start with " +
         "the word \"SELECT\". If \"SELECT\" is missing, click the " +
         "\"Fields\" tab and select one or more fields.";
}

// Scans the text once, skipping quoted parts and comments, and collects the remaining words. The
// first word must be SELECT and no word may be INTO. "SELECT A FROM T;" passes, "SELECT A FROM T;
// DELETE FROM T" is refused as several statements, and an empty text is refused for lacking
// SELECT.
std::string DesignerSQLRefusal(std::string_view SQL) {
  // The words outside quotes and comments, and whether anything follows a semicolon.
  std::vector<std::string> Words;
  bool AfterSemicolon = false, Several = false;
  for (size_t I = 0; I < SQL.size();) {
    const char C = SQL[I];
    if (C == '\'' || C == '"') {
      // Quoted text adds no word, so a literal 'INTO' is not mistaken for the keyword. A doubled
      // quote inside a literal reads as two adjacent literals, with the same outcome. Without a
      // closing quote the rest of the text is skipped.
      const size_t End = SQL.find(C, I + 1);
      if (AfterSemicolon) Several = true;
      I = End == std::string_view::npos ? SQL.size() : End + 1;
    } else if (C == '-' && I + 1 < SQL.size() && SQL[I + 1] == '-') {
      const size_t End = SQL.find('\n', I);
      // Comments leave AfterSemicolon and Several alone, so a comment may follow the final
      // semicolon.
      I = End == std::string_view::npos ? SQL.size() : End;
    } else if (C == '/' && I + 1 < SQL.size() && SQL[I + 1] == '*') {
      const size_t End = SQL.find("*/", I + 2);
      I = End == std::string_view::npos ? SQL.size() : End + 2;
    } else if (C == ';') {
      // A semicolon alone is harmless; only a word, a quoted part or another visible character
      // after it counts as a second statement.
      AfterSemicolon = true;
      ++I;
    } else if (std::isalnum(static_cast<unsigned char>(C)) || C == '_') {
      size_t End = I;
      // Underscores and digits belong to the word, so a column called INTO_DATE is one word and
      // does not match INTO.
      while (End < SQL.size() &&
             (std::isalnum(static_cast<unsigned char>(SQL[End])) || SQL[End] == '_'))
        ++End;
      if (AfterSemicolon) Several = true;
      Words.emplace_back(SQL.substr(I, End - I));
      I = End;
    } else {
      if (AfterSemicolon && !std::isspace(static_cast<unsigned char>(C))) Several = true;
      ++I;
    }
  }
  if (Several) return "Only one SQL statement can be run here.";
  if (Words.empty() || !SameText(Words.front(), "SELECT"))
    return "Only a SELECT statement can be run here.";
  for (const std::string& Word : Words)
    if (SameText(Word, "INTO"))
      return "A SELECT ... INTO would write a table; only reading is allowed here.";
  return "";
}

// ---- Session

std::vector<std::string> TdaCairnSession::GetDatabaseNames() const {
  cairn::TStringList List;
  FSession.GetDatabaseNames(List);
  std::vector<std::string> Names;
  for (int32_t I = 0; I < List.Count(); ++I) Names.push_back(List[I]);
  return Names;
}

cairn::TCairnDatabase* TdaCairnSession::FindDatabase(std::string_view Name) const {
  for (int32_t I = 0; I < FSession.DatabaseCount(); ++I) {
    cairn::TCairnDatabase* Database = FSession.GetDatabase(I);
    // Either the component's name or its database name may match, and the first match in the
    // session's order wins.
    if (Database && (SameText(Database->Name(), Name) || SameText(Database->DatabaseName(), Name)))
      return Database;
  }
  return nullptr;
}

// The default object is shared by the whole process: asking for another unknown name closes and
// renames it, so a reference returned earlier then stands for the new name. A caller should not
// keep the reference across such calls.
cairn::TCairnDatabase& TdaCairnSession::GetDatabaseForName(std::string_view Name) const {
  if (cairn::TCairnDatabase* Found = FindDatabase(Name)) return *Found;
  cairn::TCairnDatabase& Default = DefaultDatabase();
  if (Default.DatabaseName() != Name) {
    if (Default.Connected()) Default.Close();
    Default.SetDatabaseName(Name);
  }
  return Default;
}

std::vector<std::string> TdaCairnSession::GetTableNames(std::string_view DatabaseName) const {
  cairn::TCairnDatabase& Database = GetDatabaseForName(DatabaseName);
  if (!Database.Connected()) Database.Open();
  std::vector<std::string> Names;
  if (!Database.Connected()) return Names;
  cairn::TStringList List;
  // The database's own session is asked when it has one; this object's session is only the
  // fallback.
  cairn::TCairnSession& Session = Database.Session() ? *Database.Session() : FSession;
  Session.GetTableNames(Database.DatabaseName(), List);
  for (int32_t I = 0; I < List.Count(); ++I) Names.push_back(List[I]);
  return Names;
}

cairn::TCairnDatabase& TdaCairnSession::DefaultDatabase() {
  std::unique_ptr<cairn::TCairnDatabase>& Database = DefaultDatabaseObject();
  if (!Database) {
    Database = std::make_unique<cairn::TCairnDatabase>();
    Database->SetName(DefaultDatabaseName);
  }
  return *Database;
}

// References obtained from DefaultDatabase are invalid after this; a later call there makes a
// fresh object.
void TdaCairnSession::FreeDefaultDatabase() {
  DefaultDatabaseObject().reset();
}

// ---- Data set

TdaCairnDataSet::TdaCairnDataSet() = default;
// Defined here, where the table type is complete, because the header only forward-declares it and
// unique_ptr needs the full type to delete it.
TdaCairnDataSet::~TdaCairnDataSet() = default;

cairn::TCairnTable& TdaCairnDataSet::Table() {
  if (!FTable) FTable = std::make_unique<cairn::TCairnTable>();
  return *FTable;
}

// Checks the pointer instead of calling Table(), so that merely asking does not create the table.
bool TdaCairnDataSet::Active() const {
  return FTable && FTable->Active();
}

void TdaCairnDataSet::SetActive(bool Value) {
  Table().SetActive(Value);
}

// The database is not owned and must outlive its use here, since TemporaryQuery reads its names
// later. Null closes the table and makes the SQL methods throw NoDatabaseText.
void TdaCairnDataSet::SetDatabase(cairn::TCairnDatabase* Value) {
  FDatabase = Value;
  cairn::TCairnTable& Data = Table();
  if (Data.Active()) Data.Close();
  if (Value) {
    Data.SetDatabaseName(Value->DatabaseName());
    Data.SetSessionName(Value->SessionName());
  }
}

void TdaCairnDataSet::SetDataName(std::string_view Value) {
  cairn::TCairnTable& Data = Table();
  Data.Close();
  std::string Name(Value);
  Name.erase(std::remove(Name.begin(), Name.end(), '"'), Name.end());
  Data.SetTableName(Name);
}

const std::string& TdaCairnDataSet::DataName() const {
  static const std::string None;
  return FTable ? FTable->TableName() : None;
}

// A closed table is opened for the listing and stays open afterwards. A failure to open yields an
// empty list, so the caller cannot tell it from a table without fields.
std::vector<TdaField> TdaCairnDataSet::GetFieldsForTable() {
  std::vector<TdaField> Fields;
  cairn::TCairnTable& Data = Table();
  if (!Data.Active()) {
    try {
      Data.Open();
    } catch (const std::exception&) {
      return Fields;
    }
  }
  for (int32_t I = 0; I < Data.FieldCount(); ++I)
    Fields.push_back(DesignerFieldOf(*Data.Fields()[I], Data.TableName()));
  return Fields;
}

// The common start of both SQL methods: it throws without a database or for a refused text, and
// otherwise returns a query that is neither prepared nor open. The caller owns it, and it goes
// away with the caller's scope.
std::unique_ptr<cairn::TCairnQuery> TdaCairnDataSet::TemporaryQuery(std::string_view SQL) {
  if (!FDatabase) throw cairn::Exception(std::string(NoDatabaseText));
  const std::string Refusal = DesignerSQLRefusal(SQL);
  if (!Refusal.empty()) throw cairn::Exception(Refusal);
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetDatabaseName(FDatabase->DatabaseName());
  Query->SetSessionName(FDatabase->SessionName());
  // A canned result: nothing the designer does with it reaches a table.
  Query->SetRequestLive(false);
  Query->SetSQLText(SQL);
  return Query;
}

std::vector<std::string> TdaCairnDataSet::GetFieldNamesForSQL(std::string_view SQL) {
  std::unique_ptr<cairn::TCairnQuery> Query = TemporaryQuery(SQL);
  Query->Prepare();
  // After the check of the words, the engine's own reading of the statement must also be a SELECT
  // before the query is opened.
  if (Query->SQLStatementType() != cairn::stSelect)
    throw cairn::Exception("Only a SELECT statement can be run here.");
  Query->Open();
  std::vector<std::string> Names;
  for (int32_t I = 0; I < Query->FieldCount(); ++I)
    Names.push_back(Query->Fields()[I]->FieldName());
  return Names;
}

std::vector<TdaField> TdaCairnDataSet::GetFieldsForSQL(
    std::string_view SQL, const std::function<void(const std::string&)>& ShowError) {
  std::vector<TdaField> Fields;
  // Made outside the try block, so a missing database or a refused text goes to the caller and not
  // to ShowError.
  std::unique_ptr<cairn::TCairnQuery> Query = TemporaryQuery(SQL);
  try {
    Query->Prepare();
    if (Query->SQLStatementType() != cairn::stSelect)
      throw cairn::Exception("Only a SELECT statement can be run here.");
    Query->Open();
  } catch (const cairn::ECairnEngineError& E) {
    // Only a parse error gets the help text and an empty result; other engine errors are rethrown
    // with just their message. ShowError may be empty, in which case a parse error passes
    // silently.
    if (E.ErrorCode() != cairn::CAIRN_SQLPARSE) throw cairn::Exception(E.what());
    if (ShowError)
      ShowError(std::string(E.what()) +
                UnparsableSQLHelpText(cairn::FormatSettings().ShortDateFormat));
    return Fields;
  }
  // Field information exists only once the query is open; the table name stays empty because a
  // result column is not tied to one table here.
  for (int32_t I = 0; I < Query->FieldCount(); ++I)
    Fields.push_back(DesignerFieldOf(*Query->Fields()[I], ""));
  return Fields;
}

// ---- Query data view

TdaCairnQueryDataView::TdaCairnQueryDataView(TdaCairnSession& Session)
    : FSession(Session),
      FQuery(std::make_unique<cairn::TCairnQuery>()),
      FDataSource(std::make_unique<cairn::TDataSource>()) {
  FQuery->SetRequestLive(false);
  FDataSource->SetDataSet(FQuery.get());
}

TdaCairnQueryDataView::~TdaCairnQueryDataView() {
  // The link is cut before the members are destroyed, so the data source never goes down still
  // attached to the query.
  FDataSource->SetDataSet(nullptr);
}

// Only loads the query; opening it is left to the user of Query(). The old result is closed first,
// so when the name or the text is then rejected, the query stays closed with its previous SQL.
void TdaCairnQueryDataView::SQLChanged(std::string_view DatabaseName, std::string_view SQL) {
  if (FQuery->Active()) FQuery->Close();
  // FindDatabase is used instead of GetDatabaseForName, so an unknown name raises an error here
  // and does not rename the shared default object.
  cairn::TCairnDatabase* Database = FSession.FindDatabase(DatabaseName);
  if (!Database)
    throw cairn::Exception(std::string(NoCairnDatabaseText) + std::string(DatabaseName));
  const std::string Refusal = DesignerSQLRefusal(SQL);
  if (!Refusal.empty()) throw cairn::Exception(Refusal);
  // The old statement is released before the database, session and text change beneath it.
  if (FQuery->Prepared()) FQuery->UnPrepare();
  FQuery->SetDatabaseName(Database->DatabaseName());
  FQuery->SetSessionName(Database->SessionName());
  FQuery->SetSQLText(SQL);
}

}  // namespace bv
