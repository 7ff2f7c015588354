#pragma once
// "Edit Ethnic Categories": the configured categories, one per line; OK saves the whole list.

#include <QDialog>

class QPlainTextEdit;

namespace bv {

class TDataModule1;

class TFormEditEthnicCategories : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditEthnicCategories(TDataModule1& Module, QWidget* Parent = nullptr);
  QPlainTextEdit* MemoEthnicCategories() const { return FMemo; }
  void ButtonOKClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  QPlainTextEdit* FMemo;
};

}  // namespace bv
