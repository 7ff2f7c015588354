/*
 * Presents the state of a TItemsWizardRules object as pages and turns clicks into changes of it.
 * Prior and Next copy the controls into the rules with ReadChoices, let the rules change the page,
 * and call ShowPage to redraw from them. The two grids are views of FRules.Typical and
 * FRules.Adjusted: an edit goes through the rules to the list, and the grid is then refilled from
 * it. The descendant for the activation wizard changes what happens on showing, Finish and Exit.
 */
#include "schedules/ui/form_items_wizard.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/ui/qt_text.h"
#include "schedules/custom_items_rules.h"
#include "schedules/ui/form_edit_item.h"
#include "ui_form_items_wizard.h"

namespace bv {

TFormItemsWizard::TFormItemsWizard(TDataModule1& Module, TItemsWizardRules& Rules, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(Rules),
      ui(std::make_unique<Ui::TFormItemsWizard>()) {
  // Besides creating the widgets, setupUi connects the slots named on_ plus widget and signal by
  // their names. Start, Prior, Next, Finish, Exit and the yes/no box rely on this and have no
  // connect call below, so renaming a slot or its widget would cut the link.
  ui->setupUi(this);
  for (QTableWidget* Grid : {ui->GridTypicalDay, ui->GridSpecialDay}) {
    Grid->setHorizontalHeaderLabels({"Quantity", "Item", "Sort Order"});
    Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    Grid->verticalHeader()->hide();
    connect(Grid, &QTableWidget::cellDoubleClicked, this,
            [this] { AddOrEdit(CurrentList().empty()); });
    // The grids' pop-up menu.
    const std::pair<const char*, std::function<void()>> Commands[] = {
        {"Add Item", [this] { AddOrEdit(true); }},
        {"Edit Item", [this] { AddOrEdit(false); }},
        {"Delete Item", [this] { DeleteItem(); }},
        {"Move Up", [this] { Move(true); }},
        {"Move Down", [this] { Move(false); }}};
    for (const auto& [Caption, Run] : Commands) {
      auto* Action = new QAction(QString::fromLatin1(Caption), Grid);
      connect(Action, &QAction::triggered, this, Run);
      Grid->addAction(Action);
    }
  }
  connect(ui->ButtonAddItemTypicalDay, &QPushButton::clicked, this, [this] { AddOrEdit(true); });
  connect(ui->ButtonAddItemSpecialDay, &QPushButton::clicked, this, [this] { AddOrEdit(true); });
  connect(ui->ButtonEditItemTypicalDay, &QPushButton::clicked, this, [this] { AddOrEdit(false); });
  connect(ui->ButtonEditItemSpecialDay, &QPushButton::clicked, this, [this] { AddOrEdit(false); });
  connect(ui->ButtonDeleteItemTypicalDay, &QPushButton::clicked, this, [this] { DeleteItem(); });
  connect(ui->ButtonDeleteItemSpecialDay, &QPushButton::clicked, this, [this] { DeleteItem(); });
  connect(ui->ButtonMoveUpTypicalDay, &QPushButton::clicked, this, [this] { Move(true); });
  connect(ui->ButtonMoveUpSpecialDay, &QPushButton::clicked, this, [this] { Move(true); });
  connect(ui->ButtonMoveDownTypicalDay, &QPushButton::clicked, this, [this] { Move(false); });
  connect(ui->ButtonMoveDownSpecialDay, &QPushButton::clicked, this, [this] { Move(false); });
  connect(ui->RzComboBoxDayOfWeek, &QComboBox::currentIndexChanged, this,
          [this](int Index) { FRules.AdjustDay = Index < 0 ? 0 : Index; });
  // FItems is read when the lambda runs, not here, as the list is loaded only in showEvent. The
  // references are written only after OK, so a cancelled dialog leaves the caller's values as they
  // were.
  EditItemDialog = [this](int32_t& ItemID, int32_t& Quantity) {
    TFormEditItem Dialog(FItems, this);
    Dialog.SetRow(ItemID, Quantity);
    if (Dialog.exec() != QDialog::Accepted) return false;
    ItemID = Dialog.ItemID();
    Quantity = Dialog.Quantity();
    return true;
  };
  ui->PageControl1->setCurrentIndex(0);
}

TFormItemsWizard::~TFormItemsWizard() = default;

void TFormItemsWizard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Going on would run FormShow again while the user is in the middle of the pages.
  if (Event->spontaneous()) return;
  try {
    FItems = MealItems(FModule);
  } catch (const std::exception& E) {
    // The wizard still opens after a failed load; FItems keeps its earlier contents, and grid rows
    // whose ID is not in it show an empty name.
    FModule.Prompt().Show(pkError, E.what());
  }
  FRules.FormShow();
  ui->GroupBoxCurrentItems->setVisible(FRules.HasCurrentItems());
  ui->GroupBoxNoItems->setVisible(!FRules.HasCurrentItems());
  ShowPage();
}

// Copies the choices of all pages, whichever is showing. With no radio button checked StartOption
// keeps its value, and a later check overrides an earlier one. The combo boxes give -1 without a
// selection, which max turns into 0.
void TFormItemsWizard::ReadChoices() {
  if (ui->RadioButtonModifyExisting->isChecked()) FRules.StartOption = soModifyExisting;
  if (ui->RadioButtonClearToDefaults->isChecked()) FRules.StartOption = soClearToDefaults;
  if (ui->RadioButtonClearToScratch->isChecked()) FRules.StartOption = soClearToScratch;
  if (ui->RadioButtonStartDefaults->isChecked()) FRules.StartOption = soDefaults;
  if (ui->RadioButtonStartScratch->isChecked()) FRules.StartOption = soScratch;
  FRules.AdjustOneDay = ui->ComboBoxDaySpecificYesNo->currentIndex() == 1;
  FRules.AdjustDay = std::max(0, ui->RzComboBoxDayOfWeek->currentIndex());
  FRules.MethodIndex = size_t(std::max(0, ui->ComboBoxMethod->currentIndex()));
}

// Refills the method list and goes back to its first entry, in the box and in the rules alike.
// ShowPage calls this each time it draws page 3, so a method picked before is reset on returning
// there. The blocker keeps the refill from sending index changes.
void TFormItemsWizard::RebuildMethods() {
  QSignalBlocker Block(ui->ComboBoxMethod);
  ui->ComboBoxMethod->clear();
  for (const std::string& Entry : FRules.MethodEntries())
    ui->ComboBoxMethod->addItem(ToQString(Entry));
  ui->ComboBoxMethod->setCurrentIndex(0);
  FRules.MethodIndex = 0;
}

void TFormItemsWizard::ShowPage() {
  // While this is set, the yes/no box's handler returns before it would call ShowPage again.
  FShowing = true;
  const int Page = FRules.Page;
  ui->PageControl1->setCurrentIndex(Page);
  // These flags also pick the button that Enter presses: Start if it is shown, otherwise Next,
  // otherwise Finish.
  const TWizardButtons B = WizardButtons(Page);
  ui->BitBtnStart->setVisible(B.Start);
  ui->BitBtnPrior->setVisible(B.Prior);
  ui->BitBtnNext->setVisible(B.Next);
  ui->BitBtnFinish->setVisible(B.Finish);
  (B.Start ? ui->BitBtnStart : B.Next ? ui->BitBtnNext : ui->BitBtnFinish)->setDefault(true);
  if (Page == 3) RebuildMethods();
  const bool Yes = ui->ComboBoxDaySpecificYesNo->currentIndex() == 1;
  for (QWidget* W : std::initializer_list<QWidget*>{ui->LabelSelectDay, ui->RzComboBoxDayOfWeek,
                                                    ui->LabelMethod, ui->ComboBoxMethod})
    W->setVisible(Yes);
  if (Page == 4)
    ui->GroupBoxSpecialDay->setTitle(QString("Edit the items for ") +
                                     DeliveryDayNames[std::clamp(FRules.AdjustDay, 0, 6)]);
  // Both grids are refilled whatever the page, and passing each one's current row keeps its
  // selection.
  FillGrid(*ui->GridTypicalDay, FRules.Typical, ui->GridTypicalDay->currentRow());
  FillGrid(*ui->GridSpecialDay, FRules.Adjusted, ui->GridSpecialDay->currentRow());
  FShowing = false;
}

// Rebuilds the rows from the list and selects the row nearest to Current: with three rows, -1
// selects row 0 and 5 selects row 2. An empty list must skip the selection, since clamp would get
// an upper bound of -1. The grid owns the new cells and deletes those they replace.
void TFormItemsWizard::FillGrid(QTableWidget& Grid, const TWizardList& List, int Current) {
  Grid.setRowCount(int(List.size()));
  int Row = 0;
  for (const TWizardItem& I : List) {
    QString Name;
    for (const auto& [ID, Text] : FItems)
      if (ID == I.ItemID) Name = ToQString(Text);
    const QString Cells[] = {QString::number(I.Quantity), Name, QString::number(I.SortOrder)};
    for (int C = 0; C < 3; ++C) Grid.setItem(Row, C, new QTableWidgetItem(Cells[C]));
    ++Row;
  }
  if (!List.empty()) Grid.selectRow(std::clamp(Current, 0, int(List.size()) - 1));
}

// Page 4 edits the adjusted day and any other page the typical one. CurrentGrid has to make the
// same choice, because its row number is used as an index into this list.
TWizardList& TFormItemsWizard::CurrentList() {
  return FRules.Page == 4 ? FRules.Adjusted : FRules.Typical;
}

QTableWidget& TFormItemsWizard::CurrentGrid() {
  return FRules.Page == 4 ? *ui->GridSpecialDay : *ui->GridTypicalDay;
}

// Works on copies of the item and quantity, so the list changes only after the editor returns true
// and the rules are called. Editing needs a selected row inside the list; adding does not. After
// an add the last row is selected: a list grown from three to four rows selects row 3.
void TFormItemsWizard::AddOrEdit(bool Add) {
  TWizardList& List = CurrentList();
  const int Row = CurrentGrid().currentRow();
  if (!Add && (Row < 0 || size_t(Row) >= List.size())) return;
  int32_t Item = Add ? 0 : List[size_t(Row)].ItemID;
  int32_t Quantity = Add ? 1 : List[size_t(Row)].Quantity;
  if (!EditItemDialog || !EditItemDialog(Item, Quantity)) return;
  if (Add ? FRules.AddItem(List, Item, Quantity)
          : FRules.EditItem(List, size_t(Row), Item, Quantity)) {
    FillGrid(CurrentGrid(), List, Add ? int(List.size()) - 1 : Row);
  }
}

void TFormItemsWizard::DeleteItem() {
  TWizardList& List = CurrentList();
  const int Row = CurrentGrid().currentRow();
  if (Row < 0) return;
  // The same row number then selects the item that moved up into the gap; after deleting the last
  // of three, row 2 is clamped to row 1.
  if (FRules.DeleteItem(List, size_t(Row))) FillGrid(CurrentGrid(), List, Row);
}

void TFormItemsWizard::Move(bool Up) {
  TWizardList& List = CurrentList();
  const int Row = CurrentGrid().currentRow();
  if (Row < 0) return;
  // The selection follows the index the rules return, so repeated clicks go on moving the same
  // item.
  const size_t To = Up ? FRules.MoveUp(List, size_t(Row)) : FRules.MoveDown(List, size_t(Row));
  FillGrid(CurrentGrid(), List, int(To));
}

void TFormItemsWizard::on_BitBtnStart_clicked() {
  FRules.Page = 1;
  ShowPage();
}

void TFormItemsWizard::on_BitBtnPrior_clicked() {
  ReadChoices();
  FRules.Prior();
  ShowPage();
}

void TFormItemsWizard::on_BitBtnNext_clicked() {
  ReadChoices();
  FRules.Next();
  ShowPage();
}

void TFormItemsWizard::on_BitBtnFinish_clicked() {
  ReadChoices();
  FinishClicked();
}

void TFormItemsWizard::on_BitBtnExit_clicked() {
  ExitClicked();
}

void TFormItemsWizard::on_ComboBoxDaySpecificYesNo_currentIndexChanged(int Index) {
  // The rules take the answer even during ShowPage; only the redraw is skipped then.
  FRules.AdjustOneDay = Index == 1;
  if (FShowing) return;
  RebuildMethods();
  ShowPage();
}

void TFormItemsWizard::FinishClicked() {
  // An error is shown by the rules, and the wizard closes either way.
  FRules.Finish();
  accept();
}

void TFormItemsWizard::ExitClicked() {
  FRules.cWhichButton = "Exit";
  reject();
}

void TFormItemsWizardForActivationWizard::showEvent(QShowEvent* Event) {
  TFormItemsWizard::showEvent(Event);
  // Set after the base class has run, so "None" is what remains when the dialog is closed by
  // Escape, which calls reject without ExitClicked.
  Rules().cWhichButton = "None";
}

void TFormItemsWizardForActivationWizard::FinishClicked() {
  Rules().cWhichButton = "Finish";
  // A false answer keeps the wizard open. Unlike the base class, this never calls the rules'
  // Finish.
  if (Rules().ActivationCloseQuery()) accept();
}

void TFormItemsWizardForActivationWizard::ExitClicked() {
  Rules().cWhichButton = "Exit";
  reject();
}

}  // namespace bv
