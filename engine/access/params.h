#pragma once
// Query parameters: a collection of named, typed values that travel into SQL statements, server
// procedures and custom functions.
//
// A name may occur several times in one statement; the scanner then makes one item per
// occurrence, and every item stands for the first item of the collection with the same name
// (case-insensitive). Reading and writing the type or the value of any occurrence acts on that
// first item, so all occurrences share one type and one value. The resolution is made on every
// use rather than cached: items come and go inside update brackets, where no change notice would
// tell a cache that its item is gone.
//
// The scanner finds ":name" references in SQL text, splits the text into statements at ";" and
// replaces every reference by "?". The packed form is the engine's parameter form: one field
// definition per parameter and one record buffer holding, per parameter, a has-value byte and
// the value in its native layout; BLOB values and long strings take an 8-byte slot of a 32-bit
// length and a 32-bit index into the BLOB list (index + 1, 0 for NULL) instead of an address.
// Every BLOB parameter has its entry in that list, in order, an empty one when it is NULL.
//
// Thread contract: a collection belongs to the thread of its owner; nothing here locks.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/component.h"
#include "engine/access/dataset/field_types.h"
#include "engine/access/dataset/variant.h"
#include "engine/storage/field_definition.h"
#include "engine/support/currency.h"
#include "engine/support/date_time.h"

namespace cairn {

class TCairnBaseDataSet;
class TCairnParams;
struct TCairnProcedureParams;
class TField;
class TStream;
class TStringList;

inline constexpr std::string_view SParameterNotFound = "Parameter '%s' not found";
inline constexpr std::string_view SNoParameterType = "No parameter type for parameter '%s'";
inline constexpr std::string_view STooManyParameters = "Too many parameters (at most %s)";

// The most parameters one packed call carries.
inline constexpr int32_t MaxPackedParams = 1024;
// Longer 8-bit text travels as a memo BLOB value.
inline constexpr size_t MaxStringParamLength = 512;
// The room of a BLOB value or long string in the record buffer: its length and its BLOB index.
inline constexpr uint16_t BlobParamSlotSize = 8;
// The BCD layout of a parameter: precision 32 with four places.
inline constexpr int32_t ParamBcdPlaces = 4;

class TCairnParam : public TCollectionItem {
 public:
  TCairnParam() = default;

  TCairnParams* Params() const;
  std::string ClassName() const override { return "TCairnParam"; }
  // The name, else the class name.
  std::string DisplayName() const override;

  // ---- What the parameter is
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value);
  // The shared item's type; setting it clears the shared item's value.
  TFieldType DataType() const;
  void SetDataType(TFieldType Value);
  // The value was assigned by the program; only bound values are written into master fields.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }

  // ---- The value (of the shared item)
  Variant Value() const;
  // Bound unless Value is unassigned; NULL when it is unassigned or null; an unknown type is
  // taken from the variant's kind.
  void SetValue(const Variant& Value);
  // The NULL flag is set, or the value is null or unassigned.
  bool IsNull() const;

  // Typed readers answer the type's zero value for a NULL parameter and otherwise convert the
  // value (EVariantError when it cannot be converted); typed writers set this item's type first
  // and then the value.
  std::string AsString() const;  // a boolean reads "True" or "False"
  void SetAsString(std::string_view Value);
  // Like AsString, but writing keeps the type.
  std::string Text() const { return AsString(); }
  void SetText(std::string_view Value);
  std::string AsMemo() const;
  void SetAsMemo(std::string_view Value);
  // The raw bytes as an 8-bit string.
  std::string AsBlob() const;
  void SetAsBlob(std::string_view Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int32_t AsSmallInt() const;
  void SetAsSmallInt(int32_t Value);
  int32_t AsWord() const;
  void SetAsWord(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency Value);
  TCurrency AsBCD() const;
  void SetAsBCD(TCurrency Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  TDateTime AsDate() const;
  void SetAsDate(TDateTime Value);
  TDateTime AsTime() const;
  void SetAsTime(TDateTime Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);

  // Unassigned and NULL; acts on this item only and keeps Bound.
  void Clear();

  // ---- Copying
  // Another parameter: type, value (or Clear), Bound and name. Other items raise EConvertError.
  void Assign(const TCollectionItem& Source) override;
  void AssignTo(TCollectionItem& Dest) const override;
  // The field's value, type and name.
  void AssignField(const TField& Field);
  // The field's type (a fixed-length string field gives ftFixedChar, a memo field larger than
  // 512 gives ftString), then the value; Bound becomes true.
  void AssignFieldValue(const TField& Field, const Variant& Value);
  // A field takes the value.
  void AssignToField(TField& Field) const;
  // The list's text as a memo.
  void AssignStrings(const TStringList& Strings);
  // A table or query: the dataset saved into a stream becomes the BLOB value; the reverse loads
  // the dataset from the value's bytes.
  void AssignDataSet(TCairnBaseDataSet& DataSet);
  void AssignToDataSet(TCairnBaseDataSet& DataSet) const;

  // ---- Native layouts
  // The bytes GetData writes: EDatabaseError for an unknown or unsupported type.
  int32_t GetDataSize() const;
  // Writes the native layout of the value (NULL as the zero value) into the first GetDataSize
  // bytes of Buffer; a Buffer shorter than that raises EDatabaseError, and so does a number the
  // integer type cannot hold (the range error of fields, naming the parameter): it is never cut
  // to its low bits.
  void GetData(std::span<uint8_t> Buffer) const;
  // Reads a native layout of the type and sets the value with the type's writer. Strings and
  // memos read up to their terminator (or the end of Buffer), BLOB types up to the first zero.
  void SetData(std::span<const uint8_t> Buffer);
  // Stores raw bytes as a BLOB value.
  void SetBlobData(std::span<const uint8_t> Buffer);

  // ---- Files and streams: always a BLOB value, whatever BlobType says.
  void LoadFromFile(std::string_view FileName, TFieldType BlobType);
  void SaveToFile(std::string_view FileName) const;
  void LoadFromStream(TStream& Stream, TFieldType BlobType);
  void SaveToStream(TStream& Stream) const;

 private:
  friend class TCairnParams;
  // The first item of the collection with this name, else this one.
  TCairnParam& ResolveParam();
  const TCairnParam& ResolveParam() const;
  // The value as the type's writer stores it: sets the type, then the value as SetValue does.
  void SetTypedValue(TFieldType Type, Variant Value);
  // SetValue taking over the variant.
  void StoreValue(Variant&& Value);
  // NULL as this item holds it (not the shared item).
  bool NullHere() const { return FNull || FData.IsClear(); }
  // GetData for a Buffer known to be large enough.
  void PutData(TFieldType Type, std::span<uint8_t> Buffer) const;
  [[noreturn]] void TypeError(bool Unknown) const;
  // The value as a whole number within Low..High (a fraction rounded, as the integer readers
  // round it); the range error for a number outside.
  int64_t WholeNumberIn(int64_t Low, int64_t High) const;

  Variant FData;
  bool FNull = true;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  bool FBound = false;
  // What ResolveParam found, valid while the owner's layout stamp equals FSharedStamp.
  mutable const TCairnParam* FShared = nullptr;
  mutable uint32_t FSharedStamp = 0;
};

class TCairnParams : public TCollection {
 public:
  explicit TCairnParams(TComponent* AOwner = nullptr) : FOwner(AOwner) {}

  TComponent* Owner() const { return FOwner; }
  std::string ClassName() const override { return "TCairnParams"; }

  // The shared item standing for item Index (EListError outside the list).
  TCairnParam* Items(int32_t Index) const;
  // Item Index takes Value (Assign).
  void SetItems(int32_t Index, const TCairnParam& Value);
  TCairnParam* Add();
  // A new item with the name, then its type.
  TCairnParam& CreateParam(TFieldType FldType, std::string_view ParamName);
  // The first item of the name (case-insensitive); ParamByName raises "Parameter '%s' not
  // found" (on behalf of the owner), FindParam answers nullptr.
  TCairnParam& ParamByName(std::string_view Value) const;
  TCairnParam* FindParam(std::string_view Value) const;

  // For every parameter of Value, the item of the same name here (if any) takes it.
  void AssignValues(const TCairnParams& Value);
  // The by-name store of a run of several statements: every parameter of Value that has a value
  // or is bound is taken over by the item of its name here, or added when there is none, so
  // values set for one statement survive the scan of the next.
  void KeepValues(const TCairnParams& Value);
  // Same count, and every pair has the same variant kind and value (unless this one's value is
  // unassigned), the same name (exactly), type, NULL state and Bound.
  bool IsEqual(const TCairnParams& Value) const;
  // One name: that parameter's value. Several names separated by ";": a variant array, element
  // i for the i-th name. Every name must exist.
  Variant ParamValues(std::string_view ParamName) const;
  void SetParamValues(std::string_view ParamName, const Variant& Value);

  // Reads the binary "Data" property of older stored forms, replacing the items: a 32-bit
  // count; per parameter a 32-bit name length, the name, a type byte, for a known type a 32-bit
  // data length and the data, a NULL byte and a Bound byte. Every length is checked against the
  // stream (EStreamError when the stream ends early).
  void ReadBinaryData(TStream& Stream);

  // Scans one statement of Text from the 1-based position Pos: with CreateParams the collection
  // is first cleared and an item is added per named reference, typed from a "::TYPE" suffix.
  // StatementText receives the statement with every reference replaced by "?", without its ";".
  // Pos moves past the statement and the white space and comments after its ";"; Line and
  // Column follow it; LastLine and LastColumn receive where the statement started.
  void ScanStatement(std::string_view Text, int32_t& Pos, int32_t& Line, int32_t& Column,
                     int32_t& LastLine, int32_t& LastColumn, bool CreateParams,
                     std::string& StatementText);
  // The framework type a "::" suffix names (case-insensitive); ftUnknown for any other text.
  static TFieldType ParamTypeFromName(std::string_view TypeName);

  // Packs the shared items in order into definitions, one zero-filled record buffer and the
  // copies of BLOB values; the answer is the count. "No parameter type for parameter '%s'" for a
  // parameter without an engine type; more than MaxPackedParams parameters are refused.
  int32_t PackParams(std::vector<TCairnFieldDefinition>& Definitions,
                     std::vector<uint8_t>& RecordBuffer,
                     std::vector<std::vector<uint8_t>>& BlobBuffers) const;
  // Reads Count definitions: item i, or a new item of the definition's name. A definition with
  // an engine type sets the item's type. With ClearFirst the collection is first cleared and
  // the values are read (NULL without the has-value flag); without it values stay, which is how
  // a prepared statement types the parameters. Every offset, size and BLOB index is checked
  // against the buffers (EDatabaseError).
  void UnpackParams(int32_t Count, std::span<const TCairnFieldDefinition> Definitions,
                    bool ClearFirst, std::span<const uint8_t> RecordBuffer,
                    std::span<const std::vector<uint8_t>> BlobBuffers = {});
  // The same in the form server procedures exchange: packing fills it, reading replaces the
  // items by its parameters and values.
  void PackParams(TCairnProcedureParams& Packed) const;
  void UnpackParams(const TCairnProcedureParams& Packed);

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

 private:
  friend class TCairnParam;
  using TCollection::LayoutChanged;
  // The stored item, not the shared one.
  TCairnParam* RawItem(int32_t Index) const;

  TComponent* FOwner;
  // What packing keeps between executions of one statement: per parameter what its type alone
  // decides (engine type, how the value is laid out, a fixed size), worked out again for a
  // parameter whose type changed and for all when items or names changed (the layout stamp).
  // Values and the sizes of text are taken anew on every pack.
  enum class TPackKind : uint8_t { Fixed, Text, Blob, Other };
  struct TPackSlot {
    bool Known = false;
    TFieldType Type = ftUnknown;
    TEngineFieldType Engine;
    TPackKind Kind = TPackKind::Other;
    bool LongTextAsMemo = false;
    uint16_t FixedSize = 0;
  };
  const TPackSlot& PackSlot(int32_t Index, const TCairnParam& Param) const;
  mutable std::vector<TPackSlot> FPackSlots;
  mutable uint32_t FPackStamp = 0;
  // The definitions as the last pack wrote them (names and numbers hold until the stamp moves).
  mutable std::vector<TCairnFieldDefinition> FPackWritten;
  // Per pack: the shared item of each parameter.
  mutable std::vector<const TCairnParam*> FPackItems;
  // Per pack: each text parameter's text, and the converted text of a value held as no string.
  mutable std::vector<std::string_view> FPackTexts;
  mutable std::vector<std::string> FPackConverted;
  // Where FindParam starts looking: statements bind their parameters mostly in order.
  mutable int32_t FFindFrom = 0;
};

}  // namespace cairn
