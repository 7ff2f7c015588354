/*
 * Keeps the declarations of custom SQL functions and turns them into the definitions the engine
 * takes. Changes pass CheckEngineInactive before anything is written. Reading or setting a
 * function's name, result type or parameters goes through Resolved(), which leads a repeated name
 * back to its first declaration, while Assign writes the item itself. BuildFunctionDefinitions
 * then walks the resolved items, refuses types the engine has no counterpart for and fills one
 * slot per declaration.
 */
#include "engine/access/functions.h"

#include <algorithm>
#include <utility>

#include "engine/access/component_errors.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/engine.h"
#include "engine/access/engine_instance.h"

namespace cairn {

// No engine instance counts as inactive, so functions can be declared before one exists. Callers
// run this ahead of their first write, so a refusal finds the declaration untouched.
void CheckEngineInactive() {
  TCairnEngineInstance* instance = EngineInstance();
  if (instance != nullptr && instance->Active()) DatabaseError(SEngineActive);
}

// ---- TCairnFunctionParam

void TCairnFunctionParam::SetDataType(TFieldType Value) {
  // Writing the type it already has changes nothing and is therefore accepted even while the
  // engine is active.
  if (Value == FDataType) return;
  CheckEngineInactive();
  FDataType = Value;
  Changed(false);
}

void TCairnFunctionParam::Assign(const TCollectionItem& Source) {
  const auto* param = dynamic_cast<const TCairnFunctionParam*>(&Source);
  if (param == nullptr) return TCollectionItem::Assign(Source);
  CheckEngineInactive();
  FDataType = param->FDataType;
  Changed(false);
}

// ---- TCairnFunctionParams

TCairnFunctionParam* TCairnFunctionParams::Items(int32_t Index) const {
  // The cast holds because CreateItem makes nothing but TCairnFunctionParam.
  return static_cast<TCairnFunctionParam*>(TCollection::Items(Index));
}

TCairnFunctionParam& TCairnFunctionParams::CreateFunctionParam(TFieldType DataType) {
  // Checked before Add, so that a refused call leaves no parameter without a type behind.
  CheckEngineInactive();
  auto* param = static_cast<TCairnFunctionParam*>(Add());
  param->SetDataType(DataType);
  return *param;
}

bool TCairnFunctionParams::IsEqual(const TCairnFunctionParams& Value) const {
  // With equal counts, every index of this list is also valid in Value.
  if (Count() != Value.Count()) return false;
  for (int32_t I = 0; I < Count(); ++I)
    if (Items(I)->DataType() != Value.Items(I)->DataType()) return false;
  return true;
}

void TCairnFunctionParams::Assign(const TCollection& Source) {
  CheckEngineInactive();
  TCollection::Assign(Source);
}

std::unique_ptr<TCollectionItem> TCairnFunctionParams::CreateItem() {
  return std::make_unique<TCairnFunctionParam>();
}

// ---- TCairnFunction

TCairnFunction::TCairnFunction() : FFunctionParams(std::make_unique<TCairnFunctionParams>(this)) {}

std::string TCairnFunction::DisplayName() const {
  return Name().empty() ? TCollectionItem::DisplayName() : Name();
}

const TCairnFunction& TCairnFunction::Resolved() const {
  // The scan uses the base class's Items on purpose: TCairnFunctions::Items resolves what it
  // returns and would come back here without end. With "Tax" at 0 and "tax" at 1, item 1 resolves
  // to item 0, and item 0 stops at itself. An unnamed item, or one outside a collection, stands
  // for itself.
  const TCollection* owner = Collection();
  if (FName.empty() || owner == nullptr) return *this;
  for (int32_t I = 0; I < owner->Count(); ++I) {
    const auto* item = static_cast<const TCairnFunction*>(owner->Items(I));
    if (item == this || SameName(item->FName, FName)) return *item;
  }
  return *this;
}

TCairnFunction& TCairnFunction::Resolved() {
  return const_cast<TCairnFunction&>(std::as_const(*this).Resolved());
}

void TCairnFunction::SetName(std::string_view Value) {
  TCairnFunction& target = Resolved();
  // The comparison is exact, so a change of case alone counts as a change.
  if (target.FName == Value) return;
  CheckEngineInactive();
  target.FName = Value;
  target.Changed(false);
}

void TCairnFunction::SetResultType(TFieldType Value) {
  TCairnFunction& target = Resolved();
  if (target.FResultType == Value) return;
  CheckEngineInactive();
  target.FResultType = Value;
  target.Changed(false);
}

void TCairnFunction::SetParams(const TCairnFunctionParams& Value) {
  CheckEngineInactive();
  Resolved().FFunctionParams->Assign(Value);
}

void TCairnFunction::Assign(const TCollectionItem& Source) {
  const auto* function = dynamic_cast<const TCairnFunction*>(&Source);
  if (function == nullptr) return TCollectionItem::Assign(Source);
  CheckEngineInactive();
  // The fields are written directly. The setters would go through Resolved() and could change an
  // earlier item of the same name instead of this one.
  FResultType = function->ResultType();
  FName = function->Name();
  FFunctionParams->Assign(function->Params());
  Changed(false);
}

// ---- TCairnFunctions

TCairnFunction* TCairnFunctions::Items(int32_t Index) const {
  // The answer may sit at a lower index than asked for, and two indexes can give the same pointer.
  return &static_cast<TCairnFunction*>(TCollection::Items(Index))->Resolved();
}

void TCairnFunctions::SetItems(int32_t Index, const TCairnFunction& Value) {
  // Unlike Items, this writes to the item at Index itself and not to the one it stands for.
  static_cast<TCairnFunction*>(TCollection::Items(Index))->Assign(Value);
}

TCairnFunction& TCairnFunctions::CreateFunction(TFieldType ResultType,
                                                std::string_view FunctionName) {
  CheckEngineInactive();
  auto* function = static_cast<TCairnFunction*>(Add());
  // The type first, while the new item stands for itself: a name declared before keeps its
  // first declaration's type.
  function->SetResultType(ResultType);
  function->SetName(FunctionName);
  // The new item is returned, but its accessors may already lead elsewhere: after "Tax", a second
  // "tax" answers with the first one's result type, and parameters added through its Params() go
  // to the first.
  return *function;
}

TCairnFunction* TCairnFunctions::FindFunction(std::string_view Value) const {
  for (int32_t I = 0; I < Count(); ++I) {
    // Name() scans the list again for each named item, so the cost grows with the square of the
    // count. The first match is the first declaration of that name.
    auto* function = static_cast<TCairnFunction*>(TCollection::Items(I));
    if (SameName(function->Name(), Value)) return function;
  }
  return nullptr;
}

TCairnFunction& TCairnFunctions::FunctionByName(std::string_view Value) const {
  TCairnFunction* function = FindFunction(Value);
  // DatabaseErrorFmt does not return, so the pointer is not null below.
  if (function == nullptr) DatabaseErrorFmt(SFunctionNotFound, {Value}, FOwner);
  return *function;
}

bool TCairnFunctions::IsEqual(const TCairnFunctions& Value) const {
  if (Count() != Value.Count()) return false;
  for (int32_t I = 0; I < Count(); ++I)
    if (Items(I)->Name() != Value.Items(I)->Name() ||
        Items(I)->ResultType() != Value.Items(I)->ResultType())
      return false;
  return true;
}

void TCairnFunctions::Assign(const TCollection& Source) {
  CheckEngineInactive();
  TCollection::Assign(Source);
}

std::unique_ptr<TCollectionItem> TCairnFunctions::CreateItem() {
  return std::make_unique<TCairnFunction>();
}

uint16_t TCairnFunctions::BuildFunctionDefinitions(TCairnFunctionDefinitionSlots& List) const {
  // The engine has room for this many; more declarations are a limit the application keeps.
  const int32_t count = std::min<int32_t>(Count(), static_cast<int32_t>(List.size()));
  for (int32_t I = 0; I < count; ++I) {
    const TCairnFunction& function = *Items(I);
    auto definition = std::make_unique<TCairnFunctionDefinition>();
    // Only the engine's copy of the name is cut; the error messages below show it in full.
    definition->FunctionName = function.Name().substr(0, TCairnFunctionDefinition::MaxNameLength);
    const TEngineFieldType result = FieldTypeToEngineType(function.ResultType());
    if (result.DataType == 0) DatabaseErrorFmt(SNoFunctionResultType, {function.Name()}, FOwner);
    definition->ResultType = result.DataType;
    definition->ResultSubType = result.SubType;
    const TCairnFunctionParams& params = function.Params();
    // Checked before the loop writes into the fixed parameter array, and before the count is
    // narrowed to 8 bits.
    if (params.Count() > static_cast<int32_t>(TCairnFunctionDefinition::MaxParams))
      DatabaseErrorFmt(SFunctionTooManyParams, {function.Name()}, FOwner);
    definition->ParamCount = static_cast<uint8_t>(params.Count());
    for (int32_t P = 0; P < params.Count(); ++P) {
      const TEngineFieldType type = FieldTypeToEngineType(params.Items(P)->DataType());
      if (type.DataType == 0)
        DatabaseErrorFmt(SFunctionParamTypeMissing, {function.Name()}, FOwner);
      definition->ParamDefinitions[static_cast<size_t>(P)] = {type.DataType, type.SubType};
    }
    // Moved in only when complete, so an error leaves this slot as it was, though the slots before
    // it are already filled.
    List[static_cast<size_t>(I)] = std::move(definition);
  }
  return static_cast<uint16_t>(count);
}

}  // namespace cairn
