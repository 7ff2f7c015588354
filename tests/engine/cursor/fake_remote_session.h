#pragma once
// A scripted remote session: it records every request the cursor, the session or a database
// sends (code and packed parameter bytes) and answers from a script of replies, callbacks and
// failures, so that tests check the bytes on the wire and the reaction to each kind of answer.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/index_file.h"
#include "engine/storage/remote_session.h"
#include "engine/support/platform_exceptions.h"

namespace cairn::testing {

// Results of a reply, built item by item.
class TReplyItems {
 public:
  TReplyItems& Int32(int32_t Value) {
    std::vector<uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * i));
    return Bytes(bytes);
  }
  TReplyItems& UInt16(uint16_t Value) {
    return Bytes({static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)});
  }
  TReplyItems& Byte(uint8_t Value) { return Bytes({Value}); }
  TReplyItems& Text(std::string_view Value) {
    return Bytes(std::vector<uint8_t>(Value.begin(), Value.end()));
  }
  TReplyItems& Bytes(const std::vector<uint8_t>& Value) {
    const uint32_t length = static_cast<uint32_t>(Value.size());
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
    return *this;
  }
  // A length that claims more than follows.
  TReplyItems& Raw(const std::vector<uint8_t>& Value) {
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
    return *this;
  }
  // The cursor info of a positioning reply.
  TReplyItems& CursorInfo(int32_t Sequence, int32_t RecordNumber, int32_t Count,
                          const std::vector<uint8_t>& Bookmark, bool Bof, bool Eof) {
    Int32(Sequence).Int32(RecordNumber).Int32(Count);
    Int32(0).Int32(0).Bytes(std::vector<uint8_t>(8, 0)).Int32(Count);  // table values
    return Bytes(Bookmark).Byte(Bof ? 1 : 0).Byte(Eof ? 1 : 0);
  }
  // The description a server sends to the first cursor on a table, here of a table without
  // fields: its records are their header only (RecordHeaderSize bytes).
  TReplyItems& EmptyTableDescription(int32_t ServerVersion = 45000) {
    Byte(0).Byte(0);
    TCairnDataHeader data;
    data.RecordLength = RecordHeaderSize;
    std::vector<uint8_t> bytes(DataHeaderSize);
    data.WriteTo(std::span<uint8_t, DataHeaderSize>(bytes));
    Bytes(bytes);
    if (ServerVersion >= RemotePasswordItemVersion) Text("");
    bytes.assign(IndexHeaderSize, 0);
    TCairnIndexHeader{}.WriteTo(std::span<uint8_t, IndexHeaderSize>(bytes));
    Bytes(bytes);
    bytes.assign(IndexDefinitionSize, 0);
    TCairnIndexDefinition{}.WriteTo(std::span<uint8_t, IndexDefinitionSize>(bytes));
    Bytes(bytes).Bytes(bytes);  // the primary index and the full-text index
    bytes.assign(BlobHeaderSize, 0);
    TCairnBlobHeader{}.WriteTo(std::span<uint8_t, BlobHeaderSize>(bytes));
    return Bytes(bytes);
  }
  const std::vector<uint8_t>& Data() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

struct TSentRequest {
  uint16_t Code;
  std::vector<uint8_t> Parameters;
};

class TFakeRemoteSession : public TCairnRemoteSession {
 public:
  enum TStepKind { skReply, skCallback, skLostConnection, skAbort };
  struct TStep {
    TStepKind Kind;
    uint16_t ResultCode = 0;  // of a reply; an error code raises at CheckForException
    uint16_t CallbackType = 0;
    std::vector<uint8_t> Results;
  };

  void Reply(const TReplyItems& Items = {}, uint16_t ResultCode = 0) {
    FScript.push_back({skReply, ResultCode, 0, Items.Data()});
  }
  void Callback(uint16_t Type, const TReplyItems& Items) {
    FScript.push_back({skCallback, RemoteCallbackResultCode, Type, Items.Data()});
  }
  void LoseConnection() { FScript.push_back({skLostConnection, 0, 0, {}}); }
  void GiveUpWaiting() { FScript.push_back({skAbort, 0, 0, {}}); }

  // ---- TCairnRemoteSession

  void StartRemoteRequest() override {
    ++Depth;
    ++Started;
  }
  void EndRemoteRequest() override {
    --Depth;
    ++Ended;
  }
  void CheckForConnection() override {}
  void Send(uint16_t RequestCode, std::span<const uint8_t> Parameters) override {
    Sent.push_back({RequestCode, {Parameters.begin(), Parameters.end()}});
    // Every request sent, callback answers included, gets a header of its own.
    ++FRequestNumber;
    FLastHeader.fill(0);
    FLastHeader[21] = static_cast<uint8_t>(RequestCode);
    FLastHeader[22] = static_cast<uint8_t>(RequestCode >> 8);
    FLastHeader[0] = FRequestNumber;
  }
  std::span<const uint8_t> Receive(uint16_t& CallbackType) override {
    if (FScript.empty()) throw std::runtime_error("the script has no further reply");
    TStep step = FScript.front();
    FScript.pop_front();
    if (step.Kind == skLostConnection) {
      Connected_ = false;
      TCairnErrorContext context;
      context.RemoteName = RemoteLocation();
      GetEngineManager().RaiseError(CAIRN_REMOTECOMMLOST, context);
    }
    if (step.Kind == skAbort) throw EAbort();
    FLastResultCode = step.ResultCode;
    CallbackType = step.CallbackType;
    TCairnReplyHeader header;
    header.ResultCode = step.ResultCode;
    header.TotalReplySize = static_cast<int32_t>(RemoteHeaderSize + step.Results.size());
    header.ResultSize = static_cast<int32_t>(step.Results.size());
    FReply.assign(RemoteHeaderSize, 0);
    header.WriteTo(std::span<uint8_t, RemoteHeaderSize>(FReply.data(), RemoteHeaderSize));
    FReply.insert(FReply.end(), step.Results.begin(), step.Results.end());
    return FReply;
  }
  void CheckForException() override {
    if (FLastResultCode != 0) GetEngineManager().RaiseError(FLastResultCode);
  }
  void UnpackException(TCairnReplyReader& Reply) override {
    const int32_t code = Reply.UnpackInt32();
    GetEngineManager().RaiseError(static_cast<uint16_t>(code));
  }
  void HandleReconnect() override {
    ++Reconnects;
    Connected_ = true;
  }
  std::array<uint8_t, RemoteHeaderSize> LastRequestHeader() const override { return FLastHeader; }
  std::string RemoteLocation() const override { return "server:12005"; }
  int32_t RemoteEngineVersion() const override { return Version; }
  int32_t RemoteEngineBuildNumber() const override { return 1; }
  bool IsEncrypted() const override { return Encrypted; }
  bool Connected() const override { return Connected_; }
  int32_t DatabaseRemoteID(const TCairnDatabaseManager&) const override { return DatabaseID; }

  std::vector<TSentRequest> Sent;
  int32_t Reconnects = 0;
  int32_t Started = 0;
  int32_t Ended = 0;
  int32_t Depth = 0;
  int32_t Version = 45000;
  int32_t DatabaseID = 9;
  bool Encrypted = false;
  bool Connected_ = true;
  bool ScriptDone() const { return FScript.empty(); }

 private:
  std::deque<TStep> FScript;
  std::vector<uint8_t> FReply;
  uint16_t FLastResultCode = 0;
  std::array<uint8_t, RemoteHeaderSize> FLastHeader{};
  uint8_t FRequestNumber = 0;
};

// A whole reply message (header and results) of a successful reply.
inline std::vector<uint8_t> ReplyMessage(const TReplyItems& Items) {
  TCairnReplyHeader header;
  header.TotalReplySize = static_cast<int32_t>(RemoteHeaderSize + Items.Data().size());
  header.ResultSize = static_cast<int32_t>(Items.Data().size());
  std::vector<uint8_t> message(RemoteHeaderSize, 0);
  header.WriteTo(std::span<uint8_t, RemoteHeaderSize>(message.data(), RemoteHeaderSize));
  message.insert(message.end(), Items.Data().begin(), Items.Data().end());
  return message;
}

// The packed form of parameters, for comparing with what was sent.
inline std::vector<uint8_t> Packed(const std::function<void(TCairnRequestBuilder&)>& Fill) {
  TCairnRequestBuilder builder(0);
  Fill(builder);
  return {builder.Parameters().begin(), builder.Parameters().end()};
}

}  // namespace cairn::testing
