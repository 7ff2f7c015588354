#pragma once
// The stream through which BLOB, memo and graphic fields read and write the value of a BLOB
// field of an engine dataset's current record. It works on the cursor's open BLOB of the record
// buffer, piece by piece: a value is never loaded whole.

#include <cstdint>
#include <span>

#include "engine/access/dataset/dataset.h"
#include "engine/support/stream.h"

namespace cairn {

class TCairnBaseDataSet;

class TCairnBlobStream : public TStream {
 public:
  // The field's dataset must be an engine dataset (EInvalidCast otherwise). A write stream
  // empties the value; writing needs the edit, insert or set-key state.
  TCairnBlobStream(TField* Field, TBlobStreamMode Mode);
  ~TCairnBlobStream() override;

  int64_t Read(std::span<uint8_t> Buffer) override;
  int64_t Write(std::span<const uint8_t> Buffer) override;
  // No bounds: a position past the end is where the next write extends the value.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() const override;
  void SetSize(int64_t NewSize) override;
  // Cuts the value at the position.
  void Truncate();

 private:
  std::span<uint8_t> Record() const;
  // The field has an engine BLOB of its own in the buffer to open or let go.
  bool OwnsBlob() const;

  TField* FField;
  TCairnBaseDataSet* FDataSet;
  uint8_t* FBuffer = nullptr;
  uint16_t FFieldNo;
  bool FNeedHandle = false;
  bool FOpened = false;
  bool FModified = false;
  uint32_t FPosition = 0;
};

}  // namespace cairn
