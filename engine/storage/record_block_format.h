#pragma once
// The layouts of the record-block requests, shared by the client cursor and the server: the
// per-record results written into a block's record buffers, and the parameter record that carries
// the field values of an add or update block.
//
// Parameter record: one entry per logical field of the cursor, in field order. A field other than
// a BLOB takes its has-value byte (not 0: a value follows) and DataSize value bytes. A BLOB field
// takes 9 bytes: its has-value byte, the length of its bytes (signed 32-bit little-endian) and a
// 4-byte slot that older peers filled with a memory address. No address ever crosses the wire: the
// slot is written as zero and ignored on receipt, and the BLOB's bytes travel beside the entries
// (on the wire, as the parameter that follows the entry). The server's description of a 13-byte
// BLOB block (a wider address) is not followed: both sides use these 9 bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/field_definition.h"

namespace cairn {

class TCairnRequestBuilder;

namespace BlockBlobEntryOffsets {
inline constexpr std::size_t HasValue = 0;
inline constexpr std::size_t Length = 1;
inline constexpr std::size_t Slot = 5;
}  // namespace BlockBlobEntryOffsets
inline constexpr std::size_t BlockBlobEntrySize = 9;
static_assert(BlockBlobEntryOffsets::Slot + 4 == BlockBlobEntrySize);

// The result of one record of a refresh, add, update or delete block, in the record buffer's
// status byte; for BlockRecordGone after a failed look-up and for BlockRecordFailed the record
// number field holds the engine error code (the rest of a gone record's buffer is zero).
inline constexpr uint8_t BlockRecordDone = 0;
inline constexpr uint8_t BlockRecordGone = 1;
inline constexpr uint8_t BlockRecordFailed = 2;

// The field values of one record of an add or update block.
struct TCairnBlockParamRecord {
  // The entries one after another.
  std::vector<uint8_t> Entries;
  // The bytes of each BLOB field, in field order.
  std::vector<std::vector<uint8_t>> BlobValues;
};

// One field's entry read back: whether it has a value, and the value (DataSize bytes, or a BLOB's
// bytes).
struct TCairnBlockParamValue {
  bool HasValue = false;
  std::span<const uint8_t> Value;
};

// The fields of a parameter record, in order.
using TCairnBlockParamFields = std::vector<const TCairnFieldDefinition*>;

std::size_t BlockParamEntrySize(const TCairnFieldDefinition& Field);

// Appends the next field's entry; no Value is NULL. A non-BLOB value must hold DataSize bytes.
void AddBlockParamValue(TCairnBlockParamRecord& Record, const TCairnFieldDefinition& Field,
                        std::optional<std::span<const uint8_t>> Value);

// Reads the entries in field order. A record that does not match the fields (a short entry, a
// BLOB length that is negative or not the length of its bytes, entries or BLOB values left over)
// raises 11308: it comes from a peer.
std::vector<TCairnBlockParamValue> ReadBlockParamRecord(const TCairnBlockParamFields& Fields,
                                                        const TCairnBlockParamRecord& Record);

// The wire form: each entry as one parameter, a BLOB's entry (its slot zero) followed by a
// parameter holding its bytes.
void PackBlockParamRecord(TCairnRequestBuilder& Request, const TCairnBlockParamFields& Fields,
                          const TCairnBlockParamRecord& Record);
// The receiving side: NextItem gives the next parameter of at most MaxLength bytes (the reader
// checks lengths against what was received). The slot is cleared as the entry is taken.
TCairnBlockParamRecord UnpackBlockParamRecord(
    const TCairnBlockParamFields& Fields,
    const std::function<std::vector<uint8_t>(std::size_t MaxLength)>& NextItem);

}  // namespace cairn
