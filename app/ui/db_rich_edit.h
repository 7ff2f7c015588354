#pragma once
// A data-aware rich-text edit for a memo field: shows the stored text (RTF of the editors'
// subset, or plain text) for the current row and writes it back, plain when nothing is
// formatted, when the record is updated (leaving the edit, posting). Typing or formatting puts
// the dataset into edit; Escape shows the stored text again.

#include <QTextEdit>
#include <string_view>

#include "engine/access/dataset/data_link.h"

namespace bv {

class TDBRichEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TDBRichEdit(QWidget* Parent = nullptr);

  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  cairn::TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  const std::string& DataField() const { return FDataLink.FieldName(); }
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value);
  // Writes a pending change into the field now, as leaving the edit does (for a window that
  // closes while the edit still has the focus).
  void UpdateRecord();

 protected:
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void DataChange();
  void Changed();
  cairn::TFieldDataLink FDataLink;
  bool FShowing = false;
  // Set while Changed puts the dataset into edit: the reload that brings is not shown.
  bool FEntering = false;
};

}  // namespace bv
