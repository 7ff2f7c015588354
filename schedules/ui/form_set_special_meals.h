#pragma once
// The five qualification rules of one date, side by side; only the meals the configuration
// names are shown. OK closes only when the rules pass their check; Cancel clears every result.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "schedules/special_meals_rules.h"

class QComboBox;
class QListWidget;

namespace Ui {
class TFormSetSpecialMeals;
}

namespace bv {

class TDataModule1;

class TFormSetSpecialMeals : public QDialog {
  Q_OBJECT
 public:
  TFormSetSpecialMeals(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormSetSpecialMeals() override;

  // The panels' state, as a caller presets it from a row.
  void SetRules(const std::array<TMealRule, 5>& Rules);
  std::array<TMealRule, 5> GetRules() const;
  QComboBox* ComboBoxLabelLimit(int Meal) const;
  QListWidget* CheckListBoxDietRestrictions(int Meal) const;
  void SetCheckListBoxDietRestrictions(QListWidget& List, int32_t Mask);
  int32_t GetCheckListBoxDietRestrictions(const QListWidget& List) const;
  void ComboBoxLabelLimitChange(int Meal);
  // The check of OK and Copy.
  bool SetPublicVariables();

  TSpecialMealResults Results;
  bool lCanClose = false;
  int nVisibleListBoxes = 1;
  // "Copy to Additional Dates": given the results after the check.
  std::function<void(const TSpecialMealResults&)> CopyToAdditionalDates;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  std::array<std::string, 5> Captions() const;
  TDataModule1& FModule;
  bool FChecked = false;
  std::unique_ptr<Ui::TFormSetSpecialMeals> ui;
};

}  // namespace bv
