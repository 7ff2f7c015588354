#pragma once
// The table side of a data, index or BLOB file under test: the data header's sizes, the fields,
// the table cipher, forced flushing, the repair log and a server reply, all set by the test.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/compression.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_crypto.h"
#include "engine/storage/data_file.h"
#include "engine/storage/table_file_owner.h"

namespace cairn::testing {

template <class TOwner>
class TFakeTableOf : public TOwner {
 public:
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  // Strict detection: a cache miss never asks for a change check.
  bool StrictChangeDetection() const override { return true; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool CheckCursorForChanges(TCairnCursor* /*Cursor*/) override { return false; }
  std::string ProperTableName() const override { return "Clients"; }
  std::string ProperDatabaseName() const override { return "Agency"; }

  int32_t IndexPageSize() const override { return PageSize; }
  int32_t BlobBlockSize() const override { return BlockSize; }
  const TCairnFieldDefinition* FindFieldDefinition(uint16_t FieldNum) const override {
    for (const TCairnFieldDefinition& Field : Fields)
      if (Field.FieldNum == FieldNum) return &Field;
    return nullptr;
  }

  bool Encrypted() const override { return !Cipher.empty(); }
  void Encrypt(std::span<uint8_t> Buffer) override { Codec.Encrypt(Cipher, Buffer); }
  void Decrypt(std::span<uint8_t> Buffer) override { Codec.Decrypt(Cipher, Buffer); }
  // The table's cipher keyed as a table password keys it: the MD5 digest of the password.
  void SetPassword(std::string_view Password) {
    const TMD5Digest Key = MD5DigestOfString(Password);
    Cipher = Codec.CryptoInit(Key);
  }

  void LogRepairMessage(TCairnCursor* /*Cursor*/, std::string_view Message) override {
    Log.emplace_back(Message);
  }

  std::vector<uint8_t> UnpackReplyItem() override {
    if (Reply.empty())
      throw ECairnEngineError(CAIRN_UNCOMPRESS, TCairnLastError{}, "No further reply item");
    std::vector<uint8_t> Item = std::move(Reply.front());
    Reply.pop_front();
    return Item;
  }

  int32_t PageSize = 4096;
  int32_t BlockSize = 512;
  std::vector<TCairnFieldDefinition> Fields;
  TCairnCodecHooks Codec;
  TCairnCryptoData Cipher;
  std::vector<std::string> Log;
  std::deque<std::vector<uint8_t>> Reply;
  bool Written = false;
  bool ForceFlush = false;
};

using TFakeTable = TFakeTableOf<TCairnTableFileOwner>;

// The table of a data file without a password.
class TFakeDataTable : public TFakeTableOf<TCairnDataFileOwner> {
 public:
  void VerifyDigest(const TMD5Digest& /*StoredDigest*/) override {}
};

// The engine error code an action raises; 0 when it raises none.
inline uint16_t ErrorCodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const ECairnEngineError& Error) {
    return Error.ErrorCode();
  }
  return 0;
}

}  // namespace cairn::testing
