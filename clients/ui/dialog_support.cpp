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
  const double Days = std::floor(Value);
  const int64_t Milliseconds = std::llround((Value - Days) * 86400000.0);
  return QDateTime(DayZero.addDays(int64_t(Days)), QTime(0, 0).addMSecs(int(Milliseconds)));
}

cairn::TDateTime FromQDateTime(const QDateTime& Value) {
  return double(DayZero.daysTo(Value.date())) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}

TFieldDateTimeEdit::TFieldDateTimeEdit(bool WithTime, QWidget* Parent) : QDateTimeEdit(Parent) {
  setCalendarPopup(true);
  setDisplayFormat(WithTime ? "M/d/yyyy h:mm AP" : "M/d/yyyy");
  setMinimumDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
  setSpecialValueText(" ");
  connect(this, &QDateTimeEdit::dateTimeChanged, this, &TFieldDateTimeEdit::Changed);
}

void TFieldDateTimeEdit::Bind(cairn::TDataSet* DataSet, std::string FieldName) {
  FDataSet = DataSet;
  FFieldName = std::move(FieldName);
  ShowField();
}

void TFieldDateTimeEdit::ShowField() {
  FShowing = true;
  const cairn::TField* Field =
      FDataSet && FDataSet->Active() ? FDataSet->FindField(FFieldName) : nullptr;
  if (Field == nullptr || Field->IsNull())
    setDateTime(minimumDateTime());
  else
    setDateTime(ToQDateTime(Field->AsDateTime()));
  FShowing = false;
}

std::optional<cairn::TDateTime> TFieldDateTimeEdit::Value() const {
  if (dateTime() == minimumDateTime()) return std::nullopt;
  return FromQDateTime(dateTime());
}

void TFieldDateTimeEdit::Changed(const QDateTime&) {
  if (FShowing || FDataSet == nullptr || !FDataSet->Active()) return;
  if (FDataSet->State() != cairn::dsEdit && FDataSet->State() != cairn::dsInsert) FDataSet->Edit();
  cairn::TField* Field = FDataSet->FieldByName(FFieldName);
  if (const auto V = Value())
    Field->SetAsDateTime(*V);
  else
    Field->Clear();
  if (OnUserChange) OnUserChange();
}

}  // namespace bv
