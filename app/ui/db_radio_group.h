#pragma once
// A data-aware radio group: a group box whose radio buttons each carry the code their field
// stores (property "value"). It checks the button of the current row's code (none for another
// code, which stays stored as it is); clicking a button puts the dataset into edit and writes its
// code. The buttons may be replaced at any time; ShowField then checks the stored one again.

#include <QGroupBox>
#include <string_view>

#include "engine/access/dataset/data_link.h"

class QRadioButton;

namespace bv {

class TDBRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TDBRadioGroup(const QString& Title, QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value) { FDataLink.SetReadOnly(Value); }
  // Adds a button for a code; its click is watched.
  QRadioButton* AddButton(const QString& Caption, const QString& Code);
  void ClearButtons();
  // Checks the button of the stored code.
  void ShowField();

 private:
  void Clicked(QRadioButton* Button);
  cairn::TFieldDataLink FDataLink;
  bool FShowing = false;
};

}  // namespace bv
