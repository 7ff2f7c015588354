#include "app/ui/picture_mask.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/support/codepage.h"

namespace bv {

struct TPictureMask::TElement {
  enum TKind {
    Sequence,
    Digit,
    Letter,
    UpperLetter,
    AnyChar,
    UpperAny,
    Literal,
    Optional,
    Choice,
    Repeat  // "*" without a count: its one item as often as the text gives it
  };
  TKind Kind = Sequence;
  char Char = 0;
  std::vector<TElement> Items;  // of a sequence, an optional part (one sequence) or a choice
};

namespace {

using TElement = TPictureMask::TElement;

bool PictureIsDigit(char C) { return C >= '0' && C <= '9'; }
bool PictureIsLetter(char C) {
  const auto U = static_cast<uint8_t>(C);
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (U >= 0xC0 && U != 0xD7 && U != 0xF7);
}
char PictureUpper(char C) {
  const auto U = static_cast<uint8_t>(C);
  if (C >= 'a' && C <= 'z') return static_cast<char>(C - 'a' + 'A');
  if (U >= 0xE0 && U != 0xF7 && U != 0xFF) return static_cast<char>(U - 0x20);
  return C;
}

void PictureParse(std::string_view Picture, size_t& At, std::string_view Stops, TElement& Into);

// Parses the one item at At (Picture[At] is not a stop).
TElement PictureParseItem(std::string_view Picture, size_t& At) {
  const char C = Picture[At++];
  TElement Item;
  switch (C) {
    case '#': Item.Kind = TElement::Digit; break;
    case '?': Item.Kind = TElement::Letter; break;
    case '&': Item.Kind = TElement::UpperLetter; break;
    case '@': Item.Kind = TElement::AnyChar; break;
    case '!': Item.Kind = TElement::UpperAny; break;
    case ';':
      if (At >= Picture.size()) throw std::invalid_argument("picture ends after ';'");
      Item.Kind = TElement::Literal;
      Item.Char = Picture[At++];
      break;
    case '*': {
      // "*n" followed by an item: that item n times; "*" alone: as often as typed.
      size_t Count = 0;
      bool Counted = false;
      while (At < Picture.size() && PictureIsDigit(Picture[At])) {
        Count = Count * 10 + size_t(Picture[At++] - '0');
        Counted = true;
        if (Count > 255) throw std::invalid_argument("picture repeats an item too often");
      }
      if (At >= Picture.size() || Picture[At] == ',' || Picture[At] == ']' || Picture[At] == '}')
        throw std::invalid_argument("picture has nothing to repeat after '*'");
      TElement Body = PictureParseItem(Picture, At);
      Item.Kind = Counted ? TElement::Sequence : TElement::Repeat;
      Item.Items.assign(Counted ? Count : 1, Body);
      break;
    }
    case '[': {
      Item.Kind = TElement::Optional;
      TElement Part;
      PictureParse(Picture, At, "]", Part);
      if (At >= Picture.size()) throw std::invalid_argument("picture lacks ']'");
      ++At;
      Item.Items.push_back(std::move(Part));
      break;
    }
    case '{': {
      Item.Kind = TElement::Choice;
      for (;;) {
        TElement Alternative;
        PictureParse(Picture, At, ",}", Alternative);
        if (At >= Picture.size()) throw std::invalid_argument("picture lacks '}'");
        Item.Items.push_back(std::move(Alternative));
        if (Picture[At++] == '}') break;
      }
      break;
    }
    case ']':
    case '}':
      throw std::invalid_argument("picture closes what it did not open");
    default:
      Item.Kind = TElement::Literal;
      Item.Char = C;
  }
  return Item;
}

// Parses up to one of the Stops (or the end when Stops is empty) into Into's items.
void PictureParse(std::string_view Picture, size_t& At, std::string_view Stops, TElement& Into) {
  while (At < Picture.size() && Stops.find(Picture[At]) == std::string_view::npos)
    Into.Items.push_back(PictureParseItem(Picture, At));
}

// A search over every way the picture can take the text. Complete stops the search; the first
// way that runs out of text before the picture ends is kept as the partial fit.
class TPictureMatcher {
 public:
  explicit TPictureMatcher(std::string_view Text) : FText(Text) {}
  using TNext = std::function<bool(size_t)>;

  // StrictFirst: the first item takes only what was typed (an optional part, or one choice of
  // several, is entered only by typing its first character, never by filling in its literal;
  // once entered, its later literals are filled in as anywhere else).
  bool Sequence(const std::vector<TElement>& Items, size_t Index, size_t Pos, bool InChoice,
                const TNext& Next, bool StrictFirst = false) {
    if (Index == Items.size()) return Next(Pos);
    const TElement& Item = Items[Index];
    const auto Rest = [&](size_t After) { return Sequence(Items, Index + 1, After, InChoice, Next); };
    switch (Item.Kind) {
      case TElement::Optional: {
        const size_t Mark = FOut.size();
        if (Pos < FText.size() && Sequence(Item.Items[0].Items, 0, Pos, InChoice, Rest, true))
          return true;
        FOut.resize(Mark);
        return Rest(Pos);
      }
      case TElement::Choice:
        for (const TElement& Alternative : Item.Items) {
          const size_t Mark = FOut.size();
          if (Sequence(Alternative.Items, 0, Pos, true, Rest, true)) return true;
          FOut.resize(Mark);
        }
        return false;
      case TElement::Repeat:
        return Repeat(Item, Pos, InChoice, Rest, StrictFirst && Index == 0);
      case TElement::Sequence:
        return Sequence(Item.Items, 0, Pos, InChoice, Rest, StrictFirst && Index == 0);
      default:
        break;
    }
    if (Pos == FText.size()) {
      // The text ends inside the picture.
      if (!FPartial) FPartial = FOut;
      return false;
    }
    const char C = FText[Pos];
    char Taken = 0;
    bool Consumed = true;
    switch (Item.Kind) {
      case TElement::Digit: Taken = PictureIsDigit(C) ? C : 0; break;
      case TElement::Letter: Taken = PictureIsLetter(C) ? C : 0; break;
      case TElement::UpperLetter: Taken = PictureIsLetter(C) ? PictureUpper(C) : 0; break;
      case TElement::AnyChar: Taken = C; break;
      case TElement::UpperAny: Taken = PictureUpper(C); break;
      default:  // a literal
        if (C == Item.Char || (InChoice && PictureUpper(C) == PictureUpper(Item.Char))) {
          Taken = Item.Char;
        } else if (!(StrictFirst && Index == 0)) {
          // The editors put a missing literal in for the user.
          Taken = Item.Char;
          Consumed = false;
        }
    }
    if (Taken == 0) return false;
    const size_t Mark = FOut.size();
    FOut.push_back(Taken);
    if (Rest(Consumed ? Pos + 1 : Pos)) return true;
    FOut.resize(Mark);
    return false;
  }

  // The repeated item as long as each round takes some of the text, then the rest.
  bool Repeat(const TElement& Item, size_t Pos, bool InChoice, const TNext& Rest, bool StrictFirst) {
    const size_t Mark = FOut.size();
    if (Pos < FText.size() &&
        Sequence(Item.Items, 0, Pos, InChoice,
                 [&](size_t After) { return After > Pos && Repeat(Item, After, InChoice, Rest, false); },
                 StrictFirst))
      return true;
    FOut.resize(Mark);
    return Rest(Pos);
  }

  std::string_view FText;
  std::string FOut;
  std::optional<std::string> FPartial;
};

}  // namespace

TPictureMask::TPictureMask(std::string_view Picture)
    : FPicture(Picture), FRoot(std::make_unique<TElement>()) {
  size_t At = 0;
  PictureParse(Picture, At, "", *FRoot);
}

TPictureMask::~TPictureMask() = default;

TPictureMask::TFit TPictureMask::Check(std::string_view Text, std::string* Normalized) const {
  if (FPicture.empty()) {
    if (Normalized) Normalized->assign(Text);
    return TFit::Complete;
  }
  TPictureMatcher Matcher(Text);
  std::string Complete;
  const bool Done = Matcher.Sequence(FRoot->Items, 0, 0, false, [&](size_t Pos) {
    if (Pos != Text.size()) return false;
    Complete = Matcher.FOut;
    return true;
  });
  if (Done) {
    if (Normalized) *Normalized = Complete;
    return TFit::Complete;
  }
  if (Matcher.FPartial) {
    if (Normalized) *Normalized = *Matcher.FPartial;
    return TFit::Partial;
  }
  return TFit::Refused;
}

TPictureValidator::TPictureValidator(std::string_view Picture, QObject* Parent)
    : QValidator(Parent), FMask(Picture) {}

QValidator::State TPictureValidator::validate(QString& Input, int& Pos) const {
  const std::string Text = cairn::Utf16ToAnsi(Input.toStdU16String());
  std::string Normalized;
  const TPictureMask::TFit Fit = FMask.Check(Text, &Normalized);
  // Literals are filled in and letters raised only for a key typed at the end: a text set
  // whole (a stored value shown, a paste) is never rewritten, so what is stored stays as it is.
  const bool Typed = Input.size() == FLast.size() + 1 && Pos == Input.size() && Input.startsWith(FLast);
  if (Fit == TPictureMask::TFit::Refused) return Invalid;
  if (Typed && Normalized != Text) {
    Input = QString::fromStdU16String(cairn::AnsiToUtf16(Normalized));
    Pos = static_cast<int>(Input.size());
  }
  FLast = Input;
  if (Fit == TPictureMask::TFit::Complete) return Acceptable;
  return Intermediate;
}

}  // namespace bv
