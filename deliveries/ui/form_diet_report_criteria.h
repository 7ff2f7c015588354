#pragma once
// The criteria of the report of clients by selected diets: the diets checked (as a bit mask,
// their descriptions and their number), whether a client must have all of them or any, active
// clients only, and the screen or the printer. Checking a diet offers OK; the title callback
// has the shape of a report pipeline's field-value callback.

#include <QDialog>
#include <string>

#include "clients/health_rules.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace bv {

class TDataModule1;

class TFormDietReportCriteria : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDietReportCriteria(TDataModule1& Module, QWidget* Parent = nullptr);

  int32_t nDiet = 0;
  std::string cDietDesc;  // each checked diet's description and a blank, in list order
  int32_t nSelCount = 0;

  QRadioButton* RadioButtonAny() const { return FAny; }
  QRadioButton* RadioButtonAll() const { return FAll; }
  QCheckBox* CheckBoxActiveClients() const { return FActive; }
  QGroupBox* RadioGroupDestination() const { return FDestinationGroup; }
  // 0 the screen, 1 the printer.
  int Destination() const;
  // The report title, whatever field is asked for.
  std::string SetDietRestrictionTitle(const std::string& aFieldName = {}) const;
  // What the main window's report of clients by diet reads.
  TDietReportCriteria Criteria() const;
  // A click on the box of the Index-th diet.
  void ClickCheck(int Index);

 protected:
  void BitBtnCancelClick();
  void CheckListBoxDietRestrictionsClickCheck();
  QVBoxLayout* FLayout;
  QListWidget* FDiets;
  QRadioButton* FAny;
  QRadioButton* FAll;
  QCheckBox* FActive;
  QGroupBox* FDestinationGroup;
  QButtonGroup* FDestination;
  QPushButton* FOK;

 private:
  TDataModule1& FModule;
};

}  // namespace bv
