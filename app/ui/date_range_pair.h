#pragma once
// A period's two plain date edits kept in step: when the start changes, the end becomes what the
// window's rule makes of the two dates, and when the end changes, the start does; the date a rule
// sets does not run the other rule in turn. Nothing moves while either edit holds no date.
//
//   FPeriod = new TDateRangePair(*FStart, *FEnd, EndAfterStartChanged, StartAfterEndChanged);
//   FPeriod->SetRange(Start, End);  // both shown as they are

#include <QObject>
#include <functional>
#include <optional>

#include "engine/support/date_time.h"

namespace bv {

class TDBDateEdit;

class TDateRangePair : public QObject {
 public:
  using TRule = std::function<cairn::TDateTime(cairn::TDateTime Start, cairn::TDateTime End)>;
  // EndAfterStart gives the end once the start changed, StartAfterEnd the start once the end
  // changed. The pair belongs to the start edit.
  TDateRangePair(TDBDateEdit& Start, TDBDateEdit& End, TRule EndAfterStart, TRule StartAfterEnd);

  // Shows both dates, neither rule run.
  void SetRange(std::optional<cairn::TDateTime> Start, std::optional<cairn::TDateTime> End);

 private:
  void Changed(bool StartChanged);

  TDBDateEdit& FStart;
  TDBDateEdit& FEnd;
  TRule FEndAfterStart;
  TRule FStartAfterEnd;
  bool FAdjusting = false;
};

// The plain rules: the end dragged along to a later start, the start dragged back to an earlier
// end (each returns the later and the earlier of the two dates).
cairn::TDateTime LaterDate(cairn::TDateTime Start, cairn::TDateTime End);
cairn::TDateTime EarlierDate(cairn::TDateTime Start, cairn::TDateTime End);

}  // namespace bv
