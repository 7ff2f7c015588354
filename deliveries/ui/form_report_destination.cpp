/*
 * Offers two radio buttons in one exclusive group and reports the choice as a button id. The ids
 * are given in the order the buttons are made, so that order fixes what ItemIndex returns and
 * SetItemIndex accepts. The dialog only records the choice and closes.
 */
#include "deliveries/ui/form_report_destination.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace bv {

TFormReportDestination::TFormReportDestination(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormReportDestination");
  setWindowTitle("Report Option");
  auto* Layout = new QVBoxLayout(this);
  FGroup = new QGroupBox("Select a Report Destination", this);
  FGroup->setObjectName("RadioGroupReportDestination");
  auto* GroupLayout = new QVBoxLayout(FGroup);
  FChoices = new QButtonGroup(this);
  int Id = 0;
  // "&Screen" gets id 0 and "&Printer" id 1; reordering the texts would swap the meaning of the
  // index for callers.
  for (const char* Text : {"&Screen", "&Printer"}) {
    auto* Radio = new QRadioButton(Text, FGroup);
    Radio->setObjectName(Id == 0 ? "RadioScreen" : "RadioPrinter");
    FChoices->addButton(Radio, Id++);
    GroupLayout->addWidget(Radio);
  }
  // With one button checked from the start, checkedId does not return -1 for no choice.
  FChoices->button(0)->setChecked(true);
  Layout->addWidget(FGroup);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

int TFormReportDestination::ItemIndex() const { return FChoices->checkedId(); }

void TFormReportDestination::SetItemIndex(int Index) {
  // An index without a button, such as 2, gives null and leaves the choice as it was.
  if (QAbstractButton* Button = FChoices->button(Index)) Button->setChecked(true);
}

}  // namespace bv
