#pragma once
// The criteria of the report of clients by selected diets: the diets ticked (as a bit set and
// their descriptions), whether a client must have exactly those or any of them, active clients
// only, and the screen or the printer. OK is offered once a diet is ticked.

#include <QDialog>
#include <string>

#include "clients/health_rules.h"

class QButtonGroup;
class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace bv {

class TDataModule1;

class TFormDietReportCriteria : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDietReportCriteria(TDataModule1& Module, QWidget* Parent = nullptr);

  int32_t nDiet = 0;
  std::string cDietDesc;
  // The report title for the choices made.
  std::string SetDietRestrictionTitle() const { return DietRestrictionTitle(Criteria()); }
  TDietReportCriteria Criteria() const;
  // A click on the box of the Index-th diet.
  void ClickCheck(int Index);

 private:
  void Recompute();
  QListWidget* FDiets;
  QRadioButton* FAny;
  QRadioButton* FAll;
  QCheckBox* FActive;
  QButtonGroup* FDestination;
  QPushButton* FOK;
  std::vector<std::string> FTicked;
};

}  // namespace bv
