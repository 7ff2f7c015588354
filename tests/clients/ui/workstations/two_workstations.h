#pragma once
// Two workstations' programs on one database server, set up as the README's "Client/server mode,
// step by step" says: the built server on a loopback port with the data directory published, the
// workstations' account added with the administration command's default rights, and each
// workstation's settings file written as the README gives it.
//
// Workstation A is this test program's own main window. Workstation B is this test program run
// again as a child process (the test SecondWorkstation.FollowsCommands, which does nothing without
// the child's environment): it opens the program on its own settings file and signs in, then
// drives its main window with the keys and clicks each command line on its standard input names,
// answering every command with one line.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bv::testing {

// The staff member of each workstation and her password (rights "W").
inline constexpr const char* WorkstationAUser = "ann";
inline constexpr const char* WorkstationAName = "Ann Able";
inline constexpr const char* WorkstationBUser = "bea";
inline constexpr const char* WorkstationBName = "Bea Baker";
inline constexpr const char* WorkstationPassword = "staff-secret";
// The server account the README's add-user command makes.
inline constexpr const char* ServerUser = "clerk";
inline constexpr const char* ServerUserPassword = "clerk-secret";

// The environment variable that makes the child test the second workstation: its settings file.
inline constexpr const char* SecondWorkstationVariable = "BV_SECOND_WORKSTATION";
// The start of each answer line of the child (anything else on its output is the test runner's).
inline constexpr const char* AnswerMark = "ws> ";

// The README's settings file of a workstation, with the test server's port.
void WriteReadmeSettings(const std::string& FileName, int32_t Port, const std::string& Cipher);

// Commands, one a line (the words after the command, a tab between them):
//   search LASTNAME       types the name into the search box on the LAST_FIRST index
//   type WIDGET TEXT      clicks into the edit named and types the text (after Ctrl+A)
//   click BUTTON          clicks the button named
//   shown WIDGET          answers the text the edit shows
//   sql STATEMENT         runs a statement through the workstation's data module
//   quit                  closes the main window (a pending edit is saved) and ends
// Each is answered with the prompts it raised: "ok" or "error" (the failure's text) and, for
// "shown", the text.
class TSecondWorkstation {
 public:
  struct TAnswer {
    bool Ok = false;
    std::string Text;                  // what "shown" read, or the failure
    std::vector<std::string> Prompts;  // "<kind>: <text>", as the scripted prompt lists them
  };

  TSecondWorkstation() = default;
  ~TSecondWorkstation();
  TSecondWorkstation(const TSecondWorkstation&) = delete;
  TSecondWorkstation& operator=(const TSecondWorkstation&) = delete;

  // Runs this test program as the second workstation on the settings file; its first answer
  // (the program open and signed in) comes back.
  TAnswer Start(const std::string& SettingsFile);
  TAnswer Send(const std::vector<std::string>& Words);
  // "quit", then the child's exit code (0: every step of it passed).
  int32_t Quit();
  bool Running() const { return FChild > 0; }

 private:
  TAnswer ReadAnswer();
  int32_t WaitForExit();

  pid_t FChild = -1;
  int FInput = -1;
  int FOutput = -1;
  std::string FRead;
};

// The answer line's fields and back: tabs separate them, and a line feed, tab or backslash inside
// one travels escaped.
std::string JoinAnswerFields(const std::vector<std::string>& Fields);
std::vector<std::string> SplitAnswerFields(const std::string& Line);

}  // namespace bv::testing
