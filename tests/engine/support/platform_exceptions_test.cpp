/*
 * Checks how the exception types relate, how they carry their text, and what reaches a replaceable
 * application handler. The handler test installs a recorder, reports exceptions from inside catch
 * blocks and compares the record at the end. The handler is state shared beyond one test, so the
 * earlier one is put back.
 */
#include "engine/support/platform_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairn {
namespace {

TEST(PlatformExceptions, SilentAbortIsAnExceptionButNotAConversionError) {
  try {
    Abort();
    FAIL() << "Abort returned";
  } catch (const EConvertError&) {
    FAIL() << "Abort caught as a conversion error";
  } catch (const Exception& e) {
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
  }
}

TEST(PlatformExceptions, CarryTheirMessage) {
  EXPECT_EQ(EDatabaseError("Session name is missing").Message(), "Session name is missing");
  EXPECT_STREQ(EConvertError("'yes' is not a valid boolean").what(),
               "'yes' is not a valid boolean");
}

TEST(PlatformExceptions, ApplicationHandlerReceivesErrorsButNotSilentAborts) {
  std::vector<std::string> Seen;
  TApplicationExceptionHandler Previous =
      SetApplicationExceptionHandler([&](const std::exception_ptr& E) {
        try {
          std::rethrow_exception(E);
        } catch (const std::exception& Error) {
          Seen.push_back(Error.what());
        }
      });
  try {
    throw EDatabaseError("Field 'X' not found");
  } catch (...) {
    ApplicationHandleException();
  }
  try {
    Abort();
  } catch (...) {
    ApplicationHandleException();
  }
  // With no exception to hand over, the handler must not run: std::rethrow_exception needs a
  // non-null pointer, and Seen must stay at its one entry.
  ApplicationHandleException(nullptr);
  // A handler that fails itself does not let its exception out.
  SetApplicationExceptionHandler(
      [](const std::exception_ptr&) { throw Exception("handler broke"); });
  EXPECT_NO_THROW(ApplicationHandleException(std::make_exception_ptr(Exception("x"))));
  SetApplicationExceptionHandler(std::move(Previous));
  EXPECT_EQ(Seen, std::vector<std::string>{"Field 'X' not found"});
}

}  // namespace
}  // namespace cairn
