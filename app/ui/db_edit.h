#pragma once
// A data-aware line edit: shows its field's text for the current row and writes what is typed
// back when the record is updated (leaving the edit, posting). Typing puts the dataset into edit.
// Entering it shows the value as it is typed ("5.00", not "$5.00") with the whole text selected,
// so that what is typed replaces it; leaving it shows the value formatted again.
//
// It takes only what its field can hold (edit_limits.h: a text field's size and code page, a
// number field's characters, with the range in its tooltip), unless the window gives it a
// validator of its own (a picture mask). A text its field refuses is a field error
// (field_errors.h): one warning box, the focus back in the edit with its text selected, the
// row unchanged; a post or a scroll that wrote it stops quietly. A text that is no number, in a
// number field, is said in the program's words with an example of what to type.

#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace cairn {
class TField;
}

namespace bv {

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  // The field while linked (nullptr otherwise).
  cairn::TField* Field() const { return FDataLink.Field(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);
  // Writes what was typed into the field now; false when the field refused it (the user told,
  // the focus back here). True when there was nothing to write.
  bool CommitEdit();

 protected:
  // Puts the edit's text into the field; raises what the field refuses. An empty text clears
  // it, unless the field is required.
  virtual void WriteField(cairn::TField& Field);
  // The text shown for the field: its edit text while focused, else its display text.
  virtual QString FieldText(const cairn::TField& Field) const;
  // The edit was bound to another field (nullptr: none): its limits follow the field.
  virtual void FieldBound(const cairn::TField* Field);
  cairn::TFieldDataLink& Link() { return FDataLink; }
  const cairn::TFieldDataLink& Link() const { return FDataLink; }
  // Shows the field's value again.
  void DataChange();
  // Puts the dataset into edit for a change the edit makes itself; false when it cannot.
  bool BeginChange();
  // Puts the dataset into edit before a key changes the text, so that a row refreshed on the
  // way is what the key changes; false when it cannot (the key is then dropped).
  bool EditBeforeKey();

  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void Edited();
  cairn::TFieldDataLink FDataLink;
  const cairn::TField* FBoundField = nullptr;
  // Windows may delete an edit's validator to give it another.
  QPointer<QValidator> FOwnValidator;
  QString FOwnToolTip;
  bool FShowing = false;
};

// Whether a focus leaving a control by this reason should write its value: not when a pop-up
// (its calendar, a menu) or another window (a message box) takes it for a while.
bool CommitsOnFocusOut(Qt::FocusReason Reason);

}  // namespace bv
