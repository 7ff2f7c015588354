#pragma once
// The error report's rules, without its window: the facts of an error as report lines, the mail
// body around them, and the password-protected archive that carries the screenshot.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct TErrorFacts {
  std::string Version;                      // "Version: " line text after the label
  std::optional<std::string> Organization;  // set only when the configuration table is open
  std::string UserFullName;
  std::string ExceptionType;
  std::string Message;
};

inline constexpr std::string_view ErrorReportArchiveName = "BrondevalleException.zip";
inline constexpr std::string_view ErrorReportScreenshotName = "temp.jpg";
inline constexpr std::string_view ErrorReportSubject = "Brondevalle exception report";
// Shown after the hand-off: the program cannot know whether the user sent the mail.
inline constexpr std::string_view ErrorReportHandedOff =
    "The report was handed to your mail program. Please send it from there.";

// The class name of the error object ("ECairnEngineError", "EDatabaseError", "EConvertError",
// "EAbort", "Exception", else the C++ type).
std::string ExceptionClassName(const std::exception_ptr& E);
std::string ExceptionMessage(const std::exception_ptr& E);

std::vector<std::string> ErrorReportLines(const TErrorFacts& Facts);
std::vector<std::string> ErrorReportMailBody(std::string_view SupportAddress,
                                             const std::vector<std::string>& ReportLines);

// Adds (or replaces) the screenshot in the archive, encrypted with AES-256 under Password and
// stored without a path. The image goes through a temporary file readable only by the user,
// removed once packed. An empty password is refused: the archive is never left unprotected.
void PackScreenshot(const std::string& ArchiveFileName, std::span<const uint8_t> Jpeg,
                    std::string_view Password);

}  // namespace bv
