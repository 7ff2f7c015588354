// Numbers written into integer columns through the data-access components, on a local and on a
// remote session: each width takes the values at both ends of its range and refuses the next one
// out, whether the number comes as a parameter typed by the statement (from an integer, a float,
// a text or a currency value), through a parameter's own typed setter, or through a table's
// field. A refused number writes nothing: never its low bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/currency.h"
#include "engine/support/platform_exceptions.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn::testing {
namespace {

// The message of the error the call raises (a component's or the engine's); "(none)" without.
std::string RefusalOf(const std::function<void()>& Call) {
  // The specific error classes come before std::exception, since handlers are tried in order and a
  // base class placed first would catch them.
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.what();
  } catch (const EDatabaseError& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return E.what();
  }
  // A visible word instead of an empty string, so that an error with an empty message cannot pass
  // for success.
  return "(none)";
}

// Both ends belong to the range. They are held in 64 bits so that Low - 1 and High + 1 can be
// formed without overflow.
struct TColumnRange {
  const char* Column;
  int64_t Low;
  int64_t High;
};

// Every integer width a column can have; LARGEINT's ends have no integer beyond them.
constexpr TColumnRange Narrow[] = {
    {"S", INT16_MIN, INT16_MAX},
    {"W", 0, UINT16_MAX},
    {"I", INT32_MIN, INT32_MAX},
    {"A", INT32_MIN, INT32_MAX},
};

// Turns one number into a variant of a given kind, so that the same limits can be tried through
// each conversion. The values used here stay near 32 bits at most, which a double holds exactly
// and which still fit 64 bits after currency scaling.
struct TSource {
  const char* Kind;
  std::function<Variant(int64_t)> Make;
};

const std::vector<TSource>& Sources() {
  static const std::vector<TSource> List = {
      {"integer", [](int64_t V) { return Variant(V); }},
      {"float", [](int64_t V) { return Variant(static_cast<double>(V)); }},
      {"text", [](int64_t V) { return Variant(std::to_string(V)); }},
      {"currency",
       [](int64_t V) { return Variant(TCurrency::FromScaled(V * TCurrency::Scale)); }},
  };
  return List;
}

// Uses the variant's own text for the value, since the message shows the number as it was given,
// together with the field or parameter name and both limits.
std::string RangeMessage(const Variant& Value, std::string_view Name, int64_t Low, int64_t High) {
  return FormatDbText(SFieldRangeError,
                      {Value.AsString(), Name, std::to_string(Low), std::to_string(High)});
}

class IntegerRanges : public TSessionKindTest {
 protected:
  IntegerRanges() {
    Place(Database, "Data");
    Bind(Query);
  }
  void SetUp() override {
    TSessionKindTest::SetUp();
    Run("CREATE TABLE Widths (ID INTEGER, S SMALLINT, W WORD, I INTEGER, A AUTOINC, L LARGEINT, "
        "PRIMARY KEY (ID))");
    // Row 1 is the reference row: its 7 must still be there after a refused update.
    Run("INSERT INTO Widths (ID, S, W, I, A, L) VALUES (1, 7, 7, 7, 7, 7)");
  }

  static void Bind(TCairnQuery& Target) {
    Target.SetSessionName("Work");
    Target.SetDatabaseName("Data");
  }
  // Uses a query of its own, so the SQL text and parameters of the shared Query stay untouched.
  void Run(const std::string& SQL) {
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(SQL);
    Other.ExecSQL();
  }
  // Returns the first column of the first row, or "(no row)" for an empty result, which lets a
  // case check that an insert left nothing behind.
  std::string Text(const std::string& SQL) {
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(SQL);
    Other.Open();
    return Other.Eof() ? "(no row)" : Other.Fields()[0]->AsString();
  }
  std::string Value(const char* Column, int32_t ID) {
    return Text(std::string("SELECT ") + Column + " FROM Widths WHERE ID = " + std::to_string(ID));
  }
  std::string RowCount() { return Text("SELECT COUNT(*) FROM Widths"); }

  // The statement prepared, so that its parameters take their columns' types, then the value
  // written as it comes.
  std::string ExecWith(const std::string& SQL, int32_t ID, const Variant& V) {
    Query.SetSQLText(SQL);
    // Preparing has to come before the value is set, because it gives the parameter its column's
    // type.
    Query.Prepare();
    // The INSERT statements have an :id parameter and the UPDATE does not, so a missing one is
    // skipped.
    if (TCairnParam* Key = Query.Params().FindParam("id")) Key->SetAsInteger(ID);
    Query.ParamByName("v").SetValue(V);
    // Only the execution is guarded. A throw while the value is being set would escape and fail
    // the case, so the refusal is expected from ExecSQL.
    return RefusalOf([&] { Query.ExecSQL(); });
  }

  // Declared before Query and therefore destroyed after it.
  TCairnDatabase Database;
  TCairnQuery Query;
};

TEST_P(IntegerRanges, ParametersTypedByTheStatementTakeTheEndsAndRefuseBeyond) {
  // Starts clear of row 1 and of the IDs 90 to 92 used below. Four columns, four sources and two
  // ends use 100 to 131.
  int32_t NextID = 100;
  for (const TColumnRange& Range : Narrow) {
    for (const TSource& Source : Sources()) {
      const std::string Insert =
          std::string("INSERT INTO Widths (ID, ") + Range.Column + ") VALUES (:id, :v)";
      const std::string Update =
          std::string("UPDATE Widths SET ") + Range.Column + " = :v WHERE ID = 1";
      for (const int64_t Number : {Range.Low, Range.High}) {
        SCOPED_TRACE(std::string(Range.Column) + " " + Source.Kind + " " + std::to_string(Number));
        const int32_t ID = NextID++;
        EXPECT_EQ(ExecWith(Insert, ID, Source.Make(Number)), "(none)");
        EXPECT_EQ(Value(Range.Column, ID), std::to_string(Number));
        EXPECT_EQ(ExecWith(Update, 1, Source.Make(Number)), "(none)");
        EXPECT_EQ(Value(Range.Column, 1), std::to_string(Number));
        // Back to 7, so that the next update has something to change and the refusals below have a
        // known value to compare with.
        Run(std::string("UPDATE Widths SET ") + Range.Column + " = 7 WHERE ID = 1");
      }
      // For the SMALLINT column these are -32769 and 32768, for the WORD column -1 and 65536.
      for (const int64_t Number : {Range.Low - 1, Range.High + 1}) {
        SCOPED_TRACE(std::string(Range.Column) + " " + Source.Kind + " " + std::to_string(Number));
        const std::string Rows = RowCount();
        const Variant Given = Source.Make(Number);
        const std::string Expected = RangeMessage(Given, "v", Range.Low, Range.High);
        // NextID is not advanced here, because a refused insert must leave its ID unused.
        EXPECT_EQ(ExecWith(Insert, NextID, Given), Expected);
        EXPECT_EQ(RowCount(), Rows);
        // Shows that the whole row was refused, rather than written with the column left empty.
        EXPECT_EQ(Value(Range.Column, NextID), "(no row)");
        EXPECT_EQ(ExecWith(Update, 1, Given), Expected);
        EXPECT_EQ(Value(Range.Column, 1), "7");
      }
    }
  }
  // A LARGEINT column takes both ends of the 64-bit range; a number beyond it is refused.
  const char* Insert = "INSERT INTO Widths (ID, L) VALUES (:id, :v)";
  EXPECT_EQ(ExecWith(Insert, 90, Variant(INT64_MIN)), "(none)");
  EXPECT_EQ(ExecWith(Insert, 91, Variant(INT64_MAX)), "(none)");
  EXPECT_EQ(Value("L", 90), std::to_string(INT64_MIN));
  EXPECT_EQ(Value("L", 91), std::to_string(INT64_MAX));
  // No 64-bit integer can hold these, so they come as floats and as a text. The text is exactly
  // one above the top; 1.0e19 lies well past it, at about 9.22e18.
  for (const Variant& Beyond : {Variant(1.0e19), Variant(-1.0e19), Variant("9223372036854775808")}) {
    SCOPED_TRACE(Beyond.AsString());
    const std::string Rows = RowCount();
    EXPECT_EQ(ExecWith(Insert, 92, Beyond), RangeMessage(Beyond, "v", INT64_MIN, INT64_MAX));
    EXPECT_EQ(RowCount(), Rows);
  }
  // Text that is no number stays a conversion error, not a range error.
  const std::string NoNumber = ExecWith(Insert, 92, Variant("seven"));
  EXPECT_NE(NoNumber, "(none)");
  // Those words belong to the range message, so their absence shows that the text failed earlier,
  // in its conversion.
  EXPECT_EQ(NoNumber.find("is not a valid value"), std::string::npos) << NoNumber;
  EXPECT_EQ(Value("L", 92), "(no row)");
}

// Nothing is prepared here, so the parameter is typed by its setter and the SMALLINT column has to
// refuse the number at execution.
TEST_P(IntegerRanges, ParametersOfTheirOwnTypeAreRefusedWhereTheColumnIsNarrower) {
  const struct {
    const char* Setter;
    std::function<void(TCairnParam&, int64_t)> Set;
    int64_t Fits;
    // Outside SMALLINT, though it may fit the setter's own type: 40000 is a valid word but lies
    // above 32767. The low 16 bits of 1 << 40 are all zero, so a cut value would be stored as 0.
    int64_t TooLarge;
  } Cases[] = {
      {"SetAsSmallInt", [](TCairnParam& P, int64_t V) { P.SetAsSmallInt(int32_t(V)); }, 32767,
       70000},
      {"SetAsWord", [](TCairnParam& P, int64_t V) { P.SetAsWord(int32_t(V)); }, 32767, 40000},
      {"SetAsWord", [](TCairnParam& P, int64_t V) { P.SetAsWord(int32_t(V)); }, 0, 70000},
      {"SetAsInteger", [](TCairnParam& P, int64_t V) { P.SetAsInteger(int32_t(V)); }, -32768,
       70000},
      {"SetAsLargeInt", [](TCairnParam& P, int64_t V) { P.SetAsLargeInt(V); }, 32767,
       int64_t(1) << 40},
      {"SetAsFloat", [](TCairnParam& P, int64_t V) { P.SetAsFloat(double(V)); }, -32768, 70000},
      {"SetAsString", [](TCairnParam& P, int64_t V) { P.SetAsString(std::to_string(V)); }, 32767,
       -32769},
      {"SetAsBCD",
       [](TCairnParam& P, int64_t V) { P.SetAsBCD(TCurrency::FromScaled(V * TCurrency::Scale)); },
       -32768, 32768},
  };
  int32_t ID = 200;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Setter) + " " + std::to_string(Case.TooLarge));
    Query.SetSQLText("INSERT INTO Widths (ID, S) VALUES (:id, :v)");
    Query.ParamByName("id").SetAsInteger(ID);
    Case.Set(Query.ParamByName("v"), Case.Fits);
    EXPECT_EQ(RefusalOf([&] { Query.ExecSQL(); }), "(none)");
    EXPECT_EQ(Value("S", ID), std::to_string(Case.Fits));
    // The refused insert gets an unused ID, so it cannot fail on a duplicate key instead. Nothing
    // is written under it, and the next case takes it for its accepted insert.
    ++ID;
    const std::string Rows = RowCount();
    Query.ParamByName("id").SetAsInteger(ID);
    Case.Set(Query.ParamByName("v"), Case.TooLarge);
    EXPECT_NE(RefusalOf([&] { Query.ExecSQL(); }), "(none)");
    EXPECT_EQ(RowCount(), Rows);
    Query.SetSQLText("UPDATE Widths SET S = :v WHERE ID = 1");
    Case.Set(Query.ParamByName("v"), Case.TooLarge);
    EXPECT_NE(RefusalOf([&] { Query.ExecSQL(); }), "(none)");
    EXPECT_EQ(Value("S", 1), "7");
  }
}

TEST_P(IntegerRanges, TableFieldsTakeTheEndsAndRefuseBeyond) {
  TCairnTable Table;
  Table.SetSessionName("Work");
  Table.SetDatabaseName("Data");
  Table.SetTableName("Widths");
  Table.Open();
  const std::vector<std::pair<const char*, std::function<void(TField&, int64_t)>>> Writers = {
      {"SetAsInteger", [](TField& F, int64_t V) { F.SetAsInteger(int32_t(V)); }},
      {"SetAsLargeInt", [](TField& F, int64_t V) { F.SetAsLargeInt(V); }},
      {"SetAsFloat", [](TField& F, int64_t V) { F.SetAsFloat(double(V)); }},
      {"SetAsString", [](TField& F, int64_t V) { F.SetAsString(std::to_string(V)); }},
      {"SetValue", [](TField& F, int64_t V) { F.SetValue(Variant(V)); }},
  };
  for (const TColumnRange& Range : Narrow) {
    // The 32-bit columns are left out: SetAsInteger takes an int32_t, which cannot carry a number
    // one past their ends.
    if (std::string_view(Range.Column) != "S" && std::string_view(Range.Column) != "W") continue;
    for (const auto& Writer : Writers) {
      const char* Name = Writer.first;
      const auto& Write = Writer.second;
      for (const int64_t Number : {Range.Low, Range.High}) {
        SCOPED_TRACE(std::string(Range.Column) + " " + Name + " " + std::to_string(Number));
        ASSERT_TRUE(Table.Locate("ID", Variant(1), {}));
        Table.Edit();
        Write(*Table.FieldByName(Range.Column), Number);
        Table.Post();
        // Read through a separate query, so it shows what was stored and not what the table
        // component holds.
        EXPECT_EQ(Value(Range.Column, 1), std::to_string(Number));
      }
      for (const int64_t Number : {Range.Low - 1, Range.High + 1}) {
        SCOPED_TRACE(std::string(Range.Column) + " " + Name + " " + std::to_string(Number));
        ASSERT_TRUE(Table.Locate("ID", Variant(1), {}));
        Table.Edit();
        TField& Field = *Table.FieldByName(Range.Column);
        // The previous loop ended by posting the upper end, so this is 32767 or 65535, not the 7
        // from SetUp.
        const std::string Before = Field.AsString();
        // A field refuses at the assignment itself, before Post, unlike a parameter, which is
        // refused at execution.
        EXPECT_NE(RefusalOf([&] { Write(Field, Number); }).find("The allowed range is"),
                  std::string::npos);
        EXPECT_EQ(Field.AsString(), Before);
        // The edit is still open after the refusal. Posting it must store the old value, which
        // proves that no part of the number reached the record.
        Table.Post();
        EXPECT_EQ(Value(Range.Column, 1), Before);
      }
    }
  }
}

INSTANTIATE_FOR_SESSION_KINDS(IntegerRanges);

}  // namespace
}  // namespace cairn::testing
