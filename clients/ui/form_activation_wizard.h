#pragma once
// The client activation wizard: nine pages (welcome, service and frequency, diets and cold bag,
// custom items, start date, route and stop, weekdays, funding, finish) over a working copy of
// the client. Finish writes it through the activation rules and closes with OK; Exit closes with
// Cancel and writes nothing; a close with a value missing is refused.

#include <QDialog>
#include <functional>
#include <memory>

#include "clients/activation_rules.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TFormItemsWizardForActivationWizard;
class TItemsWizardActivationItems;
class TItemsWizardRules;

class TFormActivationWizard : public QDialog {
  Q_OBJECT
 public:
  // ColdBagShown: whether the main window shows its cold bag group.
  TFormActivationWizard(TDataModule1& Module, bool ColdBagShown, QWidget* Parent = nullptr);
  ~TFormActivationWizard() override;

  TActivationRules& Rules() { return FRules; }
  // The embedded items wizard, made with the wizard for the current client: shown with the
  // working service; it reports its closing button through SetItemsCloseButton. Another may be
  // given instead; without one the custom items button stays disabled.
  TFormItemsWizardForActivationWizard& ItemsWizard() const { return *FItemsWizard; }
  TItemsWizardRules& ItemsWizardRules() const { return *FItemsRules; }
  // Runs the items wizard modally; exec unless a test answers.
  std::function<int(QDialog& ItemsWizard)> RunItemsWizard;
  void SetItemsWizard(std::function<void(int32_t SvcsUsed)> Show, TActivationItems* Items);
  void SetItemsCloseButton(const std::string& cButton) { FRules.ItemsCWhichButton = cButton; }

  void ButtonStartClick();
  void ButtonNextClick();
  void ButtonPriorClick();
  void ButtonFinishClick();
  void ButtonExitClick();
  int PageIndex() const;
  void SetPageIndex(int Index);

  // Whether the main window's cold bag group shows (a window named GroupBoxColdBag).
  static bool MainWindowShowsColdBag();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  void FormShow();
  void PageControl1Change();
  void ServiceChange();
  void FrequencyChange();
  void DietClickCheck(int Index);
  void GetBagCodeClick();
  void SetCustomItemsClick();
  // Reads the controls into the working copy.
  void ReadControls();
  // Runs the close check; closes when it allows.
  bool TryClose();
  // Whether the wizard may be left without starting the client: nothing chosen, or the user
  // says so.
  bool MayLeave();

  TDataModule1& FModule;
  TActivationRules FRules;
  std::function<void(int32_t SvcsUsed)> FShowItemsWizard;
  TActivationItems* FItems = nullptr;
  std::unique_ptr<TItemsWizardRules> FItemsRules;
  std::unique_ptr<TItemsWizardActivationItems> FItemsAdapter;
  std::unique_ptr<TFormItemsWizardForActivationWizard> FItemsWizard;
  bool FColdBagShown;
  bool FSetting = false;
  bool FClosing = false;
  QStackedWidget* FPages;
  QComboBox* FService;
  QComboBox* FFrequency;
  QListWidget* FDiets;
  QLabel* FColdBagLabel;
  QComboBox* FColdBag;
  QPushButton* FGetBagCode;
  QPushButton* FCustomItems;
  TDBDateEdit* FStartDate;
  QComboBox* FRoute;
  QDoubleSpinBox* FStop;
  QLabel* FDaysPrompt;
  QCheckBox* FDays[7];
  QPushButton* FEpisodicDates;
  QComboBox* FFunding;
  QPushButton* FStart;
  QPushButton* FPrior;
  QPushButton* FNext;
  QPushButton* FFinish;
  QPushButton* FExit;
};

}  // namespace bv
