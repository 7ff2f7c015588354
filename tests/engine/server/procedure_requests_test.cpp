// A server procedure of a host in this process, called over a socket: its inputs as the client
// sent them, its progress questions put to the client, its outputs (a BLOB among them) packed
// in the parameter block the client reads.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/storage/database_rights.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/server/server_test_helpers.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::Request;
using testing::TReplyItems;
using testing::TWireReply;

constexpr uint16_t ProcedureProgressKind = 7;

TCairnFieldDefinition Parameter(uint16_t Number, uint8_t DataType, uint16_t DataSize,
                                uint16_t Offset) {
  TCairnFieldDefinition Definition;
  Definition.FieldNum = Number;
  Definition.FieldName = "Param_" + std::to_string(Number - 1);
  Definition.DataType = DataType;
  Definition.DataSize = DataSize;
  Definition.Offset = Offset;
  return Definition;
}

class ProcedureRequests : public testing::TServerFixture {
 protected:
  void SetUp() override {
    MakeListening(testing::TestEncryptionPassword);
    ASSERT_TRUE(Server->Configuration().AddUser("Cook", "stew", "", false, 5));
    ASSERT_TRUE(Server->Configuration().AddProcedure("Double", ""));
    ASSERT_TRUE(Server->Configuration().AddProcedureUser("Double", "Cook", RightBit(prExecute)));
    // Doubles its integer input, asking once on the way whether to go on; the output also
    // carries a BLOB and whether the procedure was told to stop.
    Engine.ServerAdmin().SetOnServerProcedure(
        [this](TCairnSessionManager* Session, std::string_view, uint16_t InCount,
               std::span<const TCairnFieldDefinition* const> InDefinitions,
               std::span<const uint8_t> InRecord, uint16_t& OutCount,
               std::vector<TCairnFieldDefinition>& OutDefinitions, std::vector<uint8_t>& OutRecord,
               uint16_t& OutBlobCount, std::vector<std::vector<uint8_t>>& OutBlobs) {
          Inputs = InCount;
          int32_t Value = 0;
          if (InCount == 1 && InDefinitions[0]->Offset + 5u <= InRecord.size())
            Value = GetI32LE(InRecord, InDefinitions[0]->Offset + 1u);
          bool Abort = false;
          Session->DoProcedureProgress("Doubling", 50, Abort);
          OutDefinitions = {Parameter(1, dtInteger, 4, 0), Parameter(2, dtBoolean, 1, 5),
                            Parameter(3, dtBlob, 8, 7)};
          OutRecord.assign(16, 0);
          OutRecord[0] = 1;
          PutI32LE(OutRecord, 1, Value * 2);
          OutRecord[5] = 1;
          OutRecord[6] = Abort ? 1 : 0;
          OutRecord[7] = 1;
          PutU32LE(OutRecord, 8, 3);
          PutU32LE(OutRecord, 12, 1);  // the first BLOB buffer
          OutBlobs = {{7, 8, 9}};
          OutBlobCount = 1;
          OutCount = 3;
        });
    Server->StartMainServer();
    Client = std::make_unique<testing::TWireClient>(Server->ListeningMainPort());
    ASSERT_EQ(Client->Connect(false, "KITCHEN1").ResultCode, 0);
    ASSERT_EQ(Client->Login("Cook", "stew").ResultCode, 0);
  }
  void TearDown() override {
    Client.reset();
    if (Server) Server->StopMainServer();
  }

  // Calls Double with the value; the progress question gets Answer (none when empty).
  TWireReply CallDouble(int32_t Value, std::optional<bool> Answer, std::string& Status) {
    Client->Send(Request(REQUEST_PROCEDURE, [&](TCairnRequestBuilder& R) {
      R.PackString("Double");
      R.PackUInt16(1);
      std::array<uint8_t, FieldDefinitionSize> Bytes{};
      Parameter(1, dtInteger, 4, 0).WriteTo(Bytes, fiComplete);
      R.Pack(Bytes);
      std::vector<uint8_t> Block(5, 0);
      Block[0] = 1;
      PutI32LE(Block, 1, Value);
      R.Pack(Block);
    }));
    for (;;) {
      std::optional<TWireReply> Message = Client->Receive();
      if (!Message.has_value()) return {};
      if (Message->ResultCode != CAIRN_REMOTECALLBACK) return std::move(*Message);
      TReplyItems R = Message->Reader();
      EXPECT_EQ(R.UnpackUInt16(), ProcedureProgressKind);
      Status = R.UnpackString();
      EXPECT_EQ(R.UnpackUInt16(), 50);
      EXPECT_FALSE(R.UnpackBoolean());
      if (Answer)
        Client->Send(Request(REQUEST_CALLBACKRESPONSE,
                             [&](TCairnRequestBuilder& A) { A.PackBoolean(*Answer); }));
      else
        Client->Send(Request(REQUEST_CALLBACKRESPONSE));
    }
  }

  std::unique_ptr<testing::TWireClient> Client;
  uint16_t Inputs = 0;
};

TEST_F(ProcedureRequests, TheHostGetsTheInputsAndItsProgressQuestionReachesTheClient) {
  const struct {
    std::optional<bool> Answer;
    uint8_t Stopped;
  } Cases[] = {{false, 0}, {true, 1}, {std::nullopt, 1}};
  for (const auto& C : Cases) {
    std::string Status;
    const TWireReply Reply = CallDouble(21, C.Answer, Status);
    ASSERT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
    EXPECT_EQ(Status, "Doubling");
    EXPECT_EQ(Inputs, 1);
    TReplyItems R = Reply.Reader();
    ASSERT_EQ(R.UnpackUInt16(), 3);
    std::array<uint8_t, FieldDefinitionSize> Bytes{};
    uint8_t Types[3] = {};
    for (uint8_t& Type : Types) {
      R.Unpack(Bytes);
      TCairnFieldDefinition Definition;
      Definition.ReadFrom(Bytes, fiComplete);
      Type = Definition.DataType;
    }
    EXPECT_EQ(Types[2], dtBlob);
    const std::vector<uint8_t> Doubled = R.UnpackBytes(5);
    ASSERT_EQ(Doubled.size(), 5u);
    EXPECT_EQ(GetI32LE(Doubled, 1), 42);
    EXPECT_EQ(R.UnpackBytes(2), (std::vector<uint8_t>{1, C.Stopped}));
    // A BLOB as the client reads it: its has-value byte, its length and 4 bytes of nothing.
    EXPECT_EQ(R.UnpackBytes(16), (std::vector<uint8_t>{1, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R.UnpackBytes(16), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(R.Remaining(), 0u);
  }
}

}  // namespace
}  // namespace cairn::server
