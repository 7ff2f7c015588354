#pragma once
// A data-aware check list: one check box per choice, bound to an integer field in which bit i
// stands for item i, and optionally writing the texts of the checked items, joined by "~" and
// each cut to TruncateLength characters, into a text field of the same dataset so that
// reports and grids can show the choices without decoding the bits.
//
// The forms fill the items (item 0 is bit 0) before the dataset shows a row, and read the
// fields, not the control. A click puts the dataset into edit; the checks are written when the
// record is updated (leaving the control, posting). Escape shows the stored value again.

#include <QListWidget>
#include <QStringList>
#include <string>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TQzDbCheckListBox : public QListWidget {
  Q_OBJECT

 public:
  // Bits 0 to 30: bit 31 would make the stored mask negative.
  static constexpr int MaxItems = 31;

  explicit TQzDbCheckListBox(QWidget* Parent = nullptr);
  ~TQzDbCheckListBox() override;

  // Replaces the choices, all unchecked. More than MaxItems raises EDatabaseError and keeps
  // the old ones.
  void SetItems(const QStringList& Items);
  void AddItem(const QString& Text);
  QStringList Items() const;
  bool Checked(int Index) const;
  // As the forms and the refresh set checks: the dataset is not touched.
  void SetChecked(int Index, bool Value);
  // What a click on an item's check box does: toggles it and marks the record changed.
  void ClickCheck(int Index);

  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(cairn::TDataSource* Value);
  const std::string& DataField() const { return FDataLink.FieldName(); }
  // Raises "TQzDbCheckListBox.DataField must be of type ftInteger" when the open dataset's
  // field of that name is not a 32-bit integer field.
  void SetDataField(std::string_view Value);
  const std::string& TranslationField() const { return FTranslationLink.FieldName(); }
  void SetTranslationField(std::string_view Value) { FTranslationLink.SetFieldName(Value); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);
  const std::string& SelectionsString() const { return FSelections; }
  void SetSelectionsString(std::string_view Value) { FSelections.assign(Value); }
  // 0 means every text whole (kept as 99); a control never given one writes empty texts.
  int32_t TruncateLength() const { return FTruncateLength == 99 ? 0 : FTruncateLength; }
  void SetTruncateLength(int32_t Value) { FTruncateLength = Value == 0 ? 99 : Value; }

  // Leaving the control: updates the record; on failure the focus comes back and the error is
  // raised again.
  void DoExit();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void CheckFieldType() const;
  void DataChange();
  void UpdateData();
  void ItemChanged(QListWidgetItem* Item);

  std::string FSelections;
  int32_t FTruncateLength = 0;
  cairn::TFieldDataLink FDataLink;
  cairn::TFieldDataLink FTranslationLink;
  // Set while checks change from the program, not from a click.
  bool FSettingChecks = false;
};

}  // namespace bv
