/*
 * Shows up to five meal rules side by side and turns them into checked results. The constructor
 * fills the combos and diet lists from the configuration; SetRules then loads a caller's values
 * into the widgets and GetRules reads them back. SetPublicVariables passes those rules and the
 * panel captions to the shared check, which fills Results, and keeps the verdict for closeEvent.
 * Results is complete only after a check, since changing a combo updates just its label limit.
 */
#include "schedules/ui/form_set_special_meals.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>

#include "app/data_module1.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "ui_form_set_special_meals.h"

namespace bv {

TFormSetSpecialMeals::TFormSetSpecialMeals(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), ui(std::make_unique<Ui::TFormSetSpecialMeals>()) {
  ui->setupUi(this);
  const std::vector<std::string> Diets = DietEntries(Module);
  const TSpecialMealLabels Labels = ReadSpecialMealLabels(Module);
  nVisibleListBoxes = VisibleMealCount(Labels);
  QGroupBox* Panels[] = {ui->PanelMeal1, ui->PanelMeal2, ui->PanelMeal3, ui->PanelMeal4,
                         ui->PanelMeal5};
  for (int M = 0; M < 5; ++M) {
    QComboBox* Combo = ComboBoxLabelLimit(M);
    // Narrow panels: the combo need not show its longest entry in full.
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo->setMinimumContentsLength(12);
    for (const std::string& Entry : QualificationEntries(M)) Combo->addItem(ToQString(Entry));
    // Connected after the entries are in, because adding the first one already moves the index
    // from -1 to 0. The direct call at the end of the loop sets the starting state instead.
    connect(Combo, &QComboBox::currentIndexChanged, this, [this, M] { ComboBoxLabelLimitChange(M); });
    QListWidget* List = CheckListBoxDietRestrictions(M);
    for (const std::string& Diet : Diets) {
      auto* Item = new QListWidgetItem(ToQString(Diet), List);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(Qt::Unchecked);
    }
    Panels[M]->setTitle(ToQString(PanelCaption(Labels, M, nVisibleListBoxes)));
    Panels[M]->setVisible(M < nVisibleListBoxes);
    ComboBoxLabelLimitChange(M);
  }
  QList<int> Sizes;
  // Splitter sizes act as relative weights: with three visible meals they are 100, 100, 100, 0, 0,
  // so the three share the width equally.
  for (int M = 0; M < 5; ++M) Sizes << (M < nVisibleListBoxes ? 100 : 0);
  ui->SplitterMeals->setSizes(Sizes);
  const QScreen* Screen = screen();
  // The width of the rule, unless the buttons and panels need more to show unclipped.
  resize(std::max(minimumSizeHint().width(),
                  SpecialMealsFormWidth(nVisibleListBoxes,
                                        Screen ? Screen->geometry().width() : 1920)),
         height());
  connect(ui->ButtonOK, &QPushButton::clicked, this, [this] {
    if (SetPublicVariables()) accept();
  });
  connect(ui->ButtonCancel, &QPushButton::clicked, this, [this] {
    Results = TSpecialMealResults();
    reject();
  });
  connect(ui->ButtonCopy, &QPushButton::clicked, this, [this] {
    SetPublicVariables();
    if (CopyToAdditionalDates) CopyToAdditionalDates(Results);
  });
}

TFormSetSpecialMeals::~TFormSetSpecialMeals() = default;

QComboBox* TFormSetSpecialMeals::ComboBoxLabelLimit(int Meal) const {
  QComboBox* Combos[] = {ui->ComboBoxLabelLimit1, ui->ComboBoxLabelLimit2, ui->ComboBoxLabelLimit3,
                         ui->ComboBoxLabelLimit4, ui->ComboBoxLabelLimit5};
  // Meal counts from 0 while the widget names count from 1, so meal 0 is ComboBoxLabelLimit1.
  // There is no range check: callers must stay within 0 to 4.
  return Combos[Meal];
}

QListWidget* TFormSetSpecialMeals::CheckListBoxDietRestrictions(int Meal) const {
  QListWidget* Lists[] = {ui->CheckListBoxDietRestrictions1, ui->CheckListBoxDietRestrictions2,
                          ui->CheckListBoxDietRestrictions3, ui->CheckListBoxDietRestrictions4,
                          ui->CheckListBoxDietRestrictions5};
  return Lists[Meal];
}

void TFormSetSpecialMeals::SetCheckListBoxDietRestrictions(QListWidget& List, int32_t Mask) {
  const std::vector<bool> Checks = DietChecks(Mask, size_t(List.count()));
  for (int I = 0; I < List.count(); ++I)
    List.item(I)->setCheckState(Checks[size_t(I)] ? Qt::Checked : Qt::Unchecked);
}

int32_t TFormSetSpecialMeals::GetCheckListBoxDietRestrictions(const QListWidget& List) const {
  std::vector<bool> Checks;
  for (int I = 0; I < List.count(); ++I) Checks.push_back(List.item(I)->checkState() == Qt::Checked);
  return DietMask(Checks);
}

void TFormSetSpecialMeals::ComboBoxLabelLimitChange(int Meal) {
  const int Index = ComboBoxLabelLimit(Meal)->currentIndex();
  Results.cLabelLimit[size_t(Meal)] = CodeForComboIndex(Meal, Index);
  QGroupBox* Diets[] = {ui->GroupBoxDiets1, ui->GroupBoxDiets2, ui->GroupBoxDiets3,
                        ui->GroupBoxDiets4, ui->GroupBoxDiets5};
  // Greying the diets keeps their check marks, so switching to another limit and back loses
  // nothing, and GetRules still reports them while they are greyed.
  Diets[Meal]->setEnabled(Results.cLabelLimit[size_t(Meal)] == SelectedDietsCode);
}

void TFormSetSpecialMeals::SetRules(const std::array<TMealRule, 5>& Rules) {
  QRadioButton* All[] = {ui->RadioButtonAll1, ui->RadioButtonAll2, ui->RadioButtonAll3,
                         ui->RadioButtonAll4, ui->RadioButtonAll5};
  QRadioButton* Any[] = {ui->RadioButtonAny1, ui->RadioButtonAny2, ui->RadioButtonAny3,
                         ui->RadioButtonAny4, ui->RadioButtonAny5};
  for (int M = 0; M < 5; ++M) {
    ComboBoxLabelLimit(M)->setCurrentIndex(Rules[size_t(M)].ComboIndex);
    (Rules[size_t(M)].MatchAll ? All[M] : Any[M])->setChecked(true);
    SetCheckListBoxDietRestrictions(*CheckListBoxDietRestrictions(M),
                                    DietMask(Rules[size_t(M)].Diets));
    // setCurrentIndex signals only a real change, so a rule with the index already shown would
    // skip the handler. This call brings the limit code and the diet box in line either way.
    ComboBoxLabelLimitChange(M);
  }
}

std::array<TMealRule, 5> TFormSetSpecialMeals::GetRules() const {
  QRadioButton* All[] = {ui->RadioButtonAll1, ui->RadioButtonAll2, ui->RadioButtonAll3,
                         ui->RadioButtonAll4, ui->RadioButtonAll5};
  std::array<TMealRule, 5> Rules;
  // Hidden meals are read too, so the check receives five rules whatever the configuration shows.
  for (int M = 0; M < 5; ++M) {
    Rules[size_t(M)].ComboIndex = ComboBoxLabelLimit(M)->currentIndex();
    Rules[size_t(M)].MatchAll = All[M]->isChecked();
    const QListWidget& List = *CheckListBoxDietRestrictions(M);
    for (int I = 0; I < List.count(); ++I)
      Rules[size_t(M)].Diets.push_back(List.item(I)->checkState() == Qt::Checked);
  }
  return Rules;
}

std::array<std::string, 5> TFormSetSpecialMeals::Captions() const {
  const QGroupBox* Panels[] = {ui->PanelMeal1, ui->PanelMeal2, ui->PanelMeal3, ui->PanelMeal4,
                               ui->PanelMeal5};
  std::array<std::string, 5> C;
  for (int M = 0; M < 5; ++M) C[size_t(M)] = FromQString(Panels[M]->title());
  return C;
}

bool TFormSetSpecialMeals::SetPublicVariables() {
  // Set even when the check fails: closeEvent refuses only after a check has run.
  FChecked = true;
  // The bv:: prefix is needed because the member's own name hides the free function; without it
  // the call would look at this class only.
  lCanClose = bv::SetPublicVariables(GetRules(), Captions(), FModule.Prompt(), Results);
  return lCanClose;
}

void TFormSetSpecialMeals::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The window system sends spontaneous shows, such as on restoring a minimised window;
  // repositioning then would undo where the user moved it.
  if (Event->spontaneous()) return;
  TPositionedWidget Window(*this);
  try {
    SetFormPos(Window, "SetSpecialMeals", FModule.UserIniFileName());
  } catch (const std::exception&) {
    // A damaged position leaves the window where it is.
  }
}

void TFormSetSpecialMeals::hideEvent(QHideEvent* Event) {
  TPositionedWidget Window(*this);
  try {
    SaveFormPos(Window, "SetSpecialMeals", FModule.UserIniFileName());
  } catch (const std::exception&) {
  }
  QDialog::hideEvent(Event);
}

void TFormSetSpecialMeals::closeEvent(QCloseEvent* Event) {
  // The close box follows the last check; before any there is nothing to refuse.
  if (FChecked && !lCanClose) {
    // After a failed OK the close box does nothing until a check passes; Cancel calls reject
    // directly and is not held back here.
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

}  // namespace bv
