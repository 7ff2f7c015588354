// A cursor that was made but never opened (the server makes one per create-cursor request, and a
// client may send any request on it before or instead of opening it): every operation a request
// can reach either fails with an error or does nothing; none reads through the missing table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::TCursorDatabase;

// One request to try on the unopened cursor. Name also becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct TOperation {
  const char* Name;
  std::function<void(TCairnCursor&)> Run;
};

// Builds the list afresh on each call. Tests refer to an entry by its position, so the order must
// be the same every time; a new operation only has to be added here to be run.
std::vector<TOperation> Operations() {
  // Static because the lambdas copy the span, not the bytes: a local buffer would be gone by the
  // time they run.
  static std::vector<uint8_t> buffer(64, 0);
  const std::span<uint8_t> record(buffer);
  return {
      {"AppendRecord", [=](TCairnCursor& C) { C.AppendRecord(record); }},
      {"ModifyRecord", [=](TCairnCursor& C) { C.ModifyRecord(record); }},
      {"DeleteRecord", [=](TCairnCursor& C) { C.DeleteRecord(record); }},
      {"CancelRecord", [](TCairnCursor& C) { C.CancelRecord(); }},
      {"GetCurrentRecord", [=](TCairnCursor& C) { C.GetCurrentRecord(record); }},
      {"CloneCurrentRecord", [=](TCairnCursor& C) { C.CloneCurrentRecord(record); }},
      {"GetNextRecord", [=](TCairnCursor& C) { C.GetNextRecord(record); }},
      {"GetPriorRecord", [=](TCairnCursor& C) { C.GetPriorRecord(record); }},
      {"SetToBegin", [](TCairnCursor& C) { C.SetToBegin(); }},
      {"SetToEnd", [](TCairnCursor& C) { C.SetToEnd(); }},
      {"SetToRecordNumber", [](TCairnCursor& C) { C.SetToRecordNumber(1); }},
      {"SetToBookmark", [=](TCairnCursor& C) { C.SetToBookmark(record.first(4)); }},
      {"VerifyBookmarkPosition",
       [=](TCairnCursor& C) { C.VerifyBookmarkPosition(record.first(4), false, false); }},
      {"GetBookmark", [=](TCairnCursor& C) { C.GetBookmark(record); }},
      {"Refresh", [](TCairnCursor& C) { C.Refresh(); }},
      {"SetIndexName", [](TCairnCursor& C) { C.SetIndexName("ByName"); }},
      {"ResetRange", [](TCairnCursor& C) { C.ResetRange(); }},
      {"FlushBuffers", [](TCairnCursor& C) { C.FlushBuffers(true, true, true, true, true); }},
      {"FlushOSBuffers", [](TCairnCursor& C) { C.FlushOSBuffers(); }},
      {"LockTable", [](TCairnCursor& C) { C.LockTable(); }},
      {"UnlockTable", [](TCairnCursor& C) { C.UnlockTable(); }},
      {"UnlockRecord", [](TCairnCursor& C) { C.UnlockRecord(1); }},
      {"LockSemaphore", [](TCairnCursor& C) { C.LockSemaphore(1); }},
      {"UnlockSemaphore", [](TCairnCursor& C) { C.UnlockSemaphore(1); }},
      {"RecordCount", [](TCairnCursor& C) { (void)C.RecordCount(); }},
      {"RecordNumber", [](TCairnCursor& C) { (void)C.RecordNumber(); }},
      {"TotalRecordCount", [](TCairnCursor& C) { (void)C.TotalRecordCount(); }},
      {"PhysicalRecordsUsed", [](TCairnCursor& C) { (void)C.PhysicalRecordsUsed(); }},
      {"LastAutoIncID", [](TCairnCursor& C) { (void)C.LastAutoIncID(); }},
      {"LastUpdated", [](TCairnCursor& C) { (void)C.LastUpdated(); }},
      {"GetDataHeader",
       [](TCairnCursor& C) {
         // The results are not looked at; what counts is that the call returns or throws.
         TCairnDataHeader header;
         std::string password;
         C.GetDataHeader(header, password);
       }},
      {"TextSpaceChars", [](TCairnCursor& C) { (void)C.TextSpaceChars(); }},
      {"TextIncludeChars", [](TCairnCursor& C) { (void)C.TextIncludeChars(); }},
      {"TextStopWords", [](TCairnCursor& C) { (void)C.TextStopWords(); }},
      {"BlockParamFields", [](TCairnCursor& C) { (void)C.BlockParamFields(); }},
      {"FreeAllBlobs", [](TCairnCursor& C) { C.FreeAllBlobs(true); }},
      {"GetBlobSize",
       [=](TCairnCursor& C) {
         uint32_t size = 0;
         C.GetBlobSize(1, record, size);
       }},
      {"ValidBlobHandle", [=](TCairnCursor& C) { (void)C.ValidBlobHandle(1, record); }},
  };
}

// The parameter is a position in Operations(), which makes every operation a test of its own.
class CursorNotOpenTest : public ::testing::TestWithParam<size_t> {};

// Names a table that exists but leaves out OpenCursor, then runs the operation. Returning and
// throwing both lead to exit code 0, while a crash ends the child with another status and fails
// this one test. The database is created inside the child, so nothing the operation does to it in
// memory reaches the parent.
TEST_P(CursorNotOpenTest, FailsOrDoesNothing) {
  // A copy, since the list is a temporary that is gone after this statement; a reference into it
  // would dangle.
  const TOperation operation = Operations()[GetParam()];
  SCOPED_TRACE(operation.Name);
  // In a child of its own, so that one operation that reads through the missing table is named
  // alone instead of ending the whole program.
  EXPECT_EXIT(
      {
        TCursorDatabase db;
        db.CreateClients();
        TCairnCursor cursor(db.Database());
        cursor.SetTableName("Clients");
        try {
          // Any exception is accepted, whatever its type or code. The child then leaves through
          // _Exit, which runs no destructors, so the clean-up of cursor and database has no part
          // in the result.
          operation.Run(cursor);
        } catch (...) {
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The range stops before its upper bound, so it covers positions 0 to size - 1 and grows with the
// list.
INSTANTIATE_TEST_SUITE_P(EveryOperation, CursorNotOpenTest,
                         ::testing::Range<size_t>(0, Operations().size()),
                         [](const ::testing::TestParamInfo<size_t>& Info) {
                           // Shows the operation's name in the test report instead of its number.
                           return std::string(Operations()[Info.param].Name);
                         });

}  // namespace
}  // namespace cairn
