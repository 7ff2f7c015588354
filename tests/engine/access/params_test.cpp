// Query parameters: the ":name" scanner and its statement splitting, shared items, values and
// their typed accessors, native layouts, the packed engine form and its reading back.

#include "engine/access/params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/remote_admin.h"
#include "engine/storage/remote_session.h"
#include "engine/support/byte_order.h"
#include "engine/support/stream.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"
#include "tests/engine/access/data_set_edit_fixture.h"
#include "tests/engine/sql/sql_statement_helpers.h"

namespace cairn::testing {
namespace {

// The message of the EDatabaseError the call raises; "(none)" when it raises none.
std::string ErrorOf(const std::function<void()>& Call) {
  // Only EDatabaseError is turned into text here. An exception that is not one of those leaves
  // this helper uncaught and fails the calling test, which is why checks for EStreamError and
  // EVariantError use EXPECT_THROW instead.
  try {
    Call();
  } catch (const EDatabaseError& E) {
    return E.Message();
  }
  // A call that succeeds gives this fixed text, so a test can compare against "(none)" when it
  // only needs to know that some database error was raised, whatever its wording.
  return "(none)";
}

// What one ScanStatement call gives back: the text with its references replaced, and the place in
// the source where that statement began.
struct TScan {
  std::string Text;
  int32_t Line = 0;  // where the statement started
  int32_t Column = 0;
};

// Scans Text statement by statement, creating parameters for each.
std::vector<TScan> ScanAll(TCairnParams& Params, std::string_view Text) {
  std::vector<TScan> Result;
  // Pos, Line and Column count from 1, so the loop below runs while Pos is at most the text's
  // length. They are passed by reference, and each call goes on where the one before it stopped.
  int32_t Pos = 1, Line = 1, Column = 1;
  while (Pos <= static_cast<int32_t>(Text.size())) {
    TScan Scan;
    const int32_t Before = Pos;
    Params.ScanStatement(Text, Pos, Line, Column, Scan.Line, Scan.Column, true, Scan.Text);
    EXPECT_GT(Pos, Before) << "the scan must move on";
    // EXPECT_GT only records a failure and carries on, so this break is what ends the loop when
    // Pos stands still. ASSERT_GT cannot be used, as it needs a function that returns void.
    if (Pos <= Before) break;
    Result.push_back(Scan);
  }
  return Result;
}

// Scans just the first statement of Text, starting at position 1, and drops the place counters.
// The parameters end up in Params and the replaced text is the result.
std::string ScanOne(TCairnParams& Params, std::string_view Text) {
  int32_t Pos = 1, Line = 1, Column = 1, LastLine = 0, LastColumn = 0;
  std::string Out;
  Params.ScanStatement(Text, Pos, Line, Column, LastLine, LastColumn, true, Out);
  return Out;
}

// Goes through Items, which answers with the shared item. A repeated name is therefore listed in
// the spelling of its first occurrence, once for every occurrence.
std::vector<std::string> NamesOf(const TCairnParams& Params) {
  std::vector<std::string> Names;
  for (int32_t I = 0; I < Params.Count(); ++I) Names.push_back(Params.Items(I)->Name());
  return Names;
}

// Two upper-case digits per byte with nothing between them, so the bytes FE and FF give "FEFF".
// Digits has room for the two digits and the ending zero that snprintf writes.
std::string Hex(std::span<const uint8_t> Bytes) {
  std::string Text;
  char Digits[4];
  for (uint8_t B : Bytes) {
    std::snprintf(Digits, sizeof Digits, "%02X", B);
    Text += Digits;
  }
  return Text;
}

// ---- the scanner ----

TEST(ParamsScanner, ReplacesReferencesAndTypesThemFromTheSuffix) {
  TCairnParams Params;
  // The quoted ':x' is copied as text. The quoted name keeps its space but loses its quotes, and
  // the "::DATE" suffix disappears from the output together with the reference it types.
  EXPECT_EQ(ScanOne(Params, "a = :p AND b = ':x' AND c = :\"my p\"::DATE"),
            "a = ? AND b = ':x' AND c = ?");
  ASSERT_EQ(NamesOf(Params), (std::vector<std::string>{"p", "my p"}));
  EXPECT_EQ(Params.Items(0)->DataType(), ftUnknown);
  EXPECT_EQ(Params.Items(1)->DataType(), ftDate);
  // A scan gives a parameter a name and perhaps a type, but no value: it starts as NULL and not
  // bound.
  EXPECT_TRUE(Params.Items(1)->IsNull());
  EXPECT_FALSE(Params.Items(1)->Bound());
}

TEST(ParamsScanner, FindsOnlyRealReferences) {
  // Expected is the text after replacement, and Names lists the parameters in the order of their
  // references.
  struct TCase {
    std::string_view Text;
    std::string_view Expected;
    std::vector<std::string> Names;
  };
  // Quoted strings, bracketed identifiers and both comment forms are copied with their colons
  // untouched. A doubled quote inside a quoted name stands for one quote, so :"a""b" names a"b. A
  // quote or comment that is never closed runs to the end of the text, hiding the ":y" or ":b"
  // after it. A lone colon becomes a mark but makes no parameter.
  const TCase Cases[] = {
      {"x = :[my q]::date", "x = ?", {"my q"}},
      {"x = :\"a\"\"b\"", "x = ?", {"a\"b"}},
      {"-- :c\nx = :a", "-- :c\nx = ?", {"a"}},
      {"/* :c\n :d */ x = :a", "/* :c\n :d */ x = ?", {"a"}},
      {"x = 'it''s :y' + \":z\"", "x = 'it''s :y' + \":z\"", {}},
      {"SELECT [a:b] FROM t", "SELECT [a:b] FROM t", {}},
      {"x = : AND y", "x = ? AND y", {}},
      {"x = :a:b", "x = ??", {"a", "b"}},
      {"x = :p$1@!_ + 1", "x = ? + 1", {"p$1@!_"}},
      {"x = :caf\xE9 + 1", "x = ? + 1", {"caf\xE9"}},
      {"x = 'open :y", "x = 'open :y", {}},
      {"x = :a /* open :b", "x = ? /* open :b", {"a"}},
  };
  for (const TCase& Case : Cases) {
    TCairnParams Params;
    EXPECT_EQ(ScanOne(Params, Case.Text), Case.Expected) << Case.Text;
    EXPECT_EQ(NamesOf(Params), Case.Names) << Case.Text;
  }
}

TEST(ParamsScanner, ReadsEveryTypeNameWithoutRegardToCase) {
  // The last two rows are names the scanner does not know. "INTEGERS" shows that the whole word
  // has to match, not just its beginning, and both rows show that an unknown type name still makes
  // a parameter, one of type ftUnknown.
  const std::pair<std::string_view, TFieldType> Cases[] = {
      {"SMALLINT", ftSmallint},  {"word", ftWord},           {"Integer", ftInteger},
      {"INT", ftInteger},        {"LARGEINT", ftLargeint},   {"AUTOINC", ftAutoInc},
      {"DECIMAL", ftBCD},        {"numeric", ftBCD},         {"FLOAT", ftFloat},
      {"Money", ftCurrency},     {"CHARACTER", ftFixedChar}, {"CHAR", ftFixedChar},
      {"VARCHAR", ftString},     {"WIDECHAR", ftWideString}, {"GUID", ftGuid},
      {"BYTES", ftBytes},        {"BINARY", ftBytes},        {"VARBYTES", ftVarBytes},
      {"VARBINARY", ftVarBytes}, {"date", ftDate},           {"TIME", ftTime},
      {"TIMESTAMP", ftDateTime}, {"BOOLEAN", ftBoolean},     {"BOOL", ftBoolean},
      {"BIT", ftBoolean},        {"LONGVARBINARY", ftBlob},  {"BLOB", ftBlob},
      {"LONGVARCHAR", ftMemo},   {"MEMO", ftMemo},           {"GRAPHIC", ftGraphic},
      {"DOUBLE", ftUnknown},     {"INTEGERS", ftUnknown},
  };
  for (const auto& [Name, Type] : Cases) {
    TCairnParams Params;
    ScanOne(Params, "x = :p::" + std::string(Name));
    // Fatal on purpose: the next line reads item 0, which must exist.
    ASSERT_EQ(Params.Count(), 1) << Name;
    EXPECT_EQ(Params.Items(0)->DataType(), Type) << Name;
  }
}

TEST(ParamsScanner, SplitsStatementsAndTracksWhereEachStarts) {
  TCairnParams Params;
  // Four source lines with both kinds of line end. One line break lies inside a string and one
  // inside a comment, and both must still advance the line count.
  const std::string Text =
      "UPDATE t SET a = :a;\r\n  SELECT :b FROM t;;  SELECT 'x\ny' /* c\r\nd */ ; SELECT 3";
  const std::vector<TScan> Scans = ScanAll(Params, Text);
  // The checks below index five scans, and the loop reads Starts, which has five entries, by the
  // same index. Another count must therefore stop the test here.
  ASSERT_EQ(Scans.size(), 5u);
  EXPECT_EQ(Scans[0].Text, "UPDATE t SET a = ?\r\n  ");
  EXPECT_EQ(Scans[1].Text, "SELECT ? FROM t");
  EXPECT_EQ(Scans[2].Text, "  ");  // the empty statement between ";;"
  EXPECT_EQ(Scans[3].Text, "SELECT 'x\ny' /* c\r\nd */  ");
  EXPECT_EQ(Scans[4].Text, "SELECT 3");
  const std::pair<int32_t, int32_t> Starts[] = {{1, 1}, {2, 3}, {2, 20}, {2, 23}, {4, 8}};
  for (size_t I = 0; I < Scans.size(); ++I) {
    EXPECT_EQ(Scans[I].Line, Starts[I].first) << I;
    EXPECT_EQ(Scans[I].Column, Starts[I].second) << I;
  }
  // Each statement's scan makes that statement's parameters only.
  EXPECT_TRUE(NamesOf(Params).empty());
}

TEST(ParamsScanner, KeepsTheCollectionWhenNotCreatingParameters) {
  TCairnParams Params;
  Params.CreateParam(ftInteger, "kept").SetAsInteger(4);
  int32_t Pos = 1, Line = 1, Column = 1, LastLine = 0, LastColumn = 0;
  std::string Out;
  // With false for the creating argument the references are still replaced in Out, but "other" is
  // not added and "kept" stays with its value.
  Params.ScanStatement("x = :other; y", Pos, Line, Column, LastLine, LastColumn, false, Out);
  EXPECT_EQ(Out, "x = ? ");
  // The semicolon is character 11 and the blank after it 12. Both are consumed, so Pos rests on
  // the "y" at 13, ready for the next call.
  EXPECT_EQ(Pos, 13);
  ASSERT_EQ(NamesOf(Params), std::vector<std::string>{"kept"});
  EXPECT_EQ(Params.Items(0)->AsInteger(), 4);
}

// ---- shared items ----

TEST(ParamsShared, OccurrencesOfOneNameShareTypeAndValue) {
  TCairnParams Params;
  EXPECT_EQ(ScanOne(Params, "x = :p OR y = :P OR z = :q"), "x = ? OR y = ? OR z = ?");
  ASSERT_EQ(Params.Count(), 3);
  // Pointers are compared, not values: asking for the second occurrence returns the very object of
  // the first, since ":p" and ":P" differ only in case.
  EXPECT_EQ(Params.Items(1), Params.Items(0));
  EXPECT_NE(Params.Items(2), Params.Items(0));

  Params.ParamByName("P").SetAsInteger(5);
  EXPECT_EQ(Params.Items(1)->AsInteger(), 5);
  EXPECT_EQ(Params.Items(1)->DataType(), ftInteger);

  // Writing through the stored second occurrence reaches the first too.
  TCairnParam& Second = *static_cast<TCairnParam*>(Params.TCollection::Items(1));
  // The inherited Items returns the item stored at index 1, while TCairnParams::Items would
  // already have led to item 0. This shows that the item's own setters find the shared one too.
  Second.SetValue(Variant(int32_t{9}));
  EXPECT_EQ(Params.Items(0)->AsInteger(), 9);
  // Changing the type drops the value, and through the share it does so for the first occurrence
  // as well.
  Second.SetDataType(ftFloat);
  EXPECT_EQ(Params.Items(0)->DataType(), ftFloat);
  EXPECT_TRUE(Params.Items(0)->IsNull());

  // Renaming breaks the share; deleting the first hands it to the next.
  Params.ParamByName("q").SetName("p");
  EXPECT_EQ(Params.Items(2), Params.Items(0));
  // The value lives in the first item only. Once that item is deleted the next occurrence becomes
  // the shared one, and it has no value of its own, so the name reads as NULL again.
  Params.Items(0)->SetAsString("first");
  Params.Delete(0);
  EXPECT_EQ(Params.Items(1), Params.Items(0));
  EXPECT_TRUE(Params.Items(1)->IsNull());
}

// The shared item is remembered between accesses: every change of the items or their names,
// inside update brackets too, must be seen by the next access.
TEST(ParamsShared, TheRememberedShareFollowsEveryChangeOfTheItems) {
  TCairnParams Params;
  ScanOne(Params, "x = :a OR y = :b OR z = :a");
  Params.Items(0)->SetAsInteger(1);
  Params.Items(1)->SetAsInteger(2);
  // Reading through the second "a" before anything moves lets the collection remember a share.
  // Without such a read the steps below would have nothing outdated to trip over.
  ASSERT_EQ(Params.Items(2)->AsInteger(), 1);

  // Moved to the front, the "b" item stays its own; the last "a" still shares with the first.
  Params.Items(1)->SetIndex(0);
  // The stored order is now b, a, a, so an index remembered from before the move would lead to the
  // wrong item.
  EXPECT_EQ(NamesOf(Params), (std::vector<std::string>{"b", "a", "a"}));
  EXPECT_EQ(Params.Items(0)->AsInteger(), 2);
  EXPECT_EQ(Params.Items(2), Params.Items(1));
  EXPECT_EQ(Params.Items(2)->AsInteger(), 1);

  // An item added before the first "a" inside brackets takes the share at once.
  TCairnParam& Last = *static_cast<TCairnParam*>(Params.TCollection::Items(2));
  Params.BeginUpdate();
  // The new item has no name yet and joins no share. Naming it "A" makes it the first of the three
  // items with that name, as case does not count.
  TCairnParam& Front = *static_cast<TCairnParam*>(Params.Insert(0));
  Front.SetName("A");
  Front.SetAsInteger(7);
  // Read before EndUpdate on purpose: the change must be seen inside the brackets, not only when
  // they close.
  EXPECT_EQ(Last.AsInteger(), 7);
  Params.EndUpdate();

  // Copied from another collection (cleared and refilled as one change): the new names count.
  TCairnParams Other;
  ScanOne(Other, "x = :a OR y = :c OR z = :c");
  Other.Items(0)->SetAsInteger(10);
  Other.Items(1)->SetAsInteger(20);
  // Four items are replaced by three with different names. Items 1 and 2 now share as "c", where
  // items 2 and 3 shared as "a" before.
  Params.Assign(Other);
  ASSERT_EQ(Params.Count(), 3);
  EXPECT_EQ(Params.Items(0)->AsInteger(), 10);
  EXPECT_EQ(Params.Items(2), Params.Items(1));
  EXPECT_EQ(Params.Items(2)->AsInteger(), 20);
  Params.Clear();
  // After Clear no item is left, so a lookup must answer null rather than an item remembered from
  // earlier.
  EXPECT_EQ(Params.FindParam("a"), nullptr);
}

// ---- values and accessors ----

TEST(ParamsValue, AnUnknownTypeIsTakenFromTheVariant) {
  // Not every variant type has a field type of its own name: an unsigned byte becomes ftSmallint,
  // an unsigned 32-bit number ftInteger, and a currency ftBCD rather than ftCurrency. Byte arrays
  // and signed bytes decide no type, yet the value is still stored and bound, as the checks in the
  // loop show.
  const std::pair<Variant, TFieldType> Cases[] = {
      {Variant(int16_t{1}), ftSmallint},
      {Variant(uint8_t{1}), ftSmallint},
      {Variant(int32_t{1}), ftInteger},
      {Variant(uint32_t{1}), ftInteger},
      {Variant(1.5f), ftFloat},
      {Variant(1.5), ftFloat},
      {Variant(TCurrency::FromScaled(15000)), ftBCD},
      {Variant::FromDateTime(2.5), ftDateTime},
      {Variant("x"), ftString},
      {Variant(true), ftBoolean},
      {Variant(uint16_t{1}), ftWord},
      {Variant(int64_t{1}), ftLargeint},
      {Variant::ByteArray({1, 2}), ftUnknown},
      {Variant(int8_t{1}), ftUnknown},
  };
  for (const auto& [Value, Type] : Cases) {
    TCairnParams Params;
    TCairnParam& Param = *Params.Add();
    Param.SetValue(Value);
    EXPECT_EQ(Param.DataType(), Type) << VarTypeName(Value.VarType());
    EXPECT_TRUE(Param.Bound());
    EXPECT_FALSE(Param.IsNull());
  }
  // A known type stays.
  TCairnParams Params;
  TCairnParam& Typed = Params.CreateParam(ftInteger, "n");
  // The text does not turn the parameter into a string one. The declared type wins, and "12" reads
  // as the number 12.
  Typed.SetValue(Variant("12"));
  EXPECT_EQ(Typed.DataType(), ftInteger);
  EXPECT_EQ(Typed.AsInteger(), 12);
}

TEST(ParamsValue, UnassignedAndNullDifferInBound) {
  TCairnParams Params;
  TCairnParam& Param = Params.CreateParam(ftInteger, "n");
  EXPECT_TRUE(Param.IsNull());
  EXPECT_FALSE(Param.Bound());
  // An explicit NULL counts as a value that was given, so Bound becomes true although IsNull does
  // not change.
  Param.SetValue(Null());
  EXPECT_TRUE(Param.IsNull());
  EXPECT_TRUE(Param.Bound());
  Param.SetAsInteger(3);
  Param.Clear();  // NULL again, still bound
  EXPECT_TRUE(Param.IsNull());
  EXPECT_TRUE(Param.Bound());
  // The unassigned variant is the way back to "no value given": it resets Bound, which Clear
  // leaves set.
  Param.SetValue(Unassigned());
  EXPECT_FALSE(Param.Bound());
  Param.SetAsInteger(3);
  Param.SetDataType(ftString);  // a type change drops the value
  EXPECT_TRUE(Param.IsNull());
  EXPECT_EQ(Param.DataType(), ftString);
}

TEST(ParamsValue, TypedWritersSetTheirTypeAndReadersConvert) {
  // Write is applied to a new, untyped parameter, Type is the type it must leave behind, and Check
  // reads the value through an accessor that is often not the writer's own.
  struct TCase {
    std::function<void(TCairnParam&)> Write;
    TFieldType Type;
    std::function<void(const TCairnParam&)> Check;
  };
  // Currency values are scaled by 10,000, so 27500 stands for 2.75 and 12345 for 1.2345. The blob
  // strings are built with an explicit length, since a plain literal would end at its zero byte.
  // The date and time rows show that AsDate, AsTime and AsDateTime return the stored number whole:
  // a time of 0.25 read as a date is still 0.25.
  const TCase Cases[] = {
      {[](TCairnParam& P) { P.SetAsString("42"); }, ftString,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsInteger(), 42); }},
      {[](TCairnParam& P) { P.SetAsMemo("notes"); }, ftMemo,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsString(), "notes"); }},
      {[](TCairnParam& P) { P.SetAsBlob(std::string("a\0b", 3)); }, ftBlob,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsBlob(), std::string("a\0b", 3)); }},
      {[](TCairnParam& P) { P.SetAsInteger(-7); }, ftInteger,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsString(), "-7"); }},
      {[](TCairnParam& P) { P.SetAsSmallInt(-2); }, ftSmallint,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsSmallInt(), -2); }},
      {[](TCairnParam& P) { P.SetAsWord(65535); }, ftWord,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsWord(), 65535); }},
      {[](TCairnParam& P) { P.SetAsLargeInt(int64_t{1} << 40); }, ftLargeint,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsLargeInt(), int64_t{1} << 40); }},
      {[](TCairnParam& P) { P.SetAsFloat(2.75); }, ftFloat,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsCurrency(), TCurrency::FromScaled(27500)); }},
      {[](TCairnParam& P) { P.SetAsCurrency(TCurrency::FromScaled(12345)); }, ftCurrency,
       [](const TCairnParam& P) { EXPECT_DOUBLE_EQ(P.AsFloat(), 1.2345); }},
      {[](TCairnParam& P) { P.SetAsBCD(TCurrency::FromScaled(125000)); }, ftBCD,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsBCD(), TCurrency::FromScaled(125000)); }},
      {[](TCairnParam& P) { P.SetAsBoolean(true); }, ftBoolean,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsString(), "True"); }},
      {[](TCairnParam& P) { P.SetAsBoolean(false); }, ftBoolean,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsString(), "False"); }},
      {[](TCairnParam& P) { P.SetAsDate(2.0); }, ftDate,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsDateTime(), 2.0); }},
      {[](TCairnParam& P) { P.SetAsTime(0.25); }, ftTime,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsDate(), 0.25); }},
      {[](TCairnParam& P) { P.SetAsDateTime(1.5); }, ftDateTime,
       [](const TCairnParam& P) { EXPECT_EQ(P.AsTime(), 1.5); }},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    TCairnParams Params;
    // Add gives no type, so the type checked below can only come from the writer.
    TCairnParam& Param = *Params.Add();
    Cases[I].Write(Param);
    EXPECT_EQ(Param.DataType(), Cases[I].Type) << I;
    EXPECT_TRUE(Param.Bound()) << I;
    EXPECT_FALSE(Param.IsNull()) << I;
    Cases[I].Check(Param);
  }
}

TEST(ParamsValue, NullReadsZeroValuesAndBadTextRaises) {
  TCairnParams Params;
  TCairnParam& Param = Params.CreateParam(ftBoolean, "b");
  Param.SetValue(Null());
  // Every reader takes NULL without raising and gives the empty or zero value of its kind,
  // whatever the parameter's type.
  EXPECT_EQ(Param.AsString(), "");
  EXPECT_EQ(Param.AsBlob(), "");
  EXPECT_EQ(Param.AsInteger(), 0);
  EXPECT_EQ(Param.AsLargeInt(), 0);
  EXPECT_EQ(Param.AsFloat(), 0.0);
  EXPECT_EQ(Param.AsCurrency(), TCurrency());
  EXPECT_FALSE(Param.AsBoolean());
  EXPECT_EQ(Param.AsDateTime(), 0.0);

  // Text keeps the type; text that is no number does not read as one.
  Param.SetText("abc");
  EXPECT_EQ(Param.DataType(), ftBoolean);
  // Bad text must raise rather than read as 0, because 0 is what NULL gives and the two could not
  // be told apart.
  EXPECT_THROW(Param.AsInteger(), EVariantError);
}

// ---- the collection ----

TEST(ParamsCollection, FindsByNameAndReportsMissingNames) {
  TComponent Owner;
  Owner.SetName("Query1");
  TCairnParams Params(&Owner);
  EXPECT_EQ(Params.Owner(), &Owner);
  TCairnParam& A = Params.CreateParam(ftInteger, "Alpha");
  EXPECT_EQ(&Params.ParamByName("ALPHA"), &A);
  EXPECT_EQ(Params.FindParam("beta"), nullptr);
  // The owner's name is put in front of the message. The same error from a collection without an
  // owner reads just "Parameter 'c' not found", as the name list test shows.
  EXPECT_EQ(ErrorOf([&] { Params.ParamByName("beta"); }), "Query1: Parameter 'beta' not found");
  EXPECT_EQ(A.DisplayName(), "Alpha");
  // A parameter with no name shows its class name instead.
  EXPECT_EQ(Params.Add()->DisplayName(), "TCairnParam");
}

// The search starts where the last one ended; whatever the order of the questions, the answer
// is the first item of the name, also after the items or their names changed.
TEST(ParamsCollection, FindsTheFirstItemOfANameInAnyOrderOfQuestions) {
  TCairnParams Params;
  ScanOne(Params, "x = :a OR y = :b OR z = :A OR w = :c OR v = :b");
  // Reads the stored item through the base collection. Params.Items would lead a later occurrence
  // to the first one, and the comparisons below could no longer tell items 0 and 2 apart.
  auto Raw = [&](int32_t Index) { return static_cast<TCairnParam*>(Params.TCollection::Items(Index)); };
  struct TCase {
    const char* Name;
    int32_t Index;  // the stored item expected, -1 for none
  };
  // The stored names are a, b, A, c, b. After "c" is found at 3, the nearest "b" going forward is
  // item 4, but the answer must be item 1. Stepping back and forth, with a missing and an empty
  // name in between, tries that rule from several starting points.
  const TCase Questions[] = {{"c", 3}, {"b", 1}, {"a", 0}, {"B", 1}, {"c", 3}, {"A", 0},
                             {"d", -1}, {"b", 1}, {"", -1}, {"a", 0}};
  for (const TCase& Q : Questions)
    EXPECT_EQ(Params.FindParam(Q.Name), Q.Index < 0 ? nullptr : Raw(Q.Index)) << Q.Name;

  // Items and names change between the questions.
  EXPECT_EQ(Params.FindParam("c"), Raw(3));
  // The names are now b, A, c, b. The last question stopped at "c", which has moved from 3 to 2,
  // so the remembered place no longer fits.
  Params.Delete(0);  // "a" now first at 1 (was 2)
  EXPECT_EQ(Params.FindParam("a"), Raw(1));
  // Renamed through the stored item, giving a, A, c, b. Item 0 now comes before the "A" that was
  // found a moment ago.
  Raw(0)->SetName("a");  // the first "b" renamed: "a" is item 0, "b" the last one
  EXPECT_EQ(Params.FindParam("a"), Raw(0));
  EXPECT_EQ(Params.FindParam("b"), Raw(3));
  // The empty name had no match in the questions above because each item was named. It finds this
  // new item at index 4.
  Params.Add();  // an unnamed item is found by the empty name
  EXPECT_EQ(Params.FindParam(""), Raw(4));
  EXPECT_EQ(&Params.ParamByName("C"), Raw(2));
}

TEST(ParamsCollection, ParamValuesReadsAndWritesNameLists) {
  TCairnParams Params;
  Params.CreateParam(ftInteger, "a").SetAsInteger(1);
  Params.CreateParam(ftString, "b").SetAsString("two");
  // Names are separated by semicolons and the blank after one is ignored. Several names give an
  // array in the order they were asked for, while a single name gives the plain value.
  const Variant Both = Params.ParamValues("a; b");
  ASSERT_EQ(Both.ArrayCount(), 2);
  EXPECT_EQ(Both[0].AsInteger(), 1);
  EXPECT_EQ(Both[1].AsString(), "two");
  EXPECT_EQ(Params.ParamValues("b").AsString(), "two");

  // Values are paired with names by their place in the list, not by the order of the items: "x"
  // goes to b and 7 to a.
  Params.SetParamValues("b;a", VarArrayOf({"x", 7}));
  EXPECT_EQ(Params.ParamByName("a").AsInteger(), 7);
  EXPECT_EQ(Params.ParamByName("b").AsString(), "x");
  Params.SetParamValues("a", Variant(int32_t{8}));
  EXPECT_EQ(Params.ParamByName("a").AsInteger(), 8);
  EXPECT_EQ(ErrorOf([&] { Params.ParamValues("a;c"); }), "Parameter 'c' not found");
}

TEST(ParamsCollection, CopiesCompareAndTakeValuesByName) {
  TCairnParams Source;
  Source.CreateParam(ftInteger, "a").SetAsInteger(1);
  Source.CreateParam(ftString, "b");
  TCairnParams Copy;
  // Assign copies names, types, values and bound flags, all of which IsEqual compares.
  Copy.Assign(Source);
  EXPECT_TRUE(Copy.IsEqual(Source));
  // A copy of shared occurrences equals its source.
  TCairnParams Shared;
  ScanOne(Shared, "x = :s OR y = :s");
  Shared.ParamByName("s").SetAsInteger(4);
  TCairnParams SharedCopy;
  SharedCopy.Assign(Shared);
  EXPECT_TRUE(SharedCopy.IsEqual(Shared));
  EXPECT_EQ(SharedCopy.Items(1)->AsInteger(), 4);
  EXPECT_EQ(Copy.ParamByName("a").AsInteger(), 1);

  // Each difference IsEqual looks at.
  const std::function<void(TCairnParams&)> Changes[] = {
      [](TCairnParams& P) { P.ParamByName("a").SetAsInteger(2); },
      [](TCairnParams& P) { P.ParamByName("a").SetAsString("1"); },
      [](TCairnParams& P) { P.ParamByName("a").SetName("A"); },
      [](TCairnParams& P) { P.ParamByName("b").SetBound(true); },
      [](TCairnParams& P) { P.ParamByName("b").SetDataType(ftMemo); },
      [](TCairnParams& P) { P.Add(); },
  };
  // Each change alone must make the copies differ. Writing "1" as text alters the type, although
  // the value reads the same as the number 1. Renaming "a" to "A" counts too, though lookups
  // ignore case. Setting Bound on the still empty "b" changes nothing but that flag.
  for (size_t I = 0; I < std::size(Changes); ++I) {
    // A new copy for every change, so that a difference left by an earlier one cannot hide a
    // change that IsEqual overlooks.
    TCairnParams Changed;
    Changed.Assign(Source);
    Changes[I](Changed);
    EXPECT_FALSE(Changed.IsEqual(Source)) << I;
  }

  TCairnParams Target;
  Target.CreateParam(ftUnknown, "B");
  Target.CreateParam(ftUnknown, "c").SetAsInteger(3);
  Source.ParamByName("b").SetAsString("bee");
  // Values move only between names that both sides have, without regard to case. "B" receives the
  // value and the type of "b", "a" is not added, and "c" keeps its 3.
  Target.AssignValues(Source);
  EXPECT_EQ(Target.Count(), 2);
  EXPECT_EQ(Target.ParamByName("b").AsString(), "bee");
  EXPECT_EQ(Target.ParamByName("b").DataType(), ftString);
  EXPECT_EQ(Target.ParamByName("c").AsInteger(), 3);
}

TEST(ParamsCollection, ValuesSurviveAScanOfEveryStatementOfARun) {
  // A run scans statement after statement into fresh collections; the by-name store keeps what
  // each statement's parameters held, so the first statement's value is there when the text is
  // scanned from the start again.
  const std::string Text = "UPDATE t SET a = :p; SELECT * FROM t WHERE b = :q";
  // Kept gathers the values by name over the whole run, while Params holds the parameters of just
  // the statement scanned last.
  TCairnParams Kept;
  TCairnParams Params;
  int32_t Pos = 1, Line = 1, Column = 1, LastLine = 0, LastColumn = 0;
  std::string Statement;
  // This scan takes the first statement with its semicolon and the blank after it, leaving Pos at
  // the S of SELECT, character 22, for the scan further down.
  Params.ScanStatement(Text, Pos, Line, Column, LastLine, LastColumn, true, Statement);
  Params.ParamByName("p").SetAsInteger(5);

  // This has to come before the next scan, which replaces the parameters in Params and would take
  // the value of "p" with them.
  Kept.KeepValues(Params);
  Params.ScanStatement(Text, Pos, Line, Column, LastLine, LastColumn, true, Statement);
  // Kept holds only "p" at this point and Params only "q", so nothing is copied, and "p" must not
  // be added to Params either.
  Params.AssignValues(Kept);
  ASSERT_EQ(NamesOf(Params), std::vector<std::string>{"q"});
  Params.ParamByName("q").SetAsString("x");

  // Params knows only "q" now. Keeping it must add "q" beside "p" and not remove "p" for being
  // absent.
  Kept.KeepValues(Params);
  // All three counters go back to 1 together. Resetting Pos alone would scan the first statement
  // again but report the wrong line and column.
  Pos = Line = Column = 1;
  Params.ScanStatement(Text, Pos, Line, Column, LastLine, LastColumn, true, Statement);
  Params.AssignValues(Kept);
  ASSERT_EQ(NamesOf(Params), std::vector<std::string>{"p"});
  EXPECT_EQ(Params.ParamByName("p").AsInteger(), 5);
  EXPECT_TRUE(Params.ParamByName("p").Bound());
  EXPECT_EQ(Kept.ParamByName("q").AsString(), "x");

  // A value cleared later is kept cleared.
  Params.ParamByName("p").Clear();
  Kept.KeepValues(Params);
  EXPECT_TRUE(Kept.ParamByName("p").IsNull());
}

TEST(ParamsCollection, ReadsTheOlderStoredForm) {
  std::vector<uint8_t> Bytes;
  // Appends a 32-bit number with its lowest byte first: 77 becomes 4D 00 00 00.
  auto U32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I) Bytes.push_back(uint8_t(V >> (8 * I)));
  };
  // Appends the bare characters. The length in front of them has to be written separately with
  // U32.
  auto Text = [&](std::string_view S) { Bytes.insert(Bytes.end(), S.begin(), S.end()); };
  // Each stored item ends with these two bytes, the NULL flag first and the bound flag second.
  auto Flags = [&](uint8_t Null, uint8_t Bound) {
    Bytes.push_back(Null);
    Bytes.push_back(Bound);
  };
  // The number of items comes first. Each item then has its name length, name, one type byte,
  // value length, value and the two flags.
  U32(3);
  U32(2);
  Text("id");
  Bytes.push_back(ftInteger);
  U32(4);
  U32(77);
  Flags(0, 1);
  U32(4);
  Text("note");
  Bytes.push_back(ftBlob);
  // The value length carries the zero byte safely: three bytes are stored and three must come
  // back.
  U32(3);
  Text(std::string_view("a\0b", 3));
  Flags(0, 0);
  U32(1);
  Text("z");
  // An item of unknown type stores neither a value length nor a value, so the flags follow the
  // type byte directly. A reader expecting a length here would run off the end of the stream.
  Bytes.push_back(ftUnknown);
  Flags(1, 0);

  TCairnParams Params;
  // Reading replaces the collection, so this parameter must be missing from the names afterwards.
  Params.CreateParam(ftString, "gone");
  TMemoryStream Stream(Bytes);
  Params.ReadBinaryData(Stream);
  ASSERT_EQ(NamesOf(Params), (std::vector<std::string>{"id", "note", "z"}));
  EXPECT_EQ(Params.Items(0)->AsInteger(), 77);
  EXPECT_TRUE(Params.Items(0)->Bound());
  EXPECT_EQ(Params.Items(1)->DataType(), ftBlob);
  EXPECT_EQ(Params.Items(1)->AsBlob(), std::string("a\0b", 3));
  EXPECT_FALSE(Params.Items(1)->Bound());
  EXPECT_TRUE(Params.Items(2)->IsNull());

  // A length beyond the stream is refused before anything is allocated for it.
  std::vector<uint8_t> Damaged = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  // The bytes announce one item whose name is 0x7FFFFFFF bytes long, and the stream ends right
  // after that length.
  TMemoryStream Short(Damaged);
  EXPECT_THROW(Params.ReadBinaryData(Short), EStreamError);
}

// ---- native layouts ----

TEST(ParamsData, WritesAndReadsTheNativeLayouts) {
  struct TCase {
    std::function<void(TCairnParam&)> Write;
    std::string Bytes;  // hex
  };
  // In hex this is 68 digits, or 34 bytes. The first byte 20 is 32, the number of digits, and the
  // second is the 4 decimal places. Two decimal digits share each byte after that, so the first 28
  // digits are the whole part ending in 12, the next four are 5000, and the remaining 32 are
  // unused zeros.
  const std::string BcdHex =
      "2004" + std::string(26, '0') + "125" + std::string(35, '0');  // 12.5, 32 digits, 4 places
  // Numbers are stored with the lowest byte first: 258 is 0x0102 and appears as "0201". A boolean
  // takes two bytes, and a currency is written as an 8-byte float, giving the same bytes as 1.5
  // written as a float. Strings and memos end with a zero byte that counts towards the size, while
  // blobs and byte arrays have none.
  const TCase Cases[] = {
      {[](TCairnParam& P) { P.SetAsSmallInt(-2); }, "FEFF"},
      {[](TCairnParam& P) { P.SetAsWord(258); }, "0201"},
      {[](TCairnParam& P) { P.SetAsBoolean(true); }, "0100"},
      {[](TCairnParam& P) { P.SetAsInteger(-2); }, "FEFFFFFF"},
      {[](TCairnParam& P) { P.SetDataType(ftAutoInc), P.SetValue(Variant(int32_t{3})); },
       "03000000"},
      // 1899-12-31 is day 693,595 (0x000A955B) of a count where 0001-01-01 is day 1.
      {[](TCairnParam& P) { P.SetAsDate(1.0); }, "5B950A00"},
      {[](TCairnParam& P) { P.SetAsFloat(1.5); }, "000000000000F83F"},
      {[](TCairnParam& P) { P.SetAsCurrency(TCurrency::FromScaled(15000)); }, "000000000000F83F"},
      {[](TCairnParam& P) { P.SetAsLargeInt(-1); }, "FFFFFFFFFFFFFFFF"},
      {[](TCairnParam& P) { P.SetAsBCD(TCurrency::FromScaled(125000)); }, BcdHex},
      {[](TCairnParam& P) { P.SetAsString("ab"); }, "616200"},
      {[](TCairnParam& P) { P.SetAsMemo("ab"); }, "616200"},
      {[](TCairnParam& P) { P.SetAsBlob("ab"); }, "6162"},
      {[](TCairnParam& P) {
         // The type is set first because changing it drops the value. A byte array would also not
         // decide the type by itself.
         P.SetDataType(ftBytes), P.SetValue(Variant::ByteArray({9, 8}));
       },
       "0908"},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    TCairnParams Params;
    TCairnParam& Param = *Params.Add();
    Cases[I].Write(Param);
    // Sized by GetDataSize, so the comparison below also checks that the size matches the bytes
    // written.
    std::vector<uint8_t> Buffer(static_cast<size_t>(Param.GetDataSize()));
    Param.GetData(Buffer);
    EXPECT_EQ(Hex(Buffer), Cases[I].Bytes) << I;

    // Read back into a parameter of the same type.
    TCairnParams Other;
    TCairnParam& Copy = Other.CreateParam(Param.DataType(), "copy");
    Copy.SetData(Buffer);
    // Byte arrays work in one direction only: SetData leaves such a parameter NULL, so there is no
    // text to compare.
    if (Param.DataType() == ftBytes) {
      EXPECT_TRUE(Copy.IsNull()) << "bytes are not read back";
      continue;
    }
    EXPECT_EQ(Copy.DataType(), Param.DataType()) << I;
    EXPECT_EQ(Copy.AsString(), Param.AsString()) << I;
  }
}

TEST(ParamsData, TimesAndTimeStampsCountMilliseconds) {
  TCairnParams Params;
  TCairnParam& Time = Params.CreateParam(ftTime, "t");
  Time.SetAsTime(EncodeTime(12, 0, 0, 500));
  std::vector<uint8_t> Buffer(4);
  Time.GetData(Buffer);
  // Half a day is 12 * 3,600,000 = 43,200,000 milliseconds, and the 500 extra make 43,200,500.
  EXPECT_EQ(GetI32LE(Buffer, 0), 43200500);
  Time.SetData(Buffer);
  EXPECT_DOUBLE_EQ(Time.AsTime(), EncodeTime(12, 0, 0, 500));  // on the zero date

  TCairnParam& Stamp = Params.CreateParam(ftDateTime, "s");
  Stamp.SetAsDateTime(1.5);
  std::vector<uint8_t> Eight(8);
  Stamp.GetData(Eight);
  // The day number is the one a date uses: 1.5 falls on day 693,595, and its half day adds
  // 43,200,000 milliseconds. The whole count is stored as an 8-byte float.
  EXPECT_EQ(GetF64LE(Eight, 0), 693595.0 * MSecsPerDay + MSecsPerDay / 2);
  PutF64LE(Eight, 0, 693595.0 * MSecsPerDay + 1000.4);  // rounded to the whole millisecond
  Stamp.SetData(Eight);
  EXPECT_DOUBLE_EQ(Stamp.AsDateTime(), 1.0 + 1000.0 / MSecsPerDay);

  TCairnParam& Date = Params.CreateParam(ftDate, "d");
  PutI32LE(Buffer, 0, 1);  // 0001-01-01
  Date.SetData(Buffer);
  int32_t Year = 0, Month = 0, Day = 0;
  ASSERT_TRUE(DecodeDate(Date.AsDate(), Year, Month, Day));
  // Puts the date into one number so that one check covers it: year 1, month 1, day 1 gives 10000
  // + 100 + 1 = 10101.
  EXPECT_EQ(Year * 10000 + Month * 100 + Day, 10101);

  // A record that is no decimal number reads as 0.
  TCairnParam& Bcd = Params.CreateParam(ftBCD, "b");
  std::vector<uint8_t> Bad(BcdRecordSize, 0xFF);
  Bcd.SetData(Bad);
  EXPECT_EQ(Bcd.AsCurrency(), TCurrency());
  // The unreadable record counts as a value of 0, not as NULL.
  EXPECT_FALSE(Bcd.IsNull());
}

TEST(ParamsData, UnknownAndUnsupportedTypesHaveNoLayout) {
  // Only the unknown type has a message of its own. The others, including a type given as a plain
  // number, share the "unsupported" one.
  const std::pair<TFieldType, std::string_view> Cases[] = {
      {ftUnknown, "Field 'p' is of an unknown type"},
      {ftCursor, "Field 'p' is of an unsupported type"},
      {ftADT, "Field 'p' is of an unsupported type"},
      {ftVariant, "Field 'p' is of an unsupported type"},
      {static_cast<TFieldType>(40), "Field 'p' is of an unsupported type"},
  };
  for (const auto& [Type, Message] : Cases) {
    TCairnParams Params;
    TCairnParam& Param = Params.CreateParam(Type, "p");
    std::vector<uint8_t> Buffer(8);
    // Asking for the size, writing and reading must all refuse with the same message, so a caller
    // gets the same answer whichever it tries first.
    EXPECT_EQ(ErrorOf([&] { Param.GetDataSize(); }), Message);
    EXPECT_EQ(ErrorOf([&] { Param.GetData(Buffer); }), Message);
    EXPECT_EQ(ErrorOf([&] { Param.SetData(Buffer); }), Message);
  }
  TCairnParams Params;
  TCairnParam& Short = Params.CreateParam(ftInteger, "s");
  std::vector<uint8_t> Two(2);
  // An integer needs four bytes, so a buffer of two is refused both for writing and for reading.
  EXPECT_NE(ErrorOf([&] { Short.GetData(Two); }), "(none)");
  EXPECT_NE(ErrorOf([&] { Short.SetData(Two); }), "(none)");
}

TEST(ParamsData, FilesStreamsAndListsGiveBlobAndMemoValues) {
  TTempDirectory Directory;
  const std::string Path = Directory.Path() + "/value.bin";
  TCairnParams Params;
  TCairnParam& Param = Params.CreateParam(ftMemo, "f");
  // Despite the ftMemo it was created with, the parameter becomes a blob here. The zero byte in
  // the middle shows that the file holds the full length and does not end at it.
  Param.SetAsBlob(std::string("x\0y", 3));
  Param.SaveToFile(Path);
  TCairnParam& Loaded = Params.CreateParam(ftUnknown, "g");
  Loaded.LoadFromFile(Path, ftMemo);
  EXPECT_EQ(Loaded.DataType(), ftBlob);  // whatever type was asked for
  EXPECT_EQ(Loaded.AsBlob(), std::string("x\0y", 3));
  EXPECT_THROW(Loaded.LoadFromFile(Path + ".missing", ftBlob), EStreamError);

  TMemoryStream Stream;
  Loaded.SaveToStream(Stream);
  // The stream receives just the three value bytes, with no length or type in front.
  EXPECT_EQ(Stream.Size(), 3);
  Stream.Seek(0, soEnd);  // loading reads from the start whatever the position
  TCairnParam& FromStream = Params.CreateParam(ftUnknown, "h");
  FromStream.LoadFromStream(Stream, ftGraphic);
  EXPECT_EQ(FromStream.DataType(), ftBlob);
  EXPECT_EQ(FromStream.AsBlob(), std::string("x\0y", 3));

  TStringList Lines;
  Lines.Add("one");
  Lines.Add("two");
  TCairnParam& Memo = Params.CreateParam(ftUnknown, "m");
  Memo.AssignStrings(Lines);
  EXPECT_EQ(Memo.DataType(), ftMemo);
  // Every line gets its line end, the last one included.
  EXPECT_EQ(Memo.AsMemo(), "one\r\ntwo\r\n");
}

// ---- packing ----

struct TPacked {
  // One entry per parameter, in the order of the items, repeated names included.
  std::vector<TCairnFieldDefinition> Definitions;
  // Holds each parameter in turn: a flag byte at the definition's Offset, 1 for a value and 0 for
  // NULL, followed by DataSize bytes.
  std::vector<uint8_t> Record;
  // The values that do not fit in the record, one entry for each BLOB parameter. The record refers
  // to them by an index that counts from 1.
  std::vector<std::vector<uint8_t>> Blobs;
  int32_t Count = 0;
};

// Packs into empty buffers. Tests that check how buffers are used again call PackParams directly
// with a TPacked they keep.
TPacked Pack(const TCairnParams& Params) {
  TPacked P;
  P.Count = Params.PackParams(P.Definitions, P.Record, P.Blobs);
  return P;
}

TEST(ParamsPack, LaysOutDefinitionsAndTheRecordBuffer) {
  TCairnParams Params;
  Params.CreateParam(ftUnknown, "a").SetAsInteger(7);
  Params.CreateParam(ftUnknown, "b").SetAsString("xy");
  Params.CreateParam(ftInteger, "c");
  Params.CreateParam(ftUnknown, "d").SetAsBCD(TCurrency::FromScaled(125000));
  Params.CreateParam(ftUnknown, std::string(70, 'n')).SetAsBoolean(true);
  const TPacked P = Pack(Params);
  ASSERT_EQ(P.Count, 5);
  ASSERT_EQ(P.Definitions.size(), 5u);
  struct TExpected {
    uint8_t DataType, SubType;
    uint16_t DataSize, Offset;
    uint8_t DataDecimals, HasValue;
  };
  // Each offset is the one before plus the flag byte plus the data size: 0 + 1 + 4 = 5, 5 + 1 + 3
  // = 9, 9 + 1 + 4 = 14, 14 + 1 + 34 = 49. The boolean ends the record at 49 + 1 + 2 = 52 bytes.
  // "c" is NULL and still takes its full four bytes.
  const TExpected Expected[] = {{dtInteger, 0, 4, 0, 0, 1},
                                {dtString, 0, 3, 5, 0, 1},
                                {dtInteger, 0, 4, 9, 0, 0},
                                {dtDecimal, 0, 34, 14, 4, 1},
                                {dtBoolean, 0, 2, 49, 0, 1}};
  for (size_t I = 0; I < std::size(Expected); ++I) {
    const TCairnFieldDefinition& D = P.Definitions[I];
    // Field numbers count from 1, the vector from 0.
    EXPECT_EQ(D.FieldNum, I + 1);
    EXPECT_EQ(D.DataType, Expected[I].DataType) << I;
    EXPECT_EQ(D.SubType, Expected[I].SubType) << I;
    EXPECT_EQ(D.DataSize, Expected[I].DataSize) << I;
    EXPECT_EQ(D.Offset, Expected[I].Offset) << I;
    EXPECT_EQ(D.DataDecimals, Expected[I].DataDecimals) << I;
    EXPECT_EQ(P.Record[D.Offset], Expected[I].HasValue) << I;
  }
  EXPECT_EQ(P.Definitions[0].FieldName, "a");
  // The 70-character name is cut to 60 characters.
  EXPECT_EQ(P.Definitions[4].FieldName, std::string(60, 'n'));
  EXPECT_EQ(P.Record.size(), 52u);
  EXPECT_EQ(GetI32LE(P.Record, 1), 7);
  EXPECT_EQ(Hex(std::span(P.Record).subspan(6, 3)), "787900");
  // The slot of a NULL is filled with zeros, not left as it was.
  EXPECT_EQ(Hex(std::span(P.Record).subspan(10, 4)), "00000000");
  // The decimal's slot starts at 14. Its first byte is the flag, so the 34-byte record begins at
  // 15.
  TCairnBcd Bcd = TCairnBcd::ReadFrom(std::span(P.Record).subspan(15).first<BcdRecordSize>());
  EXPECT_EQ(BcdValueToCurrency(Bcd), TCurrency::FromScaled(125000));
  EXPECT_TRUE(P.Blobs.empty());

  TCairnParams None;
  const TPacked Empty = Pack(None);
  EXPECT_EQ(Empty.Count, 0);
  EXPECT_TRUE(Empty.Record.empty());
  EXPECT_TRUE(Empty.Definitions.empty());
}

TEST(ParamsPack, BlankStringsTravelAsNullUnlessFixedLength) {
  struct TCase {
    TFieldType Type;
    std::string Value;
    uint8_t HasValue;
    std::string Bytes;  // hex of the value slot
  };
  // Trailing blanks are replaced by zeros, but the slot keeps the original length plus one: "ab  "
  // gives 61 62 and three zeros. A string that is empty or all blanks then has nothing left and is
  // flagged NULL. The fixed-length type keeps its blanks, so two of them travel as 20 20 00 with
  // the flag set.
  const TCase Cases[] = {
      {ftString, "", 0, "00"},
      {ftString, "   ", 0, "00000000"},
      {ftString, "ab  ", 1, "6162000000"},
      {ftWideString, "  ", 0, "000000"},
      {ftFixedChar, "  ", 1, "202000"},
      {ftFixedChar, "a ", 1, "612000"},
  };
  for (const TCase& Case : Cases) {
    TCairnParams Params;
    TCairnParam& Param = Params.CreateParam(Case.Type, "s");
    Param.SetText(Case.Value);
    const TPacked P = Pack(Params);
    EXPECT_EQ(P.Record[0], Case.HasValue) << "'" << Case.Value << "'";
    EXPECT_EQ(Hex(std::span(P.Record).subspan(1)), Case.Bytes) << "'" << Case.Value << "'";
  }
}

TEST(ParamsPack, LongStringsAndBlobsTravelByBlobIndex) {
  TCairnParams Params;
  Params.CreateParam(ftUnknown, "long").SetAsString(std::string(600, 'x'));
  // A string of 512 characters is the longest that stays in the record, taking 513 bytes with its
  // ending zero. The 600 above are over that limit and become a memo.
  Params.CreateParam(ftUnknown, "edge").SetAsString(std::string(512, 'y'));
  Params.CreateParam(ftGraphic, "nothing");
  Params.CreateParam(ftUnknown, "pic").SetAsBlob(std::string("\0\1", 2));
  const TPacked P = Pack(Params);
  ASSERT_EQ(P.Count, 4);
  const TCairnFieldDefinition& Long = P.Definitions[0];
  EXPECT_EQ(Long.DataType, dtBlob);
  EXPECT_EQ(Long.SubType, subMemo);
  EXPECT_EQ(Long.DataSize, BlobParamSlotSize);
  EXPECT_EQ(P.Record[Long.Offset], 1);
  // A BLOB slot holds the value's size right after the flag and its index four bytes later.
  EXPECT_EQ(GetU32LE(P.Record, Long.Offset + 1u), 600u);
  EXPECT_EQ(GetU32LE(P.Record, Long.Offset + 5u), 1u);

  const TCairnFieldDefinition& Edge = P.Definitions[1];
  EXPECT_EQ(Edge.DataType, dtString);
  EXPECT_EQ(Edge.DataSize, 513);

  const TCairnFieldDefinition& Nothing = P.Definitions[2];
  EXPECT_EQ(Nothing.DataType, dtBlob);
  EXPECT_EQ(Nothing.SubType, subGraphic);
  EXPECT_EQ(P.Record[Nothing.Offset], 0);
  EXPECT_EQ(GetU32LE(P.Record, Nothing.Offset + 1u), 0u);
  // Size and index are both 0 for a NULL, although an empty entry is still kept for it in Blobs.
  EXPECT_EQ(GetU32LE(P.Record, Nothing.Offset + 5u), 0u);

  const TCairnFieldDefinition& Pic = P.Definitions[3];
  EXPECT_EQ(Pic.SubType, subNone);
  // The index is 3, not 2, because the NULL "nothing" takes up the second entry.
  EXPECT_EQ(GetU32LE(P.Record, Pic.Offset + 5u), 3u);
  // One entry per BLOB parameter, in order, the NULL one's empty.
  ASSERT_EQ(P.Blobs.size(), 3u);
  EXPECT_EQ(P.Blobs[0], std::vector<uint8_t>(600, 'x'));
  EXPECT_TRUE(P.Blobs[1].empty());
  EXPECT_EQ(P.Blobs[2], (std::vector<uint8_t>{0, 1}));
}

TEST(ParamsPack, SharedItemsPackTheSharedValue) {
  TCairnParams Params;
  ScanOne(Params, "a = :p OR b = :p");
  Params.ParamByName("p").SetAsInteger(3);
  const TPacked P = Pack(Params);
  ASSERT_EQ(P.Count, 2);
  EXPECT_EQ(P.Definitions[1].FieldName, "p");
  EXPECT_EQ(P.Definitions[1].DataType, dtInteger);
  // The first integer fills bytes 0 to 4, so the second occurrence has its flag at 5 and its own
  // copy of the value at 6.
  EXPECT_EQ(P.Record[5], 1);
  EXPECT_EQ(GetI32LE(P.Record, 6), 3);
}

TEST(ParamsPack, RefusesUntypedAndTooManyParameters) {
  TCairnParams Params;
  Params.CreateParam(ftInteger, "ok").SetAsInteger(1);
  Params.CreateParam(ftUnknown, "my p");
  TPacked P;
  EXPECT_EQ(ErrorOf([&] { P = Pack(Params); }), "No parameter type for parameter 'my p'");
  // A known type that has no packed form is refused with the same message as an unknown one.
  Params.ParamByName("my p").SetDataType(ftVariant);
  EXPECT_EQ(ErrorOf([&] { P = Pack(Params); }), "No parameter type for parameter 'my p'");

  TCairnParams Many;
  // The loop includes MaxPackedParams itself and so makes one parameter too many. Deleting one
  // below leaves exactly the limit, which must pass.
  for (int32_t I = 0; I <= MaxPackedParams; ++I) Many.CreateParam(ftInteger, "");
  EXPECT_NE(ErrorOf([&] { P = Pack(Many); }), "(none)");
  Many.Delete(0);
  EXPECT_EQ(Pack(Many).Count, MaxPackedParams);

  // Offsets are 16 bits: more than they can address is refused, not wrapped.
  TCairnParams Large;
  // 500 characters stay in the record, so each parameter takes 1 + 501 bytes. 200 of them need
  // 100,400 bytes, beyond the 65,535 that 16 bits can hold.
  for (int32_t I = 0; I < 200; ++I)
    Large.CreateParam(ftUnknown, "").SetAsString(std::string(500, 'z'));
  EXPECT_NE(ErrorOf([&] { P = Pack(Large); }), "(none)");
}

// The same items packed by a collection that has never packed: what a pack must give whatever
// an earlier pack left behind.
TPacked PackFresh(const TCairnParams& Params) {
  TCairnParams Copy;
  // Items gives the shared item, so each occurrence of a repeated name is copied with the shared
  // value rather than with its own empty one.
  for (int32_t I = 0; I < Params.Count(); ++I) Copy.Add()->Assign(*Params.Items(I));
  return Pack(Copy);
}

// A query packs every execution into the room of the last one, and the collection keeps what
// each parameter's type decides: each change between two packs must reach the next one.
TEST(ParamsPack, EachPackFollowsTheChangesSinceTheLastOne) {
  TCairnParams Params;
  Params.CreateParam(ftUnknown, "a").SetAsInteger(1);
  Params.CreateParam(ftUnknown, "b").SetAsString("x");
  Params.CreateParam(ftUnknown, "c").SetAsDate(2.0);
  Params.CreateParam(ftUnknown, "d").SetAsString(std::string(600, 'd'));
  TPacked P;  // packed into again and again, as a query does
  // Looks at the record from a parameter's flag byte to the record's end. The view is made anew at
  // each call, because a pack may have moved or resized the record since.
  auto Slot = [&](size_t Index) {
    return std::span(P.Record).subspan(P.Definitions.at(Index).Offset);
  };
  // What names the step in failure output, Change alters the collection or the buffers, and Check
  // looks at the result of the pack that follows.
  struct TStep {
    const char* What;
    std::function<void()> Change;
    std::function<void()> Check;
  };
  // The order of the steps matters: each works on what the steps before it left, such as the new
  // name "bee" or the fifth parameter, so none can be moved or removed alone.
  const TStep Steps[] = {
      {"first", [] {},
       [&] {
         EXPECT_EQ(P.Definitions[1].DataType, dtString);
         EXPECT_EQ(P.Definitions[3].DataType, dtBlob);
       }},
      {"the same again", [] {}, [] {}},
      {"renamed", [&] { Params.ParamByName("b").SetName("bee"); },
       [&] { EXPECT_EQ(P.Definitions[1].FieldName, "bee"); }},
      {"another type", [&] { Params.ParamByName("bee").SetAsInteger(5); },
       [&] {
         EXPECT_EQ(P.Definitions[1].DataType, dtInteger);
         EXPECT_EQ(Slot(1)[0], 1);
         EXPECT_EQ(GetI32LE(Slot(1), 1), 5);
       }},
      {"NULL", [&] { Params.ParamByName("bee").Clear(); },
       [&] {
         EXPECT_EQ(Slot(1)[0], 0);
         // The slot held 5 after the step before this one, so the value has to be cleared along
         // with the flag.
         EXPECT_EQ(GetI32LE(Slot(1), 1), 0);
       }},
      {"back from NULL", [&] { Params.ParamByName("bee").SetAsInteger(6); },
       [&] {
         EXPECT_EQ(Slot(1)[0], 1);
         EXPECT_EQ(GetI32LE(Slot(1), 1), 6);
       }},
      {"a type without a value", [&] { Params.ParamByName("a").SetDataType(ftFloat); },
       [&] {
         EXPECT_EQ(P.Definitions[0].DataType, dtFloat);
         EXPECT_EQ(P.Definitions[0].DataSize, 8);
         // Changing the type dropped the 1 that "a" held, so the definition is that of a float
         // while the record says NULL.
         EXPECT_EQ(Slot(0)[0], 0);
       }},
      {"a long text made short", [&] { Params.ParamByName("d").SetAsString("dd"); },
       [&] {
         EXPECT_EQ(P.Definitions[3].DataType, dtString);
         // The flag, two letters d and the ending zero. The blob of the long text must be gone as
         // well.
         EXPECT_EQ(Hex(Slot(3).first(4)), "01646400");
         EXPECT_TRUE(P.Blobs.empty());
       }},
      {"a short text made long", [&] { Params.ParamByName("d").SetAsString(std::string(513, 'e')); },
       [&] {
         // 513 characters are just one more than the record takes.
         EXPECT_EQ(P.Definitions[3].DataType, dtBlob);
         ASSERT_EQ(P.Blobs.size(), 1u);
         EXPECT_EQ(P.Blobs[0].size(), 513u);
       }},
      {"a number under a text type",
       [&] {
         // Type first, value second: the other way round the type change would drop the number.
         // The 42 is then packed as text, the bytes 34 32.
         Params.ParamByName("d").SetDataType(ftString);
         Params.ParamByName("d").SetValue(Variant(int32_t{42}));
       },
       [&] { EXPECT_EQ(Hex(Slot(3).first(4)), "01343200"); }},
      {"added", [&] { Params.CreateParam(ftUnknown, "e").SetAsBlob(std::string("\0\1", 2)); },
       [&] {
         ASSERT_EQ(P.Count, 5);
         EXPECT_EQ(P.Definitions[4].FieldName, "e");
         ASSERT_EQ(P.Blobs.size(), 1u);
         EXPECT_EQ(P.Blobs[0], (std::vector<uint8_t>{0, 1}));
       }},
      {"a second occurrence of a name", [&] { Params.Add()->SetName("C"); },
       [&] {
         ASSERT_EQ(P.Count, 6);
         // "C" joins the share of "c", so the new item packs that date and its type although
         // nothing was assigned to it.
         EXPECT_EQ(P.Definitions[5].DataType, dtDate);
         EXPECT_EQ(Slot(5)[0], 1);
       }},
      {"removed", [&] { Params.Delete(0); },
       [&] {
         ASSERT_EQ(P.Count, 5);
         EXPECT_EQ(P.Definitions[0].FieldName, "bee");
         // With the first parameter gone, the offsets are counted from 0 again.
         EXPECT_EQ(P.Definitions[0].Offset, 0);
       }},
      {"the room written over by the caller",
       [&] {
         // Spoils what a caller could have altered: definition fields, the number of definitions,
         // every record byte and the blobs. Any of it that outlives the next pack shows up in the
         // comparison with the fresh one.
         for (TCairnFieldDefinition& D : P.Definitions) {
           D.Description = "left";
           D.Minimum = "1";
           D.Required = true;
           D.Length = 9;
         }
         P.Definitions.resize(9);
         std::fill(P.Record.begin(), P.Record.end(), uint8_t{0xFF});
         P.Blobs.assign(3, std::vector<uint8_t>(4, 0xEE));
       },
       [] {}},
      {"all removed", [&] { Params.Clear(); },
       [&] {
         EXPECT_TRUE(P.Definitions.empty());
         EXPECT_TRUE(P.Record.empty());
         EXPECT_TRUE(P.Blobs.empty());
       }},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.What);
    Step.Change();
    // Packs into the buffers of the last step on purpose; a new TPacked would hide anything left
    // over.
    P.Count = Params.PackParams(P.Definitions, P.Record, P.Blobs);
    const TPacked Fresh = PackFresh(Params);
    EXPECT_EQ(P.Count, Fresh.Count);
    ASSERT_EQ(P.Definitions.size(), Fresh.Definitions.size());
    for (size_t I = 0; I < Fresh.Definitions.size(); ++I)
      EXPECT_TRUE(P.Definitions[I] == Fresh.Definitions[I]) << "definition " << I;
    EXPECT_EQ(Hex(P.Record), Hex(Fresh.Record));
    EXPECT_EQ(P.Blobs, Fresh.Blobs);
    // Runs last, after the fatal size check, so the definitions it indexes are known to match a
    // fresh pack in number.
    Step.Check();
  }
}

// A refused pack leaves nothing behind that the next one would take for its own.
TEST(ParamsPack, APackAfterARefusedOneIsWhole) {
  TCairnParams Params;
  Params.CreateParam(ftUnknown, "n").SetAsInteger(-3);
  TCairnParam& Small = Params.CreateParam(ftSmallint, "s");
  // 70000 does not fit a 16-bit integer. The type is known and the value is stored as given, so
  // the error comes from the pack, with "n" ahead of it in the order.
  Small.SetValue(Variant(int32_t{70000}));
  TPacked P;
  EXPECT_NE(ErrorOf([&] { P.Count = Params.PackParams(P.Definitions, P.Record, P.Blobs); }),
            "(none)");
  Small.SetDataType(ftVariant);
  EXPECT_EQ(ErrorOf([&] { P.Count = Params.PackParams(P.Definitions, P.Record, P.Blobs); }),
            "No parameter type for parameter 's'");
  // The type returns to the one of the first, failed pack. Anything kept from that attempt would
  // seem to fit, so the result is compared with a fresh pack.
  Small.SetDataType(ftSmallint);
  Small.SetValue(Variant(int32_t{-7}));
  P.Count = Params.PackParams(P.Definitions, P.Record, P.Blobs);
  const TPacked Fresh = PackFresh(Params);
  ASSERT_EQ(P.Definitions.size(), 2u);
  EXPECT_TRUE(P.Definitions[1] == Fresh.Definitions[1]);
  EXPECT_EQ(Hex(P.Record), Hex(Fresh.Record));
  EXPECT_EQ(static_cast<int16_t>(GetU16LE(P.Record, P.Definitions[1].Offset + 1u)), -7);
}

TEST(ParamsUnpack, ReadsBackWhatWasPacked) {
  TCairnParams Source;
  Source.CreateParam(ftUnknown, "i").SetAsInteger(-5);
  Source.CreateParam(ftUnknown, "s").SetAsString("text");
  Source.CreateParam(ftUnknown, "m").SetAsString(std::string(600, 'm'));
  Source.CreateParam(ftUnknown, "b").SetAsBlob(std::string("\0\xFF", 2));
  Source.CreateParam(ftUnknown, "c").SetAsCurrency(TCurrency::FromScaled(25000));
  Source.CreateParam(ftUnknown, "d").SetAsBCD(TCurrency::FromScaled(-12345));
  Source.CreateParam(ftUnknown, "t").SetAsDateTime(1.25);
  Source.CreateParam(ftUnknown, "dt").SetAsDate(2.0);
  Source.CreateParam(ftLargeint, "n");
  const TPacked P = Pack(Source);

  TCairnParams Target;
  Target.CreateParam(ftString, "gone");
  // With true for the values argument the collection is rebuilt from the definitions and the
  // record, and "gone" disappears.
  Target.UnpackParams(P.Count, P.Definitions, true, P.Record, P.Blobs);
  ASSERT_EQ(NamesOf(Target), NamesOf(Source));
  // Types come from the packed form, not from the source. The text of 600 characters travelled as
  // a memo BLOB and therefore returns as ftMemo, not ftString.
  const TFieldType Types[] = {ftInteger, ftString,   ftMemo, ftBlob,    ftCurrency,
                              ftBCD,     ftDateTime, ftDate, ftLargeint};
  for (int32_t I = 0; I < Target.Count(); ++I) {
    EXPECT_EQ(Target.Items(I)->DataType(), Types[I]) << I;
    EXPECT_EQ(Target.Items(I)->IsNull(), Source.Items(I)->IsNull()) << I;
    // Read as blobs, so that one line compares the values of all types, zero bytes included.
    EXPECT_EQ(Target.Items(I)->AsBlob(), Source.Items(I)->AsBlob()) << I;
  }
}

TEST(ParamsUnpack, TypesWithoutTouchingValuesAndChecksTheBuffers) {
  TCairnParams Params;
  ScanOne(Params, "a = :id OR b = :id OR c = :name");
  Params.ParamByName("name").SetAsString("12");
  std::vector<TCairnFieldDefinition> Definitions(4);
  // Given in the order of the references, since definitions are matched by position: the two "id"
  // occurrences, "name", and a fourth that Params does not have yet.
  const uint8_t Types[][2] = {{dtInteger, 0}, {dtInteger, 0}, {dtFloat, subMoney}, {dtDate, 0}};
  for (size_t I = 0; I < Definitions.size(); ++I) {
    Definitions[I].FieldNum = uint16_t(I + 1);
    Definitions[I].FieldName = "Param_" + std::to_string(I);
    Definitions[I].DataType = Types[I][0];
    Definitions[I].SubType = Types[I][1];
  }
  Definitions[1].DataType = dtNone;  // no type reported: the parameter keeps its own
  // With false no value is read, so the empty record is accepted.
  Params.UnpackParams(4, Definitions, false, {});
  // Parameters that exist keep their names and ignore "Param_0" to "Param_2". The fourth
  // definition has no parameter to go with, so one is added under the definition's name.
  ASSERT_EQ(NamesOf(Params), (std::vector<std::string>{"id", "id", "name", "Param_3"}));
  EXPECT_EQ(Params.ParamByName("id").DataType(), ftInteger);
  EXPECT_EQ(Params.ParamByName("name").DataType(), ftCurrency);
  // The text "12" is still there, now read as a currency of 12.0000. Typing parameters this way
  // keeps the value, whereas SetDataType drops it.
  EXPECT_EQ(Params.ParamByName("name").AsCurrency(), TCurrency::FromScaled(120000));
  EXPECT_EQ(Params.ParamByName("Param_3").DataType(), ftDate);

  // Peer data that points outside its buffers.
  TCairnParams Source;
  Source.CreateParam(ftUnknown, "i").SetAsInteger(1);
  Source.CreateParam(ftUnknown, "m").SetAsString(std::string(600, 'm'));
  const TPacked Good = Pack(Source);
  // In turn: an offset past the record, a size that does not fit it, a BLOB index with no BLOB
  // behind it, a BLOB size of 601 for a value of 600 bytes, a record one byte short, and a count
  // of three for two definitions.
  const std::function<void(TPacked&)> Damages[] = {
      [](TPacked& P) { P.Definitions[0].Offset = 200; },
      [](TPacked& P) { P.Definitions[0].DataSize = 60; },
      [](TPacked& P) { P.Blobs.clear(); },
      [](TPacked& P) { PutU32LE(P.Record, P.Definitions[1].Offset + 1u, 601); },
      [](TPacked& P) { P.Record.resize(P.Record.size() - 1); },
      [](TPacked& P) { P.Count = 3; },
  };
  for (size_t I = 0; I < std::size(Damages); ++I) {
    // Starts from the undamaged pack each time, so each refusal belongs to one damage alone.
    TPacked Bad = Good;
    Damages[I](Bad);
    TCairnParams Target;
    EXPECT_NE(ErrorOf([&] {
                Target.UnpackParams(Bad.Count, Bad.Definitions, true, Bad.Record, Bad.Blobs);
              }),
              "(none)")
        << I;
  }
}

TEST(ParamsUnpack, SurvivesTheServerProcedureExchange) {
  // Packed into the procedure form, sent as a request's items and read back as a reply is: the
  // receiver zeroes the BLOB indexes and takes the BLOB values in order.
  TCairnParams Source;
  // A NULL memo comes first on purpose: as values are matched to BLOB parameters by their order,
  // its empty entry must keep its place or "photo" would receive the wrong one.
  Source.CreateParam(ftMemo, "none");
  Source.CreateParam(ftUnknown, "photo").SetAsBlob(std::string("\0\1\2", 3));
  Source.CreateParam(ftUnknown, "text").SetAsString(std::string(700, 't'));
  Source.CreateParam(ftUnknown, "n").SetAsInteger(12);
  TCairnProcedureParams Packed;
  Source.PackParams(Packed);
  TCairnRequestBuilder Request(0);
  PackParameters(Request, Packed);

  // Room for the header is reserved first and filled in later, once the length of the whole
  // message is known.
  std::vector<uint8_t> Message(RemoteHeaderSize);
  Message.insert(Message.end(), Request.Parameters().begin(), Request.Parameters().end());
  TCairnReplyHeader Header;
  // The size counts the header as well as the items, and it is written before the reader is given
  // the message.
  Header.TotalReplySize = static_cast<int32_t>(Message.size());
  Header.WriteTo(std::span(Message).first<RemoteHeaderSize>());
  TCairnReplyReader Reply(Message);
  const TCairnProcedureParams Received = UnpackParameters(Reply);

  TCairnParams Target;
  Target.UnpackParams(Received);
  ASSERT_EQ(NamesOf(Target), NamesOf(Source));
  EXPECT_TRUE(Target.ParamByName("none").IsNull());
  EXPECT_EQ(Target.ParamByName("photo").AsBlob(), std::string("\0\1\2", 3));
  // Sent as text, but its 700 characters travelled as a memo, so that is the type it comes back
  // with.
  EXPECT_EQ(Target.ParamByName("text").DataType(), ftMemo);
  EXPECT_EQ(Target.ParamByName("text").AsString(), std::string(700, 't'));
  EXPECT_EQ(Target.ParamByName("n").AsInteger(), 12);
}

// ---- fields and datasets ----

class ParamsFields : public MenuTest {};

// A dataset whose transfer writes and records plain bytes, standing in for a table's.
class TStreamedDataSet : public TMenuDataSet {
 public:
  // The zero byte in the middle shows whether the full length is taken, not just the part before
  // it.
  std::vector<uint8_t> Saved{'t', 'a', 0, 'b'};
  std::vector<uint8_t> Loaded;
  void SaveToStream(TStream& DestStream) override { DestStream.WriteBuffer(Saved); }
  void LoadFromStream(TStream& SourceStream) override { Loaded = SourceStream.ReadToEnd(); }
};

TEST(ParamsDataSet, TravelsAsTheBlobOfItsStream) {
  TStreamedDataSet DataSet;
  TCairnParams Params;
  TCairnParam& Param = Params.CreateParam(ftInteger, "t");
  // The declared ftInteger does not matter: the bytes the dataset writes become the value and the
  // type turns into ftBlob.
  Param.AssignDataSet(DataSet);
  EXPECT_EQ(Param.DataType(), ftBlob);
  EXPECT_EQ(Param.AsBlob(), std::string("ta\0b", 4));
  Param.SetAsBlob("back");
  Param.AssignToDataSet(DataSet);
  EXPECT_EQ(DataSet.Loaded, (std::vector<uint8_t>{'b', 'a', 'c', 'k'}));
}

TEST_P(ParamsFields, AssignFieldTakesValueTypeAndName) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.First();
  TCairnParams Params;
  const std::pair<std::string_view, TFieldType> Cases[] = {
      {"ID", ftAutoInc}, {"Name", ftString}, {"Kind", ftSmallint}, {"Notes", ftMemo}};
  for (const auto& [FieldName, Type] : Cases) {
    TCairnParam& Param = *Params.Add();
    const TField& Field = *Menu.FieldByName(FieldName);
    // The parameter was added without name or type, so both must come from the field along with
    // the value.
    Param.AssignField(Field);
    EXPECT_EQ(Param.Name(), FieldName);
    EXPECT_EQ(Param.DataType(), Type) << FieldName;
    EXPECT_TRUE(Param.Bound());
    EXPECT_EQ(Param.AsString(), Field.AsString()) << FieldName;
  }
  EXPECT_EQ(Params.ParamByName("Notes").AsMemo(), "Hot, with bread");

  Menu.Next();  // no notes
  TCairnParam& Notes = Params.ParamByName("Notes");
  // Takes a field's type with a value given separately, here NULL. The result is bound and keeps
  // ftMemo, unlike a parameter that was never assigned.
  Notes.AssignFieldValue(*Menu.FieldByName("Notes"), Menu.FieldByName("Notes")->Value());
  EXPECT_TRUE(Notes.IsNull());
  EXPECT_TRUE(Notes.Bound());
  EXPECT_EQ(Notes.DataType(), ftMemo);

  // A field takes the value back.
  Menu.Edit();
  // The parameter still holds the name from the first row, while the dataset now stands on the
  // second. The row is in edit state, which writing to a field needs, and Cancel below discards
  // the change.
  Params.ParamByName("Name").AssignToField(*Menu.FieldByName("Name"));
  EXPECT_EQ(Name(Menu), "SOUP");
  Menu.Cancel();
}

// A suite written with TEST_P runs only for the parameters it is instantiated with.
INSTANTIATE_FOR_SESSION_KINDS(ParamsFields);

// ---- with the statement layer ----

class ParamsStatement : public SQLStatementTest {
 protected:
  // Scans Text into Params, prepares the statement and lets it type the parameters.
  void PrepareWith(TCairnParams& Params, std::string_view Text) {
    // ScanOne leaves the parameters in the order of the "?" marks in the prepared text, which lets
    // the definitions below be matched by position.
    Prepare(ScanOne(Params, Text));
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = Statement->GetStatementParameters(Definitions, Record, Blobs);
    // False for the values, so only types are taken over and values set earlier stay.
    Params.UnpackParams(Count, Definitions, false, Record, Blobs);
  }

  // Needs the statement that PrepareWith prepared, and may be called again with changed values, as
  // each call packs anew.
  std::vector<std::vector<std::string>> ExecuteWith(const TCairnParams& Params) {
    const TPacked P = Pack(Params);
    TCairnCursor* Result = nullptr;
    std::string PlanText;
    Statement->ExecuteStatement(Result, uint16_t(P.Count), P.Definitions, P.Record, P.Blobs, false,
                                PlanText);
    // A statement that returns no rows, such as an INSERT, leaves Result null and gives an empty
    // list.
    return Result ? Rows(*Result) : std::vector<std::vector<std::string>>{};
  }
};

TEST_F(ParamsStatement, PreparingTypesTheParametersSoAnUntypedNullWorks) {
  FillClients();
  const std::string_view Text = "SELECT Name FROM Clients WHERE ID = :id OR Name = :n";
  TCairnParams Untyped;
  ScanOne(Untyped, Text);
  EXPECT_EQ(ErrorOf([&] { Pack(Untyped); }), "No parameter type for parameter 'id'");

  TCairnParams Params;
  PrepareWith(Params, Text);
  EXPECT_EQ(Params.ParamByName("id").DataType(), ftInteger);
  EXPECT_EQ(Params.ParamByName("n").DataType(), ftString);
  Params.ParamByName("n").SetAsString("Anna");
  // "id" is still NULL and goes out typed as an integer. Comparing ID with NULL matches no row, so
  // only the name finds one.
  EXPECT_EQ(ExecuteWith(Params), (std::vector<std::vector<std::string>>{{"Anna"}}));
  Params.ParamByName("id").SetText("3");  // text, converted by the prepared type
  // "n" still holds "Anna", so the row with ID 3 is added to the one found before.
  EXPECT_EQ(ExecuteWith(Params).size(), 2u);
}

TEST_F(ParamsStatement, BlankTextArrivesAsNullAndLongTextAsAMemo) {
  CreateTable("Notes",
              {TestField(1, "ID", dtInteger), TestField(2, "Title", dtString, 20),
               TestField(3, "Body", dtBlob, 0, subMemo)},
              {{1}}, {""});
  TCairnParams Params;
  PrepareWith(Params, "INSERT INTO Notes (ID, Title, Body) VALUES (:id, :t, :b)");
  // The type comes from the Body column, a BLOB of subtype memo.
  EXPECT_EQ(Params.ParamByName("b").DataType(), ftMemo);
  Params.ParamByName("id").SetAsInteger(1);
  Params.ParamByName("t").SetAsString("   ");
  // SetAsString changes the type to ftString, so it is the length, over 512, that sends this value
  // as a memo BLOB, not the type found by preparing.
  Params.ParamByName("b").SetAsString(std::string(600, 'x'));
  ExecuteWith(Params);
  // Finding the row by "Title IS NULL" shows that the three blanks were stored as NULL and not as
  // text.
  EXPECT_EQ(Run("SELECT ID, Body FROM Notes WHERE Title IS NULL"),
            (std::vector<std::vector<std::string>>{{"1", std::string(600, 'x')}}));
}

}  // namespace
}  // namespace cairn::testing
