/*
 * Provides the common frame of the billing filter and find dialogs: layout, buttons, choice boxes
 * and a number line paired with a name box. Showing the dialog refills the boxes and then calls
 * RememberShown; OK closes it only when Apply agrees, while reject calls RestoreShown first. In a
 * find, typing a number selects the name and choosing a name writes the number, both through the
 * same lookup table. A name index above 0 is the sign, used throughout, that the number was found.
 */
#include "billing/ui/billing_search_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "billing/customer_list_rules.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/dialog_buttons.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TBillingSearchDialog::TBillingSearchDialog(TDataModule1& Core, QWidget& List, const char* Name,
                                           const char* Title)
    : QDialog(&List), FCore(Core) {
  setObjectName(Name);
  setWindowTitle(Title);
  FBody = new QVBoxLayout(this);
  FForm = new QFormLayout;
  FBody->addLayout(FForm);
}

QComboBox* TBillingSearchDialog::Combo(const char* Name) {
  auto* Box = new QComboBox(this);
  Box->setObjectName(Name);
  return Box;
}

QLineEdit* TBillingSearchDialog::Line(const char* Name, int MaxLength) {
  auto* Edit = new QLineEdit(this);
  Edit->setObjectName(Name);
  if (MaxLength > 0) Edit->setMaxLength(MaxLength);
  return Edit;
}

QButtonGroup* TBillingSearchDialog::AddYesNoAll(const QString& Title, const char* Name,
                                                bool Mnemonics) {
  auto* Box = new QGroupBox(Title, this);
  Box->setObjectName(Name);
  auto* Radios = new QHBoxLayout(Box);
  auto* Group = new QButtonGroup(this);
  const std::pair<const char*, TSuspendedChoice> Choices[] = {
      {"&Yes", scYes}, {"&No", scNo}, {"&All", scAll}};
  for (const auto& [Caption, Choice] : Choices) {
    auto* Button = new QRadioButton(Mnemonics ? QString(Caption) : QString(Caption).remove('&'),
                                    Box);
    // The choice itself is the button's id in the group, so Reset and Radio can ask for a button
    // by its choice.
    Group->addButton(Button, Choice);
    Radios->addWidget(Button);
  }
  Group->button(scAll)->setChecked(true);
  FBody->addWidget(Box);
  FGroups.push_back(Group);
  return Group;
}

QRadioButton* TBillingSearchDialog::Radio(const QButtonGroup& Group, int Choice) {
  // The cast relies on the group holding radio buttons only, as those made by AddYesNoAll do; a
  // choice without a button gives null.
  return static_cast<QRadioButton*>(Group.button(Choice));
}

void TBillingSearchDialog::AddButtons(bool WithReset) {
  QHBoxLayout* Row = AddOKCancel(*this, *FBody, FOK, FCancel);
  if (WithReset) {
    auto* ResetButton = new QPushButton("&Reset", this);
    ResetButton->setObjectName("btnReset");
    Row->insertWidget(0, ResetButton);
    connect(ResetButton, &QPushButton::clicked, this, [this] { Reset(); });
  }
  connect(FOK, &QPushButton::clicked, this, [this] { OK(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

// ---- Filters

void TBillingSearchDialog::SetChoiceBoxes(std::vector<TFilterChoiceBoxes::TBox> Boxes) {
  FBoxes = new TFilterChoiceBoxes(*this, std::move(Boxes));
}

void TBillingSearchDialog::OK() {
  if (FBoxes) FBoxes->HidePopups();
  if (FPair) FPair->Name->hidePopup();
  // When Apply returns false the dialog stays open with its entries, so the user can correct them.
  if (!Apply()) return;
  accept();
}

// Qt also sends Escape and the window's close button here, so those ways out run RestoreShown as
// well.
void TBillingSearchDialog::reject() {
  RestoreShown();
  QDialog::reject();
}

void TBillingSearchDialog::Reset() {
  if (FBoxes) FBoxes->Empty();
  for (QButtonGroup* Group : FGroups) Group->button(scAll)->setChecked(true);
  ResetOwn();
}

// ---- Finds

void TBillingSearchDialog::PairNumberAndName(TNumberAndName Pair) {
  FPair = std::make_unique<TNumberAndName>(std::move(Pair));
  // textEdited and activated are sent only for the user's own input. The setText below and the
  // index changes in NumberTyped therefore do not set off the other handler, and the two cannot
  // call each other in a loop.
  connect(FPair->Number, &QLineEdit::textEdited, this, [this] { NumberTyped(); });
  connect(FPair->Name, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    TdmLookUps* LookUps = TdmLookUps::Current();
    // Index 0 is the empty entry; picking it leaves the typed number as it is.
    if (Index <= 0 || !LookUps) return;
    TCairnTable& Table = *(LookUps->*FPair->Table);
    TdmLookUps::OpenLookUp(Table);
    if (Table.Locate(FPair->KeyField, Variant(FPair->Name->itemData(Index).toInt()), {}))
      FPair->Number->setText(ToQString(Table.FieldByName(FPair->NumberField)->AsString()));
  });
  FPair->Number->installEventFilter(this);
  FPair->Name->installEventFilter(this);
}

void TBillingSearchDialog::NumberTyped() {
  // Changed text deserves a new check, so the number already reported is forgotten. CheckNumber
  // comes through here as well, which matters for the order in eventFilter.
  FWarned.clear();
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (!FPair || !LookUps) return;
  TCairnTable& Table = *(LookUps->*FPair->Table);
  TdmLookUps::OpenLookUp(Table);
  // Exactly that number, case and all.
  const std::string Number = FromQString(FPair->Number->text());
  if (!Number.empty() && Table.Locate(FPair->NumberField, Variant(Number), {}) &&
      Table.FieldByName(FPair->NumberField)->AsString() == Number)
    ChooseByKey(*FPair->Name, ToQString(Table.FieldByName(FPair->KeyField)->AsString()));
  else
    FPair->Name->setCurrentIndex(0);
}

// An empty number passes, since nothing was asked for. Otherwise the lookup runs again and the
// name box tells the result; a number not found is selected for retyping and reported.
bool TBillingSearchDialog::CheckNumber() {
  const QString Text = FPair->Number->text();
  if (Text.isEmpty()) return true;
  NumberTyped();
  if (FPair->Name->currentIndex() > 0) return true;
  FPair->Name->setCurrentIndex(0);
  FPair->Number->selectAll();
  FCore.Prompt().Show(FPair->NotFoundKind, FPair->NotFoundText(FromQString(Text)));
  return false;
}

bool TBillingSearchDialog::NumberLookedUp() {
  if (!FPair || FPair->Number->text().isEmpty() || FPair->Name->currentIndex() > 0) return true;
  // This number was already reported when the user left the line, so it is refused without a
  // second message.
  if (FPair->Number->text() == FWarned) return false;
  if (CheckNumber()) return true;
  FPair->Number->setFocus(Qt::OtherFocusReason);
  FPair->Number->selectAll();
  return false;
}

int32_t TBillingSearchDialog::ChosenKey() const {
  // 0 means that no name is chosen, or that the dialog has no number and name pair.
  return FPair && FPair->Name->currentIndex() > 0 ? FPair->Name->currentData().toInt() : 0;
}

// ---- Showing and closing

void TBillingSearchDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Names changed meanwhile; the choices stay.
  if (FBoxes) FBoxes->Fill();
  if (FPair) {
    if (TdmLookUps* LookUps = TdmLookUps::Current())
      FillChoiceCombo(*FPair->Name, *(LookUps->*FPair->Table), FPair->KeyField,
                      FPair->NameField);
    FPair->Number->setFocus(Qt::OtherFocusReason);
  }
  // Comes after the refilling, so that it sees the boxes as the user will.
  RememberShown();
}

void TBillingSearchDialog::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  // Only a find is emptied on hiding; a dialog without the pair keeps its choices. clear() does
  // not send textEdited, so the name has to be reset separately.
  if (!FPair) return;
  FPair->Number->clear();
  FPair->Name->setCurrentIndex(0);
  FWarned.clear();
  FPair->Number->setFocus(Qt::OtherFocusReason);
}

bool TBillingSearchDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // The tests run from left to right, so CheckNumber, which may show a message, comes last. Focus
  // lost to a pop-up or while the dialog is hidden does not count as leaving. FWarned is set only
  // after the check, because the check clears it: "12x" is reported once, then stays quiet until
  // the text is edited.
  if (FPair && Watched == FPair->Number && FPair->CheckOnLeaving &&
      Event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason && isVisible() &&
      !FPair->Number->text().isEmpty() && FPair->Number->text() != FWarned && !CheckNumber())
    FWarned = FPair->Number->text();
  if (FPair && Watched == FPair->Name && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    FPair->Name->setCurrentIndex(0);
    FPair->Number->clear();
    // The key is used up here, so the combo box does not handle it as well.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace bv
