#include "deliveries/ui/form_diet_report_criteria.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/access/table.h"

namespace bv {

TFormDietReportCriteria::TFormDietReportCriteria(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("FormDietReportCriteria");
  setWindowTitle("Selected Diets Report Criteria");
  auto* Layout = new QVBoxLayout(this);
  auto* Label = new QLabel("&Diets:", this);
  FDiets = new QListWidget(this);
  FDiets->setObjectName("CheckListBoxDiets");
  Label->setBuddy(FDiets);
  Layout->addWidget(Label);
  Layout->addWidget(FDiets, 1);
  try {
    cairn::TCairnTable& Diets = Module.Table("TableDietTypes");
    if (!Diets.Active()) Module.OpenTable(Diets, false);
    for (Diets.First(); !Diets.Eof(); Diets.Next()) {
      auto* Item = new QListWidgetItem(ToQString(Diets.FieldByName("DIET_DESC")->AsString() +
                                                 " - " +
                                                 Diets.FieldByName("DIET_CODE")->AsString()),
                                       FDiets);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(Qt::Unchecked);
    }
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
  connect(FDiets, &QListWidget::itemChanged, this, [this] { Recompute(); });

  auto* Match = new QGroupBox(this);
  auto* MatchLayout = new QVBoxLayout(Match);
  FAny = new QRadioButton("Match A&ny Selection", Match);
  FAny->setObjectName("RadioButtonAny");
  FAll = new QRadioButton("Match A&ll Selections", Match);
  FAll->setObjectName("RadioButtonAll");
  FAny->setChecked(true);
  MatchLayout->addWidget(FAny);
  MatchLayout->addWidget(FAll);
  Layout->addWidget(Match);
  FActive = new QCheckBox("&Active Clients Only", this);
  FActive->setObjectName("CheckBoxActiveClients");
  FActive->setChecked(true);
  Layout->addWidget(FActive);

  auto* Destination = new QGroupBox(this);
  Destination->setObjectName("RadioGroupDestination");
  auto* DestinationLayout = new QHBoxLayout(Destination);
  FDestination = new QButtonGroup(this);
  int Id = 0;
  for (const char* Text : {"&Screen", "&Printer"}) {
    auto* Radio = new QRadioButton(Text, Destination);
    FDestination->addButton(Radio, Id++);
    DestinationLayout->addWidget(Radio);
  }
  FDestination->button(0)->setChecked(true);
  Layout->addWidget(Destination);

  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  Recompute();
}

void TFormDietReportCriteria::ClickCheck(int Index) {
  QListWidgetItem* Item = FDiets->item(Index);
  if (Item == nullptr) return;
  Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TFormDietReportCriteria::Recompute() {
  nDiet = 0;
  cDietDesc.clear();
  FTicked.clear();
  for (int I = 0; I < FDiets->count() && I < 31; ++I) {
    if (FDiets->item(I)->checkState() != Qt::Checked) continue;
    nDiet |= int32_t(1) << I;
    const std::string Text = FromQString(FDiets->item(I)->text());
    const std::string Description = Text.substr(0, Text.find(" - "));
    FTicked.push_back(Description);
    cDietDesc += (cDietDesc.empty() ? "" : ", ") + Description;
  }
  FOK->setEnabled(nDiet != 0);
}

TDietReportCriteria TFormDietReportCriteria::Criteria() const {
  TDietReportCriteria Criteria;
  Criteria.nDiet = nDiet;
  Criteria.Descriptions = FTicked;
  Criteria.MatchAll = FAll->isChecked();
  Criteria.ActiveOnly = FActive->isChecked();
  Criteria.Printer = FDestination->checkedId() == 1;
  return Criteria;
}

}  // namespace bv
