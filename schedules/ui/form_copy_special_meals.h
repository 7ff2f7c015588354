#pragma once
// Copies one date's special-meal rules to other dates: dates are picked on the calendar into a
// list (shown bold on the calendar), ticked ones can be removed, and OK copies to the rest.

#include <QDialog>
#include <functional>
#include <memory>

#include "schedules/special_meals_rules.h"

namespace Ui {
class TFormCopySpecialMeals;
}

namespace bv {

class TDataModule1;

class TFormCopySpecialMeals : public QDialog {
  Q_OBJECT
 public:
  TFormCopySpecialMeals(TDataModule1& Module, const TSpecialMealResults& Results,
                        QWidget* Parent = nullptr);
  ~TFormCopySpecialMeals() override;

  void SetVariables(cairn::TDateTime OriginalDate);
  TCopySpecialMealsRules& Rules() { return FRules; }
  // After a copy: the browse list is read again and put on the source date.
  std::function<void(cairn::TDateTime SourceDate)> AfterCopy;
  void AddSelectedDate();
  void CopyToSelectedDates();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void Fill();
  TDataModule1& FModule;
  TSpecialMealResults FResults;
  TCopySpecialMealsRules FRules;
  bool FFilling = false;
  std::unique_ptr<Ui::TFormCopySpecialMeals> ui;
};

}  // namespace bv
