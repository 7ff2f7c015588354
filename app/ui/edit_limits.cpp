/*
 * Limits what can be typed into line edits and spin boxes and tells the user why something was
 * refused. NewFieldValidator picks a validator by the field's type: text goes through
 * TTextLimitValidator, which repairs the input, and numbers through TNumberValidator, which
 * refuses it, with bounds that RangeOf reads from the field. Both validators report through
 * ShowRefusal and keep the last message. Spin boxes have no validator from here; one event filter
 * on the application serves them, with the text of SpinBoxRangeText.
 */
#include "app/ui/edit_limits.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolTip>
#include <cmath>
#include <limits>

#include "engine/access/dataset/field.h"
#include "engine/support/codepage.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// Only the result of the conversion counts; the byte itself is dropped. The test takes one UTF-16
// unit at a time, so a character made of a surrogate pair is tested as two units.
bool InCodePage(char16_t Unit) {
  uint8_t Byte = 0;
  return cairn::Utf16CharToAnsi(Unit, Byte);
}

// The characters of Text the code page lacks, each named once ("Ł", "ő").
QString Foreign(const QString& Text) {
  QString Names;
  for (const QChar C : Text)
    if (!InCodePage(C.unicode()) && !Names.contains(C)) Names += C;
  return Names;
}

// Whole values print without decimals and others with two, so 9999 gives "9999" and 2.5 gives
// "2.50", or "2,50" where the decimal separator is a comma.
QString Number(double Value) {
  return QString::number(Value, 'f', Value == std::floor(Value) ? 0 : 2)
      .replace('.', QChar(cairn::FormatSettings().DecimalSeparator));
}

}  // namespace

void ShowRefusal(QLineEdit& Edit, const QString& Text) {
  QApplication::beep();
  // The cursor rectangle is in the edit's own coordinates, hence the mapping to the screen before
  // the tooltip is placed.
  const QRect Cursor = Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
  QToolTip::showText(Edit.mapToGlobal(Cursor.bottomLeft()), Text, &Edit);
}

TTextLimitValidator::TTextLimitValidator(QLineEdit& Edit, int MaxLength)
    : QValidator(&Edit), FEdit(Edit), FMaxLength(MaxLength) {}

// Input and Pos are changed in place, and QLineEdit takes over the changed text when the result is
// Acceptable. The code page pass comes first, so that characters which go anyway do not count
// towards the length.
QValidator::State TTextLimitValidator::validate(QString& Input, int& Pos) const {
  const QString Before = FEdit.text();
  QString Said;
  // Surrogate pairs and every other character the code page lacks go.
  const QString Lacking = Foreign(Input);
  if (!Lacking.isEmpty()) {
    QString Kept;
    // The cursor moves back by one for each character dropped before it: "aŁb" with the cursor at
    // 3 becomes "ab" with the cursor at 2.
    int KeptPos = Pos;
    for (int I = 0; I < Input.size(); ++I) {
      if (InCodePage(Input[I].unicode()))
        Kept += Input[I];
      else if (I < Pos)
        --KeptPos;
    }
    Input = Kept;
    Pos = KeptPos;
    Said = Lacking.size() == 1
               ? QString("The character \"%1\" cannot be stored here.").arg(Lacking)
               : QString("The characters \"%1\" cannot be stored here.").arg(Lacking);
  }
  if (FMaxLength > 0 && Input.size() > FMaxLength) {
    // What was put in at the cursor is cut; the text before it stays.
    const int Over = int(Input.size()) - FMaxLength;
    // With a limit of 5, pasting "XYZ" into "abcd" after the "b" gives "abXYZcd" with the cursor
    // at 5. Over is 2 and From is 3, so "YZ" goes and "abXcd" stays with the cursor at 3.
    const int From = std::max(0, Pos - Over);
    Input.remove(From, Pos - From);
    Pos = From;
    // Fewer characters may stand before the cursor than have to go. With 8 characters, a limit of
    // 5 and the cursor at 1, the cut above removes one and the other two come off the end.
    if (Input.size() > FMaxLength) Input.truncate(FMaxLength);
    Pos = std::min(Pos, int(Input.size()));
    const QString Size = QString("At most %1 characters fit here.").arg(FMaxLength);
    Said = Said.isEmpty() ? Size : Said + " " + Size;
  }
  if (Said.isEmpty()) return Acceptable;
  FLastRefusal = Said;
  ShowRefusal(FEdit, Said);
  // A single key refused leaves the text as it was.
  return Input == Before ? Invalid : Acceptable;
}

TNumberValidator::TNumberValidator(QLineEdit& Edit, bool Decimals, std::optional<double> Minimum,
                                   std::optional<double> Maximum)
    : QValidator(&Edit), FEdit(Edit), FDecimals(Decimals), FMinimum(Minimum), FMaximum(Maximum) {}

QString TNumberValidator::RangeText() const {
  const QString Kind = FDecimals ? "A number" : "A whole number";
  if (FMinimum && FMaximum)
    return QString("%1 from %2 to %3.").arg(Kind, Number(*FMinimum), Number(*FMaximum));
  if (FMinimum) return QString("%1 of at least %2.").arg(Kind, Number(*FMinimum));
  if (FMaximum) return QString("%1 of at most %2.").arg(Kind, Number(*FMaximum));
  return Kind + ".";
}

// Checks the characters first and the largest value after. The minimum is not tested here, because
// a number on its way may still be below it: with a minimum of 10, "1" has to be let through
// before "10" can be typed.
QValidator::State TNumberValidator::validate(QString& Input, int& Pos) const {
  const QChar Separator(cairn::FormatSettings().DecimalSeparator);
  // Without a minimum the range is open downwards, so a minus is allowed.
  const bool Negatives = !FMinimum || *FMinimum < 0;
  bool Refused = false;
  int Separators = 0;
  for (int I = 0; I < Input.size() && !Refused; ++I) {
    const QChar C = Input[I];
    // isDigit also accepts the digits of other scripts; the second test keeps to 0 to 9.
    if (C.isDigit() && C.unicode() < 0x80) continue;
    if (C == '-' && I == 0 && Negatives) continue;
    // The count goes up only when a separator is met in a decimal number, so the first one passes
    // and a second one is refused.
    if (C == Separator && FDecimals && ++Separators == 1) continue;
    Refused = true;
  }
  // A negative maximum is left out of this check: with a maximum of -5, "-1" lies above it but may
  // be the start of "-10".
  if (!Refused && FMaximum && *FMaximum >= 0) {
    // More digits only take the number further beyond its largest value.
    bool Read = false;
    QString Plain = Input;
    const double Value = Plain.replace(Separator, '.').toDouble(&Read);
    Refused = Read && Value > *FMaximum && Input.size() > FEdit.text().size();
  }
  if (!Refused) {
    // These are unfinished numbers, such as "-" or "12" followed by the separator. Intermediate
    // lets them stand while typing goes on, but the edit does not count them as acceptable input.
    if (Input.isEmpty() || Input == "-" || Input.endsWith(Separator)) return Intermediate;
    return Acceptable;
  }
  FLastRefusal = RangeText();
  ShowRefusal(FEdit, FLastRefusal);
  return Invalid;
}

void LimitTextEdit(QLineEdit& Edit, int MaxLength) {
  Edit.setValidator(new TTextLimitValidator(Edit, MaxLength));
}

namespace {

struct TRange {
  bool Number = false;
  bool Decimals = false;
  std::optional<double> Minimum, Maximum;
};

// Number starts out true and the default case takes it back, so a type without a case of its own
// counts as no number. The casts rely on DataType matching the field's class, so a new case must
// cast to the class that serves that type.
TRange RangeOf(const cairn::TField& Field) {
  TRange R;
  const auto Bounds = [&R](double Min, double Max, double TypeMin, double TypeMax) {
    // Bounds of 0 and 0 are none (the field checks only when either is set).
    const bool Set = Min != 0 || Max != 0;
    // One bound other than 0 is enough for both to be taken: 0 and 100 give 0 to 100, while 0 and
    // 0 on a small integer give -32768 to 32767.
    R.Minimum = Set ? Min : TypeMin;
    R.Maximum = Set ? Max : TypeMax;
  };
  R.Number = true;
  switch (Field.DataType()) {
    case cairn::ftSmallint:
      Bounds(static_cast<const cairn::TIntegerField&>(Field).MinValue(),
             static_cast<const cairn::TIntegerField&>(Field).MaxValue(), -32768, 32767);
      break;
    case cairn::ftWord:
      Bounds(static_cast<const cairn::TIntegerField&>(Field).MinValue(),
             static_cast<const cairn::TIntegerField&>(Field).MaxValue(), 0, 65535);
      break;
    case cairn::ftInteger:
    case cairn::ftAutoInc:
      Bounds(static_cast<const cairn::TIntegerField&>(Field).MinValue(),
             static_cast<const cairn::TIntegerField&>(Field).MaxValue(),
             std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      break;
    case cairn::ftLargeint: {
      const auto& Large = static_cast<const cairn::TLargeintField&>(Field);
      // Without bounds of its own a large integer field gets none at all, not those of its type,
      // and its range text is just "A whole number."
      if (Large.MinValue() != 0 || Large.MaxValue() != 0) {
        R.Minimum = double(Large.MinValue());
        R.Maximum = double(Large.MaxValue());
      }
      break;
    }
    case cairn::ftFloat:
    case cairn::ftCurrency: {
      const auto& Float = static_cast<const cairn::TFloatField&>(Field);
      R.Decimals = true;
      if (Float.MinValue() != 0 || Float.MaxValue() != 0) {
        R.Minimum = Float.MinValue();
        R.Maximum = Float.MaxValue();
      }
      break;
    }
    case cairn::ftBCD:
      // No bounds are read for this type, so its range text is "A number."
      R.Decimals = true;
      break;
    default:
      R.Number = false;
  }
  return R;
}

}  // namespace

QValidator* NewFieldValidator(QLineEdit& Edit, const cairn::TField& Field) {
  if (cairn::IsStringFieldType(Field.DataType()))
    return new TTextLimitValidator(Edit, Field.Size());
  // A length of 0 switches the length check off, which leaves memos with the code page check
  // alone.
  if (Field.DataType() == cairn::ftMemo || Field.DataType() == cairn::ftFmtMemo)
    return new TTextLimitValidator(Edit, 0);
  const TRange R = RangeOf(Field);
  if (!R.Number) return nullptr;
  return new TNumberValidator(Edit, R.Decimals, R.Minimum, R.Maximum);
}

QString FieldRangeText(const cairn::TField& Field) {
  const TRange R = RangeOf(Field);
  if (!R.Number) return {};
  // The validator needs an edit to refer to, so a hidden one stands in. The temporary validator is
  // its child but is destroyed at the end of the return expression, before Scratch, so it is not
  // deleted twice.
  QLineEdit Scratch;
  return TNumberValidator(Scratch, R.Decimals, R.Minimum, R.Maximum).RangeText();
}

QString SpinBoxRangeText(const QAbstractSpinBox& Spin) {
  if (const auto* Whole = qobject_cast<const QSpinBox*>(&Spin))
    return QString("A whole number from %1 to %2.").arg(Whole->minimum()).arg(Whole->maximum());
  if (const auto* Real = qobject_cast<const QDoubleSpinBox*>(&Spin))
    return QString("A number from %1 to %2.").arg(Number(Real->minimum()), Number(Real->maximum()));
  // Other kinds, such as a date edit, which is also a QAbstractSpinBox, get an empty text, and the
  // event filter then leaves them alone.
  return {};
}

namespace {

class TSpinBoxRangeTips : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Sees the events of the whole application, so it drops out on the event type before doing
  // anything dearer. Returning false lets the event go on; returning true ends it here.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::ToolTip && Event->type() != QEvent::KeyPress) return false;
    // The spin box, or the edit inside it that has the focus.
    auto* Spin = qobject_cast<QAbstractSpinBox*>(Watched);
    if (!Spin && Watched->parent()) Spin = qobject_cast<QAbstractSpinBox*>(Watched->parent());
    if (!Spin || !Spin->toolTip().isEmpty()) return false;
    const QString Range = SpinBoxRangeText(*Spin);
    if (Range.isEmpty()) return false;
    if (Event->type() == QEvent::ToolTip) {
      QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Range, Spin);
      return true;
    }
    const auto* Key = static_cast<QKeyEvent*>(Event);
    const QString Typed = Key->text();
    // Keys without a single printable character, such as the arrows, Backspace and Enter, go
    // through, and so do shortcuts with Ctrl or Alt.
    if (Typed.size() != 1 || !Typed[0].isPrint() ||
        (Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return false;
    const QChar C = Typed[0];
    const bool Decimals = qobject_cast<QDoubleSpinBox*>(Spin) != nullptr;
    // Only the kind of character is judged here; whether the number is in range is left to the
    // spin box. A point and a comma both pass in a decimal box, whatever the separator in use.
    if ((C.isDigit() && C.unicode() < 0x80) || C == '-' || C == '+' ||
        (Decimals &&
         (C == '.' || C == ',' || C == QChar(cairn::FormatSettings().DecimalSeparator))))
      return false;
    QApplication::beep();
    QToolTip::showText(Spin->mapToGlobal(QPoint(0, Spin->height())), Range, Spin);
    return true;
  }
};

}  // namespace

void InstallSpinBoxRangeTips(QApplication& Application) {
  // Kept for the whole process, so that a second call does not install a second filter. The
  // application owns the filter as its parent.
  static TSpinBoxRangeTips* Installed = nullptr;
  if (Installed) return;
  Installed = new TSpinBoxRangeTips(&Application);
  Application.installEventFilter(Installed);
}

}  // namespace bv
