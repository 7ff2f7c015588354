#pragma once
// The diagnostic log: entries, values and errors of the application core, for support. It is
// switched by the first command-line parameter: none switches it off, any keeps it on (to
// standard error), and one that upper-cased holds both "CODESITE" and "=FILE" writes it to
// "Brondevalle.csl" in the program's folder under the user's data folder.
//
// Identity and card numbers, keys and passwords are never written: LogValue withholds values
// whose name says they are one, and callers pass no such value in a message.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct TLogSwitch {
  bool Enabled = false;
  bool ToFile = false;
  std::string FileName;  // set when ToFile
};

// Arguments: the parameters after the program name. ProgramFolder: the program's folder under
// the user's data folder, with its trailing separator ("" when unknown: no file then).
TLogSwitch DecideLogSwitch(const std::vector<std::string>& Arguments,
                           std::string_view ProgramFolder);
void StartDiagnosticLog(const TLogSwitch& Switch);
bool DiagnosticLogEnabled();

void LogMessage(std::string_view Text);
void LogError(std::string_view Context, std::string_view Message);
// The class and message of an exception; a silent abort is logged as such.
void LogException(std::string_view Context, const std::exception_ptr& E);
// Name = value, or Name = "(withheld)" for identity and card numbers, keys and passwords.
void LogValue(std::string_view Name, std::string_view Value);
// A value of that name is never logged.
bool IsSensitiveName(std::string_view Name);

// What was logged since the last call, for tests (kept only while capturing is on).
void SetLogCapture(bool Value);
std::vector<std::string> TakeCapturedLog();
// The error lines among them (LogError, LogException), taken apart from the others.
std::vector<std::string> TakeCapturedErrors();

}  // namespace bv
