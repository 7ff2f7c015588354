#pragma once
// The application's custom SQL functions: each declared with its result type and the types of
// its parameters in the engine component's Functions collection. The engine reads the
// declarations once, while it is being activated (BuildFunctionDefinitions), so they change only
// while the engine is inactive; every call is answered by the engine's OnCustomFunction event.
//
// A name may be declared twice: an item stands for the first item of its collection with the
// same name (case-insensitive), so both behave as the first. The resolution is made on every use.
//
// Thread contract: declarations belong to the user-interface thread and are set before
// activation; the engine only reads them during activation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/component.h"
#include "engine/access/dataset/field_types.h"
#include "engine/storage/custom_functions.h"

namespace cairn {

class TCairnFunction;

inline constexpr std::string_view SFunctionNotFound = "Function '%s' not found";
inline constexpr std::string_view SNoFunctionResultType =
    "No function result type for function '%s'";
inline constexpr std::string_view SFunctionParamTypeMissing =
    "Function parameter data type missing for function '%s'";
inline constexpr std::string_view SFunctionTooManyParams =
    "Too many parameters for function '%s' (at most 64)";

class TCairnFunctionParam : public TCollectionItem {
 public:
  std::string ClassName() const override { return "TCairnFunctionParam"; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  void Assign(const TCollectionItem& Source) override;

 private:
  TFieldType FDataType = ftUnknown;
};

class TCairnFunctionParams : public TCollection {
 public:
  explicit TCairnFunctionParams(TCairnFunction* AOwner = nullptr) : FOwner(AOwner) {}
  std::string ClassName() const override { return "TCairnFunctionParams"; }
  TCairnFunction* Owner() const { return FOwner; }
  TCairnFunctionParam* Items(int32_t Index) const;
  TCairnFunctionParam& CreateFunctionParam(TFieldType DataType);
  // The same count and, pairwise, the same data type.
  bool IsEqual(const TCairnFunctionParams& Value) const;
  void Assign(const TCollection& Source) override;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

 private:
  TCairnFunction* FOwner;
};

class TCairnFunction : public TCollectionItem {
 public:
  TCairnFunction();
  std::string ClassName() const override { return "TCairnFunction"; }
  std::string DisplayName() const override;

  // Name, result type and parameters act on the item this one stands for.
  const std::string& Name() const { return Resolved().FName; }
  void SetName(std::string_view Value);
  TFieldType ResultType() const { return Resolved().FResultType; }
  void SetResultType(TFieldType Value);
  TCairnFunctionParams& Params() { return *Resolved().FFunctionParams; }
  const TCairnFunctionParams& Params() const { return *Resolved().FFunctionParams; }
  void SetParams(const TCairnFunctionParams& Value);
  void Assign(const TCollectionItem& Source) override;

  // The first item of the collection with this name, or this one.
  const TCairnFunction& Resolved() const;
  TCairnFunction& Resolved();

 private:
  std::string FName;
  TFieldType FResultType = ftUnknown;
  std::unique_ptr<TCairnFunctionParams> FFunctionParams;
};

class TCairnFunctions : public TCollection {
 public:
  explicit TCairnFunctions(TComponent* AOwner = nullptr) : FOwner(AOwner) {}
  std::string ClassName() const override { return "TCairnFunctions"; }
  TComponent* Owner() const { return FOwner; }

  // The item Index stands for (EListError outside the list).
  TCairnFunction* Items(int32_t Index) const;
  void SetItems(int32_t Index, const TCairnFunction& Value);
  TCairnFunction& CreateFunction(TFieldType ResultType, std::string_view FunctionName);
  TCairnFunction* FindFunction(std::string_view Value) const;
  TCairnFunction& FunctionByName(std::string_view Value) const;
  // The same count and, pairwise, the same name (exactly) and result type.
  bool IsEqual(const TCairnFunctions& Value) const;
  void Assign(const TCollection& Source) override;

  // The engine form of every declaration in order into List; the answer is the count. A
  // declaration without an engine result type, or with a parameter without one, is refused.
  uint16_t BuildFunctionDefinitions(TCairnFunctionDefinitionSlots& List) const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

 private:
  TComponent* FOwner;
};

// "Cannot perform this operation when the engine is active" while the global engine is.
void CheckEngineInactive();

}  // namespace cairn
