/*
 * Reads and writes the field entries in rbField and the table joins in rbJoin, with all SQL run
 * through one query object that the methods share. Each new statement takes the place of the last,
 * so a method finishes with one before it asks for the next. Entries are replaced by a delete
 * followed by an insert, not by an update. A join is saved only after its checks have passed,
 * which include a reading of the joins already stored, and its two tables count as the same pair
 * in either order.
 */
#include "deliveries/report_dictionary.h"

#include <map>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// The written form of a flag, which DictionaryFlagOn reads back to the same value.
const char* FlagText(bool Value) {
  return Value ? "T" : "F";
}

// True for the same two tables either way round and in any case: a join of "Orders" and "Clients"
// matches "CLIENTS" and "orders".
bool SamePair(const TDictionaryJoin& Join, const std::string& A, const std::string& B) {
  return (cairn::CompareTextNoCase(Join.TableName1, A) == 0 &&
          cairn::CompareTextNoCase(Join.TableName2, B) == 0) ||
         (cairn::CompareTextNoCase(Join.TableName1, B) == 0 &&
          cairn::CompareTextNoCase(Join.TableName2, A) == 0);
}

}  // namespace

// Looks at the first character alone, so "False" and "no" are off, while "Y" or "T" is on.
bool DictionaryFlagOn(const std::string& Value, bool Default) {
  if (Value.empty()) return Default;
  return Value[0] != 'F' && Value[0] != 'f' && Value[0] != 'N' && Value[0] != 'n';
}

// Holds the one query, tied to the data module's session and database by their names.
class TReportDictionary::TQueries {
 public:
  explicit TQueries(TDataModule1& Module) {
    Query.SetSessionName(Module.CairnSession1.SessionName());
    Query.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  }
  // Closes and unprepares the query before it takes the new text. The reference returned is the
  // same object each time, so one kept from an earlier call now carries the new SQL and
  // parameters.
  cairn::TCairnQuery& Statement(const std::string& SQL) {
    Query.Close();
    if (Query.Prepared()) Query.UnPrepare();
    Query.SetSQLText(SQL);
    return Query;
  }
  cairn::TCairnQuery Query;
};

TReportDictionary::TReportDictionary(TDataModule1& Module, TFieldsOf FieldsOf)
    : FModule(Module), FFieldsOf(std::move(FieldsOf)), FQueries(std::make_unique<TQueries>(Module)) {}

// Defined here because the unique_ptr needs the full TQueries class to delete it, and the header
// only declares that class.
TReportDictionary::~TReportDictionary() = default;

// Reads the table's entries in one query, then walks Names to build the result. An entry whose
// field is not in Names is left out, and the result has as many items as Names.
std::vector<TDictionaryField> TReportDictionary::Fields(const std::string& Table,
                                                        const std::vector<std::string>& Names) {
  std::map<std::string, TDictionaryField> Kept;
  cairn::TCairnQuery& Query = FQueries->Statement(
      "select FieldName, FieldAlias, Selectable, Searchable, Sortable, AutoSearch, Mandatory, "
      "DataType from rbField where TableName = :TableName");
  Query.ParamByName("TableName").SetAsString(Table);
  FModule.OpenQuery(Query);
  // Reads from the row the query stands on, so it is of use only inside the loop below.
  const auto Text = [&](const char* Name) { return Query.FieldByName(Name)->AsString(); };
  for (Query.First(); !Query.Eof(); Query.Next()) {
    TDictionaryField Field;
    Field.TableName = Table;
    Field.FieldName = Text("FieldName");
    Field.FieldAlias = Text("FieldAlias");
    // An empty column gives the same value that a new TDictionaryField starts with: on for these
    // three, off for the two after them.
    Field.Selectable = DictionaryFlagOn(Text("Selectable"), true);
    Field.Searchable = DictionaryFlagOn(Text("Searchable"), true);
    Field.Sortable = DictionaryFlagOn(Text("Sortable"), true);
    Field.AutoSearch = DictionaryFlagOn(Text("AutoSearch"), false);
    Field.Mandatory = DictionaryFlagOn(Text("Mandatory"), false);
    Field.DataType = Text("DataType");
    // The upper-case key lets a name match whatever its case; of two rows that differ only in
    // case, the one read later is kept.
    Kept[cairn::AnsiUpperCase(Field.FieldName)] = Field;
  }
  Query.Close();
  std::vector<TDictionaryField> Result;
  for (const std::string& Name : Names) {
    const auto Found = Kept.find(cairn::AnsiUpperCase(Name));
    TDictionaryField Field;
    if (Found != Kept.end()) Field = Found->second;
    Field.TableName = Table;
    // The caller's spelling of the name replaces the stored one.
    Field.FieldName = Name;
    if (Field.FieldAlias.empty()) Field.FieldAlias = Name;
    Result.push_back(std::move(Field));
  }
  return Result;
}

void TReportDictionary::SaveField(const TDictionaryField& Field) {
  // Deleting first makes this work for a new field as well as a known one. It has to run before
  // the insert is set up, since both names refer to the same query.
  cairn::TCairnQuery& Delete = FQueries->Statement(
      "delete from rbField where TableName = :TableName and FieldName = :FieldName");
  Delete.ParamByName("TableName").SetAsString(Field.TableName);
  Delete.ParamByName("FieldName").SetAsString(Field.FieldName);
  Delete.ExecSQL();
  cairn::TCairnQuery& Insert = FQueries->Statement(
      "insert into rbField (TableName, FieldName, FieldAlias, Selectable, Searchable, Sortable, "
      "DataType, AutoSearch, Mandatory) values (:TableName, :FieldName, :FieldAlias, :Selectable, "
      ":Searchable, :Sortable, :DataType, :AutoSearch, :Mandatory)");
  Insert.ParamByName("TableName").SetAsString(Field.TableName.substr(0, 60));
  Insert.ParamByName("FieldName").SetAsString(Field.FieldName.substr(0, 60));
  // An empty alias is written as the field's name, as Fields would show it.
  Insert.ParamByName("FieldAlias")
      .SetAsString((Field.FieldAlias.empty() ? Field.FieldName : Field.FieldAlias).substr(0, 60));
  Insert.ParamByName("Selectable").SetAsString(FlagText(Field.Selectable));
  Insert.ParamByName("Searchable").SetAsString(FlagText(Field.Searchable));
  Insert.ParamByName("Sortable").SetAsString(FlagText(Field.Sortable));
  Insert.ParamByName("DataType").SetAsString(Field.DataType.substr(0, 60));
  Insert.ParamByName("AutoSearch").SetAsString(FlagText(Field.AutoSearch));
  Insert.ParamByName("Mandatory").SetAsString(FlagText(Field.Mandatory));
  Insert.ExecSQL();
}

// Copies the rows out and closes the query, so a caller can run other statements while it walks
// the result.
std::vector<TDictionaryJoin> TReportDictionary::Joins() {
  std::vector<TDictionaryJoin> Result;
  cairn::TCairnQuery& Query = FQueries->Statement(
      "select TableName1, TableName2, JoinType, FieldNames1, FieldNames2, Operators from rbJoin "
      "order by TableName1, TableName2");
  FModule.OpenQuery(Query);
  const auto Text = [&](const char* Name) { return Query.FieldByName(Name)->AsString(); };
  // The values are given by position, so their order must stay that of TDictionaryJoin's members.
  for (Query.First(); !Query.Eof(); Query.Next())
    Result.push_back({Text("TableName1"), Text("TableName2"), Text("JoinType"),
                      Text("FieldNames1"), Text("FieldNames2"), Text("Operators")});
  Query.Close();
  return Result;
}

// The checks all come before the first write, so a join refused by them leaves the stored ones as
// they were.
void TReportDictionary::SaveJoin(const TDictionaryJoin& Join, const TDictionaryJoin* Was) {
  const std::string Fault = DictionaryJoinFault(Join, FFieldsOf);
  if (!Fault.empty()) throw cairn::Exception(Fault);
  // What the columns hold: longer lists would be cut, and a cut list joins on other fields.
  const std::pair<const std::string*, size_t> Limits[] = {
      {&Join.FieldNames1, 25}, {&Join.FieldNames2, 25}, {&Join.Operators, 60}};
  // A list of exactly the limit passes: 25 characters of field names are kept, 26 are refused.
  for (const auto& [Text, Limit] : Limits)
    if (Text->size() > Limit)
      throw cairn::Exception("The list \"" + *Text + "\" is longer than the dictionary keeps (" +
                             std::to_string(Limit) + " characters).");
  for (const TDictionaryJoin& Other : Joins()) {
    if (!SamePair(Other, Join.TableName1, Join.TableName2)) continue;
    // The join being changed is no clash with itself. Changing A-B to A-C passes over the stored
    // A-B, but is refused if A-C is there too.
    if (Was && SamePair(Other, Was->TableName1, Was->TableName2)) continue;
    throw cairn::Exception("The data dictionary has a join of " + Other.TableName1 + " and " +
                           Other.TableName2 + " already.");
  }
  // Removed under its old names, as the new join may be of other tables.
  if (Was) RemoveJoin(Was->TableName1, Was->TableName2);
  cairn::TCairnQuery& Insert = FQueries->Statement(
      "insert into rbJoin (TableName1, TableName2, JoinType, FieldNames1, FieldNames2, Operators) "
      "values (:TableName1, :TableName2, :JoinType, :FieldNames1, :FieldNames2, :Operators)");
  Insert.ParamByName("TableName1").SetAsString(Join.TableName1.substr(0, 60));
  Insert.ParamByName("TableName2").SetAsString(Join.TableName2.substr(0, 60));
  Insert.ParamByName("JoinType").SetAsString(Join.JoinType.empty() ? "INNER" : Join.JoinType);
  Insert.ParamByName("FieldNames1").SetAsString(Join.FieldNames1);
  Insert.ParamByName("FieldNames2").SetAsString(Join.FieldNames2);
  Insert.ParamByName("Operators").SetAsString(Join.Operators);
  Insert.ExecSQL();
}

// Deletes the pair in both orders, since a row may hold its tables either way round; an order with
// no row deletes nothing.
void TReportDictionary::RemoveJoin(const std::string& TableName1, const std::string& TableName2) {
  for (const auto& [A, B] : {std::pair(TableName1, TableName2), std::pair(TableName2, TableName1)}) {
    cairn::TCairnQuery& Delete = FQueries->Statement(
        "delete from rbJoin where TableName1 = :TableName1 and TableName2 = :TableName2");
    Delete.ParamByName("TableName1").SetAsString(A);
    Delete.ParamByName("TableName2").SetAsString(B);
    Delete.ExecSQL();
  }
}

}  // namespace bv
