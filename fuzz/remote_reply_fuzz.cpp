// Replies of a server as the client reads them. The first part of the input is one whole reply
// message read item by item through TCairnReplyReader; the other parts are the replies and
// callbacks a scripted session plays to a remote cursor that is created, opened, moved, read
// record by record with its BLOB values, filtered and closed.

#include <stdexcept>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/remote_session.h"
#include "fuzz/fuzz_support.h"
#include "tests/engine/cursor/fake_remote_session.h"

using namespace cairn;
using namespace cairn::fuzz;
using cairn::testing::TFakeRemoteSession;
using cairn::testing::TReplyItems;

namespace {

// Parts beyond the reader's: each is a step of the script.
constexpr std::size_t MaxParts = 24;

const std::vector<uint16_t>& ReplyCodes() {
  // Besides damaged replies: the connection given up, the error a reply carries, a BLOB handle
  // or position the server never gave, a filter the server refused.
  static const std::vector<uint16_t> codes = DamageCodesAnd(
      {CAIRN_REMOTECOMMLOST, CAIRN_INVALIDBLOBHANDLE, CAIRN_INVALIDBLOBOFFSET,
       CAIRN_REMOTECALLBACKERR, CAIRN_NOSUCHFILTER, CAIRN_NOCURRREC, CAIRN_REMOTEINVREQUEST,
       CAIRN_OUTOFRANGE, CAIRN_NOTABLOB, CAIRN_REMOTECALLBACK});
  return codes;
}

void ReadMessage(std::span<const uint8_t> Message) {
  Guarded(ReplyCodes(), [&] {
    TCairnReplyReader reader(Message);
    for (int round = 0; reader.Remaining() > 0 && round < 64; ++round) {
      switch (round % 6) {
        case 0:
          reader.UnpackInt32();
          break;
        case 1:
          reader.UnpackString(255);
          break;
        case 2:
          reader.UnpackBytes(4107);
          break;
        case 3:
          reader.UnpackDouble();
          break;
        case 4:
          reader.UnpackUInt16();
          break;
        default:
          reader.Skip();
          break;
      }
    }
  });
}

// A step: its first byte chooses a reply (carrying an engine error when its top bit is set), a
// callback of the type in the second byte, or a lost connection; the rest are the results.
void Script(TFakeRemoteSession& Session, std::span<const uint8_t> Step) {
  const uint8_t kind = Step.empty() ? 0 : Step[0];
  const uint8_t type = Step.size() < 2 ? 0 : Step[1];
  const std::vector<uint8_t> results(Step.begin() + std::min<std::size_t>(Step.size(), 2),
                                     Step.end());
  TReplyItems items;
  items.Raw(results);
  switch (kind & 3) {
    case 1:
      Session.Callback(type % 8, items);
      break;
    case 2:
      Session.LoseConnection();
      break;
    default:
      Session.Reply(items, (kind & 0x80) != 0 ? CAIRN_INDEXCORRUPT : 0);
      break;
  }
}

// Runs one cursor call; false when the script ran out, which ends the session.
template <typename TCall>
bool Call(TCall&& Action) {
  try {
    Guarded(ReplyCodes(), Action);
    return true;
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()) == "the script has no further reply") return false;
    throw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzEngine& fuzz = TFuzzEngine::Get();
  const auto parts = SplitParts({Data, Size}, MaxParts);
  ReadMessage(parts[0]);

  TFakeRemoteSession session;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].empty()) Script(session, parts[i]);
  std::unique_ptr<TCairnCursor> cursor;
  if (!Call([&] { cursor = std::make_unique<TCairnCursor>(*fuzz.Memory, false, &session); }) ||
      !cursor)
    return 0;
  fuzz.Session->FIsRemote = true;
  std::vector<uint8_t> record;
  const bool done =
      Call([&] {
        cursor->SetTableName("Clients");
        cursor->OpenCursor();
      }) &&
      Call([&] { cursor->SetToBegin(); }) && Call([&] {
        record.assign(cursor->RecordSize(), 0);
        for (int i = 0; i < 4 && cursor->GetNextRecord(record) == 0; ++i) {
        }
      }) &&
      Call([&] {
        for (int32_t field = 1; field <= cursor->FieldCount(); ++field) {
          const TCairnFieldDefinition* definition = cursor->GetFieldDefinitionByPos(field);
          if (definition == nullptr || definition->DataType != dtBlob) continue;
          int32_t size = 0;
          cursor->OpenBlob(field, record, 1, false, false, size);
          static std::vector<uint8_t> bytes(1 << 20);  // made once: zeroing it costs
          uint32_t got = 0;
          cursor->GetBlob(
              field, record, 0,
              std::span(bytes).first(static_cast<std::size_t>(std::clamp(size, 0, 1 << 20))), got);
          cursor->FreeBlob(field, record);
        }
      }) &&
      Call([&] { cursor->SetToEnd(); }) && Call([&] {
        record.assign(cursor->RecordSize(), 0);
        cursor->GetPriorRecord(record);
      }) &&
      Call([&] { cursor->SetToRecordNumber(2); }) && Call([&] {
        int32_t handle = 0;
        cursor->AddFilter("ID > 1", nullptr, false, {}, false, false, false, false, handle);
        cursor->ActivateFilter(handle);
        cursor->DropFilter(handle);
      });
  (void)done;
  Call([&] { cursor->CloseCursor(); });
  fuzz.Session->FIsRemote = false;
  // The cursor's destructor frees the server's cursor: let it find no script rather than a reply.
  Call([&] { cursor.reset(); });
  cursor.release();
  return 0;
}
