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

std::size_t SkipBlanks(std::string_view Text, std::size_t At) {
  while (At < Text.size() && IsBlank(Text[At])) ++At;
  return At;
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
  while (I < SqlText.size()) {
    const bool WordStart = I == 0 || !(std::isalnum(static_cast<unsigned char>(SqlText[I - 1])) ||
                                       SqlText[I - 1] == '_');
    if (WordStart && WordAt(SqlText, I, "ENCRYPTED")) {
      const std::size_t With = SkipBlanks(SqlText, I + 9);
      if (With > I + 9 && WordAt(SqlText, With, "WITH")) {
        const std::size_t Quote = SkipBlanks(SqlText, With + 4);
        if (Quote > With + 4 && Quote < SqlText.size() &&
            (SqlText[Quote] == '\'' || SqlText[Quote] == '"')) {
          Masked.append(SqlText.substr(I, Quote - I));
          Masked += SqlText[Quote];
          Masked += "****";
          Masked += SqlText[Quote];
          I = StringEnd(SqlText, Quote);
          continue;
        }
      }
    }
    Masked += SqlText[I++];
  }
  return Masked;
}

}  // namespace cairn::server
