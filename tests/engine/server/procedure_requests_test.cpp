// A server procedure of a host in this process, called over a socket: its inputs as the client
// sent them (BLOB values with their bytes), its progress questions put to the client, its
// outputs (a BLOB among them) packed in the parameter block the client reads.

#include <gtest/gtest.h>

#include <algorithm>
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

// Offset is where the has-value byte stands; the value follows it, so a parameter takes DataSize +
// 1 bytes. An integer at 0 ends before 5, a boolean at 5 before 7 and a BLOB at 7 before 16. The
// name counts from zero: number 1 becomes Param_0.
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

// The head of a call with one input parameter: the name, the count and the definition.
void PackCallOfOne(TCairnRequestBuilder& R, std::string_view Name,
                   const TCairnFieldDefinition& Definition) {
  R.PackString(Name);
  // The count is fixed at one, so the caller must pack the value of exactly one parameter right
  // after this head.
  R.PackUInt16(1);
  std::array<uint8_t, FieldDefinitionSize> Bytes{};
  Definition.WriteTo(Bytes, fiComplete);
  R.Pack(Bytes);
}

// Runs a server whose host procedures are answered by a callback in the fixture. The host side
// leaves what it received in Inputs and SeenBlob, and the tests read them once the reply is in.
class ProcedureRequests : public testing::TServerFixture {
 protected:
  void SetUp() override {
    // The server must exist before the user and the procedures are added to its configuration. All
    // of that, and the callback, is in place before the server starts.
    MakeListening(testing::TestEncryptionPassword);
    ASSERT_TRUE(Server->Configuration().AddUser("Cook", "stew", "", false, 5));
    ASSERT_TRUE(Server->Configuration().AddProcedure("Double", ""));
    // Adding a procedure is a separate step from letting a user run it, so Cook is given the
    // execute right on each of the two.
    ASSERT_TRUE(Server->Configuration().AddProcedureUser("Double", "Cook", RightBit(prExecute)));
    ASSERT_TRUE(Server->Configuration().AddProcedure("Reverse", ""));
    ASSERT_TRUE(Server->Configuration().AddProcedureUser("Reverse", "Cook", RightBit(prExecute)));
    // Doubles its integer input, asking once on the way whether to go on; the output also
    // carries a BLOB and whether the procedure was told to stop.
    Engine.ServerAdmin().SetOnServerProcedure(
        [this](TCairnSessionManager* Session, std::string_view Name, uint16_t InCount,
               std::span<const TCairnFieldDefinition* const> InDefinitions,
               std::span<const uint8_t> InRecord, std::span<const std::vector<uint8_t>> InBlobs,
               uint16_t& OutCount, std::vector<TCairnFieldDefinition>& OutDefinitions,
               std::vector<uint8_t>& OutRecord, uint16_t& OutBlobCount,
               std::vector<std::vector<uint8_t>>& OutBlobs) {
          // Stored before the choice of procedure, so a call to either one leaves its input count.
          Inputs = InCount;
          if (Name == "Reverse") {
            Reverse(InCount, InDefinitions, InRecord, InBlobs, OutCount, OutDefinitions, OutRecord,
                    OutBlobCount, OutBlobs);
            return;
          }
          int32_t Value = 0;
          // The count is tested before the first definition is touched. An integer at offset 0
          // needs a record of 5 bytes, the flag and bytes 1 to 4; with anything less Value stays
          // 0.
          if (InCount == 1 && InDefinitions[0]->Offset + 5u <= InRecord.size())
            Value = GetI32LE(InRecord, InDefinitions[0]->Offset + 1u);
          bool Abort = false;
          // The client's answer comes back in Abort. The procedure goes on either way and only
          // reports the answer in its boolean output, so the test can see it.
          Session->DoProcedureProgress("Doubling", 50, Abort);
          OutDefinitions = {Parameter(1, dtInteger, 4, 0), Parameter(2, dtBoolean, 1, 5),
                            Parameter(3, dtBlob, 8, 7)};
          // The size is the end of the last parameter: offset 7 plus 9 bytes for the BLOB. Bytes
          // 0, 5 and 7 are the has-value flags.
          OutRecord.assign(16, 0);
          OutRecord[0] = 1;
          PutI32LE(OutRecord, 1, Value * 2);
          OutRecord[5] = 1;
          OutRecord[6] = Abort ? 1 : 0;
          OutRecord[7] = 1;
          // A BLOB's part of the record is its flag, a 4-byte length and a 4-byte slot number. The
          // length 3 must agree with the buffer set below, and slots count from one.
          PutU32LE(OutRecord, 8, 3);
          PutU32LE(OutRecord, 12, 1);  // the first BLOB buffer
          OutBlobs = {{7, 8, 9}};
          OutBlobCount = 1;
          OutCount = 3;
        });
    Server->StartMainServer();
    // The port is asked for after the start, when the server is listening.
    Client = std::make_unique<testing::TWireClient>(Server->ListeningMainPort());
    ASSERT_EQ(Client->Connect(false, "KITCHEN1").ResultCode, 0);
    ASSERT_EQ(Client->Login("Cook", "stew").ResultCode, 0);
  }
  void TearDown() override {
    // The client goes first, so its connection is closed before the server stops. The server is
    // tested for null because SetUp may have ended early.
    Client.reset();
    if (Server) Server->StopMainServer();
  }

  // Calls Double with the value; the progress question gets Answer (none when empty).
  TWireReply CallDouble(int32_t Value, std::optional<bool> Answer, std::string& Status) {
    // Sent without waiting for the result, because progress questions arrive before the final
    // reply and the loop below has to answer them.
    Client->Send(Request(REQUEST_PROCEDURE, [&](TCairnRequestBuilder& R) {
      PackCallOfOne(R, "Double", Parameter(1, dtInteger, 4, 0));
      std::vector<uint8_t> Block(5, 0);
      Block[0] = 1;
      PutI32LE(Block, 1, Value);
      R.Pack(Block);
    }));
    for (;;) {
      std::optional<TWireReply> Message = Client->Receive();
      if (!Message.has_value()) return {};
      // Any message that is not a callback is the final reply and ends the loop.
      if (Message->ResultCode != CAIRN_REMOTECALLBACK) return std::move(*Message);
      TReplyItems R = Message->Reader();
      EXPECT_EQ(R.UnpackUInt16(), ProcedureProgressKind);
      Status = R.UnpackString();
      EXPECT_EQ(R.UnpackUInt16(), 50);
      // The question carries the current stop flag, which is still false because the host passed
      // it so.
      EXPECT_FALSE(R.UnpackBoolean());
      // With no answer given, the response goes out without its boolean. A response is sent in
      // either case, since the procedure is waiting for one.
      if (Answer)
        Client->Send(Request(REQUEST_CALLBACKRESPONSE,
                             [&](TCairnRequestBuilder& A) { A.PackBoolean(*Answer); }));
      else
        Client->Send(Request(REQUEST_CALLBACKRESPONSE));
    }
  }

  // Gives back its one BLOB input with the bytes in reverse order, through the slot its record
  // names; a BLOB without a value gives one without a value.
  void Reverse(uint16_t InCount, std::span<const TCairnFieldDefinition* const> InDefinitions,
               std::span<const uint8_t> InRecord, std::span<const std::vector<uint8_t>> InBlobs,
               uint16_t& OutCount, std::vector<TCairnFieldDefinition>& OutDefinitions,
               std::vector<uint8_t>& OutRecord, uint16_t& OutBlobCount,
               std::vector<std::vector<uint8_t>>& OutBlobs) {
    // A failed ASSERT leaves only this function, so the outputs stay as they were passed in and
    // the test fails further on as well.
    ASSERT_EQ(InCount, 1);
    const TCairnFieldDefinition& In = *InDefinitions[0];
    ASSERT_EQ(In.DataType, dtBlob);
    // Nine bytes are read from the offset on: the flag, the length and the slot number.
    ASSERT_LE(In.Offset + 9u, InRecord.size());
    const bool HasValue = InRecord[In.Offset] != 0;
    const uint32_t Length = GetU32LE(InRecord, In.Offset + 1u);
    const uint32_t Slot = GetU32LE(InRecord, In.Offset + 5u);
    // Checked before one is subtracted: a slot of 0 would wrap round as an unsigned number and
    // index far outside the buffers.
    ASSERT_GE(Slot, 1u);
    ASSERT_LE(Slot, InBlobs.size());
    ASSERT_EQ(InBlobs[Slot - 1].size(), Length);
    SeenBlob = InBlobs[Slot - 1];
    std::vector<uint8_t> Reversed(SeenBlob.rbegin(), SeenBlob.rend());
    OutDefinitions = {Parameter(1, dtBlob, 8, 0)};
    OutRecord.assign(9, 0);
    OutRecord[0] = HasValue ? 1 : 0;
    // The size has to be read before the buffer is moved into OutBlobs below.
    PutU32LE(OutRecord, 1, static_cast<uint32_t>(Reversed.size()));
    PutU32LE(OutRecord, 5, 1);
    OutBlobs = {std::move(Reversed)};
    OutBlobCount = 1;
    OutCount = 1;
  }

  std::unique_ptr<testing::TWireClient> Client;
  uint16_t Inputs = 0;
  std::vector<uint8_t> SeenBlob;
};

// An answer of false lets the procedure run on and true stops it. A response without its boolean
// counts as a stop too, so the third case also expects 1.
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
    // The definitions stand before the values, so all three must be read to reach the record,
    // although only the BLOB's type is checked.
    for (uint8_t& Type : Types) {
      R.Unpack(Bytes);
      TCairnFieldDefinition Definition;
      Definition.ReadFrom(Bytes, fiComplete);
      Type = Definition.DataType;
    }
    EXPECT_EQ(Types[2], dtBlob);
    // The flag and the 4 bytes of the integer; the value starts at index 1 and must be 42 for an
    // input of 21.
    const std::vector<uint8_t> Doubled = R.UnpackBytes(5);
    ASSERT_EQ(Doubled.size(), 5u);
    EXPECT_EQ(GetI32LE(Doubled, 1), 42);
    EXPECT_EQ(R.UnpackBytes(2), (std::vector<uint8_t>{1, C.Stopped}));
    // A BLOB as the client reads it: its has-value byte, its length and 4 bytes of nothing.
    EXPECT_EQ(R.UnpackBytes(16), (std::vector<uint8_t>{1, 3, 0, 0, 0, 0, 0, 0, 0}));
    // The BLOB's bytes follow its head as an item of their own. The 16 is only an upper limit, as
    // three bytes come back.
    EXPECT_EQ(R.UnpackBytes(16), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(R.Remaining(), 0u);
  }
}

// Sends one BLOB in four forms and gets it back reversed. SeenBlob shows what the host received,
// and the reply shows what the client can read.
TEST_F(ProcedureRequests, ABlobInputReachesTheHostAndItsBlobOutputTheClient) {
  const std::vector<uint8_t> Ten{'s', 'o', 'u', 'p', ' ', 'o', 'f', ' ', 'i', 't'};
  const struct {
    const char* Case;
    std::size_t HeadSize;  // clients send 13 bytes; a 9-byte head is read all the same
    bool HasValue;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"ten bytes", 13, true, Ten},
      {"ten bytes, short head", 9, true, Ten},
      {"empty", 13, true, {}},
      {"no value", 13, false, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    // No case sends this single byte, so the two empty cases cannot pass on a value that the host
    // never replaced.
    SeenBlob = {1};
    Client->Send(Request(REQUEST_PROCEDURE, [&](TCairnRequestBuilder& R) {
      PackCallOfOne(R, "Reverse", Parameter(1, dtBlob, 8, 0));
      std::vector<uint8_t> Head(C.HeadSize, 0xEE);  // what follows the length means nothing
      Head[0] = C.HasValue ? 1 : 0;
      PutU32LE(Head, 1, static_cast<uint32_t>(C.Bytes.size()));
      R.Pack(Head);
      // The bytes are packed apart from the head, and the length in the head must match them. For
      // an empty BLOB this packs nothing more than an empty item.
      R.Pack(C.Bytes);
    }));
    // One message is enough, since Reverse asks no progress question and the first message is
    // therefore the reply.
    const std::optional<TWireReply> Reply = Client->Receive();
    ASSERT_TRUE(Reply.has_value());
    ASSERT_EQ(Reply->ResultCode, 0) << Reply->ErrorMessage();
    EXPECT_EQ(SeenBlob, C.Bytes);
    TReplyItems R = Reply->Reader();
    ASSERT_EQ(R.UnpackUInt16(), 1);
    std::array<uint8_t, FieldDefinitionSize> Bytes{};
    R.Unpack(Bytes);
    TCairnFieldDefinition Definition;
    Definition.ReadFrom(Bytes, fiComplete);
    EXPECT_EQ(Definition.DataType, dtBlob);
    const std::vector<uint8_t> Reversed(C.Bytes.rbegin(), C.Bytes.rend());
    std::vector<uint8_t> Head(9, 0);
    Head[0] = C.HasValue ? 1 : 0;
    if (C.HasValue) PutU32LE(Head, 1, static_cast<uint32_t>(Reversed.size()));
    // For the ten bytes the head is 1, then 10 and seven zeros. For no value it is nine zeros, and
    // an empty BLOB differs from that only in its first byte.
    EXPECT_EQ(R.UnpackBytes(16), Head);
    EXPECT_EQ(R.UnpackBytes(16), Reversed);
    EXPECT_EQ(R.Remaining(), 0u);
  }
}

}  // namespace
}  // namespace cairn::server
