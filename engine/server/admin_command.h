#pragma once
// "cairn_server admin ...": administers a running server through its administration listener,
// with the engine's own remote administration calls on an encrypted session.
//
//   cairn_server admin [--address A] [--port N] [--user NAME] add-user NAME [--administrator]
//                [--description TEXT] [--max-connections N] [--database DB]... [--rights LIST]
//
// The administrator (default "Admin") logs in with CAIRN_ADMIN_PASSWORD, the new user gets
// CAIRN_USER_PASSWORD and the connection's cipher is CAIRN_ENCRYPTION_PASSWORD (the server's);
// a password missing from the environment is read from standard input, without echo and, for
// the new user, twice when standard input is a terminal. Passwords are never taken from the
// command line, which every user of the machine can read.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cairn::server {

struct TAdminCommandLine {
  std::string Address = "127.0.0.1";
  int32_t Port = 12006;
  std::string AdminUser = "Admin";
  std::string Command;  // "add-user"
  std::string UserName;
  std::string Description;
  bool Administrator = false;
  uint16_t MaxConnections = 100;
  std::vector<std::string> Databases;
  // The rights given to the user on each database, bit i for the right of ordinal i.
  uint32_t Rights = 0;
};

// The arguments after "admin". False with a one-line reason.
bool ParseAdminCommandLine(std::span<const std::string_view> Arguments,
                           TAdminCommandLine& CommandLine, std::string& Reason);
std::string AdminUsage();
// "read,insert" or "all" as a database rights mask; false for an unknown name.
bool ParseDatabaseRights(std::string_view Text, uint32_t& Rights, std::string& Reason);

// Where the command's secrets come from: an environment variable's value (null when unset), and
// a line of standard input asked for with a prompt (echo off at a terminal). Tests script both.
struct TAdminInput {
  std::function<const char*(const char* Name)> Environment;
  // False at the end of the input.
  std::function<bool(std::string_view Prompt, std::string& Line)> ReadSecret;
  bool Interactive = false;  // standard input is a terminal: the new password is asked twice
};
// The process's environment and standard input.
TAdminInput ProcessAdminInput();

// 0 done, 1 refused or failed (with the server's reason), 2 for a bad command line.
int RunAdminCommand(std::span<const std::string_view> Arguments, const TAdminInput& Input,
                    std::ostream& Output, std::ostream& Errors);

}  // namespace cairn::server
