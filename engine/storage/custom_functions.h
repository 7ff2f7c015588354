#pragma once
// Custom functions: the definitions of the functions the application declares, which SQL
// statements and filter expressions may call by name, and the forwarding of each call to the
// application's handler. The engine manager loads the definitions when it is initialized and
// releases them when it is reset; in between they are only read, so no lock guards them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>


namespace cairn {

struct TCairnFieldDefinition;

// The type of one declared parameter.
struct TCairnCustomFunctionParam {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

// One custom function as the engine keeps it. Its record is 260 bytes: the name as a length
// byte and up to 128 characters (bytes 0-128), the result type and sub type (129, 130), the
// parameter count (131) and 64 (type, sub type) pairs (132-259), zero behind the count.
struct TCairnFunctionDefinition {
  static constexpr std::size_t RecordSize = 260;
  static constexpr std::size_t MaxNameLength = 128;
  static constexpr std::size_t MaxParams = 64;
  static constexpr std::size_t ResultTypeOffset = 129;
  static constexpr std::size_t ResultSubTypeOffset = 130;
  static constexpr std::size_t ParamCountOffset = 131;
  static constexpr std::size_t ParamDefinitionsOffset = 132;
  static_assert(ParamDefinitionsOffset + 2 * MaxParams == RecordSize);

  std::string FunctionName;
  uint8_t ResultType = 0;  // never 0 in a definition the data-access layer made
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // 0 to 64
  std::array<TCairnCustomFunctionParam, MaxParams> ParamDefinitions{};

  // The record: the name cut to 128 characters, the count to 64, the pairs behind it zero.
  void Pack(std::span<uint8_t, RecordSize> Bytes) const;
  // A length byte above 128 reads as 128 and a count above 64 as 64, so nothing reads past the
  // record.
  static TCairnFunctionDefinition Unpack(std::span<const uint8_t, RecordSize> Bytes);
};
using pCairnFunctionDefinition = TCairnFunctionDefinition*;

inline constexpr std::size_t MaxCustomFunctions = 1024;

// The slots the application's handler fills: slot 0 holds the definition at position 1. An
// index beyond the 1,024 slots is refused with an exception instead of writing past them.
class TCairnFunctionDefinitionSlots {
 public:
  std::unique_ptr<TCairnFunctionDefinition>& operator[](std::size_t Index);
  std::size_t size() const { return FSlots.size(); }

 private:
  friend class TCairnCustomFunctions;
  std::array<std::unique_ptr<TCairnFunctionDefinition>, MaxCustomFunctions> FSlots;
};

// Delivers the definitions: the count and the first count slots.
using TCairnGetFunctionsEvent = std::function<void(
    uint16_t& FunctionCount, TCairnFunctionDefinitionSlots& FunctionDefinitions)>;
// Computes one call. InParamDefinitions give each parameter's type, size and offset into
// InRecordBuffer, where each value sits behind its null flag; a BLOB value there is its length
// and the slot (index + 1) of its bytes in InBlobBuffers. The handler leaves ResultBuffer empty
// for NULL.
using TCairnFunctionEvent =
    std::function<void(std::string_view FunctionName, uint16_t InParamCount,
                       std::span<const TCairnFieldDefinition* const> InParamDefinitions,
                       std::span<const uint8_t> InRecordBuffer,
                       std::span<const std::vector<uint8_t>> InBlobBuffers, uint8_t ResultDataType,
                       uint8_t ResultSubType, std::optional<std::vector<uint8_t>>& ResultBuffer)>;

class TCairnCustomFunctions {
 public:
  TCairnCustomFunctions() = default;
  TCairnCustomFunctions(const TCairnCustomFunctions&) = delete;
  TCairnCustomFunctions& operator=(const TCairnCustomFunctions&) = delete;

  // A step of the engine's Initialize: asks the handler, when there is one, for the
  // definitions; the expression front end finds them through the process-wide engine manager. A count above 1,024 is cut to 1,024; slots filled behind the count are released.
  void LoadFunctionDefinitions();
  // A step of the engine's Reset: releases every definition; the count becomes 0.
  void FreeFunctionDefinitions();

  uint16_t FunctionCount() const { return FFunctionCount; }
  // Position 1 to FunctionCount; none for 0 and above the count.
  const TCairnFunctionDefinition* GetFunctionDefinitionByPos(uint16_t FunctionIndex) const;
  // The first definition, in position order, whose name equals the name without regard to case.
  const TCairnFunctionDefinition* GetFunctionDefinitionByName(
      std::string_view NameOfFunction) const;

  // One call of a custom function. ResultBuffer starts empty; the handler fills it, and an empty
  // buffer means NULL: without a handler every call is NULL, and so is a call whose handler
  // raised (a silent abort passes). ResultSize is the size of the buffer, 0 for NULL.
  void CustomFunction(std::string_view FunctionName, uint16_t InParamCount,
                      std::span<const TCairnFieldDefinition* const> InParamDefinitions,
                      std::span<const uint8_t> InRecordBuffer,
                      std::span<const std::vector<uint8_t>> InBlobBuffers, uint8_t ResultDataType,
                      uint8_t ResultSubType, int32_t& ResultSize,
                      std::optional<std::vector<uint8_t>>& ResultBuffer) const;

  const TCairnGetFunctionsEvent& OnGetCustomFunctions() const { return FOnGetCustomFunctions; }
  void SetOnGetCustomFunctions(TCairnGetFunctionsEvent Value) {
    FOnGetCustomFunctions = std::move(Value);
  }
  const TCairnFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
  void SetOnCustomFunction(TCairnFunctionEvent Value) { FOnCustomFunction = std::move(Value); }

 private:
  uint16_t FFunctionCount = 0;
  std::vector<std::unique_ptr<TCairnFunctionDefinition>> FFunctionDefinitions;
  TCairnGetFunctionsEvent FOnGetCustomFunctions;
  TCairnFunctionEvent FOnCustomFunction;
};

}  // namespace cairn
