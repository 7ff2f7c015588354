#pragma once
// Picture masks in the Paradox style, as the edit controls take them: "#" a digit, "&" a letter
// (kept upper-case), "[..]" an optional part, "{a,b,..}" one of the comma-separated choices,
// "*n" the next item n times ("*3{#}" three digits) and "*" alone as often as typed, ";" takes
// the next character literally, any other character stands for itself. Typing a character
// where a literal is due puts the literal in first, as the editors do; an optional part or a
// choice is entered by typing its first character, after which its literals are filled in too.
//
// TPictureMask is plain rules; TPictureValidator puts one behind a QValidator so that every
// masked edit refuses what does not fit and keeps the text already typed.

#include <QValidator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

class TPictureMask {
 public:
  enum class TFit { Refused, Partial, Complete };

  // An empty picture accepts everything. Unbalanced brackets or braces raise std::invalid_argument.
  explicit TPictureMask(std::string_view Picture);
  ~TPictureMask();
  TPictureMask(const TPictureMask&) = delete;
  TPictureMask& operator=(const TPictureMask&) = delete;

  const std::string& Picture() const { return FPicture; }
  // How the text fits; Normalized gets the text with the literals filled in and letters
  // upper-cased (for a complete or partial fit).
  TFit Check(std::string_view Text, std::string* Normalized = nullptr) const;
  bool Accepts(std::string_view Text) const { return Check(Text) == TFit::Complete; }

  struct TElement;

 private:
  std::string FPicture;
  std::unique_ptr<TElement> FRoot;
};

class TPictureValidator : public QValidator {
  Q_OBJECT
 public:
  explicit TPictureValidator(std::string_view Picture, QObject* Parent = nullptr);
  const TPictureMask& Mask() const { return FMask; }

  State validate(QString& Input, int& Pos) const override;

 private:
  TPictureMask FMask;
  // The text last seen, to tell a key typed at the end from a text set whole.
  mutable QString FLast;
};

}  // namespace bv
