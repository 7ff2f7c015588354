#pragma once
// The grid-export dialog: where to write and in which form.

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace bv {

class TFormGridExportOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormGridExportOptions(QWidget* Parent = nullptr);

  // "T" CSV, "B" tab-delimited, "S" SYLK, "H" HTML; "" with nothing chosen.
  std::string GetExportType() const;
  std::string GetFileName() const;
  QCheckBox* RzCheckBoxSelectedRecordsOnly() const { return FSelectedOnly; }

 private:
  void Browse();
  QLineEdit* FFileName;
  QComboBox* FType;
  QCheckBox* FSelectedOnly;
};

}  // namespace bv
