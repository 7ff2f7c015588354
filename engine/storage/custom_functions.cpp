// Custom function definitions and calls.

#include "engine/storage/custom_functions.h"

#include <algorithm>
#include <string>

#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"

namespace cairn {

// The record is zeroed first, so a short name or unused parameter pairs leave nothing of the
// buffer's earlier content behind. The name "Abs" puts 3 in byte 0 and its letters in bytes 1 to
// 3.
void TCairnFunctionDefinition::Pack(std::span<uint8_t, RecordSize> Bytes) const {
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  const std::size_t NameLength = std::min(FunctionName.size(), MaxNameLength);
  Bytes[0] = static_cast<uint8_t>(NameLength);
  std::copy_n(FunctionName.begin(), NameLength, Bytes.begin() + 1);
  Bytes[ResultTypeOffset] = ResultType;
  Bytes[ResultSubTypeOffset] = ResultSubType;
  const std::size_t Count = std::min<std::size_t>(ParamCount, MaxParams);
  Bytes[ParamCountOffset] = static_cast<uint8_t>(Count);
  // Each pair takes two bytes: the third parameter (I = 2) puts its type at 132 + 4 = 136 and its
  // sub type at 137.
  for (std::size_t I = 0; I < Count; ++I) {
    Bytes[ParamDefinitionsOffset + 2 * I] = ParamDefinitions[I].DataType;
    Bytes[ParamDefinitionsOffset + 2 * I + 1] = ParamDefinitions[I].SubType;
  }
}

TCairnFunctionDefinition TCairnFunctionDefinition::Unpack(
    std::span<const uint8_t, RecordSize> Bytes) {
  // The definition starts from its defaults, so parameters behind the clamped count read as type 0
  // whatever the record holds there.
  TCairnFunctionDefinition Definition;
  const std::size_t NameLength = std::min<std::size_t>(Bytes[0], MaxNameLength);
  Definition.FunctionName.assign(reinterpret_cast<const char*>(Bytes.data()) + 1, NameLength);
  Definition.ResultType = Bytes[ResultTypeOffset];
  Definition.ResultSubType = Bytes[ResultSubTypeOffset];
  Definition.ParamCount =
      static_cast<uint8_t>(std::min<std::size_t>(Bytes[ParamCountOffset], MaxParams));
  for (std::size_t I = 0; I < Definition.ParamCount; ++I) {
    Definition.ParamDefinitions[I].DataType = Bytes[ParamDefinitionsOffset + 2 * I];
    Definition.ParamDefinitions[I].SubType = Bytes[ParamDefinitionsOffset + 2 * I + 1];
  }
  return Definition;
}

std::unique_ptr<TCairnFunctionDefinition>& TCairnFunctionDefinitionSlots::operator[](
    std::size_t Index) {
  // The index is unsigned, so a negative number passed by a handler arrives as a huge one and is
  // refused here too.
  if (Index >= FSlots.size())
    throw Exception("Custom function slot " + std::to_string(Index) + " is beyond the " +
                    std::to_string(FSlots.size()) + " slots");
  return FSlots[Index];
}

void TCairnCustomFunctions::LoadFunctionDefinitions() {
  // The old definitions go first: without a handler, or when the handler raises, the list is empty
  // and the count 0.
  FreeFunctionDefinitions();
  if (!FOnGetCustomFunctions) return;
  // The slots own what the handler stored, also when it raises part-way.
  auto Slots = std::make_unique<TCairnFunctionDefinitionSlots>();
  uint16_t Count = 0;
  FOnGetCustomFunctions(Count, *Slots);
  Count = static_cast<uint16_t>(std::min<std::size_t>(Count, MaxCustomFunctions));
  FFunctionDefinitions.reserve(Count);
  // Definitions move by position, empty slots included. A slot the handler skipped stays a null
  // entry, so later positions do not shift; the search by name passes over it.
  for (std::size_t I = 0; I < Count; ++I)
    FFunctionDefinitions.push_back(std::move(Slots->FSlots[I]));
  FFunctionCount = Count;
}

void TCairnCustomFunctions::FreeFunctionDefinitions() {
  FFunctionDefinitions.clear();
  FFunctionCount = 0;
}

const TCairnFunctionDefinition* TCairnCustomFunctions::GetFunctionDefinitionByPos(
    uint16_t FunctionIndex) const {
  // Positions start at 1 while the vector starts at 0. The pointer handed out belongs to the list
  // and dies with FreeFunctionDefinitions or the next load.
  if (FunctionIndex == 0 || FunctionIndex > FFunctionCount) return nullptr;
  return FFunctionDefinitions[FunctionIndex - 1].get();
}

const TCairnFunctionDefinition* TCairnCustomFunctions::GetFunctionDefinitionByName(
    std::string_view NameOfFunction) const {
  for (const auto& Definition : FFunctionDefinitions)
    if (Definition && CompareTextNoCase(Definition->FunctionName, NameOfFunction) == 0)
      return Definition.get();
  return nullptr;
}

void TCairnCustomFunctions::CustomFunction(
    std::string_view FunctionName, uint16_t InParamCount,
    std::span<const TCairnFieldDefinition* const> InParamDefinitions,
    std::span<const uint8_t> InRecordBuffer, std::span<const std::vector<uint8_t>> InBlobBuffers,
    uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
    std::optional<std::vector<uint8_t>>& ResultBuffer) const {
  // Both outputs are cleared before anything can return or raise, so a value from the previous row
  // cannot pass for this call's result.
  ResultBuffer.reset();
  ResultSize = 0;
  if (!FOnCustomFunction) return;
  // The handler never sees more parameters than it has definitions for.
  const auto Count =
      static_cast<uint16_t>(std::min<std::size_t>(InParamCount, InParamDefinitions.size()));
  try {
    FOnCustomFunction(FunctionName, Count, InParamDefinitions.first(Count), InRecordBuffer,
                      InBlobBuffers, ResultDataType, ResultSubType, ResultBuffer);
  } catch (const EAbort&) {
    // This handler has to stand before the catch-all, which would otherwise turn the abort into a
    // NULL and let the evaluation run on.
    ResultBuffer.reset();
    throw;
  } catch (...) {
    // The row's value is NULL; evaluation goes on.
    ResultBuffer.reset();
  }
  // A buffer that is present but holds no bytes also gives size 0, so the size alone does not tell
  // an empty value from NULL.
  if (ResultBuffer) ResultSize = static_cast<int32_t>(ResultBuffer->size());
}

}  // namespace cairn
