/*
 * An amount edit is joined here to a drop-down pocket calculator. The popup only turns clicks and
 * keystrokes into single key characters and hands them back through two callbacks; the arithmetic
 * lives in a separate state machine that works on the displayed text. The edit feeds each key to
 * that machine and copies its display into the popup. On acceptance the rounded result goes into
 * the edit and is committed to the field.
 */
#include "refdata/ui/db_calculator.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/access/dataset/field.h"

namespace bv {

namespace {

QString Amount(double Value) {
  return QString::number(Value, 'f', 2);
}

// The drop-down button: a small calculator in the text colour.
QIcon CalculatorIcon(const QPalette& Palette) {
  QPixmap Picture(16, 16);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  const QColor Ink = Palette.color(QPalette::Text);
  Painter.setPen(Ink);
  Painter.drawRect(2, 1, 11, 13);
  Painter.fillRect(4, 3, 8, 3, Ink);
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column)
      Painter.fillRect(4 + Column * 3, 7 + Row * 2, 2, 1, Ink);
  return QIcon(Picture);
}

// The calculator's keys in their rows; "OK" puts the result into the edit.
constexpr const char* CalculatorKeys[5][4] = {{"7", "8", "9", "/"},
                                              {"4", "5", "6", "*"},
                                              {"1", "2", "3", "-"},
                                              {"0", ".", "=", "+"},
                                              {"C", "<", "OK", nullptr}};

class TCalculatorPopup : public QFrame {
 public:
  TCalculatorPopup(QWidget* Owner, std::function<void(QChar)> Press, std::function<void()> Accept)
      : QFrame(Owner, Qt::Popup), FPress(std::move(Press)), FAccept(std::move(Accept)) {
    setFrameShape(QFrame::StyledPanel);
    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(4, 4, 4, 4);
    Grid->setSpacing(2);
    Display = new QLineEdit(this);
    Display->setObjectName("CalculatorDisplay");
    Display->setReadOnly(true);
    Display->setAlignment(Qt::AlignRight);
    // Neither the display nor the buttons take focus, so keystrokes keep reaching the popup's own
    // key handler after a click.
    Display->setFocusPolicy(Qt::NoFocus);
    Grid->addWidget(Display, 0, 0, 1, 4);
    for (int Row = 0; Row < 5; ++Row)
      for (int Column = 0; Column < 4; ++Column) {
        const char* Key = CalculatorKeys[Row][Column];
        if (Key == nullptr) continue;
        auto* Button = new QPushButton(Key, this);
        Button->setObjectName(QString("CalculatorKey") + (QString(Key) == "OK" ? "OK" : Key));
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setAutoDefault(false);
        const QString Text = Key;
        connect(Button, &QPushButton::clicked, this, [this, Text] {
          if (Text == "OK")
            FAccept();
          else
            FPress(Text.at(0));
        });
        // OK takes two columns because the last cell of its row is empty in the key table.
        Grid->addWidget(Button, Row + 1, Column, 1, Text == "OK" ? 2 : 1);
      }
  }
  QLineEdit* Display;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    const QString Text = Event->text();
    switch (Event->key()) {
      case Qt::Key_Escape:
        close();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        FAccept();
        return;
      case Qt::Key_Backspace:
        FPress('<');
        return;
      case Qt::Key_Delete:
        FPress('C');
        return;
      default:
        break;
    }
    // The length test keeps out keys without text, such as Shift. Clearing from the keyboard goes
    // through Delete, as a typed "C" is not in this list.
    if (Text.size() == 1 && QString("0123456789.+-*/=").contains(Text.at(0))) {
      FPress(Text.at(0));
      return;
    }
    QFrame::keyPressEvent(Event);
  }

 private:
  std::function<void(QChar)> FPress;
  std::function<void()> FAccept;
};

}  // namespace

// ---- TCalculator

void TCalculator::Start(double Value) {
  // The amount counts as a finished entry, so the first digit replaces it, while an operation uses
  // it as its left operand.
  FEntry = Amount(Value);
  FLeft = 0;
  FOperation = QChar();
  FFresh = true;
  FFailed = false;
}

// Combines the left operand with the entry and leaves the result as the new entry. For 12 * 3 =,
// FLeft is 12 and the entry "3", so the entry becomes "36" with no operation waiting.
void TCalculator::Apply() {
  const double Right = FEntry.toDouble();
  double Value = Right;
  if (FOperation == '+') Value = FLeft + Right;
  if (FOperation == '-') Value = FLeft - Right;
  if (FOperation == '*') Value = FLeft * Right;
  if (FOperation == '/') {
    if (Right == 0) {
      // The message takes the place of the entry, and FFailed keeps it from being read as a
      // number.
      FFailed = true;
      FEntry = "Cannot divide by zero";
      FOperation = QChar();
      FFresh = true;
      return;
    }
    Value = FLeft / Right;
  }
  FFailed = false;
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3.
  FEntry = QString::number(Value, 'g', 15);
  FOperation = QChar();
  FFresh = true;
}

void TCalculator::Press(QChar Key) {
  if (Key.isDigit() || Key == '.') {
    // A point that opens an entry gets a leading zero, giving "0."; a digit starts from empty
    // text.
    if (FFresh || FFailed) FEntry = Key == '.' ? "0" : "";
    FFresh = false;
    FFailed = false;
    if (Key == '.' && FEntry.contains('.')) return;
    // Drops a lone zero, so 0 followed by 5 reads "5" and not "05".
    if (FEntry == "0" && Key != '.') FEntry.clear();
    FEntry += Key;
    return;
  }
  if (Key == 'C') {
    Start(0);
    return;
  }
  if (Key == '<') {
    // Only an entry being typed can be shortened; a result or a starting amount stays whole.
    if (FFresh || FFailed) return;
    FEntry.chop(1);
    if (FEntry.isEmpty() || FEntry == "-") FEntry = "0";
    return;
  }
  // After a failure only a digit, a point or "C" gets the calculator going again.
  if (FFailed) return;
  if (Key == '=') {
    // With no second operand typed, the entry still holds the first one, so 5 + = gives 10.
    if (!FOperation.isNull()) Apply();
    return;
  }
  // An operation: the one waiting is done first, as a pocket calculator does.
  if (!FOperation.isNull() && !FFresh) Apply();
  if (FFailed) return;
  // Operations run strictly left to right: in 2 + 3 * 4 the "*" first turns 2 + 3 into 5, and the
  // result is 20.
  FLeft = FEntry.toDouble();
  FOperation = Key;
  FFresh = true;
}

double TCalculator::Result() {
  // An operation without a second operand is ignored here, unlike with "=", so 5 + followed by OK
  // yields 5.
  if (!FOperation.isNull() && !FFresh) Apply();
  return FFailed ? 0 : FEntry.toDouble();
}

// ---- TDBCalculator

TDBCalculator::TDBCalculator(QWidget* Parent) : TDBEdit(Parent) {
  setAlignment(Qt::AlignRight);
  // The window's own validator, which the field's limits leave in place.
  setValidator(
      new QRegularExpressionValidator(QRegularExpression(R"(-?\d{0,12}([.]\d{0,2})?)"), this));
  setToolTip("Type the amount, or press Alt+Down for the calculator.");
  QAction* Drop = addAction(CalculatorIcon(palette()), QLineEdit::TrailingPosition);
  Drop->setObjectName("ActionCalculator");
  Drop->setToolTip("Calculator (Alt+Down)");
  connect(Drop, &QAction::triggered, this, &TDBCalculator::ShowCalculator);
}

TDBCalculator::~TDBCalculator() = default;

QString TDBCalculator::FieldText(const cairn::TField& Field) const {
  // A null amount shows as an empty edit, not as 0.00.
  if (Field.IsNull()) return {};
  return Amount(Field.AsFloat());
}

QSize TDBCalculator::sizeHint() const {
  QSize Size = TDBEdit::sizeHint();
  Size.setWidth(fontMetrics().horizontalAdvance("-000,000,000.00") + 36);
  return Size;
}

void TDBCalculator::keyPressEvent(QKeyEvent* Event) {
  if ((Event->key() == Qt::Key_Down && (Event->modifiers() & Qt::AltModifier)) ||
      (Event->key() == Qt::Key_F4 && Event->modifiers() == Qt::NoModifier)) {
    ShowCalculator();
    return;
  }
  TDBEdit::keyPressEvent(Event);
}

void TDBCalculator::ShowCalculator() {
  // An edit not bound to an active field may still use the calculator, unless it is read-only
  // itself.
  if (isReadOnly() || (Link().Active() && Link().ReadOnly())) return;
  if (!FPopup) {
    auto* Popup = new TCalculatorPopup(
        this, [this](QChar Key) { Press(Key); }, [this] { Accept(); });
    FPopup = Popup;
    FDisplay = Popup->Display;
  }
  // Text that is no number, including an empty edit, converts to 0.
  FCalculator.Start(text().trimmed().toDouble());
  FDisplay->setText(FCalculator.Display());
  FPopup->adjustSize();
  QPoint At = mapToGlobal(rect().bottomLeft());
  if (const QScreen* Screen = screen()) {
    const QRect Area = Screen->availableGeometry();
    if (At.y() + FPopup->height() > Area.bottom())
      At.setY(mapToGlobal(rect().topLeft()).y() - FPopup->height());
    // The inner max keeps the upper bound from falling below the lower one on a narrow screen,
    // which std::clamp requires.
    At.setX(std::clamp(At.x(), Area.left(), std::max(Area.left(), Area.right() - FPopup->width())));
  }
  FPopup->move(At);
  FPopup->show();
  FPopup->setFocus(Qt::PopupFocusReason);
}

QLineEdit* TDBCalculator::CalculatorDisplay() const {
  return FPopup && FPopup->isVisible() ? FDisplay : nullptr;
}

void TDBCalculator::Press(QChar Key) {
  FCalculator.Press(Key);
  FDisplay->setText(FCalculator.Display());
}

void TDBCalculator::Accept() {
  const double Value = FCalculator.Result();
  // Taking the result may run a waiting division, so 5 / 0 can fail only now; the popup then stays
  // open and shows the message.
  if (FCalculator.Failed()) {
    FDisplay->setText(FCalculator.Display());
    return;
  }
  FPopup->close();
  setFocus(Qt::PopupFocusReason);
  // When the record refuses the change, the edit keeps its old text.
  if (Link().Active() && !BeginChange()) return;
  // Rounds to whole cents: 10 / 3 becomes 333.33, then 333, then 3.33.
  setText(Amount(std::round(Value * 100) / 100));
  CommitEdit();
}

}  // namespace bv
