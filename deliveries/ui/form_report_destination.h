#pragma once
// The report destination dialog: the screen (chosen at start) or the printer. Callers read the
// item index after OK: 0 screen, 1 printer.

#include <QDialog>

class QButtonGroup;
class QGroupBox;

namespace bv {

class TFormReportDestination : public QDialog {
  Q_OBJECT
 public:
  explicit TFormReportDestination(QWidget* Parent = nullptr);
  int ItemIndex() const;
  void SetItemIndex(int Index);

 private:
  QGroupBox* FGroup;
  QButtonGroup* FChoices;
};

}  // namespace bv
