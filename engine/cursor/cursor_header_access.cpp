// The headers of a table as a cursor hands them out, open or closed, and the space its BLOB file
// uses. A closed table's data header is read straight from its data file, so that deleting or
// renaming it first proves that the file is a table of a supported version that the session may
// open; headers of the older formats are shown in the current layout.

#include <algorithm>
#include <array>
#include <vector>

#include "engine/cursor/blob_chain.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/old_table_formats.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

void TCairnCursor::GetDataHeader(TCairnDataHeader& Header, std::string& Password) {
  Password.clear();
  if (FIsOpen && FTableManager != nullptr) {
    Header = FTableManager->GetDataHeader();
    if (Header.Encrypted && !IsRemote())
      if (TCairnPassword* known = Session().FindPasswordByDigest(Header.Digest))
        Password = known->Password();
    return;
  }
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_GETDATAHEADER, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackString(FTableName);
        },
        [&](TCairnReplyReader& R) {
          std::array<uint8_t, DataHeaderSize> bytes{};
          R.Unpack(bytes);
          Header.ReadFrom(bytes);
          Password = R.UnpackString(MaxTablePasswordLength);
        });
    return;
  }

  TCairnEngineManager& engine = Session().Engine();
  TCairnEngineFile file(nullptr, &engine);
  file.SetFileName(FDatabaseManager.TableFileName(FTableName, engine.DataExtension()));
  file.SetInMemory(FDatabaseManager.GetInMemory());
  file.OpenFile();
  std::array<uint8_t, DataHeaderSize> bytes{};
  int64_t read = 0;
  {
    TCairnFileSectionGuard guard(file);
    file.Seek(SEEK_FROM_START, 0);
    // An old table may be shorter than a current header.
    read = file.Read(bytes, true);
  }
  if (read <= static_cast<int64_t>(TCairnDataHeader::OffsetVersionNum))
    RaiseCursorError(CAIRN_BADSIGNATURE);
  const uint8_t version = bytes[TCairnDataHeader::OffsetVersionNum];
  if (version > DataFileVersionNum) RaiseCursorError(CAIRN_BADSIGNATURE);
  std::string oldPassword;
  if (version == DataFileVersionNum) {
    if (read < static_cast<int64_t>(DataHeaderSize)) RaiseCursorError(CAIRN_BADSIGNATURE);
    Header.ReadFrom(bytes);
    if (!engine.IsValidSignatureDigest(Header.FileSignature)) RaiseCursorError(CAIRN_BADSIGNATURE);
  } else {
    if (read < static_cast<int64_t>(OldDataHeaderSize)) RaiseCursorError(CAIRN_BADSIGNATURE);
    TCairnOldDataHeader old;
    old.ReadFrom(std::span<const uint8_t, OldDataHeaderSize>(bytes.data(), OldDataHeaderSize));
    Header = ConvertOldDataHeader(old, engine.SignatureDigest());
    oldPassword = old.Password;
  }
  file.CloseFile();
  if (!Header.Encrypted) return;

  // The session must know the password, or be given it; a handler that keeps asking to try
  // again without giving one that fits is given up on.
  TCairnSessionManager& session = Session();
  for (int32_t asked = 0;; ++asked) {
    if (version == DataFileVersionNum) {
      if (TCairnPassword* known = session.FindPasswordByDigest(Header.Digest)) {
        Password = known->Password();
        return;
      }
    } else if (session.CheckForPassword(oldPassword)) {
      Password = oldPassword;
      return;
    }
    if (asked >= TCairnTablePassword::MaxPasswordRequests || !session.AskForPassword())
      RaiseCursorError(CAIRN_NOTSUFFTABLERIGHTS);
  }
}

void TCairnCursor::GetIndexHeader(TCairnIndexHeader& Header) const {
  if (FIsOpen && FTableManager != nullptr) Header = FTableManager->GetIndexHeader();
}

void TCairnCursor::GetBlobHeader(TCairnBlobHeader& Header) const {
  if (FIsOpen && FTableManager != nullptr) Header = FTableManager->GetBlobHeader();
}

int64_t TCairnCursor::GetBlobSpaceUsed() {
  TCairnTableManager& table = OpenTableManager();
  if (table.BlobFieldCount() == 0) return 0;
  if (IsRemote()) throw Exception("The BLOB space of a remote table is the server's to measure");

  std::vector<const TCairnFieldDefinition*> blobFields;
  for (int32_t i = 1; i <= table.FieldCount(); ++i) {
    const TCairnFieldDefinition* field = table.GetFieldDefinitionByPos(i);
    if (field != nullptr && field->DataType == dtBlob) blobFields.push_back(field);
  }
  const int64_t blockSize = table.BlobBlockSize();
  const int64_t payload = table.BlobBlockBufferSize();
  if (payload <= 0) RaiseCursorError(CAIRN_HEADERCORRUPT);

  TCairnReadScope lock([this] { ReadLockTable(); }, [this] { ReadUnlockTable(); });
  auto record = CreateRecord();
  TCairnBlobChain chain(table.BlobFile(), this);
  auto blockOf = [&](int32_t Number) {
    TCairnBlockHandle block = chain.GetBlock(Number, READ_DIRECTION_NONE, 1);
    if (!block) block = chain.GetBlock(Number, READ_DIRECTION_NONE, 1);
    if (!block) RaiseCursorError(CAIRN_READERR);
    return block;
  };

  int64_t total = 0;
  const int32_t recordsUsed = static_cast<int32_t>(table.PhysicalRecordsUsed());
  for (int32_t n = 1; n <= recordsUsed; ++n) {
    ReadRecordIntoBuffer(n, record->Data());
    const std::span<const uint8_t> data = record->Data();
    for (const TCairnFieldDefinition* field : blobFields) {
      if (field->Offset + 9u > data.size() || data[field->Offset] == 0) continue;
      const int32_t first = GetI32LE(data, field->Offset + 1u);
      if (first == 0) continue;
      const TCairnBlockHandle block = blockOf(first);
      const int64_t length = block->TotalLength();
      if (length < 0) RaiseCursorError(CAIRN_MEMOCORRUPT);
      total += (length + payload - 1) / payload * blockSize;
    }
  }

  // The free chain, each block once: a chain that leaves the file or comes back to a block it
  // passed is damaged, and walking it on would never end.
  const int64_t blocksUsed = table.PhysicalBlocksUsed();
  int32_t next = table.GetNextFreeBlockNumber();
  if (next == blocksUsed + 1) return total;
  std::vector<bool> visited(static_cast<size_t>(blocksUsed) + 1, false);
  while (next != 0) {
    if (next < 1 || next > blocksUsed || visited[static_cast<size_t>(next)])
      RaiseCursorError(CAIRN_MEMOCORRUPT);
    visited[static_cast<size_t>(next)] = true;
    total += blockSize;
    next = blockOf(next)->NextNumber();
  }
  return total;
}

}  // namespace cairn
