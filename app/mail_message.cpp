/*
 * Builds a mail draft as MIME text and opens it on the desktop. MailMessageText puts the headers,
 * one text part and one part per attachment into a single string, which HandToMailProgram writes
 * to a file and opens.
 */
#include "app/mail_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <fstream>

#include "app/helpers.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Header texts outside plain ASCII are written as RFC 2047 words.
std::string HeaderText(const std::string& Text) {
  // Control characters are encoded as well, so a line break in a subject cannot end the header
  // line early.
  for (unsigned char C : Text)
    if (C >= 0x80 || C < 0x20)
      return "=?windows-1252?B?" + QByteArray::fromStdString(Text).toBase64().toStdString() + "?=";
  return Text;
}

}  // namespace

std::string MailMessageText(const TMailMessage& Message) {
  // The "_" does not occur in base64, so no attachment line can match the boundary; the "=" is why
  // the header quotes it.
  const std::string Boundary = "=_Brondevalle_report_boundary";
  std::string Text;
  Text += "To: " + HeaderText(Message.To) + "\r\n";
  Text += "Subject: " + HeaderText(Message.Subject) + "\r\n";
  Text += "X-Unsent: 1\r\n";
  Text += "MIME-Version: 1.0\r\n";
  Text += "Content-Type: multipart/mixed; boundary=\"" + Boundary + "\"\r\n\r\n";
  Text += "--" + Boundary + "\r\n";
  Text += "Content-Type: text/plain; charset=windows-1252\r\n";
  Text += "Content-Transfer-Encoding: 8bit\r\n\r\n";
  for (const std::string& Line : Message.Body) Text += Line + "\r\n";
  for (const std::string& Path : Message.Attachments) {
    QFile File(QString::fromStdString(Path));
    if (!File.open(QIODevice::ReadOnly))
      throw cairn::Exception("Cannot read the attachment " + Path);
    const QByteArray Encoded = File.readAll().toBase64();
    const std::string Name = QFileInfo(File).fileName().toStdString();
    Text += "--" + Boundary + "\r\n";
    Text += "Content-Type: application/octet-stream; name=\"" + Name + "\"\r\n";
    Text += "Content-Transfer-Encoding: base64\r\n";
    Text += "Content-Disposition: attachment; filename=\"" + Name + "\"\r\n\r\n";
    // MIME limits base64 lines to 76 characters: 100 bytes become 136 characters, split into 76
    // and 60.
    for (qsizetype At = 0; At < Encoded.size(); At += 76)
      Text += Encoded.mid(At, 76).toStdString() + "\r\n";
  }
  Text += "--" + Boundary + "--\r\n";
  return Text;
}

void HandToMailProgram(const TMailMessage& Message, const std::string& MessageFileName) {
  // Built before the file is opened, so an unreadable attachment leaves an existing message file
  // untouched.
  const std::string Text = MailMessageText(Message);
  const int Fd = ::open(MessageFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0) throw cairn::Exception("Cannot write the message file " + MessageFileName);
  // A partial write counts as a failure, so a cut-off message is not opened.
  const bool Written = ::write(Fd, Text.data(), Text.size()) == ssize_t(Text.size());
  ::close(Fd);
  if (!Written) throw cairn::Exception("Cannot write the message file " + MessageFileName);
  OpenDocument(MessageFileName);
}

}  // namespace bv
