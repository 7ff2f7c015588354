#pragma once
// What the client dialogs share: the stored window position (a damaged entry is logged and the
// window keeps its place), date values between the engine and Qt, and a date-time editor over a
// field that may be empty.

#include <QDateTimeEdit>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;

void RestoreDialogPosition(QWidget& Window, std::string_view Key, TDataModule1& Module);
void StoreDialogPosition(const QWidget& Window, std::string_view Key, TDataModule1& Module);

QDateTime ToQDateTime(cairn::TDateTime Value);
cairn::TDateTime FromQDateTime(const QDateTime& Value);

// Shows a date-time field ("" while empty, the editor's minimum) and writes what the user sets,
// putting the dataset into edit.
class TFieldDateTimeEdit : public QDateTimeEdit {
  Q_OBJECT
 public:
  TFieldDateTimeEdit(bool WithTime, QWidget* Parent = nullptr);
  void Bind(cairn::TDataSet* DataSet, std::string FieldName);
  // Reads the field again.
  void ShowField();
  std::optional<cairn::TDateTime> Value() const;
  std::function<void()> OnUserChange;

 private:
  void Changed(const QDateTime& Value);
  cairn::TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  bool FShowing = false;
};

}  // namespace bv
