#pragma once
// A data-aware pick list: its items carry the codes the field stores. It shows the item whose
// code the current row holds (none for a code not in the list, which stays stored as it is) and
// shows it again whenever the items are filled. Choosing an item puts the dataset into edit and
// writes its code. A free-text one shows and writes the text itself, the items being suggestions:
// typing puts the dataset into edit and the text is written when the record is updated. It takes
// only what its field can hold (edit_limits.h); a value its field refuses is a field error
// (field_errors.h).

#include <QComboBox>
#include <QPointer>
#include <QValidator>
#include <string>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TDBComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TDBComboBox(QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);
  // Makes the combo editable, storing what it shows.
  void SetFreeText();
  bool FreeText() const { return FFreeText; }
  // Writes what is typed or chosen into the field now; false when the field refused it.
  bool Commit();

 protected:
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void Chosen(int Index);
  void CommitOnLeaving();
  cairn::TFieldDataLink FDataLink;
  void Typed();
  void ListChanged();
  void LimitToField();
  bool FShowing = false;
  const cairn::TField* FLimitedTo = nullptr;
  QPointer<QValidator> FOwnValidator;
  QString FTyped;
  bool FFreeText = false;
};

}  // namespace bv
