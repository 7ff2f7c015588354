#include "engine/server/user_password.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn::server {
namespace {

TEST(UserPassword, HashIsMarkedSaltedAndVerifiesOnlyTheSamePassword) {
  const std::string Hash = HashUserPassword("PLvorty");
  EXPECT_TRUE(Hash.starts_with("$pbkdf2-sha256$600000$")) << Hash;
  EXPECT_EQ(Hash.find("PLvorty"), std::string::npos);
  EXPECT_TRUE(IsHashedUserPassword(Hash));
  EXPECT_TRUE(VerifyUserPassword(Hash, "PLvorty"));
  // Case and length count.
  EXPECT_FALSE(VerifyUserPassword(Hash, "plvorty"));
  EXPECT_FALSE(VerifyUserPassword(Hash, "PLvort"));
  EXPECT_FALSE(VerifyUserPassword(Hash, "PLvorty "));
  // A fresh salt each time: two hashes of one password differ and both verify.
  const std::string Again = HashUserPassword("PLvorty");
  EXPECT_NE(Again, Hash);
  EXPECT_TRUE(VerifyUserPassword(Again, "PLvorty"));
}

TEST(UserPassword, TheEmptyPasswordIsAPasswordLikeAnyOther) {
  const std::string Hash = HashUserPassword("", 1000);
  EXPECT_TRUE(VerifyUserPassword(Hash, ""));
  EXPECT_FALSE(VerifyUserPassword(Hash, "x"));
}

TEST(UserPassword, TextsThatAreNotWellFormedHashesMatchNothing) {
  const std::string Good = HashUserPassword("secret", 1000);
  const std::string Salt(32, 'a'), Key(64, 'b');
  const std::string Cases[] = {
      "secret",  // a password in clear, as older servers stored it
      "",
      "$pbkdf2-sha256$",
      "$pbkdf2-sha256$0$" + Salt + "$" + Key,                     // no iterations
      "$pbkdf2-sha256$99999999$" + Salt + "$" + Key,              // more than any of ours
      "$pbkdf2-sha256$x$" + Salt + "$" + Key,                     // not a number
      "$pbkdf2-sha256$1000$" + Salt + "$" + Key + "0",            // key too long
      "$pbkdf2-sha256$1000$" + Salt + Key,                        // separator missing
      "$pbkdf2-sha256$1000$" + std::string(32, 'G') + "$" + Key,  // not hexadecimal
      Good.substr(0, Good.size() - 1),
  };
  for (const std::string& Stored : Cases) {
    EXPECT_FALSE(IsHashedUserPassword(Stored)) << Stored;
    EXPECT_FALSE(VerifyUserPassword(Stored, "secret")) << Stored;
  }
}

}  // namespace
}  // namespace cairn::server
