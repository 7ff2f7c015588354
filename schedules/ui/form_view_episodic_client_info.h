#pragma once
// Before crediting: one client's details and the uncredited requests up to the crediting date,
// of which the checked ones are deleted (with their items) in one transaction.

#include <QDialog>
#include <memory>

#include "engine/support/date_time.h"

namespace Ui {
class TFormViewEpisodicClientInfo;
}

namespace bv {

class TDataModule1;

class TFormViewEpisodicClientInfo : public QDialog {
  Q_OBJECT
 public:
  TFormViewEpisodicClientInfo(TDataModule1& Module, int32_t PersonID, cairn::TDateTime UpTo,
                              QWidget* Parent = nullptr);
  ~TFormViewEpisodicClientInfo() override;

  void FillList();
  void ButtonDeleteClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
  cairn::TDateTime FUpTo;
  std::unique_ptr<Ui::TFormViewEpisodicClientInfo> ui;
};

}  // namespace bv
