// The first and last record of an index order read from wherever the cursor stands: from a
// record on the edge's own leaf the edge is taken from the leaf the cursor holds, from anywhere
// else by a descent. Both must land where a cursor that stood nowhere lands, also after another
// session moved the edge.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::TCursorDatabase;

// 20 clients with IDs 10, 20, ... 200 appended in a shuffled order; three keys a leaf.
class CursorEdgeReadsTest : public ::testing::Test {
 protected:
  CursorEdgeReadsTest() {
    Db.CreateClients();
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t i = 0; i < 20; ++i) {
      const int32_t id = ((i * 7) % 20 + 1) * 10;
      rows.emplace_back(id, "N" + std::to_string(id));
    }
    Db.Fill("Clients", rows);
  }

  std::unique_ptr<TCairnCursor> Open(int32_t Session = 0) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(Session));
    cursor->SetTableName("Clients");
    cursor->OpenCursor();
    return cursor;
  }

  // What an edge operation leaves: its code, the record, the flags, the record number, and the
  // records the next two steps away from the edge reach.
  std::string After(TCairnCursor& C, const std::function<uint16_t(std::vector<uint8_t>&)>& Op,
                    bool First) {
    std::vector<uint8_t> record(C.RecordSize());
    const uint16_t code = Op(record);
    std::string out = std::to_string(code) + " " + std::to_string(Db.IDOf(C.CurrentRecordBuffer())) +
                      (C.Bof() ? " bof" : "") + (C.Eof() ? " eof" : "") + " no " +
                      std::to_string(C.RecordNumber()) + " |";
    for (int32_t Step = 0; Step < 2; ++Step) {
      const uint16_t next = First ? C.GetNextRecord(record) : C.GetPriorRecord(record);
      out += " " + std::to_string(next) + ":" + std::to_string(next == 0 ? Db.IDOf(record) : 0);
    }
    return out;
  }

  TCursorDatabase Db{2};
};

struct TEdgeOp {
  const char* Name;
  bool First;
  std::function<uint16_t(TCairnCursor&, std::vector<uint8_t>&)> Run;
};

const std::vector<TEdgeOp>& EdgeOps() {
  static const std::vector<TEdgeOp> Ops = {
      {"SetToBegin", true, [](TCairnCursor& C, std::vector<uint8_t>&) {
         C.SetToBegin();
         return uint16_t{0};
       }},
      {"SetToEnd", false, [](TCairnCursor& C, std::vector<uint8_t>&) {
         C.SetToEnd();
         return uint16_t{0};
       }},
      {"GetFirstRecord", true,
       [](TCairnCursor& C, std::vector<uint8_t>& R) { return C.GetFirstRecord(R); }},
      {"GetLastRecord", false,
       [](TCairnCursor& C, std::vector<uint8_t>& R) { return C.GetLastRecord(R); }},
  };
  return Ops;
}

}  // namespace

TEST_F(CursorEdgeReadsTest, AnEdgeReadFromAnyRecordLandsWhereOneFromNowhereDoes) {
  auto cursor = Open();
  for (const TEdgeOp& Op : EdgeOps()) {
    auto run = [&](std::vector<uint8_t>& R) { return Op.Run(*cursor, R); };
    cursor->ClearPosition();
    const std::string want = After(*cursor, run, Op.First);
    // From every record in turn, the edge leaves among them, and from each end's flag.
    for (int32_t N = 1; N <= 20; ++N) {
      SCOPED_TRACE(std::string(Op.Name) + " from record " + std::to_string(N));
      ASSERT_TRUE(cursor->SetToRecordNumber(N));
      EXPECT_EQ(After(*cursor, run, Op.First), want);
    }
    SCOPED_TRACE(std::string(Op.Name) + " from the ends");
    cursor->SetToBegin();
    EXPECT_EQ(After(*cursor, run, Op.First), want);
    cursor->SetToEnd();
    EXPECT_EQ(After(*cursor, run, Op.First), want);
  }
}

TEST_F(CursorEdgeReadsTest, AnEdgeMovedByAnotherSessionIsFoundFromTheOldEdgesLeaf) {
  // The cursor stands on the first (last) record; another session adds a record before the
  // first (after the last) and the next edge read finds it. Strict detection has every read
  // look at the table's headers (otherwise only a cache miss or a lock does).
  Db.Session(0).FStrictChangeDetection = true;
  auto cursor = Open();
  auto other = Open(1);
  std::vector<uint8_t> record(other->RecordSize());
  int32_t low = 5;
  int32_t high = 300;
  for (const TEdgeOp& Op : EdgeOps()) {
    SCOPED_TRACE(Op.Name);
    auto run = [&](std::vector<uint8_t>& R) { return Op.Run(*cursor, R); };
    Op.Run(*cursor, record);
    const int32_t id = Op.First ? low-- : high++;
    other->InitRecord(record);
    other->PutField(1, record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&id), 4));
    other->AppendRecord(record);
    const std::string got = After(*cursor, run, Op.First);
    cursor->ClearPosition();
    EXPECT_EQ(got, After(*cursor, run, Op.First));
    EXPECT_EQ(got.substr(0, got.find(' ', 2)), "0 " + std::to_string(id));
  }
}

}  // namespace cairn
