#pragma once
// The label selection and sorting dialog of the label reports: which labels print (a
// limitation code, with the diets to match when the limitation is "Diet restrictions selected
// below"), and their order. The caller reads cLimit, nDiet, lFilterAll and the sort order after
// OK; Cancel leaves them empty. The choices and the window's place are kept in the data
// directory's "Brondevalle.ini".

#include <QDialog>
#include <string>

class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace bv {

class TDataModule1;

class TFormLabelLimit2 : public QDialog {
  Q_OBJECT
 public:
  explicit TFormLabelLimit2(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormLabelLimit2() override;

  std::string cLimit;
  int32_t nDiet = 0;
  bool lFilterAll = false;

  QComboBox* RzComboBoxSortOrder() const { return FSortOrder; }
  // The limitation's code follows the list; the diet group is there only for "selected below".
  void ComboBoxLabelLimit1Change();
  void GetIniSortOrder(const std::string& cIniFile);
  void SetIniSortOrder(const std::string& cIniFile) const;
  // OK stays in the dialog while "selected below" has no diet checked.
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void ButtonOKClick();
  void ButtonCancelClick();
  TDataModule1& FModule;
  std::string FIniFile;
  QComboBox* FLimit;
  QGroupBox* FDietCodes;
  QListWidget* FDiets;
  QRadioButton* FAny;
  QRadioButton* FAll;
  QComboBox* FSortOrder;
};

}  // namespace bv
