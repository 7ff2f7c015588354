#include "engine/support/platform_exceptions.h"

#include <gtest/gtest.h>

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
  EXPECT_STREQ(EConvertError("'yes' is not a valid boolean").what(), "'yes' is not a valid boolean");
}

}  // namespace
}  // namespace cairn
