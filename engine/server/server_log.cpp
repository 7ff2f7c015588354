// What the server writes to its log.

#include "engine/server/server_log.h"

#include <cctype>

namespace cairn::server {

namespace {

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// True when the word starts at At (ignoring case) and does not run on into a longer word.
bool WordAt(std::string_view Text, std::size_t At, std::string_view Word) {
  if (At + Word.size() > Text.size()) return false;
  for (std::size_t I = 0; I < Word.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(Text[At + I])) != Word[I]) return false;
  const std::size_t End = At + Word.size();
  return End == Text.size() ||
         !(std::isalnum(static_cast<unsigned char>(Text[End])) || Text[End] == '_');
}

// Past the blanks and comments ("--" to the end of the line, "/* */") from At: what stands
// between two tokens of a statement.
std::size_t SkipGap(std::string_view Text, std::size_t At) {
  for (;;) {
    if (At < Text.size() && IsBlank(Text[At])) {
      ++At;
    } else if (Text.substr(At, 2) == "--") {
      while (At < Text.size() && Text[At] != '\r' && Text[At] != '\n') ++At;
    } else if (Text.substr(At, 2) == "/*") {
      const std::size_t Close = Text.find("*/", At + 2);
      At = Close == std::string_view::npos ? Text.size() : Close + 2;
    } else {
      return At;
    }
  }
}

bool IsWordChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_';
}

// The end of the quoted string starting at At (a doubled quote stands for itself); the text's
// end for one that is not closed.
std::size_t StringEnd(std::string_view Text, std::size_t At) {
  const char Quote = Text[At];
  for (std::size_t I = At + 1; I < Text.size(); ++I) {
    if (Text[I] != Quote) continue;
    if (I + 1 < Text.size() && Text[I + 1] == Quote) {
      ++I;
      continue;
    }
    return I + 1;
  }
  return Text.size();
}

}  // namespace

std::string MaskTablePasswords(std::string_view SqlText) {
  std::string Masked;
  Masked.reserve(SqlText.size());
  std::size_t I = 0;
  // Token by token, so that neither a string, a comment nor a quoted name is taken for words,
  // and a comment between the words hides nothing.
  while (I < SqlText.size()) {
    const char C = SqlText[I];
    std::size_t End = I + 1;
    if (IsBlank(C) || SqlText.substr(I, 2) == "--" || SqlText.substr(I, 2) == "/*") {
      End = SkipGap(SqlText, I);
    } else if (C == '\'' || C == '"') {
      End = StringEnd(SqlText, I);
    } else if (C == '[') {
      const std::size_t Close = SqlText.find(']', I + 1);
      End = Close == std::string_view::npos ? SqlText.size() : Close + 1;
    } else if (IsWordChar(C)) {
      while (End < SqlText.size() && IsWordChar(SqlText[End])) ++End;
      if (End - I == 9 && WordAt(SqlText, I, "ENCRYPTED")) {
        const std::size_t With = SkipGap(SqlText, End);
        if (WordAt(SqlText, With, "WITH")) {
          const std::size_t Quote = SkipGap(SqlText, With + 4);
          if (Quote < SqlText.size() && (SqlText[Quote] == '\'' || SqlText[Quote] == '"')) {
            Masked.append(SqlText.substr(I, Quote - I));
            Masked += SqlText[Quote];
            Masked += "****";
            Masked += SqlText[Quote];
            I = StringEnd(SqlText, Quote);
            continue;
          }
        }
      }
    }
    Masked.append(SqlText.substr(I, End - I));
    I = End;
  }
  return Masked;
}

}  // namespace cairn::server
