#pragma once
// The date edit of every date of the program, bound to a date field or plain.
//
// The date is typed as text in the workstation's short date format (date_entry.h: day, month and
// year typed freely, in any order of keystrokes, two-digit years by the century rule, a few
// unambiguous other forms when pasted), or picked from a calendar that drops down from the
// button at its right or on Alt+Down (F4 too). On leaving the edit, on Enter and on a pick the
// text is read: a text that is no date is refused with "'<text>' is not a valid date" and kept
// for correction, a date outside the earliest and latest dates allowed with the window's own
// text for it; otherwise the edit shows the date as it was read. An empty edit is no date: a null
// field where the field allows it, and for a plain edit where AllowEmpty says so.
//
// Bound (SetDataSource, SetDataField) it behaves as TDBEdit: typing or a pick puts the dataset
// into edit, the date is written when the record is updated, a refusal is a field error. Plain,
// it offers the platform date edit's calls (date, setDate, the date range, dateChanged), the
// refusals told the same way.

#include <QDate>
#include <optional>
#include <string>

#include "app/ui/db_edit.h"
#include "engine/support/date_time.h"

class QCalendarWidget;
class QFrame;

namespace bv {

class TDBDateEdit : public TDBEdit {
  Q_OBJECT
 public:
  explicit TDBDateEdit(QWidget* Parent = nullptr);
  ~TDBDateEdit() override;

  // The date the text holds: a null date while empty, or while the text is no date or out of
  // range.
  QDate date() const;
  // Shows Date (a null date empties the edit); dateChanged follows when it differs.
  void setDate(const QDate& Date);
  // The same with the time of day of a date-time edit.
  std::optional<cairn::TDateTime> Value() const;
  void SetValue(std::optional<cairn::TDateTime> Value);

  // The earliest and latest dates taken, also in the calendar (a null date: no bound).
  void setMinimumDate(const QDate& Date);
  void setMaximumDate(const QDate& Date);
  void setDateRange(const QDate& Minimum, const QDate& Maximum);
  QDate minimumDate() const { return FMinimum; }
  QDate maximumDate() const { return FMaximum; }
  // The refusals of a date before the earliest and after the latest; "" keeps the edit's own.
  void SetRangeTexts(std::string BeforeEarliest, std::string AfterLatest);
  // Whether a plain edit may be left empty (no date); a bound one follows its field.
  void SetAllowEmpty(bool Value) { FAllowEmpty = Value; }
  bool AllowEmpty() const { return FAllowEmpty; }
  // Keeps the time of day as well: "M/d/yyyy h:mm AM".
  void SetWithTime(bool Value);
  bool WithTime() const { return FWithTime; }
  // Shows the weekday after the date ("3/14/2026  Saturday"); it is passed over when read.
  void SetShowWeekday(bool Value) { FShowWeekday = Value; }
  // Shows the date in a pattern of its own ("dddd mmm d, yyyy": "Saturday Mar 14, 2026") in
  // place of the short date format; typing still takes any date the edit reads. "" for none.
  void SetDisplayFormat(std::string Format);

  // Reads the text now, as leaving the edit does: false when refused (the user told, the focus
  // back here). A plain edit signals dateChanged for a new date; a bound one writes its field.
  bool CheckDate();
  // Drops the calendar down.
  void ShowCalendar();
  // The drop-down's calendar while it is shown (nullptr otherwise).
  QCalendarWidget* Calendar() const;

 signals:
  void dateChanged(const QDate& Date);

 protected:
  void WriteField(cairn::TField& Field) override;
  QString FieldText(const cairn::TField& Field) const override;
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  QSize sizeHint() const override;

 private:
  // The value of the text, or the refusal to tell (empty texts are the caller's).
  std::optional<cairn::TDateTime> Read(const std::string& Text, std::string& Refusal) const;
  void Picked(const QDate& Date);
  void Commit(std::optional<cairn::TDateTime> Value);
  QString Shown(cairn::TDateTime Value) const;
  bool Bound() const;

  QDate FMinimum;
  QDate FMaximum;
  std::string FBeforeEarliest;
  std::string FAfterLatest;
  bool FAllowEmpty = false;
  bool FWithTime = false;
  bool FShowWeekday = false;
  std::string FDisplayFormat;
  // What a plain edit last showed as its date, and that date.
  QString FCommittedText;
  std::optional<cairn::TDateTime> FCommitted;
  QFrame* FPopup = nullptr;
  QCalendarWidget* FCalendar = nullptr;
};

// A plain date edit named Name showing Value, for the windows that make their controls in code.
TDBDateEdit* NewDateEdit(QWidget* Parent, const char* Name, std::optional<cairn::TDateTime> Value);

}  // namespace bv
