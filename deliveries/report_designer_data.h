#pragma once
// The report designer's way to the database: the session that lists databases and tables, the
// data set that lists a table's fields and checks an SQL text, and the query data view that runs
// the SQL of a designed report. Designed SQL runs only as one SELECT and read-only (a canned
// result): a text with several statements, another kind of statement or a SELECT ... INTO is
// refused before it reaches the engine's executor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnDatabase;
class TCairnQuery;
class TCairnSession;
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

enum TdaDatabaseType : uint8_t { dtCairn };
enum TdaSQLType : uint8_t { sqSQL1, sqSQL2 };
// The designer's kinds of field.
enum TdaDataType : uint8_t {
  dtString,
  dtInteger,
  dtFloat,
  dtCurrency,
  dtBoolean,
  dtDate,
  dtTime,
  dtDateTime,
  dtMemo,
  dtBlob,
  dtOther,
};
const char* DataTypeName(TdaDataType Type);

// A field as the designer lists it.
struct TdaField {
  std::string TableName;  // "" for the fields of an SQL text
  std::string FieldName;
  std::string FieldAlias;
  int32_t Length = 0;
  TdaDataType DataType = dtOther;
  int32_t DisplayWidth = 0;
};

// The short date format with its year widened to four digits: kept with "yyyy", else the first
// "yyy", "yy" or "y" becomes "yyyy" (ignoring case).
std::string FourDigitYearFormat(std::string_view ShortDateFormat);
// What the error box of an SQL text the engine cannot parse adds to the engine's message.
std::string UnparsableSQLHelpText(std::string_view ShortDateFormat);
// Why a designed SQL text may not run ("" when it is one SELECT that writes nothing).
std::string DesignerSQLRefusal(std::string_view SQL);

inline constexpr std::string_view NoDatabaseText =
    "TdaCairnDataSet.GetFieldNamesForSQL: Database property is nil";
inline constexpr std::string_view NoCairnDatabaseText =
    "TdaCairnQueryDataView.SQLChanged: No CairnDatabase object found, ";
inline constexpr const char* DefaultDatabaseName = "DefaultCairnDatabase";

class TdaCairnSession {
 public:
  // Databases are looked up among the components of Session.
  explicit TdaCairnSession(cairn::TCairnSession& Session) : FSession(Session) {}
  static const char* ClassDescription() { return "CairnSession"; }
  TdaDatabaseType GetDatabaseType() const { return dtCairn; }
  std::vector<TdaDatabaseType> ValidDatabaseTypes() const { return {dtCairn}; }
  TdaSQLType DefaultSQLType() const { return sqSQL2; }
  std::string GetSearchCriteriaDateFormat() const { return "YYYY-MM-DD"; }
  std::vector<std::string> GetDatabaseNames() const;
  // The tables of the database of that name, connected first if need be.
  std::vector<std::string> GetTableNames(std::string_view DatabaseName) const;
  // The component whose name or database name is Name (ignoring case), else the process's
  // default database object, renamed to Name (and disconnected) when it differs.
  cairn::TCairnDatabase& GetDatabaseForName(std::string_view Name) const;
  // The component of that name, or null.
  cairn::TCairnDatabase* FindDatabase(std::string_view Name) const;
  // The default database object, made on first use and freed at the end of the program.
  static cairn::TCairnDatabase& DefaultDatabase();
  static void FreeDefaultDatabase();

 private:
  cairn::TCairnSession& FSession;
};

class TdaCairnDataSet {
 public:
  TdaCairnDataSet();
  ~TdaCairnDataSet();
  static const char* ClassDescription() { return "CairnDataSet"; }

  bool Active() const;
  void SetActive(bool Value);
  cairn::TCairnDatabase* Database() const { return FDatabase; }
  // The table is closed and takes the database's name and session.
  void SetDatabase(cairn::TCairnDatabase* Value);
  // The table is closed and named Value without its double quotes.
  void SetDataName(std::string_view Value);
  const std::string& DataName() const;
  cairn::TCairnTable& Table();

  // The table's fields; none when it cannot be opened.
  std::vector<TdaField> GetFieldsForTable();
  // The field names of SQL, from a canned query on the database.
  std::vector<std::string> GetFieldNamesForSQL(std::string_view SQL);
  // The fields of SQL's result. An SQL text the engine cannot parse shows ShowError with the
  // engine's message and the help text and gives no fields; another engine error is passed on as
  // a plain exception with its message; a refused text (DesignerSQLRefusal) as well.
  std::vector<TdaField> GetFieldsForSQL(std::string_view SQL,
                                        const std::function<void(const std::string&)>& ShowError);

 private:
  std::unique_ptr<cairn::TCairnQuery> TemporaryQuery(std::string_view SQL);
  cairn::TCairnDatabase* FDatabase = nullptr;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

class TdaCairnQueryDataView {
 public:
  explicit TdaCairnQueryDataView(TdaCairnSession& Session);
  ~TdaCairnQueryDataView();
  cairn::TCairnQuery& Query() { return *FQuery; }
  cairn::TDataSource& DataSource() { return *FDataSource; }
  // The query takes the SQL for the database of that name (closed first); a name no database
  // answers raises NoCairnDatabaseText + the name, a refused text its refusal.
  void SQLChanged(std::string_view DatabaseName, std::string_view SQL);

 private:
  TdaCairnSession& FSession;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TDataSource> FDataSource;
};

// The field kind of an engine field type.
TdaDataType DataTypeOfField(int FieldType);

}  // namespace bv
