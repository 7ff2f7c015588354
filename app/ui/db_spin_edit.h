#pragma once
// A data-aware spin edit for a number field: shows the current row's value, and a typed or
// stepped value puts the dataset into edit and is written at once, held to the edit's range
// and steps (whole numbers with no decimals). An empty field shows the minimum; Escape shows the
// stored value again.

#include <QDoubleSpinBox>
#include <string>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TDBSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TDBSpinEdit(QWidget* Parent = nullptr);
  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void DataChange();
  void Changed(double Value);
  cairn::TFieldDataLink FDataLink;
  bool FShowing = false;
};

}  // namespace bv
