#pragma once
// The file-dialog port over the platform's open and save dialogs.

#include <QString>

#include "app/file_dialog_port.h"

class QWidget;

namespace bv {

// "PDF|*.pdf|Word|*.docx" as Qt writes it: "PDF (*.pdf);;Word (*.docx)". Several patterns of
// one name are separated by ";" in the former and by blanks in the latter.
QString QtFileDialogFilter(std::string_view Filter);

class TQtFileDialogs : public TFileDialogPort {
 public:
  explicit TQtFileDialogs(QWidget* Parent = nullptr) : FParent(Parent) {}
  std::optional<std::string> OpenFile(const TFileDialogRequest& Request) override;
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override;

 private:
  QWidget* FParent;
};

}  // namespace bv
