/*
 * Builds, checks and moves the field values of one record of a block request. Each field takes one
 * fixed-size entry in a single byte buffer, led by a byte that says whether it has a value, while
 * BLOB bytes wait in a separate list in field order. Nothing in the record names its fields, so
 * adding, packing, unpacking and reading must all walk the same fields in the same order. Packing
 * checks the record before its first item goes out, and unpacking checks it once the last has come
 * in, both through the reading function.
 */
#include "engine/storage/record_block_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

[[noreturn]] void RaiseInvalidParamRecord() {
  TCairnErrorContext context;
  context.Message = "Invalid record-block field values";
  GetEngineManager().RaiseError(CAIRN_REMOTEINVREQUEST, context);
}

}  // namespace

// A plain field needs its data size plus the leading byte, so 4 bytes of data take 5; a BLOB entry
// has one size whatever its value's length.
std::size_t BlockParamEntrySize(const TCairnFieldDefinition& Field) {
  return Field.DataType == dtBlob ? BlockBlobEntrySize : std::size_t{Field.DataSize} + 1;
}

void AddBlockParamValue(TCairnBlockParamRecord& Record, const TCairnFieldDefinition& Field,
                        std::optional<std::span<const uint8_t>> Value) {
  const std::size_t at = Record.Entries.size();
  // The zero fill is what a null plain field keeps after its leading byte.
  Record.Entries.resize(at + BlockParamEntrySize(Field), 0);
  std::span<uint8_t> entry = std::span<uint8_t>(Record.Entries).subspan(at);
  entry[0] = Value ? 1 : 0;
  if (Field.DataType == dtBlob) {
    std::vector<uint8_t> bytes;
    if (Value) bytes.assign(Value->begin(), Value->end());
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      throw Exception("BLOB value of field '" + Field.FieldName + "' too large for a block");
    PutI32LE(entry, BlockBlobEntryOffsets::Length, static_cast<int32_t>(bytes.size()));
    // A null BLOB adds an empty item too, which keeps the list in step with the BLOB fields.
    Record.BlobValues.push_back(std::move(bytes));
    return;
  }
  if (!Value) return;
  // A longer value passes, but only its first DataSize bytes are stored.
  if (Value->size() < Field.DataSize)
    throw Exception("Value of field '" + Field.FieldName + "' too short");
  std::copy_n(Value->begin(), Field.DataSize, entry.begin() + 1);
}

std::vector<TCairnBlockParamValue> ReadBlockParamRecord(const TCairnBlockParamFields& Fields,
                                                        const TCairnBlockParamRecord& Record) {
  std::vector<TCairnBlockParamValue> values;
  values.reserve(Fields.size());
  const std::span<const uint8_t> entries(Record.Entries);
  std::size_t at = 0;
  std::size_t blob = 0;
  for (const TCairnFieldDefinition* field : Fields) {
    const std::size_t size = BlockParamEntrySize(*field);
    // The offset never passes the end, so the subtraction cannot wrap. With data sizes 4 and 2 the
    // entries need 5 + 3 bytes; given 7, the second field finds 2 left and raises.
    if (entries.size() - at < size) RaiseInvalidParamRecord();
    const std::span<const uint8_t> entry = entries.subspan(at, size);
    at += size;
    TCairnBlockParamValue value;
    value.HasValue = entry[BlockBlobEntryOffsets::HasValue] != 0;
    if (field->DataType == dtBlob) {
      // The slot is not looked at: the bytes are the ones that came with the record.
      const int32_t length = GetI32LE(entry, BlockBlobEntryOffsets::Length);
      // The count is tested first because the last test indexes the list.
      if (blob >= Record.BlobValues.size() || length < 0 ||
          static_cast<std::size_t>(length) != Record.BlobValues[blob].size())
        RaiseInvalidParamRecord();
      value.Value = Record.BlobValues[blob++];
    } else {
      value.Value = entry.subspan(1);
    }
    values.push_back(value);
  }
  // Bytes or BLOBs left over mean the record was made for other fields.
  if (at != entries.size() || blob != Record.BlobValues.size()) RaiseInvalidParamRecord();
  return values;
}

void PackBlockParamRecord(TCairnRequestBuilder& Request, const TCairnBlockParamFields& Fields,
                          const TCairnBlockParamRecord& Record) {
  ReadBlockParamRecord(Fields, Record);  // the record must fit the fields before anything goes
  const std::span<const uint8_t> entries(Record.Entries);
  std::size_t at = 0;
  std::size_t blob = 0;
  for (const TCairnFieldDefinition* field : Fields) {
    const std::size_t size = BlockParamEntrySize(*field);
    if (field->DataType != dtBlob) {
      Request.Pack(entries.subspan(at, size));
    } else {
      std::array<uint8_t, BlockBlobEntrySize> entry{};
      // Bytes from the slot onwards go out as zeros, whatever the record holds there.
      std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(at), BlockBlobEntryOffsets::Slot,
                  entry.begin());
      Request.Pack(entry);
      // A BLOB field makes two items, entry then bytes, and the unpacking side asks for them in
      // that order.
      Request.Pack(Record.BlobValues[blob++]);
    }
    at += size;
  }
}

TCairnBlockParamRecord UnpackBlockParamRecord(
    const TCairnBlockParamFields& Fields,
    const std::function<std::vector<uint8_t>(std::size_t MaxLength)>& NextItem) {
  TCairnBlockParamRecord record;
  for (const TCairnFieldDefinition* field : Fields) {
    const std::size_t size = BlockParamEntrySize(*field);
    std::vector<uint8_t> entry = NextItem(size);
    if (entry.size() != size) RaiseInvalidParamRecord();
    if (field->DataType == dtBlob) {
      std::fill_n(entry.begin() + BlockBlobEntryOffsets::Slot, 4, uint8_t{0});
      record.BlobValues.push_back(
          NextItem(static_cast<std::size_t>(std::numeric_limits<int32_t>::max())));
    }
    record.Entries.insert(record.Entries.end(), entry.begin(), entry.end());
  }
  // Called for its checks alone: here each BLOB's stored length is compared with the bytes that
  // arrived.
  ReadBlockParamRecord(Fields, record);
  return record;
}

}  // namespace cairn
