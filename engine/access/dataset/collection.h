#pragma once
// The platform's collections: an owning, ordered list of items made by the collection itself
// (each collection class makes its own kind of item), with update brackets that hold back change
// notices until the outermost EndUpdate; named items; and the definition collections of a
// dataset, which report their changes to the dataset and look their items up by name without
// regard to letter case.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCollection;
class TDataSet;

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

class TCollectionItem {
 public:
  TCollectionItem() = default;
  virtual ~TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Unique within the collection, never reused; items keep it when they move.
  int32_t ID() const { return FID; }
  // The position in the collection, -1 outside one.
  int32_t Index() const;
  void SetIndex(int32_t Value);
  virtual std::string ClassName() const { return "TCollectionItem"; }
  // What editors and messages show: the class name unless a subclass knows better.
  virtual std::string DisplayName() const { return ClassName(); }
  // Copies another item of a kind this one knows; other sources are asked to copy themselves
  // (AssignTo), which by default raises EConvertError ("Cannot assign a TIndexDef to a
  // TFieldDef"). A class that can fill items of another kind overrides AssignTo.
  virtual void Assign(const TCollectionItem& Source);
  virtual void AssignTo(TCollectionItem& Dest) const;

 protected:
  // Reports a change of this item (AllItems: one that concerns the whole collection).
  void Changed(bool AllItems);
  [[noreturn]] void AssignError(const TCollectionItem& Source) const;

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int32_t FID = 0;
};

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t Index);
  void Delete(int32_t Index);
  void Clear();
  // Raises EListError for an index outside 0 .. Count - 1.
  TCollectionItem* Items(int32_t Index) const;
  TCollectionItem* FindItemID(int32_t ID) const;
  void BeginUpdate() { ++FUpdateCount; }
  // The outermost EndUpdate reports one change.
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  // Replaces the items with copies of Source's (each item's Assign), as one change.
  virtual void Assign(const TCollection& Source);
  virtual std::string ClassName() const { return "TCollection"; }
  // Grows whenever items are added, removed or moved (also inside update brackets), so that a
  // cached position or item pointer can be checked cheaply.
  uint32_t LayoutStamp() const { return FLayoutStamp; }

 protected:
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  // For subclasses whose items' identity depends on more than their place (a renamed item).
  void LayoutChanged() { ++FLayoutStamp; }
  // A change of Item (nullptr: of the collection); not called inside update brackets.
  virtual void Update(TCollectionItem* Item) {}
  // The whole collection changed.
  void Changed();

 private:
  friend class TCollectionItem;
  void MoveItem(int32_t From, int32_t To);
  void ItemChanged(TCollectionItem* Item);

  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int32_t FNextID = 0;
  int32_t FUpdateCount = 0;
  uint32_t FLayoutStamp = 1;
};

class TNamedItem : public TCollectionItem {
 public:
  const std::string& Name() const { return FName; }
  // In a definition collection a name already used by another item raises "Duplicate name".
  virtual void SetName(std::string_view Value);
  std::string ClassName() const override { return "TNamedItem"; }
  std::string DisplayName() const override { return FName.empty() ? ClassName() : FName; }

 protected:
  // Stores the name without checks or change notice (collections filling themselves).
  void StoreName(std::string_view Value) { FName.assign(Value); }

 private:
  std::string FName;
};

class TDefCollection : public TCollection {
 public:
  explicit TDefCollection(TDataSet* DataSet) : FDataSet(DataSet) {}

  TDataSet* DataSet() const { return FDataSet; }
  // True while the collection mirrors the structure its dataset reported.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // After every change outside update brackets, once the dataset was told.
  void SetOnUpdate(std::function<void(TDefCollection&)> Value) { FOnUpdate = std::move(Value); }
  TNamedItem* Find(std::string_view Name) const;  // none: nullptr
  int32_t IndexOf(std::string_view Name) const;   // none: -1
  void GetItemNames(TStringList& List) const;

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
  std::function<void(TDefCollection&)> FOnUpdate;
};

// Case-insensitive comparison of field and definition names (the code page's casing).
bool SameName(std::string_view A, std::string_view B);

}  // namespace cairn
