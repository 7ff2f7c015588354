/*
 * Turns typed or picked dates into values and back, for a plain edit or one bound to a field. Read
 * parses a text and checks it against the range, giving a value or a refusal; Value, CheckDate and
 * WriteField all go through it. A plain edit keeps its last accepted text and date in
 * FCommittedText and FCommitted, and Commit compares with them before it signals a change. A bound
 * edit leaves storing to the base's CommitEdit, and the record update calls WriteField. Leaving,
 * Enter and a calendar pick each end in one of these two ways.
 */
#include "app/ui/db_date_edit.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "app/date_entry.h"
#include "app/ui/field_errors.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

QDate ToQDate(cairn::TDateTime Value) {
  return TFormDateSelectionBase::ToQDate(Value);
}
cairn::TDateTime FromQDate(const QDate& Date) {
  return TFormDateSelectionBase::FromQDate(Date);
}

std::string Filled(std::string_view Pattern, std::string_view Text) {
  return cairn::FormatDbText(Pattern, {Text});
}

// The calendar button: a small page of a calendar in the text colour.
QIcon CalendarIcon(const QPalette& Palette) {
  QPixmap Picture(16, 16);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  const QColor Ink = Palette.color(QPalette::Text);
  Painter.setPen(Ink);
  Painter.drawRect(1, 2, 13, 12);
  Painter.fillRect(1, 2, 14, 3, Ink);
  // Columns start at x 3, 6, 9 and 12 and rows at y 7, 9 and 11, which keeps the marks inside the
  // frame ending at 14.
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 4; ++Column)
      Painter.fillRect(3 + Column * 3, 7 + Row * 2, 2, 1, Ink);
  return QIcon(Picture);
}

// The drop-down: a calendar that picks on a click or Enter and closes on Escape.
class TCalendarPopup : public QFrame {
 public:
  // The owner is the parent, so the popup is destroyed with the edit; the Popup flag closes it on
  // a click outside.
  explicit TCalendarPopup(QWidget* Owner) : QFrame(Owner, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(1, 1, 1, 1);
    Calendar = new QCalendarWidget(this);
    Calendar->setObjectName("CalendarPopup");
    Calendar->setGridVisible(true);
    Layout->addWidget(Calendar);
  }
  QCalendarWidget* Calendar;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    if (Event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QFrame::keyPressEvent(Event);
  }
};

}  // namespace

TDBDateEdit::TDBDateEdit(QWidget* Parent) : TDBEdit(Parent) {
  QAction* Drop = addAction(CalendarIcon(palette()), QLineEdit::TrailingPosition);
  Drop->setObjectName("ActionCalendar");
  Drop->setToolTip("Calendar (Alt+Down)");
  connect(Drop, &QAction::triggered, this, &TDBDateEdit::ShowCalendar);
  SetWithTime(false);
}

TDBDateEdit::~TDBDateEdit() = default;

// Changes the hints and how later texts are read and shown; a date already in the edit is not
// rewritten.
void TDBDateEdit::SetWithTime(bool Value) {
  FWithTime = Value;
  const cairn::TFormatSettings& Settings = cairn::FormatSettings();
  QString Pattern = QString::fromStdString(Settings.ShortDateFormat).toUpper();
  if (Value) Pattern += " " + QString::fromStdString(Settings.ShortTimeFormat);
  setPlaceholderText(Pattern);
  // The 31st cannot be taken for a month, so the example shows the order of day and month.
  // TDBEdit::FieldBound replaces a tool tip only while it is the one it set itself, so this one
  // stays when a field is bound.
  setToolTip(QString("Type the date as %1, or press Alt+Down for the calendar.")
                 .arg(ToQString(DateEntryText(cairn::EncodeDate(2027, 12, 31), Value))));
}

// With a data source set but inactive, or no field found, the edit still goes the plain way.
bool TDBDateEdit::Bound() const {
  return Link().Active() && Link().Field() != nullptr;
}

// Nothing is told here when the present text falls outside the new bound, but date() and Value()
// give no date for it from then on.
void TDBDateEdit::setMinimumDate(const QDate& Date) {
  FMinimum = Date;
}

void TDBDateEdit::setMaximumDate(const QDate& Date) {
  FMaximum = Date;
}

void TDBDateEdit::setDateRange(const QDate& Minimum, const QDate& Maximum) {
  FMinimum = Minimum;
  FMaximum = Maximum;
}

void TDBDateEdit::SetRangeTexts(std::string BeforeEarliest, std::string AfterLatest) {
  FBeforeEarliest = std::move(BeforeEarliest);
  FAfterLatest = std::move(AfterLatest);
}

std::optional<cairn::TDateTime> TDBDateEdit::Read(const std::string& Text,
                                                  std::string& Refusal) const {
  const std::optional<cairn::TDateTime> Value =
      FWithTime ? ReadDateTimeEntry(Text) : ReadDateEntry(Text);
  if (!Value) {
    Refusal = Filled(FWithTime ? cairn::SInvalidDateTime : cairn::SInvalidDate, Text);
    return std::nullopt;
  }
  // Whole days are compared, so 6 PM on the latest day is still within the range.
  const QDate Day = ToQDate(std::floor(*Value));
  if (FMinimum.isValid() && Day < FMinimum) {
    Refusal = !FBeforeEarliest.empty() ? FBeforeEarliest
                                       : "'" + Text + "' is before the earliest date allowed, " +
                                             DateEntryText(FromQDate(FMinimum)) + ".";
    return std::nullopt;
  }
  if (FMaximum.isValid() && Day > FMaximum) {
    Refusal = !FAfterLatest.empty() ? FAfterLatest
                                    : "'" + Text + "' is after the latest date allowed, " +
                                          DateEntryText(FromQDate(FMaximum)) + ".";
    return std::nullopt;
  }
  return Value;
}

// The refusal is dropped: asking for the value while a date is half typed puts up no message.
std::optional<cairn::TDateTime> TDBDateEdit::Value() const {
  const std::string Text = FromQString(text().trimmed());
  if (Text.empty()) return std::nullopt;
  std::string Refusal;
  return Read(Text, Refusal);
}

QDate TDBDateEdit::date() const {
  const std::optional<cairn::TDateTime> V = Value();
  return V ? ToQDate(std::floor(*V)) : QDate();
}

void TDBDateEdit::SetDisplayFormat(std::string Format) {
  FDisplayFormat = std::move(Format);
  // Shown again from the committed date, since the text is still in the former pattern; a text
  // typed but not committed is replaced by it.
  if (const std::optional<cairn::TDateTime> V = FCommitted; V && !Bound()) SetValue(V);
  updateGeometry();
}

// A pattern that cannot be applied falls back to the entry form. In a plain edit Value() reads
// this text back, so whatever is shown must be something Read accepts.
QString TDBDateEdit::Shown(cairn::TDateTime Value) const {
  std::string Text;
  if (FDisplayFormat.empty() || !cairn::TryFormatDateTime(FDisplayFormat, Value, Text))
    Text = DateEntryText(Value, FWithTime);
  if (FShowWeekday) Text += "  " + cairn::FormatDateTime("dddd", Value);
  return ToQString(Text);
}

void TDBDateEdit::SetValue(std::optional<cairn::TDateTime> Value) {
  // The text comes before Commit, which records it, and before dateChanged, whose handlers may
  // call date(). The range is not checked here.
  setText(Value ? Shown(*Value) : QString());
  Commit(Value);
}

void TDBDateEdit::setDate(const QDate& Date) {
  SetValue(Date.isValid() ? std::optional<cairn::TDateTime>(FromQDate(Date)) : std::nullopt);
}

void TDBDateEdit::Commit(std::optional<cairn::TDateTime> Value) {
  // Recorded even when the date is the same, so a text merely rewritten is not read again on
  // leaving.
  FCommittedText = text();
  if (FCommitted == Value) return;
  const QDate Old = FCommitted ? ToQDate(std::floor(*FCommitted)) : QDate();
  FCommitted = Value;
  const QDate New = Value ? ToQDate(std::floor(*Value)) : QDate();
  // With a time, going from 9:00 to 10:00 on one day signals too, though the date passed is the
  // same. FCommitted is already new, so a handler setting that value again causes no second
  // signal.
  if (Old != New || FWithTime) emit dateChanged(New);
}

bool TDBDateEdit::CheckDate() {
  if (Bound()) return CommitEdit();
  const std::string Text = FromQString(text().trimmed());
  if (Text.empty()) {
    if (!FAllowEmpty) {
      ReportFieldError(*this, "Please enter a date.");
      return false;
    }
    Commit(std::nullopt);
    return true;
  }
  std::string Refusal;
  const std::optional<cairn::TDateTime> V = Read(Text, Refusal);
  if (!V) {
    // FCommittedText is left alone, so the refused text is read again at the next leave or Enter.
    ReportFieldError(*this, Refusal);
    return false;
  }
  // Shown as read: "5/1/27" becomes the date it stands for.
  setText(Shown(*V));
  // After setText, so that the text recorded is the one now shown.
  Commit(V);
  return true;
}

// Refusals are thrown, not reported, because the base runs this inside WriteFieldValue during the
// record update.
void TDBDateEdit::WriteField(cairn::TField& Field) {
  const std::string Text = FromQString(text().trimmed());
  if (Text.empty()) {
    if (Field.Required()) cairn::DatabaseErrorFmt(cairn::SFieldRequired, {Field.DisplayName()});
    Field.Clear();
    return;
  }
  std::string Refusal;
  const std::optional<cairn::TDateTime> V = Read(Text, Refusal);
  if (!V) throw cairn::EConvertError(Refusal);
  Field.SetAsDateTime(FWithTime ? *V : std::floor(*V));
}

// Unlike the base, gives the same text with and without the focus.
QString TDBDateEdit::FieldText(const cairn::TField& Field) const {
  if (Field.IsNull()) return {};
  return Shown(Field.AsDateTime());
}

void TDBDateEdit::Picked(const QDate& Date) {
  if (FPopup) FPopup->close();
  cairn::TDateTime Value = FromQDate(Date);
  // A date-time keeps its time of day.
  if (FWithTime) {
    if (const std::optional<cairn::TDateTime> Old = this->Value())
      Value = cairn::CombineDateTime(Value, cairn::TimeOf(*Old));
  }
  const QString Text = Shown(Value);
  // The focus comes before setText: gaining it makes an unmodified bound edit show its stored
  // value, which would wipe out the pick.
  setFocus(Qt::PopupFocusReason);
  if (Bound()) {
    setText(Text);
    // A bound edit does not pass through Commit, so the signal is sent here, and only once the
    // field has taken the date.
    if (BeginChange() && CommitEdit()) emit dateChanged(Date);
    return;
  }
  setText(Text);
  CheckDate();
}

void TDBDateEdit::ShowCalendar() {
  if (isReadOnly() || (Link().Active() && Link().ReadOnly())) return;
  if (!FPopup) {
    auto* Popup = new TCalendarPopup(this);
    FPopup = Popup;
    FCalendar = Popup->Calendar;
    connect(FCalendar, &QCalendarWidget::clicked, this, &TDBDateEdit::Picked);
    connect(FCalendar, &QCalendarWidget::activated, this, &TDBDateEdit::Picked);
  }
  // Set at each drop, as the bounds may have changed or been lifted since the last one.
  FCalendar->setMinimumDate(FMinimum.isValid() ? FMinimum : QDate(1753, 1, 1));
  FCalendar->setMaximumDate(FMaximum.isValid() ? FMaximum : QDate(9999, 12, 31));
  const QDate Shown = date();
  FCalendar->setSelectedDate(Shown.isValid() ? Shown : ToQDate(cairn::Today()));
  // Sized first, because the placing below uses the popup's height and width.
  FPopup->adjustSize();
  // Below the edit, kept on its screen.
  QPoint At = mapToGlobal(rect().bottomLeft());
  if (const QScreen* Screen = screen()) {
    const QRect Area = Screen->availableGeometry();
    // With the area ending at 1039, a popup 200 high under an edit spanning 880 to 900 would reach
    // 1100, so it goes above, at 680.
    if (At.y() + FPopup->height() > Area.bottom())
      At.setY(mapToGlobal(rect().topLeft()).y() - FPopup->height());
    // The left edge wins when the popup is wider than the screen.
    At.setX(std::max(Area.left(), std::min(At.x(), Area.right() - FPopup->width())));
  }
  FPopup->move(At);
  FPopup->show();
  // With the popup reason CommitsOnFocusOut says no, so a half-typed text is not read when the
  // calendar takes the focus.
  FCalendar->setFocus(Qt::PopupFocusReason);
}

QCalendarWidget* TDBDateEdit::Calendar() const {
  return FPopup && FPopup->isVisible() ? FCalendar : nullptr;
}

void TDBDateEdit::focusOutEvent(QFocusEvent* Event) {
  TDBEdit::focusOutEvent(Event);
  // The base has dealt with a bound edit by now. An untouched empty edit equals its committed
  // text, so tabbing through it brings no demand for a date.
  if (!Bound() && CommitsOnFocusOut(Event->reason()) && text() != FCommittedText) CheckDate();
}

void TDBDateEdit::keyPressEvent(QKeyEvent* Event) {
  // F4 counts only without modifiers, which leaves Alt+F4 to the window.
  const bool Drop = (Event->key() == Qt::Key_Down && (Event->modifiers() & Qt::AltModifier)) ||
                    (Event->key() == Qt::Key_F4 && Event->modifiers() == Qt::NoModifier);
  if (Drop) {
    ShowCalendar();
    return;
  }
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    // The date is read before the window's default button sees the key; a refusal keeps it.
    const bool Good = Bound() ? CommitEdit() : (text() == FCommittedText || CheckDate());
    if (!Good) return;
  }
  TDBEdit::keyPressEvent(Event);
}

QSize TDBDateEdit::sizeHint() const {
  // Room for the longest date (and time, and weekday: a week of late December) and the calendar
  // button.
  int Longest = 0;
  // Seven days running bring each weekday once, all with a two-digit day and month; 0.99 of a day
  // is 23:45, a time with a two-digit hour.
  for (int Day = 22; Day <= 28; ++Day)
    Longest = std::max(
        Longest, fontMetrics().horizontalAdvance(
                     Shown(cairn::EncodeDate(2027, 12, Day) + (FWithTime ? 0.99 : 0)) + "00"));
  QSize Size = TDBEdit::sizeHint();
  Size.setWidth(std::max(Longest + 36, minimumSizeHint().width()));
  return Size;
}

// The parent owns the edit. The first value is set before the caller can connect, so dateChanged
// for it reaches no handler of theirs.
TDBDateEdit* NewDateEdit(QWidget* Parent, const char* Name, std::optional<cairn::TDateTime> Value) {
  auto* Edit = new TDBDateEdit(Parent);
  Edit->setObjectName(Name);
  Edit->SetValue(Value);
  return Edit;
}

}  // namespace bv
