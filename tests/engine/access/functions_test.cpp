// Custom SQL functions: the declarations, which change only while the engine is inactive and are
// read once at activation in the engine's form, and the call bridge, which hands the arguments
// to the handler as parameters and gives its variant result back in the function's result type.

#include "engine/access/functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/access/component_errors.h"
#include "engine/access/engine_bridges.h"
#include "engine/access/params.h"
#include "engine/storage/custom_functions.h"
#include "engine/support/byte_order.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::TComponentsTest;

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
  CustomFunctions() { Engine().SetActive(false); }
  TCairnFunctions& Functions() { return Engine().Functions(); }
  const TCairnFunctionDefinition* Definition(std::string_view Name) {
    return Manager().CustomFunctions().GetFunctionDefinitionByName(Name);
  }
};

TEST_F(CustomFunctions, DeclarationsReachTheEngineInItsFormAtActivation) {
  TCairnFunction& twice = Functions().CreateFunction(ftInteger, "Twice");
  twice.Params().CreateFunctionParam(ftInteger);
  twice.Params().CreateFunctionParam(ftString);
  Functions().CreateFunction(ftMemo, "Recipe");
  // A second declaration of a name behaves as the first.
  TCairnFunction& again = Functions().CreateFunction(ftFloat, "TWICE");
  EXPECT_EQ(again.ResultType(), ftInteger);
  EXPECT_EQ(Functions().FindFunction("twice"), &twice);
  EXPECT_NE(
      MessageOf([&] { Functions().FunctionByName("Thrice"); }).find("Function 'Thrice' not found"),
      std::string::npos);
  Engine().SetActive(true);

  const TCairnFunctionDefinition* d = Definition("twice");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->FunctionName, "Twice");
  EXPECT_EQ(d->ResultType, dtInteger);
  EXPECT_EQ(d->ParamCount, 2);
  EXPECT_EQ(d->ParamDefinitions[0].DataType, dtInteger);
  EXPECT_EQ(d->ParamDefinitions[1].DataType, dtString);
  EXPECT_EQ(d->ParamDefinitions[2].DataType, 0);
  const TCairnFunctionDefinition* recipe = Definition("Recipe");
  ASSERT_NE(recipe, nullptr);
  EXPECT_EQ(recipe->ResultType, dtBlob);
  EXPECT_EQ(recipe->ResultSubType, subMemo);
  EXPECT_EQ(recipe->ParamCount, 0);
  for (const TCairnCustomFunctionParam& p : recipe->ParamDefinitions) {
    EXPECT_EQ(p.DataType, 0);
    EXPECT_EQ(p.SubType, 0);
  }
  EXPECT_EQ(Manager().CustomFunctions().FunctionCount(), 3);

  // While active: the same value is no change, anything else is refused.
  twice.SetName("Twice");
  twice.SetResultType(ftInteger);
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
  EXPECT_EQ(twice.Name(), "Twice");

  // The list is read again only at the next activation.
  Engine().SetActive(false);
  twice.SetName("Double");
  Engine().SetActive(true);
  ASSERT_NE(Definition("Double"), nullptr);
  EXPECT_EQ(Definition("Double")->ResultType, dtInteger);
  // The second declaration of the old name now stands for itself, with its own type.
  ASSERT_NE(Definition("Twice"), nullptr);
  EXPECT_EQ(Definition("Twice")->FunctionName, "TWICE");
  EXPECT_EQ(Definition("Twice")->ResultType, dtFloat);
}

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
    Functions().Clear();
    c.Declare();
    EXPECT_NE(MessageOf([&] { Engine().SetActive(true); }).find(c.Message), std::string::npos);
    EXPECT_FALSE(Engine().Active());
  }
}

class CustomFunctionCalls : public TComponentsTest {
 protected:
  // One call through the engine with an integer argument of 21.
  std::optional<std::vector<uint8_t>> Call(uint8_t ResultType, uint8_t ResultSubType,
                                           int32_t& Size) {
    TCairnFieldDefinition argument;
    argument.FieldName = "Arg";
    argument.DataType = dtInteger;
    argument.DataSize = 4;
    argument.Offset = 0;
    std::vector<uint8_t> record{1, 0, 0, 0, 0};
    PutI32LE(record, 1, 21);
    const TCairnFieldDefinition* definitions[] = {&argument};
    std::optional<std::vector<uint8_t>> result;
    Manager().CustomFunctions().CustomFunction("Calc", 1, definitions, record, ResultType,
                                               ResultSubType, Size, result);
    return result;
  }
  TCairnEngineBridges& Bridges() { return EngineInstance()->Bridges(); }
};

TEST_F(CustomFunctionCalls, ResultsComeBackInTheDeclaredTypeOrAsNull) {
  Variant answer;
  int32_t argument = 0;
  Bridges().SetOnCustomFunction([&](TCairnEngineInstance& Sender, std::string_view Name,
                                    TCairnParams& Params, Variant& Result) {
    EXPECT_EQ(&Sender, EngineInstance());
    EXPECT_EQ(Name, "Calc");
    EXPECT_TRUE(Result.IsNull());
    argument = Params.ParamByName("Arg").AsInteger();
    Result = answer;
  });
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
  text = Call(dtBlob, subMemo, size);
  EXPECT_EQ(size, 4);
  answer = Variant(int32_t{7});
  EXPECT_FALSE(Call(dtBlob, subMemo, size).has_value());

  // Converted from the variant's own type into the result type.
  answer = Variant(int32_t{42});
  std::optional<std::vector<uint8_t>> number = Call(dtFloat, 0, size);
  ASSERT_TRUE(number.has_value());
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
  answer = Variant(int32_t{42});
  EXPECT_FALSE(Call(dtInteger, 0, size).has_value());
}

}  // namespace
}  // namespace cairn
