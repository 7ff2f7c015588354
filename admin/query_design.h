#pragma once
// The query builder's design: the tables picked from the database, of each the fields picked,
// how each table after the first is joined to one before it (on one pair of fields, inner or
// left outer), and the clauses after the table list kept as written. The design gives its
// SELECT; a SELECT of plain columns over plain tables, joined that way, gives its design back, so
// that the text and the picks follow each other. A table list the design cannot hold as joins
// (a comma list, a right join, a condition of several terms) stays as written. Anything richer
// (expressions, other statements) has no design: the text stays as written and the picks are
// cleared.
//
// Picked tables without a join would give every pairing of their rows; the design gives no SQL
// then, and says which table is not joined.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/field_types.h"

namespace bv {

class TDataModule1;

// A table of the database and its fields, in the table's order.
struct TTableMetadata {
  std::string Name;
  std::vector<std::string> Fields;
  std::vector<cairn::TFieldType> Types;  // beside Fields; empty when not known
  // The type of a field (case ignored); ftUnknown when not known.
  cairn::TFieldType TypeOf(std::string_view Field) const;
};
// Every table of the main database, in name order (case ignored).
std::vector<TTableMetadata> LoadMetadata(TDataModule1& Module);

struct TDesignTable {
  std::string Name;
  std::vector<std::string> Fields;  // none: the table adds no column of its own
};

enum TJoinKind : uint8_t { jkInner, jkLeftOuter };

// How a table is joined to one picked before it: Other.OtherField = Table.Field.
struct TDesignJoin {
  TJoinKind Kind = jkInner;
  std::string Table;
  std::string Field;
  std::string OtherTable;
  std::string OtherField;
  bool operator==(const TDesignJoin&) const = default;
};

struct TQueryDesign {
  std::vector<TDesignTable> Tables;
  // The join of each table after the first, in the tables' order (a table may lack one).
  std::vector<TDesignJoin> Joins;
  // The FROM clause as written when the design cannot hold it as joins; empty: written from
  // the tables and their joins.
  std::string From;
  // What followed the table list (WHERE, GROUP BY, ORDER BY ...), as written.
  std::string Rest;
  bool Empty() const { return Tables.empty(); }
  // The table of that name (case ignored), or null.
  TDesignTable* Find(std::string_view Name);
  // Picks or drops a table (with its fields) or a field of a picked table; picking a field
  // picks its table. A dropped table takes its join, and the joins made to it, along.
  void SetTable(std::string_view Name, bool Picked);
  void SetField(std::string_view Table, std::string_view Field, bool Picked);
  // The join of a table, or null.
  const TDesignJoin* JoinOf(std::string_view Table) const;
  // Gives Join.Table its join (replacing one it had); DropJoin leaves it without.
  void SetJoin(const TDesignJoin& Join);
  void DropJoin(std::string_view Table);
};

// The joins offered for a table of the design: the pairs of fields of the same name it shares
// with the tables picked before it that hold the same kind of value, the likeliest first (a
// field keying one of the two tables, then Person_ID, then the other "_ID" fields, then the
// rest; the nearest table first among equals). Two counters of their own tables are no pair.
std::vector<TDesignJoin> JoinOffers(const TQueryDesign& Design, std::string_view Table,
                                    const std::vector<TTableMetadata>& Metadata);
// Gives each table after the first that has no join the likeliest join offered (none when none
// is); a table list kept as written is left alone.
void OfferJoins(TQueryDesign& Design, const std::vector<TTableMetadata>& Metadata);
// Why a join cannot be made ("" when it can): a field missing, or two fields holding different
// kinds of value, told with both names.
std::string JoinProblem(const TDesignJoin& Join, const std::vector<TTableMetadata>& Metadata);
// Why the design gives no SQL or a join that cannot run ("" when none): the first table not
// joined to the tables before it, or the first join refused by JoinProblem.
std::string DesignProblem(const TQueryDesign& Design, const std::vector<TTableMetadata>& Metadata);

// The design's SELECT; empty for a design without tables and for one with a table not joined to
// those before it. Names that are not plain words are written in double quotes.
std::string DesignSQL(const TQueryDesign& Design);
// The design of a SELECT of plain columns ("T.F", "F", "*", "T.*") over tables of the
// metadata; none for any other text. A column without its table goes to the first table listed
// that has it. "A join B on A.F = B.G" and "A left outer join B on ..." become the design's
// joins.
std::optional<TQueryDesign> ParseDesign(std::string_view SQL,
                                        const std::vector<TTableMetadata>& Metadata);

}  // namespace bv
