#include "engine/support/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace cairn {
namespace {

TEST(ScopeExit, AThrowingActionPassesItsErrorOnOnlyWhenNoOtherIsOnItsWay) {
  // On a normal way out the action's own error reaches the caller.
  int Runs = 0;
  try {
    TScopeExit Guard([&] {
      ++Runs;
      throw std::runtime_error("from the action");
    });
  } catch (const std::runtime_error& E) {
    EXPECT_EQ(std::string(E.what()), "from the action");
  }
  EXPECT_EQ(Runs, 1);

  // With an error already on its way out, the action still runs and that first error is the one
  // caught (a second one thrown from a destructor would end the process).
  try {
    TScopeExit Guard([&] {
      ++Runs;
      throw std::runtime_error("from the action");
    });
    throw std::logic_error("first");
  } catch (const std::logic_error& E) {
    EXPECT_EQ(std::string(E.what()), "first");
  }
  EXPECT_EQ(Runs, 2);

  // A guard made while an error is being handled counts only errors thrown after it.
  try {
    throw std::logic_error("handled");
  } catch (const std::logic_error&) {
    EXPECT_THROW(
        {
          TScopeExit Guard([&] { throw std::runtime_error("from the action"); });
        },
        std::runtime_error);
  }

  TScopeExit Dismissed([&] { ++Runs; });
  Dismissed.Dismiss();
}

}  // namespace
}  // namespace cairn
