/*
 * Raises engine errors through a TCairnEngineManager and checks both the thrown ECairnEngineError
 * and the record that stays in the manager. An operating system or socket number is left pending
 * for the calling thread first; that thread's next RaiseError takes it, together with the context,
 * into the record, the message and the exception. Later tests cover the global accessor, the
 * shared format settings, the locale list and the compression hook. Those that change process-wide
 * state have to put it back, because other tests in the same program read it.
 */
#include "engine/storage/engine_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/errors.h"

namespace cairn {
namespace {

// Runs the call, which must raise an engine error, and hands the error back.
template <typename Call>
ECairnEngineError Raised(Call&& C) {
  try {
    C();
  } catch (const ECairnEngineError& E) {
    // Returned by value, so the error can be inspected after the handler has ended.
    return E;
  }
  // Reached only when the call returned normally; throwing a different type makes the test fail
  // instead of passing unnoticed.
  throw std::logic_error("no engine error was raised");
}

TEST(EngineManagerErrors, RaiseErrorFillsTheMessageAndTheContext) {
  TCairnEngineManager M;
  ECairnEngineError E = Raised([&] {
    // The arguments are positional: after the code and one empty string come user, database,
    // table, field and index, and the last one is the session ID.
    M.RaiseError(9729, "", "Anna", "Meals", "Clients", "Surname", "ByName", "", "", "", 0, 0, 5);
  });
  EXPECT_EQ(E.ErrorCode(), 9729);
  EXPECT_EQ(E.Message(),
            "Cairn Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
            "'Clients'");
  EXPECT_EQ(E.ErrorIndexName(), "ByName");
  EXPECT_EQ(E.ErrorTableName(), "Clients");
  EXPECT_EQ(E.ErrorFieldName(), "Surname");
  EXPECT_EQ(E.ErrorUserName(), "Anna");
  EXPECT_EQ(E.ErrorDatabaseName(), "Meals");
  EXPECT_EQ(E.ErrorRemoteName(), "");

  // The record stays behind for readers of the last error.
  const TCairnLastError Last = M.LastError();
  EXPECT_EQ(Last.ErrorNumber, 9729);
  EXPECT_EQ(M.LastErrorIndexName(), "ByName");
  EXPECT_EQ(M.LastErrorSessionID(), 5);
  // Formats from the manager's own record, and without the "Cairn Engine Error # 9729" prefix that
  // the exception's message has.
  EXPECT_EQ(M.GetErrorString(9729),
            "Duplicate key found in the index 'ByName' of the table 'Clients'");
}

TEST(EngineManagerErrors, EachRaiseStartsFromAClearRecord) {
  TCairnEngineManager M;
  Raised([&] {
    // Fills the members that the second raise leaves out, so anything carried over would show up
    // below.
    M.RaiseError(10051, {.TableName = "Meals", .Message = "bad", .Line = 2, .Column = 3});
  });
  ECairnEngineError E = Raised([&] { M.RaiseError(9217, {.DatabaseName = "Meals"}); });
  EXPECT_EQ(E.ErrorTableName(), "");
  EXPECT_EQ(E.ErrorMessage(), "");
  EXPECT_EQ(E.ErrorLine(), 0);
  EXPECT_EQ(M.LastErrorColumn(), 0);
  // The text has a slot for the table, but the second raise names only a database; empty quotes
  // prove that the first raise's table is gone.
  EXPECT_EQ(E.Message(),
            "Cairn Engine Error # 9217 Error reading from the table or backup file ''");
}

TEST(EngineManagerErrors, UnknownCodeAndLongContext) {
  TCairnEngineManager M;
  EXPECT_EQ(Raised([&] { M.RaiseError(4242); }).Message(),
            "Cairn Engine Error # 4242 An unknown error occurred");

  const std::string Long(400, 'n');
  // Each name alone is longer than the limit, so the cut falls inside the index name, the first
  // slot of this text.
  ECairnEngineError E = Raised([&] { M.RaiseError(9729, {.TableName = Long, .IndexName = Long}); });
  const std::string Prefix = "Cairn Engine Error # 9729 ";
  // The limit applies to the text without its prefix: 26 + 254 = 280 characters here.
  ASSERT_EQ(E.Message().size(), Prefix.size() + 254);
  EXPECT_EQ(E.Message().rfind(Prefix + "Duplicate key found in the index 'nnn", 0), 0u);
  EXPECT_EQ(E.ErrorTableName(), Long);  // the context itself is not cut
}

TEST(EngineManagerErrors, PendingOSErrorGoesWithTheNextRaiseOnly) {
  TCairnEngineManager M;
  // OSError() without an argument reads errno, so nothing that could change errno may come between
  // these two lines.
  errno = ENOENT;
  EXPECT_EQ(M.OSError(), 11010);
  EXPECT_EQ(M.OSErrorNumber(), ENOENT);
  ECairnEngineError First = Raised([&] { M.RaiseError(11010, {.TableName = "Clients"}); });
  EXPECT_EQ(First.OSErrorCode(), ENOENT);
  EXPECT_EQ(First.Message(),
            "Cairn Engine Error # 11010 Table or backup file 'Clients' does not exist");
  // Raising consumed the pending number; the exception above keeps its own copy.
  EXPECT_EQ(M.OSErrorNumber(), 0);

  ECairnEngineError Second = Raised([&] { M.RaiseError(11010, {.TableName = "Clients"}); });
  EXPECT_EQ(Second.OSErrorCode(), 0);
  // The second raise also overwrote the number in the record, which would otherwise still be
  // ENOENT.
  EXPECT_EQ(M.LastOSErrorNumber(), 0);
}

TEST(EngineManagerErrors, UnmappedOSErrorCarriesItsNumber) {
  TCairnEngineManager M;
  // A number without a mapping gives the general code 11047, and the pending number is what puts
  // 1450 into the text.
  const uint16_t Code = M.OSError(1450);
  EXPECT_EQ(Code, 11047);
  ECairnEngineError E = Raised([&] { M.RaiseError(Code, {.TableName = "/data/Clients.dat"}); });
  EXPECT_EQ(E.OSErrorCode(), 1450);
  EXPECT_EQ(E.Message(),
            "Cairn Engine Error # 11047 An unknown operating system error 1450 occurred with the "
            "table or backup file '/data/Clients.dat'");
  // A number passed in is mapped directly, without a look at errno.
  EXPECT_EQ(M.OSError(EACCES), 11013);
}

TEST(EngineManagerErrors, SocketErrorNumberIsConsumedLikeTheOSNumber) {
  TCairnEngineManager M;
  M.SetSocketErrorNumber(10060);
  ECairnEngineError E = Raised([&] { M.RaiseError(11276, {.RemoteName = "srv01"}); });
  EXPECT_EQ(E.SocketErrorCode(), 10060);
  EXPECT_EQ(E.ErrorRemoteName(), "srv01");
  // The record still holds the number although the pending one is used up, so the next raise
  // reports 0.
  EXPECT_EQ(M.LastSocketErrorNumber(), 10060);
  EXPECT_EQ(Raised([&] { M.RaiseError(11276, {.RemoteName = "srv01"}); }).SocketErrorCode(), 0);
}

TEST(EngineManagerErrors, PendingNumbersBelongToTheThreadThatSetThem) {
  TCairnEngineManager M;
  M.OSError(EMFILE);
  M.SetSocketErrorNumber(10054);
  // Starting at -1 makes the checks for 0 fail if the thread never reaches its handler.
  int32_t OtherOS = -1, OtherSocket = -1;
  std::thread Other([&] {
    // Caught inside the thread, since an exception leaving a thread function ends the whole
    // program.
    try {
      M.RaiseError(11012, {.TableName = "Routes"});
    } catch (const ECairnEngineError& E) {
      OtherOS = E.OSErrorCode();
      OtherSocket = E.SocketErrorCode();
    }
  });
  // The join also orders the thread's writes before the reads below.
  Other.join();
  EXPECT_EQ(OtherOS, 0);
  EXPECT_EQ(OtherSocket, 0);
  // This thread's numbers are still waiting for its own next error.
  ECairnEngineError Mine = Raised([&] { M.RaiseError(11012, {.TableName = "Clients"}); });
  EXPECT_EQ(Mine.OSErrorCode(), EMFILE);
  EXPECT_EQ(Mine.SocketErrorCode(), 10054);
}

TEST(EngineManagerErrors, ConcurrentRaisesNeverMixTheirContexts) {
  TCairnEngineManager M;
  std::atomic<int> Mixed{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T) {
    // T is captured by value because the loop goes on changing it while the threads run.
    Threads.emplace_back([&, T] {
      const std::string Table = "Table" + std::to_string(T);
      const std::string Index = "Index" + std::to_string(T);
      for (int i = 0; i < 300; ++i) {
        M.OSError(1000 + T);
        try {
          M.RaiseError(9729, {.TableName = Table, .IndexName = Index, .Line = T});
        } catch (const ECairnEngineError& E) {
          const std::string Expected =
              "Cairn Engine Error # 9729 Duplicate key found in the index '" + Index +
              "' of the table '" + Table + "'";
          if (E.ErrorTableName() != Table || E.ErrorIndexName() != Index || E.ErrorLine() != T ||
              E.OSErrorCode() != 1000 + T || E.Message() != Expected) {
            ++Mixed;
          }
        }
      }
    });
  }
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Mixed.load(), 0);
}

TEST(EngineManagerErrors, ConvertExceptionToCode) {
  TCairnEngineManager M;
  EXPECT_EQ(TCairnEngineManager::ConvertExceptionToCode(
                Raised([&] { M.RaiseError(10258, {.TableName = "Clients"}); })),
            10258);
  // An exception that is not an engine error carries no code and becomes 11047.
  EXPECT_EQ(TCairnEngineManager::ConvertExceptionToCode(EDatabaseError("inactive session")), 11047);
  EXPECT_EQ(TCairnEngineManager::ConvertExceptionToCode(std::runtime_error("boom")), 11047);
}

TEST(EngineManagerErrors, NameAndVersionTablesAreReachedThroughTheManager) {
  TCairnEngineManager& M = GetEngineManager();
  EXPECT_EQ(M.TranslateErrorConstant(0), "CAIRN_NONE");
  EXPECT_EQ(M.TranslateRequestConstant(20), "REQUEST_LOGIN");
  EXPECT_EQ(M.TranslateRequestConstant(1265), "");
  EXPECT_FALSE(M.ValidVersion(7));
  EXPECT_EQ(M.VersionToStr(7), "");
  EXPECT_EQ(M.VersionToStr(5), "3.00");
}

TEST(EngineManager, GetEngineManagerReturnsTheInstalledManagerOrTheBuiltInOne) {
  // Taken before anything is installed, so it refers to the built-in manager.
  TCairnEngineManager& BuiltIn = GetEngineManager();
  EXPECT_EQ(&GetEngineManager(), &BuiltIn);
  {
    TCairnEngineManager Owned;
    // Only the address is handed over; Owned remains a local object and ends with the block.
    SetEngineManager(&Owned);
    EXPECT_EQ(&GetEngineManager(), &Owned);
    // Destroying an installed manager uninstalls it: no dangling accessor.
  }
  EXPECT_EQ(&GetEngineManager(), &BuiltIn);

  TCairnEngineManager Other;
  SetEngineManager(&Other);
  // A null pointer brings the built-in manager back while Other is still alive.
  SetEngineManager(nullptr);
  EXPECT_EQ(&GetEngineManager(), &BuiltIn);
}

TEST(EngineManager, FormatSettingsAreTheEngineOwnedSet) {
  // Declared first so that it is destroyed last, after the changes that this test makes to the
  // shared settings.
  TFormatSettingsOverride Restore(FormatSettings());
  TCairnEngineManager M;
  EXPECT_EQ(&M.FormatSettings(), &FormatSettings());

  // This is a copy; edits to it have no effect until SetFormatSettings.
  TFormatSettings Settings = M.FormatSettings();
  Settings.DecimalSeparator = ',';
  Settings.ShortDateFormat = "dd.mm.yyyy";
  M.SetFormatSettings(Settings);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.mm.yyyy");
}

}  // namespace
}  // namespace cairn

#include "engine/storage/locales.h"

namespace cairn {
namespace {

TEST(EngineManagerServices, LocalesAreBuiltOnceWithAnsiStandardFirst) {
  TCairnEngineManager Manager;
  TCairnLocaleList& Locales = Manager.Locales();
  // Must hold before the list is indexed, hence an assertion that stops the test.
  ASSERT_GT(Locales.Count(), 1);
  EXPECT_EQ(Locales.Locale(0).Name(), "ANSI Standard");
  EXPECT_EQ(Locales.Locale(0).ID(), 0u);
  EXPECT_EQ(&Manager.Locales(), &Locales);
}

TEST(EngineManagerServices, AssignedCompressionEventReplacesTheDefault) {
  TCairnEngineManager Manager;
  // The hook reverses its input and ignores the second argument, so {3, 2, 1} can only come from
  // the hook and not from a real codec.
  Manager.CodecHooks().SetOnCompress(
      [](std::span<const uint8_t> In, uint8_t, std::vector<uint8_t>& Out) {
        Out.assign(In.rbegin(), In.rend());
      });
  std::vector<uint8_t> In{1, 2, 3}, Out;
  Manager.CodecHooks().Compress(In, 6, Out);
  EXPECT_EQ(Out, (std::vector<uint8_t>{3, 2, 1}));
}

}  // namespace
}  // namespace cairn
