// Custom SQL functions: the declarations, which change only while the engine is inactive and are
// read once at activation in the engine's form, and the call bridge, which hands the arguments
// to the handler as parameters and gives its variant result back in the function's result type.

#include "engine/access/functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/access/component_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine_bridges.h"
#include "engine/access/params.h"
#include "engine/access/query.h"
#include "engine/storage/custom_functions.h"
#include "engine/support/byte_order.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::TComponentsTest;

// Gives the text of a thrown std::exception, or an empty string when the call returns normally.
// Searching the empty string for an expected message finds nothing, so a call that unexpectedly
// succeeds fails the check too.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    return E.what();
  }
  return {};
}

class CustomFunctions : public TComponentsTest {
 protected:
  // Declaring is refused while the engine is active, so the cases start from an inactive engine
  // and activate it themselves once the declarations stand.
  CustomFunctions() { Engine().SetActive(false); }
  TCairnFunctions& Functions() { return Engine().Functions(); }
  // Asks the engine's own list, as read at activation, rather than the component's declarations.
  // The lookup ignores case, and of two entries with the same name it gives the one declared
  // first.
  const TCairnFunctionDefinition* Definition(std::string_view Name) {
    return Manager().CustomFunctions().GetFunctionDefinitionByName(Name);
  }
};

TEST_F(CustomFunctions, DeclarationsReachTheEngineInItsFormAtActivation) {
  // The reference is used to the end of the test, so later CreateFunction calls must leave this
  // object where it is. The FindFunction check below compares its address.
  TCairnFunction& twice = Functions().CreateFunction(ftInteger, "Twice");
  twice.Params().CreateFunctionParam(ftInteger);
  twice.Params().CreateFunctionParam(ftString);
  Functions().CreateFunction(ftMemo, "Recipe");
  // A second declaration of a name behaves as the first.
  TCairnFunction& again = Functions().CreateFunction(ftFloat, "TWICE");
  // The ftFloat asked for is hidden, not lost: while "Twice" comes first, the duplicate answers
  // with that one's type. Its own type shows at the end of the test, after the first is renamed.
  EXPECT_EQ(again.ResultType(), ftInteger);
  EXPECT_EQ(Functions().FindFunction("twice"), &twice);
  EXPECT_NE(
      MessageOf([&] { Functions().FunctionByName("Thrice"); }).find("Function 'Thrice' not found"),
      std::string::npos);
  Engine().SetActive(true);

  const TCairnFunctionDefinition* d = Definition("twice");
  ASSERT_NE(d, nullptr);
  // The engine keeps the spelling of the first declaration, although the lookup was made in lower
  // case.
  EXPECT_EQ(d->FunctionName, "Twice");
  EXPECT_EQ(d->ResultType, dtInteger);
  EXPECT_EQ(d->ParamCount, 2);
  EXPECT_EQ(d->ParamDefinitions[0].DataType, dtInteger);
  EXPECT_EQ(d->ParamDefinitions[1].DataType, dtString);
  // The parameter array is longer than ParamCount, and the entries past the count must stay zero.
  // Here indexes 0 and 1 are filled and index 2 is the first free one.
  EXPECT_EQ(d->ParamDefinitions[2].DataType, 0);
  const TCairnFunctionDefinition* recipe = Definition("Recipe");
  ASSERT_NE(recipe, nullptr);
  // One component type can become two engine values: ftMemo turns into the data type dtBlob plus
  // the subtype subMemo.
  EXPECT_EQ(recipe->ResultType, dtBlob);
  EXPECT_EQ(recipe->ResultSubType, subMemo);
  EXPECT_EQ(recipe->ParamCount, 0);
  for (const TCairnCustomFunctionParam& p : recipe->ParamDefinitions) {
    EXPECT_EQ(p.DataType, 0);
    EXPECT_EQ(p.SubType, 0);
  }
  // Twice, Recipe and TWICE make three: the duplicate is passed to the engine as well and is not
  // merged with the first.
  EXPECT_EQ(Manager().CustomFunctions().FunctionCount(), 3);

  // While active: the same value is no change, anything else is refused.
  twice.SetName("Twice");
  twice.SetResultType(ftInteger);
  // The lock covers the list, the functions in it and their parameters, so there is one change for
  // each of these levels. The lambdas run in the loop below, while the engine is still active.
  const struct {
    const char* What;
    std::function<void()> Change;
  } refused[] = {
      {"name", [&] { twice.SetName("Double"); }},
      {"result type", [&] { twice.SetResultType(ftFloat); }},
      {"new function", [&] { Functions().CreateFunction(ftInteger, "Half"); }},
      {"new parameter", [&] { twice.Params().CreateFunctionParam(ftFloat); }},
      {"parameter type", [&] { twice.Params().Items(0)->SetDataType(ftFloat); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ComponentErrorOf(c.Change), SEngineActive);
  }
  // The refused rename to "Double" must fail before it stores anything.
  EXPECT_EQ(twice.Name(), "Twice");

  // The list is read again only at the next activation.
  Engine().SetActive(false);
  // Renaming the first declaration frees the old name, so a lookup of "Twice" can now reach the
  // duplicate.
  twice.SetName("Double");
  Engine().SetActive(true);
  // Looked up anew, because d was obtained before the list was read again.
  ASSERT_NE(Definition("Double"), nullptr);
  EXPECT_EQ(Definition("Double")->ResultType, dtInteger);
  // The second declaration of the old name now stands for itself, with its own type.
  ASSERT_NE(Definition("Twice"), nullptr);
  EXPECT_EQ(Definition("Twice")->FunctionName, "TWICE");
  EXPECT_EQ(Definition("Twice")->ResultType, dtFloat);
}

// The declarations themselves are accepted with ftUnknown; the missing type is reported when the
// engine is activated. A throw from Declare would escape and fail the test, since it runs outside
// MessageOf.
TEST_F(CustomFunctions, ADeclarationWithoutAnEngineTypeMakesActivationFail) {
  const struct {
    const char* What;
    std::function<void()> Declare;
    std::string Message;
  } cases[] = {
      {"result", [&] { Functions().CreateFunction(ftUnknown, "Odd"); },
       "No function result type for function 'Odd'"},
      {"parameter",
       [&] {
         Functions().CreateFunction(ftInteger, "Odd").Params().CreateFunctionParam(ftUnknown);
       },
       "Function parameter data type missing for function 'Odd'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Both cases use the name "Odd". Without clearing, the first case's function would still be
    // declared when the second is tried, and its missing result type could be reported instead of
    // the missing parameter type.
    Functions().Clear();
    c.Declare();
    EXPECT_NE(MessageOf([&] { Engine().SetActive(true); }).find(c.Message), std::string::npos);
    // A failed activation must leave the engine inactive, so that the declarations can be
    // corrected and tried again.
    EXPECT_FALSE(Engine().Active());
  }
}

// A function declared on the engine and called from SQL with a memo column: the column's
// bytes reach the handler as a memo parameter, and the handler's memo result, longer than a
// string can be, is the value the statement answers.
TEST_F(CustomFunctions, ASqlCallHandsAMemoColumnToTheHandlerAndAnswersItsMemoResult) {
  Functions().CreateFunction(ftMemo, "Backwards").Params().CreateFunctionParam(ftMemo);
  // Optional, so that a Null argument stays distinct from an empty memo.
  std::vector<std::optional<std::string>> seen;
  EngineInstance()->Bridges().SetOnCustomFunction(
      [&](TCairnEngineInstance&, std::string_view, TCairnParams& Params, Variant& Result) {
        // In a lambda this ASSERT leaves the handler, not the test. The statement goes on with an
        // unset result, and the failure is still recorded.
        ASSERT_EQ(Params.Count(), 1);
        const TCairnParam& argument = *Params.Items(0);
        EXPECT_EQ(argument.DataType(), ftMemo);
        // Returning without touching Result leaves it Null, which the statement then answers as a
        // Null column.
        if (argument.IsNull()) {
          seen.emplace_back(std::nullopt);
          return;
        }
        const std::string text = argument.AsBlob();
        seen.emplace_back(text);
        // Reversing makes the answer differ from the argument, so a bridge that merely passed the
        // column through would be noticed: "soup of it" comes back as "ti fo puos".
        Result = Variant(std::string(text.rbegin(), text.rend()));
      });
  Engine().SetActive(true);
  // The session name "Work" and the database name "Data" are what link these components to the
  // queries below; a query with other names would not reach this database.
  TCairnSession session;
  session.SetSessionName("Work");
  TCairnDatabase database;
  database.SetSessionName("Work");
  database.SetDatabaseName("Data");
  database.SetDirectory(FDirectory.Path());
  const auto run = [](const std::string& SQL) {
    TCairnQuery query;
    query.SetSessionName("Work");
    query.SetDatabaseName("Data");
    query.SetSQLText(SQL);
    query.ExecSQL();
  };
  // Ten steps of 8 characters and sixty of 9 give 80 + 540 = 620 bytes, which passes the check
  // against 512.
  std::string long_steps;
  for (int32_t i = 0; i < 70; ++i) long_steps += "step " + std::to_string(i) + ", ";
  ASSERT_GT(long_steps.size(), 512u);
  const struct {
    int32_t Id;
    std::optional<std::string> Steps;
  } rows[] = {{1, "soup of it"}, {2, long_steps}, {3, std::nullopt}};
  run("CREATE TABLE Recipes (ID INTEGER, Steps MEMO, PRIMARY KEY (ID))");
  // The texts go into the SQL as plain quoted literals without escaping, so a text in rows must
  // not contain an apostrophe. A missing text becomes the keyword NULL.
  for (const auto& row : rows)
    run("INSERT INTO Recipes VALUES (" + std::to_string(row.Id) + ", " +
        (row.Steps ? "'" + *row.Steps + "'" : std::string("NULL")) + ")");

  TCairnQuery query;
  query.SetSessionName("Work");
  query.SetDatabaseName("Data");
  query.SetSQLText("SELECT ID, Backwards(Steps) AS Back FROM Recipes ORDER BY ID");
  query.Open();
  // The rows are compared in step with the result set, which works because they are listed in
  // ascending Id and the statement orders by ID.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Id);
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("ID")->AsInteger(), row.Id);
    TField* back = query.FieldByName("Back");
    if (row.Steps) {
      EXPECT_EQ(back->AsString(), std::string(row.Steps->rbegin(), row.Steps->rend()));
    } else {
      EXPECT_TRUE(back->IsNull());
    }
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
  query.Close();
  // Every call had one row's value, and the empty column came as no value.
  for (const std::optional<std::string>& argument : seen)
    EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows),
                            [&](const auto& row) { return row.Steps == argument; }));
  // The loop above also passes when nothing was recorded, so this check proves that the handler
  // ran and was given the Null. The number and order of calls are left open.
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::nullopt), seen.end());
  // The handler refers to seen, a local of this test, and must be removed before that goes out of
  // scope.
  EngineInstance()->Bridges().SetOnCustomFunction({});
}

// Calls the engine's function bridge directly, with hand-made argument records. No SQL and no
// declaration is involved: "Calc" is not declared, and the result type is passed with the call.
class CustomFunctionCalls : public TComponentsTest {
 protected:
  // One call through the engine with an integer argument of 21.
  std::optional<std::vector<uint8_t>> Call(uint8_t ResultType, uint8_t ResultSubType,
                                           int32_t& Size) {
    TCairnFieldDefinition argument;
    // The field name becomes the parameter name, by which the handler finds the value.
    argument.FieldName = "Arg";
    argument.DataType = dtInteger;
    argument.DataSize = 4;
    argument.Offset = 0;
    // A has-value byte at the field's offset, then the value in little-endian order: for 21 the
    // record is 1, 21, 0, 0, 0. DataSize counts the 4 value bytes but not the leading byte.
    std::vector<uint8_t> record{1, 0, 0, 0, 0};
    PutI32LE(record, 1, 21);
    const TCairnFieldDefinition* definitions[] = {&argument};
    std::optional<std::vector<uint8_t>> result;
    Manager().CustomFunctions().CustomFunction("Calc", 1, definitions, record, {}, ResultType,
                                               ResultSubType, Size, result);
    return result;
  }
  TCairnEngineBridges& Bridges() { return EngineInstance()->Bridges(); }
};

TEST_F(CustomFunctionCalls, ABlobArgumentReachesTheHandlerWithItsBytes) {
  std::vector<std::optional<std::string>> seen;
  Bridges().SetOnCustomFunction(
      [&](TCairnEngineInstance&, std::string_view, TCairnParams& Params, Variant&) {
        const TCairnParam& notes = Params.ParamByName("Notes");
        EXPECT_EQ(notes.DataType(), ftMemo);
        // IsNull has to be asked first, to keep an empty memo and a missing one apart in seen.
        seen.push_back(notes.IsNull() ? std::nullopt
                                      : std::optional<std::string>(notes.AsBlob()));
      });
  // The text with zero bytes is built with an explicit length of 4, because a plain literal would
  // end at its first zero.
  const struct {
    const char* What;
    std::optional<std::string> Value;
  } cases[] = {
      {"ten bytes", std::string("soup of it")},
      {"zero bytes among them", std::string("a\0b\0", 4)},
      {"empty", std::string()},
      {"no value", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // As the expression engine lays a BLOB argument out: has-value byte, length, slot 1.
    TCairnFieldDefinition argument;
    argument.FieldName = "Notes";
    argument.DataType = dtBlob;
    argument.SubType = subMemo;
    argument.DataSize = 8;
    argument.Offset = 0;
    // A missing value and an empty one both give no bytes here. Their records differ only in the
    // has-value byte, which is what the last two cases test.
    const std::string bytes = c.Value.value_or("");
    // One has-value byte plus the 8 bytes of DataSize, which are a 4-byte length and a 4-byte
    // slot. Slots count from 1, so slot 1 is blobs[0]. "soup of it" gives 1, then 10, 0, 0, 0,
    // then 1, 0, 0, 0.
    std::vector<uint8_t> record(9, 0);
    record[0] = c.Value ? 1 : 0;
    PutU32LE(record, 1, static_cast<uint32_t>(bytes.size()));
    PutU32LE(record, 5, 1);
    const std::vector<std::vector<uint8_t>> blobs{{bytes.begin(), bytes.end()}};
    const TCairnFieldDefinition* definitions[] = {&argument};
    int32_t size = 0;
    std::optional<std::vector<uint8_t>> result;
    seen.clear();
    Manager().CustomFunctions().CustomFunction("Calc", 1, definitions, record, blobs, dtInteger,
                                               0, size, result);
    // Must hold before seen[0] is read; it also shows that one call runs the handler exactly once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.Value);
  }
  Bridges().SetOnCustomFunction({});
}

TEST_F(CustomFunctionCalls, ResultsComeBackInTheDeclaredTypeOrAsNull) {
  Variant answer;
  int32_t argument = 0;
  // The handler captures answer by reference and runs inside Call, so assigning answer before a
  // call decides what that call returns.
  Bridges().SetOnCustomFunction([&](TCairnEngineInstance& Sender, std::string_view Name,
                                    TCairnParams& Params, Variant& Result) {
    EXPECT_EQ(&Sender, EngineInstance());
    EXPECT_EQ(Name, "Calc");
    EXPECT_TRUE(Result.IsNull());
    argument = Params.ParamByName("Arg").AsInteger();
    Result = answer;
  });
  // Starts at -1 so that the 0 expected for no value must have been written by the engine.
  int32_t size = -1;

  // Left Null: no value.
  answer = Null();
  EXPECT_FALSE(Call(dtInteger, 0, size).has_value());
  EXPECT_EQ(size, 0);
  EXPECT_EQ(argument, 21);

  // A 600-character text for a string result: the whole text and its terminator.
  answer = Variant(std::string(600, 'x'));
  std::optional<std::vector<uint8_t>> text = Call(dtString, 0, size);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(size, 601);
  EXPECT_EQ(text->back(), 0);
  EXPECT_EQ(std::string(text->begin(), text->end() - 1), std::string(600, 'x'));

  // A BLOB result of another subtype has no terminator; a number for a BLOB is no value.
  answer = Variant(std::string("abc"));
  text = Call(dtBlob, subGraphic, size);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(size, 3);
  // The same three characters take 4 bytes as a memo, because a memo result carries a terminator.
  text = Call(dtBlob, subMemo, size);
  EXPECT_EQ(size, 4);
  answer = Variant(int32_t{7});
  EXPECT_FALSE(Call(dtBlob, subMemo, size).has_value());

  // Converted from the variant's own type into the result type.
  answer = Variant(int32_t{42});
  std::optional<std::vector<uint8_t>> number = Call(dtFloat, 0, size);
  ASSERT_TRUE(number.has_value());
  // Checked before the copy below, which reads 8 bytes from the result.
  ASSERT_EQ(size, 8);
  double value = 0;
  std::memcpy(&value, number->data(), 8);
  EXPECT_EQ(value, 42.0);
  answer = Variant(std::string("12"));
  number = Call(dtInteger, 0, size);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(GetI32LE(*number, 0), 12);
  // A text that is no number does not convert: no value.
  answer = Variant(std::string("a dozen"));
  EXPECT_FALSE(Call(dtInteger, 0, size).has_value());
  EXPECT_EQ(size, 0);

  // Cleared: the engine gives every call no value again.
  Bridges().SetOnCustomFunction({});
  // With the handler still installed this would come back as 42, so the missing result shows that
  // it is gone.
  answer = Variant(int32_t{42});
  EXPECT_FALSE(Call(dtInteger, 0, size).has_value());
}

// Cutting to 16 bits would turn 70000 into 4464 (70000 - 65536), -32769 into 32767 and, for a
// word, -1 into 65535. These look like valid answers, so the engine must give no value instead.
TEST_F(CustomFunctionCalls, ANumberTheResultTypeCannotHoldIsNoValueNotItsLowBits) {
  Variant answer;
  Bridges().SetOnCustomFunction(
      [&](TCairnEngineInstance&, std::string_view, TCairnParams&, Variant& Result) {
        Result = answer;
      });
  // The scaled form holds four decimal places, so 32768 is passed as 327680000.
  const auto Currency = [](int64_t V) { return Variant(TCurrency::FromScaled(V * 10000)); };
  const struct {
    const char* What;
    Variant Answer;
    uint8_t ResultType;
    std::optional<int64_t> Expected;
  } Cases[] = {
      {"smallint top", Variant(int32_t{32767}), dtSmallInt, 32767},
      {"smallint bottom", Variant(int32_t{-32768}), dtSmallInt, -32768},
      {"smallint above", Variant(int32_t{70000}), dtSmallInt, std::nullopt},
      {"smallint below", Variant(int32_t{-32769}), dtSmallInt, std::nullopt},
      {"smallint from a float", Variant(70000.0), dtSmallInt, std::nullopt},
      {"smallint from a text", Variant(std::string("70000")), dtSmallInt, std::nullopt},
      {"smallint from currency", Currency(32768), dtSmallInt, std::nullopt},
      {"word top", Variant(int32_t{65535}), dtWord, 65535},
      {"word bottom", Variant(int32_t{0}), dtWord, 0},
      {"word above", Variant(int32_t{65536}), dtWord, std::nullopt},
      {"word below", Variant(int32_t{-1}), dtWord, std::nullopt},
      {"integer top", Variant(int64_t{INT32_MAX}), dtInteger, INT32_MAX},
      {"integer bottom", Variant(int64_t{INT32_MIN}), dtInteger, INT32_MIN},
      {"integer above", Variant(int64_t{INT32_MAX} + 1), dtInteger, std::nullopt},
      {"integer below", Variant(int64_t{INT32_MIN} - 1), dtInteger, std::nullopt},
      {"integer from a float", Variant(3.0e9), dtInteger, std::nullopt},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    answer = Case.Answer;
    int32_t size = -1;
    const std::optional<std::vector<uint8_t>> result = Call(Case.ResultType, 0, size);
    // An ASSERT, because the code below reads both optionals once the result is known to be
    // present.
    ASSERT_EQ(result.has_value(), Case.Expected.has_value());
    if (!result) continue;
    // GetU16LE reads without a sign, so a smallint needs the cast to get it back: -32768 is stored
    // as 0x8000, read as 32768 and cast to -32768. A word stays unsigned, which keeps 65535 from
    // becoming -1.
    const int64_t value = Case.ResultType == dtSmallInt ? int16_t(GetU16LE(*result, 0))
                          : Case.ResultType == dtWord   ? int64_t(GetU16LE(*result, 0))
                                                        : int64_t(GetI32LE(*result, 0));
    EXPECT_EQ(value, *Case.Expected);
  }
  Bridges().SetOnCustomFunction({});
}

}  // namespace
}  // namespace cairn
