#include "app/helpers.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Helpers, Placeholder) { EXPECT_EQ(GetCodeInBrackets("Home delivered [HD]"), "HD"); }

}  // namespace
}  // namespace bv
