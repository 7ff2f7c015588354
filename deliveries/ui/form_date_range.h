#pragma once
// The date range dialog: a period (the end date included) and a kind of service, asked before
// an analysis runs. It is the base of the agency reports' client diseases options and of the
// data tools' disease dialog, which bind the two date-change handlers. The choices are kept in
// the user's "Brondevalle.ini", section "FormDateRange"; OK is offered once a service is picked.

#include <string>

#include "app/ui/base_form.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace bv {

class TDataModule1;
class TDBDateEdit;

class TFormDateRange : public TBaseForm {
  Q_OBJECT
 public:
  explicit TFormDateRange(TDataModule1& Module, QWidget* Parent = nullptr);

  TDBDateEdit* DateTimePickerStart() const { return FStart; }
  TDBDateEdit* DateTimePickerEnd() const { return FEnd; }
  // Index 0 counseling, 1 meal delivery, 2 all services.
  QComboBox* ComboBoxService() const { return FService; }
  QPushButton* ButtonOK() const { return FOK; }
  QPushButton* ButtonCancel() const { return FCancel; }

  // Bound by descendants: a start after the end drags the end along, an end before the start
  // drags the start back.
  void DateTimePickerStartChange();
  void DateTimePickerEndChange();

 protected:
  // The settings restored on show and stored on hide, under the section given.
  void FormShow();
  void FormHide();
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void ComboBoxServiceChange();
  void BitBtnOKClick();
  TDataModule1& FModule;
  std::string FSection = "FormDateRange";
  QGroupBox* FDateRange;
  QGroupBox* FServiceGroup;

 private:
  TDBDateEdit* FStart;
  TDBDateEdit* FEnd;
  QComboBox* FService;
  QPushButton* FOK;
  QPushButton* FCancel;
};

}  // namespace bv
