#include "engine/storage/custom_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/support/platform_exceptions.h"
#include "engine/storage/engine_manager.h"

namespace cairn {
namespace {

std::unique_ptr<TCairnFunctionDefinition> Definition(std::string Name, uint8_t ResultType,
                                                     std::vector<uint8_t> ParamTypes = {}) {
  auto D = std::make_unique<TCairnFunctionDefinition>();
  D->FunctionName = std::move(Name);
  D->ResultType = ResultType;
  D->ParamCount = static_cast<uint8_t>(ParamTypes.size());
  for (std::size_t I = 0; I < ParamTypes.size(); ++I)
    D->ParamDefinitions[I].DataType = ParamTypes[I];
  return D;
}

// A manager whose handler declares DaysBetween, Initials, a second DAYSBETWEEN and Tax.
class CustomFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    M.CustomFunctions().SetOnGetCustomFunctions(
        [this](uint16_t& Count, TCairnFunctionDefinitionSlots& Slots) {
          ++Asked;
          Slots[0] = Definition("DAYSBETWEEN", 6, {2, 2});
          Slots[1] = Definition("Initials", 1, {1});
          Slots[2] = Definition("daysbetween", 7);
          Slots[3] = Definition("Tax", 8, {8, 6});
          Count = 4;
        });
  }
  TCairnEngineManager M;
  int Asked = 0;
};

TEST_F(CustomFunctionsTest, DefinitionsLoadAtInitializeAndGoAtReset) {
  const TCairnCustomFunctions& F = M.CustomFunctions();
  EXPECT_EQ(F.FunctionCount(), 0);
  EXPECT_EQ(F.GetFunctionDefinitionByName("Tax"), nullptr);

  M.Initialize();
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(F.FunctionCount(), 4);
  EXPECT_EQ(F.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(F.GetFunctionDefinitionByPos(5), nullptr);
  ASSERT_NE(F.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(F.GetFunctionDefinitionByPos(1)->FunctionName, "DAYSBETWEEN");
  EXPECT_EQ(F.GetFunctionDefinitionByPos(4)->FunctionName, "Tax");
  // Letter case does not matter and the earliest of two equal names wins.
  EXPECT_EQ(F.GetFunctionDefinitionByName("daysBetween"), F.GetFunctionDefinitionByPos(1));
  EXPECT_EQ(F.GetFunctionDefinitionByName("INITIALS"), F.GetFunctionDefinitionByPos(2));
  EXPECT_EQ(F.GetFunctionDefinitionByName("Initial"), nullptr);

  M.Reset();
  EXPECT_EQ(F.FunctionCount(), 0);
  EXPECT_EQ(F.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(F.GetFunctionDefinitionByName("Tax"), nullptr);

  // The next Initialize asks the handler again.
  M.Initialize();
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(F.FunctionCount(), 4);
}

TEST(CustomFunctionDefinitions, SlotsCannotBeWrittenBeyondTheirEnd) {
  TCairnEngineManager M;
  bool Refused = false;
  M.CustomFunctions().SetOnGetCustomFunctions(
      [&](uint16_t& Count, TCairnFunctionDefinitionSlots& Slots) {
        EXPECT_EQ(Slots.size(), 1024u);
        Slots[1023] = Definition("LAST", 6);
        try {
          Slots[1024] = Definition("BEYOND", 6);
        } catch (const Exception&) {
          Refused = true;
        }
        Count = 1024;
      });
  M.Initialize();
  EXPECT_TRUE(Refused);
  EXPECT_EQ(M.CustomFunctions().FunctionCount(), 1024);
  EXPECT_EQ(M.CustomFunctions().GetFunctionDefinitionByPos(1024)->FunctionName, "LAST");
  EXPECT_EQ(M.CustomFunctions().GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(M.CustomFunctions().GetFunctionDefinitionByName("LAST"),
            M.CustomFunctions().GetFunctionDefinitionByPos(1024));
}

TEST(CustomFunctionDefinitions, CountsAreKeptWithinTheSlots) {
  TCairnEngineManager M;
  uint16_t Reported = 0;
  M.CustomFunctions().SetOnGetCustomFunctions(
      [&](uint16_t& Count, TCairnFunctionDefinitionSlots& Slots) {
        Slots[0] = Definition("ONE", 6);
        Slots[1] = Definition("BEHIND", 6);
        Count = Reported;
      });
  Reported = 1;
  M.Initialize();
  EXPECT_EQ(M.CustomFunctions().FunctionCount(), 1);
  // A slot behind the count is not a definition.
  EXPECT_EQ(M.CustomFunctions().GetFunctionDefinitionByName("BEHIND"), nullptr);
  M.Reset();
  Reported = 5000;
  M.Initialize();
  EXPECT_EQ(M.CustomFunctions().FunctionCount(), 1024);
}

TEST(CustomFunctionDefinitions, HandlerFailureAtLoadKeepsNothing) {
  TCairnCustomFunctions F;
  F.SetOnGetCustomFunctions([](uint16_t& Count, TCairnFunctionDefinitionSlots& Slots) {
    Slots[0] = Definition("HALF", 6);
    Count = 1;
    throw std::runtime_error("declaration refused");
  });
  EXPECT_THROW(F.LoadFunctionDefinitions(), std::runtime_error);
  EXPECT_EQ(F.FunctionCount(), 0);
  EXPECT_EQ(F.GetFunctionDefinitionByName("HALF"), nullptr);
}

TEST(CustomFunctionDefinitions, RecordLayoutIs260Bytes) {
  TCairnFunctionDefinition D;
  D.FunctionName = std::string(130, 'F');
  D.ResultType = 6;
  D.ResultSubType = 29;
  D.ParamCount = 2;
  D.ParamDefinitions[0] = {1, 31};
  D.ParamDefinitions[1] = {11, 0};
  D.ParamDefinitions[2] = {9, 9};  // behind the count: not stored
  std::array<uint8_t, TCairnFunctionDefinition::RecordSize> Bytes;
  Bytes.fill(0xAA);
  D.Pack(Bytes);
  EXPECT_EQ(Bytes[0], 128);
  EXPECT_EQ(Bytes[128], 'F');
  EXPECT_EQ(Bytes[129], 6);
  EXPECT_EQ(Bytes[130], 29);
  EXPECT_EQ(Bytes[131], 2);
  EXPECT_EQ(Bytes[132], 1);
  EXPECT_EQ(Bytes[133], 31);
  EXPECT_EQ(Bytes[134], 11);
  EXPECT_EQ(Bytes[135], 0);
  for (std::size_t I = 136; I < Bytes.size(); ++I) ASSERT_EQ(Bytes[I], 0) << I;

  const TCairnFunctionDefinition Back = TCairnFunctionDefinition::Unpack(Bytes);
  EXPECT_EQ(Back.FunctionName, std::string(128, 'F'));
  EXPECT_EQ(Back.ResultSubType, 29);
  EXPECT_EQ(Back.ParamCount, 2);
  EXPECT_EQ(Back.ParamDefinitions[1].DataType, 11);
  EXPECT_EQ(Back.ParamDefinitions[2].DataType, 0);

  // Damaged length and count bytes never read past the record.
  Bytes[0] = 255;
  Bytes[131] = 200;
  const TCairnFunctionDefinition Damaged = TCairnFunctionDefinition::Unpack(Bytes);
  EXPECT_EQ(Damaged.FunctionName.size(), 128u);
  EXPECT_EQ(Damaged.ParamCount, 64);
}

TEST(CustomFunctionCalls, NoHandlerOrAFailingHandlerGivesNull) {
  TCairnCustomFunctions F;
  int32_t Size = -1;
  std::optional<std::vector<uint8_t>> Result = std::vector<uint8_t>{1, 2};
  F.CustomFunction("TAX", 0, {}, {}, {}, 8, 0, Size, Result);
  EXPECT_FALSE(Result.has_value());
  EXPECT_EQ(Size, 0);

  F.SetOnCustomFunction([](std::string_view, uint16_t,
                           std::span<const TCairnFieldDefinition* const>, std::span<const uint8_t>,
                           std::span<const std::vector<uint8_t>>, uint8_t, uint8_t,
                           std::optional<std::vector<uint8_t>>& Buffer) {
    Buffer = std::vector<uint8_t>{9, 9, 9};
    throw std::runtime_error("division by zero");
  });
  F.CustomFunction("TAX", 0, {}, {}, {}, 8, 0, Size, Result);
  EXPECT_FALSE(Result.has_value());
  EXPECT_EQ(Size, 0);

  // A silent abort is not a value: it ends the statement.
  F.SetOnCustomFunction([](std::string_view, uint16_t,
                           std::span<const TCairnFieldDefinition* const>, std::span<const uint8_t>,
                           std::span<const std::vector<uint8_t>>, uint8_t, uint8_t,
                           std::optional<std::vector<uint8_t>>&) { Abort(); });
  EXPECT_THROW(F.CustomFunction("TAX", 0, {}, {}, {}, 8, 0, Size, Result), EAbort);
}

TEST(CustomFunctionCalls, HandlerGetsTheCallAndGivesTheResult) {
  TCairnCustomFunctions F;
  std::string Name;
  uint16_t Count = 0;
  std::size_t Definitions = 0;
  std::vector<uint8_t> Record;
  uint8_t Type = 0, SubType = 0;
  F.SetOnCustomFunction([&](std::string_view FunctionName, uint16_t InParamCount,
                            std::span<const TCairnFieldDefinition* const> InParamDefinitions,
                            std::span<const uint8_t> InRecordBuffer,
                            std::span<const std::vector<uint8_t>>, uint8_t ResultDataType,
                            uint8_t ResultSubType, std::optional<std::vector<uint8_t>>& Buffer) {
    Name = FunctionName;
    Count = InParamCount;
    Definitions = InParamDefinitions.size();
    Record.assign(InRecordBuffer.begin(), InRecordBuffer.end());
    Type = ResultDataType;
    SubType = ResultSubType;
    Buffer = std::vector<uint8_t>{1, 0x2A, 0, 0, 0};
  });
  const std::array<const TCairnFieldDefinition*, 2> Params{nullptr, nullptr};
  const std::array<uint8_t, 3> In{1, 7, 0};
  int32_t Size = 0;
  std::optional<std::vector<uint8_t>> Result;
  // A count above the definitions given is cut to them.
  F.CustomFunction("TAX", 5, Params, In, {}, 6, 29, Size, Result);
  EXPECT_EQ(Name, "TAX");
  EXPECT_EQ(Count, 2);
  EXPECT_EQ(Definitions, 2u);
  EXPECT_EQ(Record, (std::vector<uint8_t>{1, 7, 0}));
  EXPECT_EQ(Type, 6);
  EXPECT_EQ(SubType, 29);
  ASSERT_TRUE(Result.has_value());
  EXPECT_EQ(*Result, (std::vector<uint8_t>{1, 0x2A, 0, 0, 0}));
  EXPECT_EQ(Size, 5);
}

}  // namespace
}  // namespace cairn
