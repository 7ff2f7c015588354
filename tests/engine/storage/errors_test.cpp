/*
 * Tests the free functions behind engine errors without a manager: a code and a filled record go
 * in, and a text, a name or a mapped code comes out. Most tests walk a table of cases. Two of them
 * also sweep the whole 16-bit code range and pin the number of entries, so adding or removing a
 * message or request name means updating that count.
 */
#include "engine/storage/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace cairn {
namespace {

// Takes the context by value so that a case can write it in place with named members. The system
// error number is a separate argument because it belongs to the record and not to the context.
TCairnLastError Record(TCairnErrorContext Context, int32_t OSErrorNumber = 0) {
  TCairnLastError R;
  R.OSErrorNumber = OSErrorNumber;
  R.Context = std::move(Context);
  return R;
}

struct MessageCase {
  uint16_t Code;
  TCairnLastError LastError;
  std::string Expected;
};

TEST(EngineErrors, MessagesFillTheirPlaceholdersInOrder) {
  // The order is that of the slots in each text, not of the context members: 9729 names the index
  // before the table, 10023 the field, then the index, then the table. Named initialisers must
  // still follow the declaration order of the struct.
  const MessageCase Cases[] = {
      {9729, Record({.TableName = "Clients", .IndexName = "ByName"}),
       "Duplicate key found in the index 'ByName' of the table 'Clients'"},
      {10023, Record({.TableName = "Routes", .FieldName = "7", .IndexName = "ByStop"}),
       "Invalid field number '7' specified in the index 'ByStop' for the table 'Routes'"},
      {10051,
       Record(
           {.TableName = "Meals", .Message = "Expected ) but found end", .Line = 2, .Column = 14}),
       "Filter error for the table 'Meals' - Expected ) but found end at line 2, column 14"},
      {11047, Record({.TableName = "/data/Clients.dat"}, 1450),
       "An unknown operating system error 1450 occurred with the table or backup file "
       "'/data/Clients.dat'"},
      {10243, Record({.SessionID = 12}), "Cannot lock the session (ID: 12)"},
      {11279, Record({.RemoteName = "srv01", .Message = "timeout"}),
       "An unknown error ('timeout') occurred with the connection to the database server at "
       "'srv01', please check the server log"},
      {11297, Record({.RemoteName = "srv01", .UserName = "Anna", .DatabaseName = "Meals"}),
       "The database user 'Anna' does not exist for the database 'Meals' on the database "
       "server at 'srv01'"},
      {11303, Record({.RemoteName = "srv01", .UserName = "Anna", .ProcedureName = "Nightly"}),
       "The procedure user 'Anna' does not exist for the procedure 'Nightly' on the database "
       "server at 'srv01'"},
      {11306, Record({.RemoteName = "srv01", .EventName = "Backup"}),
       "The event 'Backup' does not exist on the database server at 'srv01'"},
      {11315, Record({.DatabaseName = "Meals", .Message = "no route"}),
       "An error occurred during a transaction trigger on the database 'Meals' - no route"},
      {11316, Record({.DatabaseName = "Meals", .Message = "no route"}),
       "An error occurred during an SQL trigger on the database 'Meals' - no route"},
      {11949, Record({.Message = "Unexpected FROM", .Line = 1, .Column = 8}),
       "SQL parsing error - Unexpected FROM at line 1, column 8"},
      {11016, Record({.TableName = "Clients"}),
       "There is insufficient operating system memory available for the current operation"},
      // Context values go in as they are; they are never read as placeholders themselves.
      {9729, Record({.TableName = "T%u", .IndexName = "%s"}),
       "Duplicate key found in the index '%s' of the table 'T%u'"},
  };
  for (const MessageCase& C : Cases) {
    // The code is streamed so that a failure tells which row it came from.
    EXPECT_EQ(FormatErrorText(C.Code, C.LastError), C.Expected) << C.Code;
  }
}

TEST(EngineErrors, CodesWithoutAMessageGiveTheUnknownText) {
  // Of these, 11284 has a constant name but no message, while 8707 and 65535 have neither.
  for (uint16_t Code : {0, 1, 8707, 11284, 65535}) {
    EXPECT_EQ(FormatErrorText(Code, Record({.TableName = "Clients"})), "An unknown error occurred")
        << Code;
  }
}

TEST(EngineErrors, EveryNamedCodeButTheNoneAndCallbackCodesHasAMessage) {
  int Messages = 0;
  // Wider than a code on purpose: a 16-bit counter would wrap from 65535 to 0 and never end the
  // loop.
  for (uint32_t Code = 0; Code <= 65535; ++Code) {
    // An empty record is enough, because only the presence of a text matters here, not its slots.
    const bool HasText = FormatErrorText(Code, {}) != UnknownErrorText;
    const std::string Name = TranslateErrorConstant(Code);
    if (HasText) ++Messages;
    // Checked in one direction only, since codes such as 10243 and 11303 have a message but no
    // name.
    if (!Name.empty() && Code != CAIRN_NONE && Code != CAIRN_REMOTECALLBACK) {
      EXPECT_TRUE(HasText) << Name;
    }
  }
  // The sweep counts messages of unnamed codes as well.
  EXPECT_EQ(Messages, 116);
}

TEST(EngineErrors, LongContextIsCutTo254Characters) {
  const std::string Long(300, 'x');
  const std::string Text =
      FormatErrorText(9729, Record({.TableName = Long, .IndexName = "ByName"}));
  // The cut falls within the 300 characters of the table name, so the text ends without its
  // closing quote.
  EXPECT_EQ(Text.size(), 254u);
  EXPECT_EQ(Text.rfind("Duplicate key found in the index 'ByName' of the table 'xxx", 0), 0u);
}

TEST(EngineErrors, ConstantNames) {
  const std::pair<uint16_t, std::string> Cases[] = {
      {0, "CAIRN_NONE"},
      {8705, "CAIRN_BOF"},
      {9729, "CAIRN_KEYVIOL"},
      {10258, "CAIRN_RECLOCKFAILED"},
      {11047, "CAIRN_OSUNKNOWN"},
      {11284, "CAIRN_REMOTECALLBACK"},
      {15878, "CAIRN_CANNOTLOADLDDRV"},
      // Codes marked without a constant, and unknown codes.
      {10243, ""},
      {11303, ""},
      {11315, ""},
      {11316, ""},
      {1, ""},
      {8707, ""},
      {65535, ""},
  };
  // An unnamed code gives an empty string and not a placeholder text.
  for (const auto& [Code, Name] : Cases) EXPECT_EQ(TranslateErrorConstant(Code), Name) << Code;
}

TEST(EngineErrors, RequestNames) {
  const std::pair<uint16_t, std::string> Cases[] = {
      {0, "REQUEST_CONNECTPARAMS"},
      {1, "REQUEST_PING"},
      {41, "REQUEST_DELALLMEMTABLES"},
      {451, "REQUEST_TABLESIZE"},
      {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
      {1251, "REQUEST_PROCEDURE"},
      {1360, "REQUEST_DELETERECORDBLOCK"},
      {2, ""},
      {460, ""},
      {1265, ""},
      {65535, ""},
  };
  for (const auto& [Code, Name] : Cases) EXPECT_EQ(TranslateRequestConstant(Code), Name) << Code;

  int Named = 0;
  // As above, the counter must be wider than 16 bits to get past 65535.
  for (uint32_t Code = 0; Code <= 65535; ++Code) {
    const std::string Name = TranslateRequestConstant(Code);
    if (Name.empty()) continue;
    ++Named;
    EXPECT_EQ(Name.rfind("REQUEST_", 0), 0u) << Code;
  }
  // Guards against names dropped or added by mistake, which the few rows above would not notice.
  EXPECT_EQ(Named, 153);
}

TEST(EngineErrors, TableVersions) {
  // The version byte is the index, so the order of these texts matters.
  const char* Texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t V = 0; V <= 6; ++V) {
    EXPECT_TRUE(ValidVersion(V));
    EXPECT_EQ(VersionToStr(V), Texts[V]);
  }
  // 7 is the first value past the table and 255 the largest a byte can hold. The casts to int
  // print numbers, where uint8_t would print characters.
  for (uint8_t V : {7, 8, 100, 255}) {
    EXPECT_FALSE(ValidVersion(V)) << int(V);
    EXPECT_EQ(VersionToStr(V), "") << int(V);
  }
  // Only version 6 has this text, so this also pins the current version to 6.
  EXPECT_EQ(VersionToStr(CurrentTableVersion), "4.00");
}

TEST(EngineErrors, OperatingSystemErrorsMapToEngineCodes) {
  // Several system errors share one engine code, so the mapping cannot be reversed. Whatever has
  // no entry gives 11047, including 0, negative numbers and real errors such as EIO and ENOSPC.
  const std::pair<int32_t, uint16_t> Cases[] = {
      {ENOENT, 11010},      {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},       {EEXIST, 11013},  {EROFS, 11013},  {EBUSY, 11013},  {EISDIR, 11013},
      {EWOULDBLOCK, 11013}, {EBADF, 11014},   {ENOMEM, 11016}, {ENODEV, 11023}, {ENXIO, 11023},
      {EXDEV, 11025},       {EIO, 11047},     {ENOSPC, 11047}, {0, 11047},      {1450, 11047},
      {-1, 11047},
  };
  for (const auto& [Number, Code] : Cases) {
    EXPECT_EQ(OSErrorToEngineError(Number), Code) << Number;
  }
}

}  // namespace
}  // namespace cairn
