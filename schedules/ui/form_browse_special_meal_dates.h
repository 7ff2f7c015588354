#pragma once
// The dates that carry special-meal rules, latest first, with a tick per meal that is defined;
// Add Date, Edit Date (also a double-click) and Delete Date.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "schedules/special_meals_rules.h"

namespace Ui {
class TFormBrowseSpecialMealDates;
}

namespace bv {

class TDataModule1;
class TFormSetSpecialMeals;
class TFormCopySpecialMeals;

class TFormBrowseSpecialMealDates : public QDialog {
  Q_OBJECT
 public:
  TFormBrowseSpecialMealDates(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormBrowseSpecialMealDates() override;

  // The modal steps, answered by tests themselves: the new date (none on Cancel), the
  // qualification dialog (true on OK) and the copy dialog.
  std::function<std::optional<cairn::TDateTime>()> ChooseNewDate;
  std::function<bool(TFormSetSpecialMeals& Dialog)> ShowQualifications;
  std::function<void(TFormCopySpecialMeals& Dialog)> ShowCopy;

  void ActionAddDateExecute();
  void ActionEditDateExecute();
  void ActionDeleteDateExecute();
  // Reads the list again and puts it on the date given (the first row without one).
  void Reload(std::optional<cairn::TDateTime> Date = std::nullopt);
  std::optional<cairn::TDateTime> CurrentDate() const;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void EditDate(cairn::TDateTime Date);
  TDataModule1& FModule;
  TSpecialMealsRules FRules;
  std::vector<TSpecialMealRow> FRows;
  std::unique_ptr<Ui::TFormBrowseSpecialMealDates> ui;
};

}  // namespace bv
