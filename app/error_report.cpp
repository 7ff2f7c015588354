/*
 * Turns a caught exception into text for a support mail and packs a screenshot into an encrypted
 * zip archive. The class name and message read from the exception fill a TErrorFacts, whose report
 * lines are then wrapped in the mail body. The functions share no state; PackScreenshot works
 * apart from the text and reports each failure by throwing cairn::Exception.
 */
#include "app/error_report.h"

#include <cxxabi.h>
#include <zip.h>

#include <QTemporaryFile>
#include <typeinfo>

#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

// A handler also takes derived types, so the general ones stand last. A class derived from
// cairn::Exception that no earlier handler takes is reported as "Exception". E must not be null.
std::string ExceptionClassName(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const cairn::ECairnEngineError&) {
    return "ECairnEngineError";
  } catch (const cairn::EAbort&) {
    return "EAbort";
  } catch (const cairn::EConvertError&) {
    return "EConvertError";
  } catch (const cairn::EDatabaseError&) {
    return "EDatabaseError";
  } catch (const cairn::Exception&) {
    return "Exception";
  } catch (const std::exception& Other) {
    int Status = 0;
    // The demangled name is allocated with malloc and must be freed here, after it has been copied
    // into Result. For example "St13runtime_error" becomes "std::runtime_error".
    char* Name = abi::__cxa_demangle(typeid(Other).name(), nullptr, nullptr, &Status);
    std::string Result = Status == 0 && Name ? Name : typeid(Other).name();
    std::free(Name);
    return Result;
  } catch (...) {
    return "unknown";
  }
}

std::string ExceptionMessage(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& Error) {
    return Error.what();
  } catch (...) {
    return "";
  }
}

std::vector<std::string> ErrorReportLines(const TErrorFacts& Facts) {
  std::vector<std::string> Lines = {"An exception occurred in Brondevalle.",
                                    "Version: " + Facts.Version};
  if (Facts.Organization) Lines.push_back("Organization: " + *Facts.Organization);
  Lines.push_back("User: " + Facts.UserFullName);
  Lines.emplace_back();
  Lines.push_back("Exception Type: " + Facts.ExceptionType);
  Lines.push_back("Error Message: " + Facts.Message);
  return Lines;
}

std::vector<std::string> ErrorReportMailBody(std::string_view SupportAddress,
                                             const std::vector<std::string>& ReportLines) {
  std::vector<std::string> Body = {
      "This message contains technical information about the Brondevalle execution error just "
      "encountered.",
      "Please, click the \"Send\" button to send this message to product support. If the "
      "\"Send\" button is disabled,",
      "please forward this message to " + std::string(SupportAddress) + " ",
      " ",
      "We appreciate receiving this error report from you in any form. If you are forwarding "
      "this message,",
      "please make sure to include the attachment. The attachment contains a screen shot, for "
      "diagnostic purposes.",
      "The image is encrypted, so confidential information, if any, is securely encrypted. . If "
      "you wish,",
      "you can insert your comments in the message below the dashed line.",
      " "};
  Body.insert(Body.end(), ReportLines.begin(), ReportLines.end());
  // This is the dashed line the text above speaks of, so it has to stay last: the user's comments
  // go below it.
  Body.push_back(std::string(101, '-'));
  return Body;
}

namespace {

[[noreturn]] void ZipFailure(zip_t* Archive, const std::string& What) {
  // The reason is copied first because its text belongs to the archive, which zip_discard frees.
  // Discarding also drops the pending changes, so an archive already on disk stays as it was.
  std::string Reason = Archive ? zip_strerror(Archive) : "";
  if (Archive) zip_discard(Archive);
  throw cairn::Exception(What + (Reason.empty() ? "" : ": " + Reason));
}

}  // namespace

void PackScreenshot(const std::string& ArchiveFileName, std::span<const uint8_t> Jpeg,
                    std::string_view Password) {
  if (Password.empty())
    throw cairn::Exception("No error-report password is set, so no screenshot is attached.");
  // QTemporaryFile creates the file with owner-only permissions and removes it when it goes.
  QTemporaryFile Image(QDir::tempPath() + "/brondevalle-screenshot-XXXXXX.jpg");
  // The flush matters because libzip reads the image by file name through its own handle and would
  // miss bytes still in Qt's buffer.
  if (!Image.open() ||
      Image.write(reinterpret_cast<const char*>(Jpeg.data()), qint64(Jpeg.size())) !=
          qint64(Jpeg.size()) ||
      !Image.flush())
    throw cairn::Exception("Cannot write the screenshot to a temporary file");
  const std::string ImagePath = Image.fileName().toStdString();

  int Error = 0;
  zip_t* Archive = zip_open(ArchiveFileName.c_str(), ZIP_CREATE, &Error);
  // No archive exists to ask for the reason, so the text is built from the error code and copied
  // before zip_error_fini releases it.
  if (Archive == nullptr) {
    zip_error_t Reason;
    zip_error_init_with_code(&Reason, Error);
    const std::string Text = zip_error_strerror(&Reason);
    zip_error_fini(&Reason);
    throw cairn::Exception("Cannot open " + ArchiveFileName + ": " + Text);
  }
  zip_source_t* Source = zip_source_file(Archive, ImagePath.c_str(), 0, -1);
  if (Source == nullptr) ZipFailure(Archive, "Cannot read the screenshot");
  const zip_int64_t Index = zip_file_add(Archive, std::string(ErrorReportScreenshotName).c_str(),
                                         Source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (Index < 0) {
    // The archive owns the source only once zip_file_add succeeds; after a failure it must be
    // freed here.
    zip_source_free(Source);
    ZipFailure(Archive, "Cannot add the screenshot to " + ArchiveFileName);
  }
  // libzip wants a null-terminated string, which a string_view does not promise.
  const std::string Key(Password);
  if (zip_file_set_encryption(Archive, zip_uint64_t(Index), ZIP_EM_AES_256, Key.c_str()) != 0)
    ZipFailure(Archive, "Cannot encrypt the screenshot");
  // The file source is read when the archive is written, so the image goes only after that.
  if (zip_close(Archive) != 0) ZipFailure(Archive, "Cannot write " + ArchiveFileName);
}

}  // namespace bv
