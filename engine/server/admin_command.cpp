/*
 * Turns the arguments of an administration command into one add-user operation against a running
 * server. The arguments are parsed into a TAdminCommandLine first, the passwords are then gathered
 * from the environment or a prompt, and only after that is the engine started and a remote session
 * opened. A bad command line ends with 2 before a secret is asked for; later failures end with 1.
 * Names and passwords arrive as UTF-8, are converted to the engine's ANSI code page before the
 * engine sees them, and go back through AnsiToUtf8 for output.
 */
#include "engine/server/admin_command.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "engine/access/admin_types.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"
#include "engine/storage/signature.h"
#include "engine/support/codepage.h"
#include "engine/support/engine_exception.h"
#include "engine/support/os_layer.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

constexpr std::string_view AdminProgramName = "cairn_server admin";

// Ties a word of the --rights list to its right. "all" has no row, because it stands for a whole
// mask and ParseDatabaseRights handles it apart.
struct TAdminRightName {
  std::string_view Name;
  TDatabaseRight Right;
};
// AdminUsage spells out the same words by hand, so a row added here needs its word there too.
constexpr TAdminRightName AdminRightNames[] = {
    {"read", drRead},     {"insert", drInsert},     {"update", drUpdate}, {"delete", drDelete},
    {"create", drCreate}, {"alter", drAlter},       {"drop", drDrop},     {"rename", drRename},
    {"maintain", drMaintain}, {"backup", drBackup}, {"restore", drRestore}};

// Converts one argument for the engine. On failure Reason quotes the UTF-8 input and not Text, so
// it can be printed as it is. Option is only a label, which is why callers also pass phrases such
// as "the user name".
bool AdminEngineText(std::string_view Option, std::string_view Utf8, std::string& Text,
                     std::string& Reason) {
  if (TryUtf8ToAnsi(Utf8, Text)) return true;
  Reason = std::string(Option) + " \"" + std::string(Utf8) + "\" has characters the server " +
           "cannot keep";
  return false;
}

// Accepts Text only when all of it is a number within Low and High. Value may already be
// overwritten when the result is false, so callers use it only after true.
bool AdminNumber(std::string_view Option, std::string_view Text, int64_t Low, int64_t High,
                 int64_t& Value, std::string& Reason) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // from_chars stops at the first character that doesn't fit: "80x" yields 80 with End short of
  // the text's end and is refused. Empty text, a leading plus sign and values beyond 64 bits come
  // back as errors, while "70000" parses and fails the range test against 65535.
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < Low || Value > High) {
    Reason = std::string(Option) + " takes a number from " + std::to_string(Low) + " to " +
             std::to_string(High) + ", not \"" + std::string(Text) + "\"";
    return false;
  }
  return true;
}

}  // namespace

std::string AdminUsage() {
  return "usage: cairn_server admin [--address A] [--port N] [--user NAME] add-user NAME "
         "[--administrator] [--description TEXT] [--max-connections N] [--database DB]... "
         "[--rights LIST]\n(LIST: all, or some of read,insert,update,delete,create,alter,drop,"
         "rename,maintain,backup,restore; passwords: CAIRN_ADMIN_PASSWORD, CAIRN_USER_PASSWORD "
         "and CAIRN_ENCRYPTION_PASSWORD, or standard input)";
}

// Collects the bits of all listed names, so repeats and "all" beside single names do no harm.
// After a false result Rights may hold the bits of the names before the unknown one.
bool ParseDatabaseRights(std::string_view Text, uint32_t& Rights, std::string& Reason) {
  Rights = 0;
  std::size_t Start = 0;
  // The bound is inclusive so that empty text and a trailing comma still produce an empty name,
  // which is refused. For "read," the second round starts at 5, equal to the size; after a last
  // name Start becomes size + 1 and the loop ends.
  while (Start <= Text.size()) {
    std::size_t Comma = Text.find(',', Start);
    if (Comma == std::string_view::npos) Comma = Text.size();
    const std::string Name(TrimBlanks(Text.substr(Start, Comma - Start)));
    bool Known = CompareTextNoCase(Name, "all") == 0;
    if (Known) Rights |= uint32_t(AllDatabaseRights);
    for (const TAdminRightName& Right : AdminRightNames)
      if (CompareTextNoCase(Name, Right.Name) == 0) {
        Rights |= uint32_t(RightBit(Right.Right));
        Known = true;
      }
    if (!Known) {
      Reason = "--rights knows no right \"" + Name + "\"";
      return false;
    }
    Start = Comma + 1;
  }
  return true;
}

// Makes one pass in which options and plain words may mix in any order; the first plain word is
// the command, the second the user name. Checks that involve several arguments wait until after
// the loop, because --rights may come before --database. A repeated option replaces its earlier
// value, except --database, which adds another entry.
bool ParseAdminCommandLine(std::span<const std::string_view> Arguments,
                           TAdminCommandLine& CommandLine, std::string& Reason) {
  CommandLine = {};
  bool RightsGiven = false;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string_view Option = Arguments[I];
    // This option has no value and must be handled before the value lookup, or it would swallow
    // the argument after it.
    if (Option == "--administrator") {
      CommandLine.Administrator = true;
      continue;
    }
    if (!Option.starts_with("--")) {
      if (CommandLine.Command.empty()) {
        if (Option != "add-user") {
          Reason = "unknown command \"" + std::string(Option) + "\"";
          return false;
        }
        CommandLine.Command = Option;
      } else if (CommandLine.UserName.empty()) {
        if (!AdminEngineText("the user name", Option, CommandLine.UserName, Reason)) return false;
      } else {
        Reason = "one user at a time, not also \"" + std::string(Option) + "\"";
        return false;
      }
      continue;
    }
    const bool TakesValue = Option == "--address" || Option == "--port" || Option == "--user" ||
                            Option == "--description" || Option == "--max-connections" ||
                            Option == "--database" || Option == "--rights";
    if (!TakesValue) {
      // The answer is a fixed text, so an argument such as --password=... is not echoed along with
      // it.
      if (Option.find("password") != std::string_view::npos)
        Reason =
            "passwords are taken from CAIRN_ADMIN_PASSWORD, CAIRN_USER_PASSWORD and "
            "CAIRN_ENCRYPTION_PASSWORD or from standard input, never from the command line";
      else
        Reason = "unknown option \"" + std::string(Option) + "\"";
      return false;
    }
    if (I + 1 >= Arguments.size()) {
      Reason = std::string(Option) + " needs a value";
      return false;
    }
    // The next argument is the value whatever it looks like: "--description --port" makes "--port"
    // the description.
    const std::string_view Value = Arguments[++I];
    int64_t Number = 0;
    std::string Text;
    if (Option == "--port") {
      if (!AdminNumber(Option, Value, 1, 65535, Number, Reason)) return false;
      CommandLine.Port = int32_t(Number);
    } else if (Option == "--max-connections") {
      if (!AdminNumber(Option, Value, 1, 65535, Number, Reason)) return false;
      // The range check ended at 65535, the largest uint16_t, so the cast loses nothing.
      CommandLine.MaxConnections = uint16_t(Number);
    } else if (Option == "--rights") {
      if (!ParseDatabaseRights(Value, CommandLine.Rights, Reason)) return false;
      RightsGiven = true;
    } else if (!AdminEngineText(Option, Value, Text, Reason)) {
      // Reached only when the conversion failed. On success the condition is false and the
      // branches below find Text filled.
      return false;
    } else if (Option == "--address") {
      CommandLine.Address = Text;
    } else if (Option == "--user") {
      CommandLine.AdminUser = Text;
    } else if (Option == "--description") {
      CommandLine.Description = Text;
    } else {
      CommandLine.Databases.push_back(Text);
    }
  }
  if (CommandLine.Command.empty()) {
    Reason = "no command given";
    return false;
  }
  // Trimmed only for this test: a name of blanks is refused, but an accepted name keeps its
  // blanks.
  if (TrimBlanks(CommandLine.UserName).empty()) {
    Reason = "add-user needs the new user's name";
    return false;
  }
  if (RightsGiven && CommandLine.Databases.empty()) {
    Reason = "--rights needs --database";
    return false;
  }
  // Without --rights a user may read and change rows, and no more.
  if (!RightsGiven)
    CommandLine.Rights = uint32_t(RightBit(drRead) | RightBit(drInsert) | RightBit(drUpdate) |
                                  RightBit(drDelete));
  return true;
}

TAdminInput ProcessAdminInput() {
  TAdminInput Input;
  // A variable set to nothing gives a non-null pointer and counts as given; only an unset one
  // leads to the prompt.
  Input.Environment = [](const char* Name) { return std::getenv(Name); };
  Input.ReadSecret = cairn::ReadStandardInputSecret;
  Input.Interactive = ::isatty(STDIN_FILENO) == 1;
  return Input;
}

// All checks that need no server come before the engine is started, so the early returns have
// nothing to shut down.
int RunAdminCommand(std::span<const std::string_view> Arguments, const TAdminInput& Input,
                    std::ostream& Output, std::ostream& Errors) {
  TAdminCommandLine CommandLine;
  std::string Reason;
  if (!ParseAdminCommandLine(Arguments, CommandLine, Reason)) {
    Errors << AdminProgramName << ": " << Reason << "\n" << AdminUsage() << std::endl;
    return 2;
  }
  // A secret from the environment, or asked for on standard input.
  const auto Secret = [&](const char* Variable, const std::string& Prompt, bool Twice,
                          std::string& Value) {
    if (const char* Given = Input.Environment(Variable); Given != nullptr) {
      Value = Given;
      return true;
    }
    if (!Input.ReadSecret(Prompt, Value)) {
      Errors << AdminProgramName << ": no password given (" << Variable
             << " or standard input)" << std::endl;
      return false;
    }
    // Only a typed password is repeated; one from the environment has returned above, and piped
    // input is read once.
    if (Twice && Input.Interactive) {
      std::string Again;
      if (!Input.ReadSecret("Again: ", Again) || Again != Value) {
        Errors << AdminProgramName << ": the two passwords differ" << std::endl;
        return false;
      }
    }
    return true;
  };
  std::string Cipher, AdminPassword, UserPassword;
  // The cipher password is not prompted for. Left empty, it selects DEFAULT_ENCRYPTION_PASSWORD
  // further down.
  if (const char* Given = Input.Environment("CAIRN_ENCRYPTION_PASSWORD"); Given != nullptr)
    Cipher = Given;
  // The order matters for piped input: the administrator's password is the first line, the new
  // user's the second. If the first fails, the second is not asked for.
  if (!Secret("CAIRN_ADMIN_PASSWORD", "Password of " + AnsiToUtf8(CommandLine.AdminUser) + ": ",
              false, AdminPassword) ||
      !Secret("CAIRN_USER_PASSWORD",
              "New password for " + AnsiToUtf8(CommandLine.UserName) + ": ", true,
              UserPassword))
    return 1;
  if (UserPassword.empty()) {
    Errors << AdminProgramName << ": the new user's password is empty" << std::endl;
    return 1;
  }
  for (std::string* Secret : {&AdminPassword, &UserPassword, &Cipher}) {
    std::string Text;
    if (!AdminEngineText("a password", *Secret, Text, Reason)) {
      // Reason now quotes the password itself, so a fixed text is printed in its place.
      Errors << AdminProgramName << ": a password has characters the server cannot keep"
             << std::endl;
      return 1;
    }
    *Secret = Text;
  }

  InitializeEngineComponents();
  int Result = 0;
  try {
    // The session lives inside the try block so that it is destroyed before
    // FinalizeEngineComponents, also when an exception ends the work.
    TCairnSession Session;
    Session.SetSessionName("Administration");
    Session.SetSessionType(stRemote);
    Session.SetRemoteAddress(CommandLine.Address);
    Session.SetRemotePort(CommandLine.Port);
    // The administration listener takes encrypted sessions only; passwords travel in them.
    Session.SetRemoteEncryption(true);
    Session.SetRemoteEncryptionPassword(Cipher.empty() ? std::string(DEFAULT_ENCRYPTION_PASSWORD)
                                                       : Cipher);
    Session.SetRemoteUser(CommandLine.AdminUser);
    Session.SetRemotePassword(AdminPassword);
    Session.Open();
    // Every database first, so that a misspelt one leaves no user behind without its rights.
    TStringList Known;
    Session.GetRemoteDatabaseNames(Known);
    for (const std::string& Database : CommandLine.Databases) {
      bool Found = false;
      for (int32_t I = 0; I < Known.Count(); ++I)
        Found = Found || CompareTextNoCase(Known[I], Database) == 0;
      if (!Found) throw Exception("the server has no database \"" + Database + "\"");
    }
    Session.AddRemoteUser(CommandLine.UserName, UserPassword, CommandLine.Description,
                          CommandLine.Administrator, CommandLine.MaxConnections);
    for (const std::string& Database : CommandLine.Databases)
      Session.AddRemoteDatabaseUser(Database, CommandLine.UserName,
                                    TDatabaseRights(CommandLine.Rights));
    Session.Close();
    Output << AdminProgramName << ": added the user " << AnsiToUtf8(CommandLine.UserName);
    // Databases sales and stock give " with rights on sales, stock"; without databases the line
    // ends after the user's name.
    for (std::size_t I = 0; I < CommandLine.Databases.size(); ++I)
      Output << (I == 0 ? " with rights on " : ", ") << AnsiToUtf8(CommandLine.Databases[I]);
    Output << std::endl;
  } catch (const std::exception& E) {
    // Exception texts are taken to be in the engine's code page, as is the database name in the
    // exception thrown above.
    Errors << AdminProgramName << ": " << AnsiToUtf8(E.what()) << std::endl;
    Result = 1;
  }
  FinalizeEngineComponents();
  return Result;
}

}  // namespace cairn::server
