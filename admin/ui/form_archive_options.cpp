/*
 * Collects an action, a date range and a set of checked tables, and hands them to TArchiveRun.
 * Each change of the action or of a check goes through EnableOK, so OK can be pressed only with an
 * action chosen and at least one table checked. ButtonOKClick relies on that when it turns the
 * combo's index into a TArchiveAction. The list's rows are made in the order of ArchiveEntries(),
 * and the row numbers are what the run receives.
 */
#include "admin/ui/form_archive_options.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/archive_rules.h"
#include "app/data_module1.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "engine/support/date_time.h"

namespace bv {

TFormArchiveOptions::TFormArchiveOptions(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormArchiveOptions");
  setWindowTitle("Archive Options");

  FAction = new QComboBox(this);
  FAction->setObjectName("RzComboBoxAction");
  // The position of a caption is cast to TArchiveAction when OK is pressed, so this order must
  // match that enum.
  FAction->addItems({"Archive", "Restore", "Show Stats on Archived Data"});
  // Adding entries to an empty combo selects the first one. Index -1 takes that back, so the user
  // has to choose and EnableOK keeps OK off until then.
  FAction->setCurrentIndex(-1);
  FAction->setPlaceholderText("(choose an action)");
  auto* ActionLabel = new QLabel("&Action:", this);
  ActionLabel->setBuddy(FAction);

  FStart = NewDateEdit(this, "DateTimePickerStart", std::nullopt);
  FEnd = NewDateEdit(this, "DateTimePickerEnd", std::nullopt);
  FStartLabel = new QLabel(this);
  FStartLabel->setBuddy(FStart);
  FEndLabel = new QLabel(this);
  FEndLabel->setBuddy(FEnd);

  FFiles = new QListWidget(this);
  FFiles->setObjectName("CheckListFileNames");
  for (const TArchiveEntry& Entry : ArchiveEntries()) {
    auto* Item = new QListWidgetItem(QString::fromLatin1(Entry.Caption), FFiles);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    Item->setCheckState(Qt::Unchecked);
  }
  // Measured after the list is filled, since both size hints come from its items. The height
  // leaves room for ArchiveEntryCount rows.
  FFiles->setMinimumWidth(FFiles->sizeHintForColumn(0) + 40);
  FFiles->setMinimumHeight(FFiles->sizeHintForRow(0) * ArchiveEntryCount +
                           2 * FFiles->frameWidth() + 4);
  FFilesLabel = new QLabel(this);
  FFilesLabel->setBuddy(FFiles);

  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  FClose = new QPushButton("&Close", this);
  FClose->setObjectName("ButtonClose");

  auto* Grid = new QGridLayout;
  Grid->addWidget(ActionLabel, 0, 0);
  Grid->addWidget(FAction, 0, 1);
  Grid->addWidget(FStartLabel, 1, 0);
  Grid->addWidget(FStart, 1, 1);
  Grid->addWidget(FEndLabel, 2, 0);
  Grid->addWidget(FEnd, 2, 1);
  Grid->setColumnStretch(1, 1);
  auto* Buttons = new QDialogButtonBox(this);
  Buttons->addButton(FOK, QDialogButtonBox::AcceptRole);
  Buttons->addButton(FClose, QDialogButtonBox::RejectRole);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Grid);
  Layout->addWidget(FFilesLabel);
  Layout->addWidget(FFiles, 1);
  Layout->addWidget(Buttons);

  // Each date keeps the other on its side: a start after the end takes the end along, an end
  // before the start takes the start back. Two years back to one year back.
  FPeriod = new TDateRangePair(*FStart, *FEnd, LaterDate, EarlierDate);
  const cairn::TDateTime Today = cairn::Today();
  FPeriod->SetRange(Today - 730, Today - 365);
  connect(FAction, &QComboBox::currentIndexChanged, this, [this] {
    ActionChange();
    EnableOK();
  });
  connect(FFiles, &QListWidget::itemChanged, this, [this] { EnableOK(); });
  connect(FOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
  // The signal above comes only with a change of index, so the captions for "nothing chosen yet"
  // are set here.
  ActionChange();
}

// Index -1 is neither statistics nor restore, so before a choice the captions read as for
// "Archive". Statistics take no range: the date captions go blank, which also removes their
// shortcut keys, and the dates are disabled.
void TFormArchiveOptions::ActionChange() {
  const int Action = FAction->currentIndex();
  const bool Stats = Action == aaShowStats;
  const QString Verb = Action == aaRestore ? "Restore" : "Archive";
  FStartLabel->setText(Stats ? QString() : "&Earliest Date to " + Verb + ":");
  FEndLabel->setText(Stats ? QString() : "&Last Date to " + Verb + ":");
  FFilesLabel->setText(Stats ? QString("&Statistics on:") : "&Files to " + Verb + ":");
  FStart->setEnabled(!Stats);
  FEnd->setEnabled(!Stats);
}

void TFormArchiveOptions::EnableOK() {
  bool Checked = false;
  for (int I = 0; I < FFiles->count(); ++I)
    Checked = Checked || FFiles->item(I)->checkState() == Qt::Checked;
  FOK->setEnabled(Checked && FAction->currentIndex() >= 0);
}

void TFormArchiveOptions::ButtonOKClick() {
  // A date refused where it was typed keeps the window on it; nothing runs.
  if (FAction->currentIndex() != aaShowStats && (!FStart->CheckDate() || !FEnd->CheckDate()))
    return;
  // Row numbers serve as entry numbers: with the first and third rows checked, Entries is {0, 2}.
  std::vector<int> Entries;
  for (int I = 0; I < FFiles->count(); ++I)
    if (FFiles->item(I)->checkState() == Qt::Checked) Entries.push_back(I);
  const auto Action = static_cast<TArchiveAction>(FAction->currentIndex());
  // Off while the run lasts, so a click handled meanwhile cannot start a second one.
  FOK->setEnabled(false);
  // An empty date goes in as 0. For statistics the dates are passed as they stand, without the
  // check above.
  TArchiveRun(FModule).Run(Action, FStart->Value().value_or(0), FEnd->Value().value_or(0), Entries);
  EnableOK();
}

}  // namespace bv
