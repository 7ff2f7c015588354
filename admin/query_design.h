#pragma once
// The query builder's design: the tables picked from the database and, of each, the fields
// picked, with the clauses after the table list kept as written. The design gives its SELECT;
// a SELECT of plain columns over plain tables gives its design back, so that the text and the
// picks follow each other. Anything richer (expressions, other statements) has no design: the
// text stays as written and the picks are cleared.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModule1;

// A table of the database and its fields, in the table's order.
struct TTableMetadata {
  std::string Name;
  std::vector<std::string> Fields;
};
// Every table of the main database, in name order (case ignored).
std::vector<TTableMetadata> LoadMetadata(TDataModule1& Module);

struct TDesignTable {
  std::string Name;
  std::vector<std::string> Fields;  // none: the table adds no column of its own
};

struct TQueryDesign {
  std::vector<TDesignTable> Tables;
  // The FROM clause as written when it holds joins; empty: the tables joined by commas.
  std::string From;
  // What followed the table list (WHERE, GROUP BY, ORDER BY ...), as written.
  std::string Rest;
  bool Empty() const { return Tables.empty(); }
  // The table of that name (case ignored), or null.
  TDesignTable* Find(std::string_view Name);
  // Picks or drops a table (with its fields) or a field of a picked table; picking a field
  // picks its table.
  void SetTable(std::string_view Name, bool Picked);
  void SetField(std::string_view Table, std::string_view Field, bool Picked);
};

// The design's SELECT; empty for a design without tables. Names that are not plain words are
// written in double quotes.
std::string DesignSQL(const TQueryDesign& Design);
// The design of a SELECT of plain columns ("T.F", "F", "*", "T.*") over tables of the
// metadata; none for any other text. A column without its table goes to the first table listed
// that has it.
std::optional<TQueryDesign> ParseDesign(std::string_view SQL,
                                        const std::vector<TTableMetadata>& Metadata);

}  // namespace bv
