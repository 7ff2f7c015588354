#pragma once
// A data-aware line edit: shows its field's text for the current row and writes what is typed
// back when the record is updated (leaving the edit, posting). Typing puts the dataset into edit.

#include <QLineEdit>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);

 protected:
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void DataChange();
  void Edited();
  cairn::TFieldDataLink FDataLink;
  bool FShowing = false;
};

}  // namespace bv
