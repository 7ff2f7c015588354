#pragma once
// The daily-living evaluation editor ("Manage NAPIS Entry"): an entry for each visible answer
// field of the current row of the evaluations query. The main window keeps one for the run,
// shows it modally and posts (OK) or cancels the row afterwards.

#include <QDialog>

class QFormLayout;
class QScrollArea;

namespace bv {

class TDataModule1;

class TFormEditNAPIS : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditNAPIS(TDataModule1& Module, QWidget* Parent = nullptr);
  // The field controls are made again for the query's fields (they change with its layout).
  void Rebuild();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  QScrollArea* FScroll;
};

}  // namespace bv
