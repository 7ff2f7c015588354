/*
 * Collects the choices for a report on clients by diet and hands them over as one structure. A
 * tick in the list fires itemChanged, which leads to CheckListBoxDietRestrictionsClickCheck; that
 * recomputes the mask, the descriptions and the count together, so the three agree. The title is
 * built from the descriptions and the count, while Criteria takes the mask from the member and
 * reads the remaining choices from the controls when it is called.
 */
#include "deliveries/ui/form_diet_report_criteria.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/report_criteria_lists.h"

namespace bv {

TFormDietReportCriteria::TFormDietReportCriteria(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormDietReportCriteria");
  setWindowTitle("Selected Diets Report Criteria");
  FLayout = new QVBoxLayout(this);
  auto* DietGroup = new QGroupBox("Select the diet codes to include in the report:", this);
  auto* DietLayout = new QVBoxLayout(DietGroup);
  FDiets = new QListWidget(DietGroup);
  FDiets->setObjectName("CheckListBoxDietRestrictions");
  DietLayout->addWidget(FDiets, 1);
  auto* Match = new QHBoxLayout;
  FAny = new QRadioButton("Match A&ny Selection", DietGroup);
  FAny->setObjectName("RadioButtonAny");
  FAny->setToolTip("Example: Diabetic OR Vegetarian");
  FAll = new QRadioButton("Match A&ll Selections", DietGroup);
  FAll->setObjectName("RadioButtonAll");
  FAll->setToolTip("Example: Diabetic AND Vegetarian");
  FAny->setChecked(true);
  Match->addWidget(FAny);
  Match->addWidget(FAll);
  Match->addStretch(1);
  DietLayout->addLayout(Match);
  FLayout->addWidget(DietGroup, 1);
  connect(FDiets, &QListWidget::itemChanged, this,
          [this] { CheckListBoxDietRestrictionsClickCheck(); });

  FDestinationGroup = new QGroupBox("Select a destination for the report:", this);
  FDestinationGroup->setObjectName("RadioGroupDestination");
  auto* DestinationLayout = new QHBoxLayout(FDestinationGroup);
  FDestination = new QButtonGroup(this);
  // Ids follow the order of the captions, and Criteria takes id 1 as the printer. Swapping the two
  // captions would swap the destinations.
  int Id = 0;
  for (const char* Text : {"&Screen", "&Printer"}) {
    auto* Radio = new QRadioButton(Text, FDestinationGroup);
    FDestination->addButton(Radio, Id++);
    DestinationLayout->addWidget(Radio);
  }
  FDestination->button(0)->setChecked(true);
  FLayout->addWidget(FDestinationGroup);
  FActive = new QCheckBox("Active Clients Only", this);
  FActive->setObjectName("CheckBoxActiveClients");
  FActive->setChecked(true);
  FLayout->addWidget(FActive);

  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, [this] { BitBtnCancelClick(); });
  FLayout->addWidget(Buttons);
  // The list is filled once the dialog is made, right before it shows.
  FDiets->blockSignals(true);
  // Signals are held back so that itemChanged cannot run the recount on a half-filled list.
  FillDietList(FModule, *FDiets);
  FDiets->blockSignals(false);
  resize(420, 440);
}

int TFormDietReportCriteria::Destination() const {
  return FDestination->checkedId();
}

// Flips the tick and leaves the rest to itemChanged, so the totals follow without a direct call.
// An Index outside the list gives a null item and changes nothing.
void TFormDietReportCriteria::ClickCheck(int Index) {
  QListWidgetItem* Item = FDiets->item(Index);
  if (Item == nullptr) return;
  Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TFormDietReportCriteria::CheckListBoxDietRestrictionsClickCheck() {
  const std::vector<bool> Checked = CheckedLines(*FDiets);
  nDiet = DietMaskOf(Checked);
  cDietDesc.clear();
  nSelCount = 0;
  for (size_t I = 0; I < Checked.size(); ++I) {
    if (!Checked[I]) continue;
    cDietDesc += DietDescriptionOfLine(FromQString(FDiets->item(int(I))->text()));
    ++nSelCount;
  }
  FOK->setEnabled(nSelCount > 0);
}

// The results are emptied before the dialog ends, so a caller that reads these members after
// Cancel finds a zero mask and no descriptions.
void TFormDietReportCriteria::BitBtnCancelClick() {
  nDiet = 0;
  cDietDesc.clear();
  nSelCount = 0;
  reject();
}

std::string TFormDietReportCriteria::SetDietRestrictionTitle(const std::string&) const {
  return SelectedDietsTitle(FAny->isChecked(), nSelCount, cDietDesc);
}

TDietReportCriteria TFormDietReportCriteria::Criteria() const {
  TDietReportCriteria Criteria;
  Criteria.nDiet = nDiet;
  const std::vector<bool> Checked = CheckedLines(*FDiets);
  for (size_t I = 0; I < Checked.size(); ++I) {
    if (!Checked[I]) continue;
    const std::string Line = FromQString(FDiets->item(int(I))->text());
    // Keeps what stands before the first " - ": "A - B" gives "A". Without a separator find
    // returns npos, and substr then keeps the whole line.
    Criteria.Descriptions.push_back(Line.substr(0, Line.find(" - ")));
  }
  Criteria.MatchAll = FAll->isChecked();
  Criteria.ActiveOnly = FActive->isChecked();
  Criteria.Printer = Destination() == 1;
  return Criteria;
}

}  // namespace bv
