#pragma once
// What the client dialogs share: the stored window position (a damaged entry is logged and the
// window keeps its place), date values between the engine and Qt, and the shared date edit over
// a dataset's date or date-time field that may be empty.

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/db_date_edit.h"
#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
class TDataSource;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;

void RestoreDialogPosition(QWidget& Window, std::string_view Key, TDataModule1& Module);
void StoreDialogPosition(const QWidget& Window, std::string_view Key, TDataModule1& Module);

QDateTime ToQDateTime(cairn::TDateTime Value);
cairn::TDateTime FromQDateTime(const QDateTime& Value);

// The shared date edit (db_date_edit.h) bound to a field of a dataset that has no data source
// of its own: typing or a pick puts the dataset into edit, the date is written when it is read
// (leaving the edit, Enter, a pick, the post), an empty edit clears the field.
class TFieldDateTimeEdit : public TDBDateEdit {
  Q_OBJECT
 public:
  TFieldDateTimeEdit(bool WithTime, QWidget* Parent = nullptr);
  ~TFieldDateTimeEdit() override;
  void Bind(cairn::TDataSet* DataSet, std::string FieldName);
  // Reads the field again.
  void ShowField() { DataChange(); }
  // Runs as the user types or picks a date (Value tells what the text holds).
  std::function<void()> OnUserChange;

 private:
  std::unique_ptr<cairn::TDataSource> FSource;
};

}  // namespace bv
