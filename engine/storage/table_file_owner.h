#pragma once
// What the index and BLOB files of a table need of the table that owns them, beyond what the block
// cache needs: the sizes fixed in the data header, the field definitions keys are built from, the
// table's cipher, the verify and repair log of the cursor that repairs, and the reply of the
// server for a remote table. The table manager implements it; tests use small fakes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/buffer_cache.h"
#include "engine/storage/field_definition.h"

namespace cairn {

class TCairnCursor;

class TCairnTableFileOwner : public TCairnBufferedFileOwner {
 public:
  // The data header's page size of the index file and block size of the BLOB file, headers
  // included. Raw header values: the files check them before use.
  virtual int32_t IndexPageSize() const = 0;
  virtual int32_t BlobBlockSize() const = 0;
  // The stored field whose FieldNum is FieldNum, or null when the table has none.
  virtual const TCairnFieldDefinition* FindFieldDefinition(uint16_t FieldNum) const = 0;

  // An encrypted table enciphers every unit of the index and BLOB files just before it is written
  // and deciphers it right after it is read; each call is one unit, chained from the start.
  virtual bool Encrypted() const { return false; }
  virtual void Encrypt(std::span<uint8_t> /*Buffer*/) {}
  virtual void Decrypt(std::span<uint8_t> /*Buffer*/) {}

  // One message of a verification or repair, for the log of the cursor running it.
  virtual void LogRepairMessage(TCairnCursor* Cursor, std::string_view Message) = 0;

  // The next item of the session's current reply (a table of a remote session). Raises 15002
  // when the reply holds no further item.
  virtual std::vector<uint8_t> UnpackReplyItem() = 0;
};

}  // namespace cairn
