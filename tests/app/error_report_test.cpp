/*
 * Follows an exception report from the collected facts to the mail that carries it. The facts
 * become report lines, the lines are framed as a mail body, the screenshot goes into an encrypted
 * archive, and the message text takes in that archive as an attachment. The steps are tested
 * separately with fixed input, and the archive is read back through libzip.
 */
#include "app/error_report.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/mail_message.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"

namespace bv {
namespace {

// Without an organization its line is left out, not left blank: seven lines become six and the
// user moves from index 3 to 2.
TEST(ErrorReport, LinesWithAndWithoutTheOrganization) {
  TErrorFacts Facts{"4.0.0.0", std::string("Meals for Kent"), "Ada Admin", "EDatabaseError",
                    "Field 'X' must have a value"};
  EXPECT_EQ(ErrorReportLines(Facts),
            (std::vector<std::string>{"An exception occurred in Brondevalle.", "Version: 4.0.0.0",
                                      "Organization: Meals for Kent", "User: Ada Admin", "",
                                      "Exception Type: EDatabaseError",
                                      "Error Message: Field 'X' must have a value"}));
  Facts.Organization.reset();
  const std::vector<std::string> Early = ErrorReportLines(Facts);
  // Stops the test here if the count is wrong, since the next line reads index 2.
  ASSERT_EQ(Early.size(), 6u);
  EXPECT_EQ(Early[2], "User: Ada Admin");
}

// The name is that of the object actually thrown. The engine's classes appear without their
// namespace, standard ones with "std::".
TEST(ErrorReport, ClassNamesOfTheErrorObject) {
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(
                cairn::ECairnEngineError(11010, cairn::TCairnLastError{}, "x"))),
            "ECairnEngineError");
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(cairn::EConvertError("x"))),
            "EConvertError");
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(cairn::EDatabaseError("x"))),
            "EDatabaseError");
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(cairn::Exception("x"))), "Exception");
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(std::out_of_range("x"))),
            "std::out_of_range");
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(cairn::Exception("the text"))), "the text");
}

// Nine lines come before the report and one ruler after it, so two report lines make 12: the
// report is at 9 and 10, the ruler at 11.
TEST(ErrorReport, MailBodyFramesTheReport) {
  const std::vector<std::string> Body =
      ErrorReportMailBody("support@example.org", {"An exception occurred in Brondevalle.", "x"});
  ASSERT_EQ(Body.size(), 12u);
  EXPECT_EQ(Body[0],
            "This message contains technical information about the Brondevalle execution error "
            "just encountered.");
  EXPECT_EQ(Body[1],
            "Please, click the \"Send\" button to send this message to product support. If the "
            "\"Send\" button is disabled,");
  EXPECT_NE(Body[2].find("support@example.org"), std::string::npos);
  EXPECT_EQ(Body[2].back(), ' ');
  // Separating lines hold one space and are not empty.
  EXPECT_EQ(Body[3], " ");
  EXPECT_EQ(Body[8], " ");
  EXPECT_EQ(Body[9], "An exception occurred in Brondevalle.");
  EXPECT_EQ(Body[11], std::string(101, '-'));
}

// The archive and the temporary files get separate folders, so a leftover temporary file cannot be
// confused with the archive.
class ScreenshotArchive : public ::testing::Test {
 protected:
  ScreenshotArchive() {
    // The private temporary file goes to this folder, so the test sees it removed.
    OldTemp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", Temp.path().toUtf8().constData(), 1);
  }
  // Runs before the members are destroyed, so TMPDIR no longer names the folder when Temp removes
  // it.
  ~ScreenshotArchive() override {
    if (OldTemp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", OldTemp.c_str(), 1);
  }
  // Opened tells a failed read from an entry without content, as both can return an empty text.
  std::string ReadEntry(const std::string& Archive, const char* Password, bool& Opened) {
    int Error = 0;
    zip_t* Zip = zip_open(Archive.c_str(), ZIP_RDONLY, &Error);
    Opened = false;
    if (!Zip) return "";
    zip_file_t* File = zip_fopen_encrypted(Zip, "temp.jpg", 0, Password);
    std::string Bytes;
    if (File) {
      Opened = true;
      char Buffer[256];
      zip_int64_t N;
      while ((N = zip_fread(File, Buffer, sizeof Buffer)) > 0) Bytes.append(Buffer, size_t(N));
      // A negative count is a read error, such as a failed authentication at the end of the data,
      // so the bytes read so far do not count as a success.
      if (N < 0) Opened = false;
      zip_fclose(File);
    }
    // Closes the archive without writing anything to it.
    zip_discard(Zip);
    return Bytes;
  }
  QTemporaryDir Temp;
  QTemporaryDir Program;
  std::string OldTemp;
};

TEST_F(ScreenshotArchive, HoldsTheImageEncryptedWithAesAndNoPath) {
  const std::string Archive = Program.path().toStdString() + "/BrondevalleException.zip";
  const std::vector<uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'j', 'f', 'i', 'f', 0xFF, 0xD9};
  PackScreenshot(Archive, Jpeg, "report-pw");

  int Error = 0;
  zip_t* Zip = zip_open(Archive.c_str(), ZIP_RDONLY, &Error);
  ASSERT_NE(Zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(Zip, 0), 1);
  zip_stat_t Stat;
  zip_stat_index(Zip, 0, 0, &Stat);
  // The bare name gives away no folder of the workstation.
  EXPECT_STREQ(Stat.name, "temp.jpg");
  EXPECT_EQ(Stat.encryption_method, ZIP_EM_AES_256);
  zip_discard(Zip);

  bool Opened = false;
  EXPECT_EQ(ReadEntry(Archive, "report-pw", Opened), std::string(Jpeg.begin(), Jpeg.end()));
  EXPECT_TRUE(Opened);
  ReadEntry(Archive, "wrong", Opened);
  EXPECT_FALSE(Opened);
  // Hidden files are listed too, because QDir::Files alone would pass over them.
  EXPECT_TRUE(QDir(Temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
      << "the screenshot's temporary file is gone";
}

// The second image is shorter than the first, so bytes left from the first would show in the
// result.
TEST_F(ScreenshotArchive, ASecondReportReplacesTheImage) {
  const std::string Archive = Program.path().toStdString() + "/BrondevalleException.zip";
  PackScreenshot(Archive, std::vector<uint8_t>{1, 2, 3}, "pw");
  PackScreenshot(Archive, std::vector<uint8_t>{4, 5}, "pw");
  bool Opened = false;
  EXPECT_EQ(ReadEntry(Archive, "pw", Opened), std::string("\x04\x05"));
}

// The refusal leaves no file behind, neither an unencrypted archive nor an empty one.
TEST_F(ScreenshotArchive, WithoutAPasswordNothingIsWritten) {
  const std::string Archive = Program.path().toStdString() + "/BrondevalleException.zip";
  EXPECT_THROW(PackScreenshot(Archive, std::vector<uint8_t>{1}, ""), cairn::Exception);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Archive)));
}

// Header and body lines end in CRLF, as mail requires. X-Unsent: 1 lets mail programs that know it
// open the message as a draft to be sent by the user.
TEST(MailMessage, AnUnsentMessageWithItsAttachment) {
  QTemporaryDir Dir;
  const std::string Attachment = Dir.path().toStdString() + "/BrondevalleException.zip";
  QFile File(QString::fromStdString(Attachment));
  File.open(QIODevice::WriteOnly);
  File.write("PK\x03\x04zipdata");
  // Closing writes out the buffered bytes before MailMessageText reads the file.
  File.close();
  TMailMessage Message{
      "support@example.org", "Brondevalle exception report", {"line 1", "line 2"}, {Attachment}};
  const std::string Text = MailMessageText(Message);
  EXPECT_NE(Text.find("To: support@example.org\r\n"), std::string::npos);
  EXPECT_NE(Text.find("Subject: Brondevalle exception report\r\n"), std::string::npos);
  EXPECT_NE(Text.find("X-Unsent: 1\r\n"), std::string::npos);
  EXPECT_NE(Text.find("line 1\r\nline 2\r\n"), std::string::npos);
  // Only the last part of the attachment's path is named in the message.
  EXPECT_NE(Text.find("filename=\"BrondevalleException.zip\""), std::string::npos);
  // Eleven bytes give 16 base64 characters, short enough to stay on one line and be found whole.
  EXPECT_NE(Text.find(QByteArray("PK\x03\x04zipdata").toBase64().toStdString()), std::string::npos);
  // A missing attachment is an error; the message is not made without it.
  Message.Attachments = {Dir.path().toStdString() + "/missing.zip"};
  EXPECT_THROW(MailMessageText(Message), cairn::Exception);
}

}  // namespace
}  // namespace bv
