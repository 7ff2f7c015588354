/*
 * Links the client dialogs to stored window positions, converts engine dates to Qt and back, and
 * gives the shared date edit a data source of its own.
 */
#include "clients/ui/dialog_support.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ui/positioned_widget.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

namespace {
// The date of day number 0; both conversions count from it.
const QDate DayZero(1899, 12, 30);
}

void RestoreDialogPosition(QWidget& Window, std::string_view Key, TDataModule1& Module) {
  try {
    TPositionedWidget Positioned(Window);
    SetFormPos(Positioned, Key, Module.UserIniFileName());
  } catch (const std::exception& E) {
    LogError(std::string(Key), E.what());
  }
}

void StoreDialogPosition(const QWidget& Window, std::string_view Key, TDataModule1& Module) {
  try {
    TPositionedWidget Positioned(const_cast<QWidget&>(Window));
    SaveFormPos(Positioned, Key, Module.UserIniFileName());
  } catch (const std::exception& E) {
    LogError(std::string(Key), E.what());
  }
}

QDateTime ToQDateTime(cairn::TDateTime Value) {
  // The whole part is the day, the fraction the time: 2.25 gives 1 January 1900 and 21600000 ms,
  // which is 06:00.
  const double Days = std::floor(Value);
  const int64_t Milliseconds = std::llround((Value - Days) * 86400000.0);
  return QDateTime(DayZero.addDays(int64_t(Days)), QTime(0, 0).addMSecs(int(Milliseconds)));
}

cairn::TDateTime FromQDateTime(const QDateTime& Value) {
  return double(DayZero.daysTo(Value.date())) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}

TFieldDateTimeEdit::TFieldDateTimeEdit(bool WithTime, QWidget* Parent)
    : TDBDateEdit(Parent), FSource(std::make_unique<cairn::TDataSource>()) {
  SetWithTime(WithTime);
  // textEdited is emitted for typing but not for setText, so showing a field's value does not
  // count as a user change here.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (OnUserChange) OnUserChange();
  });
  connect(this, &TDBDateEdit::dateChanged, this, [this] {
    if (OnUserChange) OnUserChange();
  });
}

TFieldDateTimeEdit::~TFieldDateTimeEdit() {
  // FSource is destroyed before the base class, which must not be left pointing at it.
  SetDataSource(nullptr);
}

void TFieldDateTimeEdit::Bind(cairn::TDataSet* DataSet, std::string FieldName) {
  FSource->SetDataSet(DataSet);
  SetDataSource(FSource.get());
  SetDataField(FieldName);
  // Comes last, once source and field are both set, to show the current value.
  DataChange();
}

}  // namespace bv
