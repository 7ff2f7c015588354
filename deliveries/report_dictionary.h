#pragma once
// The report designer's data dictionary as its window edits it: the aliases and flags of each
// table's fields (rbField: Selectable, Searchable, Sortable, AutoSearch, Mandatory written "T" or
// "F", and the field's DataType) and the joins between tables (rbJoin). A join is checked against
// the tables' fields before it is written: one that names a field its table does not have is
// refused, naming the field.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deliveries/report_query_sql.h"

namespace bv {

class TDataModule1;

struct TDictionaryField {
  std::string TableName;
  std::string FieldName;
  std::string FieldAlias;
  bool Selectable = true;
  bool Searchable = true;
  bool Sortable = true;
  bool AutoSearch = false;
  bool Mandatory = false;
  std::string DataType;  // a designer's kind ("String", "Date" ...); "" for the field's own
  friend bool operator==(const TDictionaryField&, const TDictionaryField&) = default;
};

// A flag as the dictionary keeps it: only "F" or "N" (either case) turns it off; empty is the
// default given.
bool DictionaryFlagOn(const std::string& Value, bool Default);

// The join types the window offers, as rbJoin keeps them.
inline constexpr const char* DictionaryJoinTypes[] = {"INNER", "LEFT OUTER", "RIGHT OUTER"};

class TReportDictionary {
 public:
  // FieldsOf: a table's fields, to check joins against.
  using TFieldsOf = std::function<std::vector<std::string>(const std::string& Table)>;
  TReportDictionary(TDataModule1& Module, TFieldsOf FieldsOf);
  ~TReportDictionary();

  // The dictionary's entries of a table's fields, in the order of Names (a field without an
  // entry gets the defaults and its own name as alias).
  std::vector<TDictionaryField> Fields(const std::string& Table,
                                       const std::vector<std::string>& Names);
  // Writes the field's entry (replacing the one it had).
  void SaveField(const TDictionaryField& Field);

  std::vector<TDictionaryJoin> Joins();
  // Adds a join, or changes the join of the pair Was (either way round); raises cairn::Exception
  // saying why when DictionaryJoinFault finds fault with it, or when another join of its pair is
  // there already.
  void SaveJoin(const TDictionaryJoin& Join, const TDictionaryJoin* Was = nullptr);
  void RemoveJoin(const std::string& TableName1, const std::string& TableName2);

 private:
  class TQueries;
  TDataModule1& FModule;
  TFieldsOf FFieldsOf;
  std::unique_ptr<TQueries> FQueries;
};

}  // namespace bv
