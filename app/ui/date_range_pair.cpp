/*
 * Keeps two date edits in step: a change in one runs a rule that may move the other. Both edits
 * report to Changed, and FAdjusting marks the model's own writes so that they do not set off a
 * rule in turn.
 */
#include "app/ui/date_range_pair.h"

#include <QScopedValueRollback>
#include <algorithm>

#include "app/ui/db_date_edit.h"

namespace bv {

// The start edit is the parent and deletes this object, so the pair must be created on the heap.
TDateRangePair::TDateRangePair(TDBDateEdit& Start, TDBDateEdit& End, TRule EndAfterStart,
                               TRule StartAfterEnd)
    : QObject(&Start),
      FStart(Start),
      FEnd(End),
      FEndAfterStart(std::move(EndAfterStart)),
      FStartAfterEnd(std::move(StartAfterEnd)) {
  connect(&FStart, &TDBDateEdit::dateChanged, this, [this] { Changed(true); });
  connect(&FEnd, &TDBDateEdit::dateChanged, this, [this] { Changed(false); });
}

void TDateRangePair::SetRange(std::optional<cairn::TDateTime> Start,
                              std::optional<cairn::TDateTime> End) {
  // Without the guard, setting the start would be judged against the old end and could move it.
  const QScopedValueRollback Adjusting(FAdjusting, true);
  FStart.SetValue(Start);
  FEnd.SetValue(End);
}

void TDateRangePair::Changed(bool StartChanged) {
  if (FAdjusting) return;
  const auto Start = FStart.Value(), End = FEnd.Value();
  // With one side empty the range is open, and no rule applies.
  if (!Start || !End) return;
  const QScopedValueRollback Adjusting(FAdjusting, true);
  if (StartChanged) {
    const cairn::TDateTime NewEnd = FEndAfterStart(*Start, *End);
    // An unchanged result is not written back, so the other edit is left untouched.
    if (NewEnd != *End) FEnd.SetValue(NewEnd);
  } else {
    const cairn::TDateTime NewStart = FStartAfterEnd(*Start, *End);
    if (NewStart != *Start) FStart.SetValue(NewStart);
  }
}

// As the end rule, this pulls an end before the start up to it: start 10 and end 7 give 10, while
// end 12 stays.
cairn::TDateTime LaterDate(cairn::TDateTime Start, cairn::TDateTime End) {
  return std::max(Start, End);
}

cairn::TDateTime EarlierDate(cairn::TDateTime Start, cairn::TDateTime End) {
  return std::min(Start, End);
}

}  // namespace bv
