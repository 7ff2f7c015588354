#pragma once
// A data-aware check box: checked when its field holds the checked value (true for a logical
// field, ValueChecked for a text one). Clicking puts the dataset into edit and writes the field;
// a box only shown never changes it. A box allowing grey shows grey for an empty field (or a
// value that is neither) and stores grey as empty; its clicks go unchecked, checked, grey.

#include <QCheckBox>
#include <string>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TDBCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TDBCheckBox(const QString& Text, QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  // The texts a text field holds for checked and unchecked.
  void SetValues(std::string Checked, std::string Unchecked);
  void SetAllowGrayed(bool Value);
  bool AllowGrayed() const { return FAllowGrayed; }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value) { FDataLink.SetReadOnly(Value); }

 protected:
  void nextCheckState() override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void DataChange();
  cairn::TFieldDataLink FDataLink;
  std::string FValueChecked = "Y";
  std::string FValueUnchecked = "N";
  bool FAllowGrayed = false;
};

}  // namespace bv
