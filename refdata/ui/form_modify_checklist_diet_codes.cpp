/*
 * Lets staff delete and reorder diet codes in a checklist and then apply the result as one
 * transaction. The base window handles the list, the moves and the state of the Apply button; the
 * derived window connects Delete, Apply and Close to TDietRestructure. Showing the window loads
 * the items and starts the transaction, deletions run inside it at once, and the order of the list
 * is handed over only on Apply. Every way out ends in done(), which rolls back a transaction that
 * is still open.
 */
#include "refdata/ui/form_modify_checklist_diet_codes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/ui/qt_text.h"
#include "engine/support/scope_exit.h"
#include "refdata/diet_restructure.h"

namespace bv {

using namespace cairn;

namespace {

// ButtonDeleteCheckedClick reads the same role as plain Qt::UserRole, so the two must change
// together.
constexpr int TextRole = Qt::UserRole;

// An item as staff read it: the name and, in brackets, the code (the list's own text, with the
// numbers, stays behind it).
QString Shown(const std::string& Text) {
  // The text is split at tabs: a name "Renal", a code "R" and a number give "Renal  (R)". Text
  // without a tab is shown as it is.
  const QStringList Parts = ToQString(Text).split('\t');
  if (Parts.size() < 2) return Parts.value(0);
  return Parts[0].trimmed() + "  (" + Parts[1].trimmed() + ")";
}

}  // namespace

// ---- TFormModifyChecklistBase

TFormModifyChecklistBase::TFormModifyChecklistBase(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormModifyChecklistBase");
  setWindowTitle("Modify Checklist Data");
  auto* Layout = new QHBoxLayout(this);
  FBefore = new QListWidget(this);
  FBefore->setObjectName("RzTabbedListBoxBefore");
  FBefore->hide();
  Layout->addWidget(FBefore);
  auto* Column = new QVBoxLayout;
  auto* Caption = new QLabel("&Modified Data", this);
  Column->addWidget(Caption);
  FAfter = new QListWidget(this);
  FAfter->setObjectName("RzCheckListAfter");
  FAfter->setDragDropMode(QAbstractItemView::InternalMove);
  FAfter->setDefaultDropAction(Qt::MoveAction);
  FAfter->setSelectionMode(QAbstractItemView::SingleSelection);
  FAfter->setMinimumWidth(FAfter->fontMetrics().averageCharWidth() * 50);
  Caption->setBuddy(FAfter);
  Column->addWidget(FAfter, 1);
  Layout->addLayout(Column, 1);
  // A drag reorders rows without going through Move(), so Apply is enabled here as well. FApply is
  // created further down; the lambda reads it only when a row moves.
  connect(FAfter->model(), &QAbstractItemModel::rowsMoved, this,
          [this] { FApply->setEnabled(true); });

  auto* Buttons = new QVBoxLayout;
  FDelete = new QPushButton("&Delete Checked", this);
  FDelete->setObjectName("ButtonDeleteChecked");
  connect(FDelete, &QPushButton::clicked, this, [this] { ButtonDeleteCheckedClick(); });
  FUp = new QPushButton("Move &Up", this);
  FUp->setObjectName("ButtonMoveUp");
  connect(FUp, &QPushButton::clicked, this, &TFormModifyChecklistBase::ButtonMoveUpClick);
  FDown = new QPushButton("Move Do&wn", this);
  FDown->setObjectName("ButtonMoveDown");
  connect(FDown, &QPushButton::clicked, this, &TFormModifyChecklistBase::ButtonMoveDownClick);
  FApply = new QPushButton("&Apply Changes", this);
  FApply->setObjectName("ButtonApply");
  // Stays off until a move, a drag or a completed deletion run.
  FApply->setEnabled(false);
  connect(FApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });
  FClose = new QPushButton("&Close without Saving", this);
  FClose->setObjectName("ButtonClose");
  connect(FClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
  for (QPushButton* B : {FDelete, FUp, FDown}) {
    B->setAutoDefault(false);
    Buttons->addWidget(B);
  }
  Buttons->addStretch(1);
  for (QPushButton* B : {FApply, FClose}) {
    B->setAutoDefault(false);
    Buttons->addWidget(B);
  }
  Layout->addLayout(Buttons);
  resize(560, 380);
}

// The row shows the short form, while the full text goes into TextRole, from where ItemTexts and
// the deletion read it back.
void TFormModifyChecklistBase::AddItem(const std::string& Text) {
  auto* Item = new QListWidgetItem(Shown(Text), FAfter);
  Item->setData(TextRole, ToQString(Text));
  Item->setToolTip(ToQString(Text).replace('\t', "  "));
  Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
  // Qt draws the check box only once a check state has been set; the flag alone is not enough.
  Item->setCheckState(Qt::Unchecked);
}

// Gives the full texts in the current row order, which is how the arrangement made by staff
// reaches Apply.
std::vector<std::string> TFormModifyChecklistBase::ItemTexts() const {
  std::vector<std::string> Texts;
  for (int I = 0; I < FAfter->count(); ++I)
    Texts.push_back(FromQString(FAfter->item(I)->data(TextRole).toString()));
  return Texts;
}

// To is the row the item ends up on. With A, B, C, D, Move(0, 2) takes out A and inserts it at 2,
// giving B, C, A, D. A row out of range or an unchanged position does nothing and leaves Apply as
// it was. Between the two calls the item belongs to this method, not to the list.
void TFormModifyChecklistBase::Move(int From, int To) {
  if (From < 0 || From >= FAfter->count() || To < 0 || To >= FAfter->count() || From == To) return;
  QListWidgetItem* Item = FAfter->takeItem(From);
  FAfter->insertItem(To, Item);
  FAfter->setCurrentItem(Item);
  FApply->setEnabled(true);
}

void TFormModifyChecklistBase::ButtonMoveUpClick() {
  if (FAfter->count() == 0) return;
  // With no current row the first click only selects the first one. On the top row the target is
  // -1, which Move ignores.
  if (FAfter->currentRow() < 0) {
    FAfter->setCurrentRow(0);
    return;
  }
  Move(FAfter->currentRow(), FAfter->currentRow() - 1);
}

void TFormModifyChecklistBase::ButtonMoveDownClick() {
  if (FAfter->count() == 0) return;
  if (FAfter->currentRow() < 0) {
    FAfter->setCurrentRow(0);
    return;
  }
  // On the last row the target equals the count, which Move ignores.
  Move(FAfter->currentRow(), FAfter->currentRow() + 1);
}

void TFormModifyChecklistBase::MoveSelectedTo(int Target) {
  // A negative or too large target means the last row: with five rows, 9 becomes 4. In an empty
  // list it becomes -1 and Move does nothing.
  if (Target < 0 || Target >= FAfter->count()) Target = FAfter->count() - 1;
  Move(FAfter->currentRow(), Target);
}

// ---- TFormModifyChecklistDietCodes

TFormModifyChecklistDietCodes::TFormModifyChecklistDietCodes(TDataModule1& Module, QWidget* Parent)
    : TFormModifyChecklistBase(Parent),
      FModule(Module),
      FRules(std::make_unique<TDietRestructure>(Module)) {
  setObjectName("FormModifyChecklistDietCodes");
  setWindowTitle("Modify Diet Codes Checklist");
}

TFormModifyChecklistDietCodes::~TFormModifyChecklistDietCodes() {
  // A window freed without closing (the program ending) leaves nothing half done.
  try {
    if (FRules->InTransaction()) FRules->Rollback();
  } catch (const std::exception& E) {
    // Only logged, because an exception must not leave a destructor.
    LogError("TFormModifyChecklistDietCodes", E.what());
  }
}

void TFormModifyChecklistDietCodes::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A window can be shown more than once; the list is loaded and the transaction started only the
  // first time.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormModifyChecklistDietCodes::CloseLater() {
  // FormShow runs inside the show event, before exec() has started its event loop, so the closing
  // is put off until that loop runs. With this as context, the call is dropped if the window is
  // destroyed first.
  QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
}

void TFormModifyChecklistDietCodes::FormShow() {
  RzCheckListAfter()->clear();
  try {
    for (const std::string& Item : FRules->LoadItems()) AddItem(Item);
  } catch (const std::exception& E) {
    // Diet numbers beyond the list cannot be restructured safely: nothing is started.
    FModule.Prompt().Show(pkError, E.what());
    CloseLater();
    return;
  }
  try {
    // Started after the items have loaded, so a failed load leaves no transaction open.
    FRules->StartTransaction();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    CloseLater();
  }
}

void TFormModifyChecklistDietCodes::ButtonDeleteCheckedClick() {
  // Stays false if a deletion throws, and ButtonApplyClick then does nothing until a later run
  // completes.
  FRules->lOKtoCommit = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TScopeExit Restored([] { QApplication::restoreOverrideCursor(); });
  QListWidget* List = RzCheckListAfter();
  try {
    int I = 0;
    // The index advances only past rows that stay. With rows 1 and 2 checked, removing row 1
    // brings the old row 2 to index 1, where it is examined next. A diet that DeleteDiet declines
    // keeps its row.
    while (I < List->count()) {
      QListWidgetItem* Item = List->item(I);
      if (Item->checkState() != Qt::Checked ||
          !FRules->DeleteDiet(FromQString(Item->data(Qt::UserRole).toString()))) {
        ++I;
        continue;
      }
      // takeItem hands the item to the caller, which has to delete it.
      delete List->takeItem(I);
    }
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormModifyChecklistDietCodes.ButtonDeleteCheckedClick",
                 std::current_exception());
    return;
  }
  FRules->lOKtoCommit = true;
  ButtonApply()->setEnabled(true);
}

void TFormModifyChecklistDietCodes::ButtonApplyClick() {
  if (!FRules->lOKtoCommit) return;
  const TPromptAnswer Answer =
      FModule.Prompt().Ask(pkWarning, ProceedWithDietModificationsText,
                           static_cast<TPromptButtons>(pbYes | pbNo | pbCancel));
  // Cancel leaves the window and its transaction open for more changes; No rolls back and closes.
  if (Answer == paCancel || Answer == paNone) return;
  if (Answer == paNo) {
    ButtonCloseClick();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool Done = false;
  try {
    FRules->Apply(ItemTexts());
    Done = true;
  } catch (const EProgressCancelled&) {
    // Stopped before the commit: nothing of it is kept.
    FRules->Rollback();
  } catch (const std::exception& E) {
    // The wait cursor is lifted while the message is up and then set again, so that the single
    // restore below still has one to remove. No rollback is made here: if the transaction is still
    // open, done() ends it.
    QApplication::restoreOverrideCursor();
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormModifyChecklistDietCodes.ButtonApplyClick", std::current_exception());
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  if (Done) FModule.Prompt().Show(pkInformation, DietsModifiedText);
  done(QDialog::Accepted);
}

void TFormModifyChecklistDietCodes::ButtonCloseClick() {
  try {
    // Rolled back before done(), which would otherwise find the transaction open and show its
    // message.
    FRules->Rollback();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  done(QDialog::Accepted);
}

void TFormModifyChecklistDietCodes::done(int Result) {
  // Escape and the title bar's close button arrive here too, so changes not applied are undone and
  // the user is told. A failed rollback is logged and does not keep the window open.
  if (FRules->InTransaction()) {
    try {
      FRules->Rollback();
    } catch (const std::exception& E) {
      LogError("TFormModifyChecklistDietCodes.FormClose", E.what());
    }
    FModule.Prompt().Show(pkError, TransactionOpenAtCloseText);
  } else if (FModule.Hooks().HideNotice) {
    FModule.Hooks().HideNotice();
  }
  QDialog::done(Result);
}

}  // namespace bv
