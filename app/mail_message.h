#pragma once
// The workstation's mail program stands where the original used the system's mail interface:
// a message is written as a standard message file marked as unsent (a draft), with its
// attachments, and handed to the desktop, which opens it in the user's mail program. The
// program cannot know whether the user then sends it.

#include <string>
#include <vector>

namespace bv {

struct TMailMessage {
  std::string To;
  std::string Subject;
  std::vector<std::string> Body;         // lines
  std::vector<std::string> Attachments;  // file paths
};

// The message as MIME text (CRLF lines, attachments in base64). Raises cairn::Exception when an
// attachment cannot be read.
std::string MailMessageText(const TMailMessage& Message);
// Writes the message file (readable by its owner only) and hands it to the desktop opener.
void HandToMailProgram(const TMailMessage& Message, const std::string& MessageFileName);

}  // namespace bv
