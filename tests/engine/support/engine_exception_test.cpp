/*
 * Checks how ECairnEngineError is built from an error code, a last-error record and a text, and
 * where it stands among the exception classes. A sample record supplies the context values that
 * the accessors must give back. The message tests cover the numbered prefix and the length limit,
 * and the last test throws both engine and plain database errors to see which handlers take them.
 */
#include "engine/support/engine_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn {
namespace {

// The numbers and names all differ from one another, so an accessor that returns the wrong field
// fails its check.
TCairnLastError SampleRecord() {
  TCairnLastError Record;
  Record.ErrorNumber = 10051;
  Record.OSErrorNumber = 13;
  Record.SocketErrorNumber = 10060;
  // Designated initializers must follow the order in which the members are declared, so reordering
  // the context struct means reordering this list.
  Record.Context = {.RemoteName = "srv01",
                    .UserName = "Admin",
                    .DatabaseName = "Meals",
                    .TableName = "Clients",
                    .FieldName = "Surname",
                    .IndexName = "ByName",
                    .Message = "Expected ) but found end",
                    .ProcedureName = "Nightly",
                    .EventName = "Backup",
                    .Line = 3,
                    .Column = 17,
                    .SessionID = 4};
  return Record;
}

TEST(EngineException, CopiesEveryContextValueFromTheRecord) {
  TCairnLastError Record = SampleRecord();
  ECairnEngineError E(10051, Record, "Filter error");
  // The exception keeps its own copies: later errors overwrite the record.
  Record = TCairnLastError{};

  EXPECT_EQ(E.ErrorCode(), 10051);
  EXPECT_EQ(E.OSErrorCode(), 13);
  EXPECT_EQ(E.SocketErrorCode(), 10060);
  EXPECT_EQ(E.ErrorRemoteName(), "srv01");
  EXPECT_EQ(E.ErrorUserName(), "Admin");
  EXPECT_EQ(E.ErrorDatabaseName(), "Meals");
  EXPECT_EQ(E.ErrorTableName(), "Clients");
  EXPECT_EQ(E.ErrorFieldName(), "Surname");
  EXPECT_EQ(E.ErrorIndexName(), "ByName");
  EXPECT_EQ(E.ErrorMessage(), "Expected ) but found end");
  EXPECT_EQ(E.ErrorProcedureName(), "Nightly");
  EXPECT_EQ(E.ErrorEventName(), "Backup");
  EXPECT_EQ(E.ErrorLine(), 3);
  EXPECT_EQ(E.ErrorColumn(), 17);
  // Message() is the prefix, the code and the constructor's text; the record's own message is
  // reached through ErrorMessage() instead.
  EXPECT_EQ(E.Message(), "Cairn Engine Error # 10051 Filter error");
}

TEST(EngineException, TextAfterThePrefixIsCutAt254Characters) {
  const std::string Prefix = "Cairn Engine Error # 9217 ";
  const std::string Exact(254, 'a');
  EXPECT_EQ(ECairnEngineError(9217, {}, Exact).Message(), Prefix + Exact);
  // The limit counts only the text, not the 26 characters of the prefix: 257 characters are cut to
  // 254, giving a message of 280.
  EXPECT_EQ(ECairnEngineError(9217, {}, Exact + "bcd").Message(), Prefix + Exact);
  EXPECT_EQ(ECairnEngineError(9217, {}, "").Message(), Prefix);
}

TEST(EngineException, IsADatabaseErrorButMisuseErrorsAreNotEngineErrors) {
  try {
    RaiseEngineError(9729, SampleRecord(), "Duplicate key");
    FAIL() << "RaiseEngineError returned";
  } catch (const EDatabaseError& E) {
    // The pointer form yields null on a mismatch, so this assertion stops the test before the
    // reference cast below could throw std::bad_cast.
    ASSERT_NE(dynamic_cast<const ECairnEngineError*>(&E), nullptr);
    // The code passed to RaiseEngineError wins over the ErrorNumber in the record, which is 10051
    // here.
    EXPECT_EQ(dynamic_cast<const ECairnEngineError&>(E).ErrorCode(), 9729);
  }

  // The first matching handler is taken, so the derived class has to be listed before Exception;
  // otherwise the wrong type would never be noticed.
  try {
    throw EDatabaseError("Cannot perform this operation on an inactive session");
  } catch (const ECairnEngineError&) {
    FAIL() << "a component misuse error was taken for an engine error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Cannot perform this operation on an inactive session");
  }
}

}  // namespace
}  // namespace cairn
