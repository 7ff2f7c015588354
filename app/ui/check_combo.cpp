/*
 * Shows a read-only edit whose button opens a popup list of tick boxes. The ticked texts are held
 * as one comma-separated list in the order of ticking, and this list, the boxes and the counter
 * have to change together. A user's tick arrives through the list's itemChanged signal, while
 * ticks set by code run under FSettingChecks so that the signal is ignored. Both ways then refresh
 * the edit and report the change. As commas separate the choices, a choice must not contain one.
 */
#include "app/ui/check_combo.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "app/ui/message_box_prompt.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

const char* const SSelectAll = "&Select All";
const char* const SDeSelectAll = "&DeSelect All";
const char* const SNotEnoughSpace = "There is not enough space to select that many items";
// The list text stays below this many characters.
constexpr int MaxListLength = 256;

}  // namespace

// The borderless drop-down: closes when it loses activation, and on Escape.
class TCheckedComboBox::TDropDownWindow : public QFrame {
 public:
  TDropDownWindow(TCheckedComboBox& Owner)
      : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), FOwner(Owner) {
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  // Runs however the popup was closed, by a click outside, Escape or a call of hide, so the owner
  // hears of each closing in one place.
  void hideEvent(QHideEvent* Event) override {
    QFrame::hideEvent(Event);
    FOwner.CloseUp();
  }

 private:
  TCheckedComboBox& FOwner;
};

TCheckedComboBox::TCheckedComboBox(QWidget* Parent)
    : QFrame(Parent),
      FEdit(new QLineEdit(this)),
      FButton(new QToolButton(this)),
      FDropDown(std::make_unique<TDropDownWindow>(*this)),
      FListBox(new QListWidget(FDropDown.get())),
      FMenu(new QMenu(FListBox)),
      FCapSelAll(SSelectAll),
      FCapDeselAll(SDeSelectAll) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  resize(121, 24);
  FEdit->setObjectName("Edit");
  FEdit->setReadOnly(true);
  FEdit->installEventFilter(this);
  FButton->setObjectName("DropButton");
  FButton->setArrowType(Qt::DownArrow);
  // Without focus of its own, the button does not pull the focus out of the edit when clicked.
  FButton->setFocusPolicy(Qt::NoFocus);
  connect(FButton, &QToolButton::clicked, this, [this] { DropDown(); });
  FDropDown->layout()->addWidget(FListBox);
  FListBox->setObjectName("CheckList");
  FListBox->setFrameShape(QFrame::NoFrame);
  FListBox->installEventFilter(this);
  FListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  // The order of the two actions matters: the caption setters find them by position 0 and 1.
  FMenu->addAction(FCapSelAll, this, [this] { SetCheckedAll(); });
  FMenu->addAction(FCapDeselAll, this, [this] { SetUnCheckedAll(); });
  connect(FListBox, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FMenu->popup(FListBox->viewport()->mapToGlobal(At)); });
  connect(FListBox, &QListWidget::itemChanged, this, &TCheckedComboBox::ItemChanged);
  SetEditColor(FNotFocusColor);
  AdjustLayout();
}

TCheckedComboBox::~TCheckedComboBox() {
  // Both are silenced first, so taking the list down cannot count as a change of ticks or call
  // back into an owner that may be closing. The list box and its menu are children of the
  // drop-down and go with it.
  FSettingChecks = true;
  FOnCloseUp = nullptr;
  FDropDown.reset();
}

// Loads a new set of choices, all unticked, and drops the previous result. Change is not called,
// so a caller that depends on the result must react by itself.
void TCheckedComboBox::SetItems(const QStringList& Items) {
  FItems = Items;
  if (FSorted) FItems.sort();
  {
    // Giving the items their check state emits itemChanged, which must not be taken for a user's
    // tick. The old value is put back rather than false, so guarded calls can nest.
    const bool Old = std::exchange(FSettingChecks, true);
    const cairn::TScopeExit Restore([this, Old] { FSettingChecks = Old; });
    FListBox->clear();
    FStrResult.clear();
    FCheckedCount = 0;
    RefreshText();
    for (const QString& Text : FItems) {
      auto* Item = new QListWidgetItem(Text, FListBox);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(Qt::Unchecked);
    }
  }
}

void TCheckedComboBox::SetCapSelectAll(const QString& Value) {
  FCapSelAll = Value;
  FMenu->actions().at(0)->setText(Value);
}

void TCheckedComboBox::SetCapDeSelectAll(const QString& Value) {
  FCapDeselAll = Value;
  FMenu->actions().at(1)->setText(Value);
}

void TCheckedComboBox::SetNotFocusColor(const QColor& Value) {
  FNotFocusColor = Value;
  if (!FEdit->hasFocus()) SetEditColor(Value);
}

void TCheckedComboBox::SetSorted(bool Value) {
  FSorted = Value;
  // Sorting reloads the items and therefore clears the ticks; switching it off leaves the present
  // order.
  if (Value) SetItems(FItems);
}

void TCheckedComboBox::SetColumns(int Value) {
  FColumns = Value;
  // Several columns: the items flow top to bottom, then into the next column.
  FListBox->setFlow(QListView::TopToBottom);
  FListBox->setWrapping(Value > 1);
}

void TCheckedComboBox::SetDropDownLines(int Value) {
  // Values outside 6 to 10 are ignored and the earlier setting stays.
  if (Value >= 6 && Value <= 10) FDropDownLines = Value;
}

void TCheckedComboBox::SetEmptyValue(const QString& Value) {
  if (Value == FEmptyValue) return;
  FEmptyValue = Value;
  // While focused the box keeps what the user is looking at.
  if (!FEdit->hasFocus()) {
    RefreshText();
    update();
  }
}

void TCheckedComboBox::SetSortDisplay(bool Value) {
  FSortDisplay = Value;
  RefreshText();
}

bool TCheckedComboBox::AddToList(const QString& Text) {
  // The 1 stands for the comma, and is counted for the first choice too. With 250 characters in
  // the list a choice of 4 still fits (255), one of 5 is refused (256).
  if (FStrResult.size() + Text.size() + 1 >= MaxListLength) {
    Prompt().Show(pkInformation, SNotEnoughSpace);
    return false;
  }
  if (FStrResult.isEmpty()) {
    FStrResult = Text;
    return true;
  }
  // Compares whole entries, so "Apple" is not taken as present because "Apple Pie" is. A duplicate
  // is refused without a message.
  if (FStrResult.left(MaxListLength).split(',').contains(Text)) return false;
  FStrResult += "," + Text;
  return true;
}

bool TCheckedComboBox::RemoveFromList(const QString& Text) {
  // With commas at both ends each entry has the same form, wherever it stands. Removing "B" from
  // "A,B,C" searches ",A,B,C," for ",B,", deletes ",B" and strips the outer commas from ",A,C,",
  // leaving "A,C".
  const QString Wrapped = "," + FStrResult + ",";
  const qsizetype At = Wrapped.indexOf("," + Text + ",");
  if (At < 0) return false;
  QString Rest = Wrapped;
  Rest.remove(At, Text.size() + 1);
  FStrResult = Rest.mid(1, Rest.size() - 2);
  return true;
}

TPromptService& TCheckedComboBox::Prompt() {
  if (FPrompt == nullptr) {
    // Created on first need and kept; a prompt service set from outside takes precedence.
    if (!FOwnPrompt) FOwnPrompt = std::make_unique<TMessageBoxPrompt>(this);
    return *FOwnPrompt;
  }
  return *FPrompt;
}

// Changes only the box. The caller keeps the text list and the counter in step.
void TCheckedComboBox::SetItemCheck(int Index, bool Checked) {
  const bool Old = std::exchange(FSettingChecks, true);
  const cairn::TScopeExit Restore([this, Old] { FSettingChecks = Old; });
  FListBox->item(Index)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// Handles a tick the user has made: the box has already changed, and the list follows. If the list
// refuses the text, the box is set back under the guard, so this method is not entered again.
void TCheckedComboBox::ItemChanged(QListWidgetItem* Item) {
  if (FSettingChecks) return;
  const int Index = FListBox->row(Item);
  if (Item->checkState() == Qt::Checked) {
    if (AddToList(Item->text()))
      ++FCheckedCount;
    else
      SetItemCheck(Index, false);
  } else if (RemoveFromList(Item->text())) {
    --FCheckedCount;
  }
  RefreshText();
  Change();
}

void TCheckedComboBox::ClickCheck(int Index) {
  // Sets the state without the guard on purpose, so the change runs through ItemChanged like a
  // user's click. An index without an item does nothing.
  if (QListWidgetItem* Item = FListBox->item(Index))
    Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QString TCheckedComboBox::GetText() const {
  if (FStrResult.isEmpty() || FQuoteStyle == qsNone) return FStrResult;
  const QString Quote = FQuoteStyle == qsSingle ? "'" : "\"";
  // A quote inside a choice is doubled so the list stays one literal per choice.
  QString Body = FStrResult;
  // Has to come before the commas are replaced, or the quotes added there would be doubled as
  // well. In single style, O'Brien,Smith becomes 'O''Brien','Smith'.
  Body.replace(Quote, Quote + Quote);
  Body.replace(",", Quote + "," + Quote);
  return Quote + Body + Quote;
}

QString TCheckedComboBox::DisplayText() const {
  return FEdit->text();
}

int TCheckedComboBox::GetCheckedCount() const {
  int Count = 0;
  for (int I = 0; I < FListBox->count(); ++I) Count += IsChecked(I) ? 1 : 0;
  return Count;
}

bool TCheckedComboBox::IsChecked(int Index) const {
  const QListWidgetItem* Item = FListBox->item(Index);
  return Item != nullptr && Item->checkState() == Qt::Checked;
}

bool TCheckedComboBox::GetChecked(int Index) const {
  return Index >= 0 && Index < FListBox->count() && IsChecked(Index);
}

// The reverse order of ItemChanged: the text list is asked first, and the box and counter move
// only if it accepts. A state already as wanted, a refused text or an index out of range changes
// nothing and reports nothing.
void TCheckedComboBox::SetChecked(int Index, bool Checked) {
  if (Index < 0 || Index >= FListBox->count()) return;
  const QString Text = FListBox->item(Index)->text();
  bool Changed = false;
  if (Checked && !IsChecked(Index)) {
    if ((Changed = AddToList(Text))) {
      SetItemCheck(Index, true);
      ++FCheckedCount;
    }
  } else if (!Checked && IsChecked(Index)) {
    if ((Changed = RemoveFromList(Text))) {
      SetItemCheck(Index, false);
      --FCheckedCount;
    }
  }
  if (Changed) {
    RefreshText();
    Change();
  }
}

void TCheckedComboBox::SetCheckedAll() {
  for (int I = 0; I < FListBox->count(); ++I) SetItemCheck(I, true);
  // Built from the items in one go instead of through AddToList, so the result follows the item
  // order and Change is called once, not per item.
  FStrResult = FItems.join(',');
  FCheckedCount = static_cast<int>(FItems.size());
  FListBox->viewport()->update();
  RefreshText();
  Change();
}

void TCheckedComboBox::SetUnCheckedAll() {
  FCheckedCount = 0;
  for (int I = 0; I < FListBox->count(); ++I) SetItemCheck(I, false);
  FStrResult.clear();
  RefreshText();
  Change();
}

void TCheckedComboBox::Clear() {
  FEdit->clear();
  FItems.clear();
  SetItems({});
}

void TCheckedComboBox::RefreshText() {
  if (FStrResult.isEmpty()) {
    FEdit->setText(FEmptyValue);
  } else if (FSortDisplay) {
    // Only the display is put into item order. With items A, B, C ticked as C, then A, the edit
    // shows "A,C" while GetText still gives "C,A".
    const QStringList Ticked = FStrResult.split(',');
    QStringList Ordered;
    for (const QString& Item : FItems)
      if (Ticked.contains(Item)) Ordered << Item;
    FEdit->setText(Ordered.join(','));
  } else {
    FEdit->setText(FStrResult);
  }
}

void TCheckedComboBox::Change() {
  if (FOnChange) FOnChange();
}

void TCheckedComboBox::DropDown() {
  // A click on the button while the list is open first closes the popup and then arrives here; it
  // is swallowed once, or the list would open again at once.
  if (FClosedByButton) {
    FClosedByButton = false;
    return;
  }
  // With several columns the row count follows from the items: 25 items in 3 columns give 25 / 3 +
  // 1 = 9 rows. The clamp below then keeps it within 6 to 10.
  if (FColumns > 1) FDropDownLines = static_cast<int>(FItems.size()) / FColumns + 1;
  FDropDownLines = std::clamp(FDropDownLines, 6, 10);
  const int ItemHeight = FListBox->fontMetrics().height() + 2;
  const int Height = ItemHeight * FDropDownLines + 4;
  QPoint At = mapToGlobal(QPoint(0, height()));
  const QScreen* Screen = screen();
  // The list opens above the box when it would reach into the last 20 pixels of the screen.
  if (Screen != nullptr && At.y() + Height > Screen->geometry().bottom() - 20)
    At.setY(mapToGlobal(QPoint(0, 0)).y() - Height - height());
  FDropDown->setFont(font());
  FDropDown->setGeometry(At.x(), At.y(), width(), Height);
  FDropDown->show();
  // The list needs the focus for its keys, including the Escape that eventFilter watches for.
  FListBox->setFocus();
}

QWidget* TCheckedComboBox::DropDownWindow() const {
  return FDropDown.get();
}

void TCheckedComboBox::CloseUp() {
  // Remembers whether the mouse was over the button at closing, which DropDown reads to tell a
  // closing click from an opening one.
  FClosedByButton =
      FButton->rect().contains(FButton->mapFromGlobal(QCursor::pos())) && FButton->isVisible();
  if (FOnCloseUp) FOnCloseUp();
}

void TCheckedComboBox::AdjustLayout() {
  const int EditHeight = fontMetrics().height() + 8;
  // The height is tied to the font, so a height set from outside is corrected. The pass that
  // follows the resize finds it equal and places the children, which ends the recursion.
  if (height() != EditHeight) {
    resize(width(), EditHeight);
    return;  // the resize comes back here
  }
  const int ButtonWidth = 16;
  FButton->setGeometry(width() - ButtonWidth - 2, 1, ButtonWidth, height() - 2);
  FEdit->setGeometry(0, 0, width() - ButtonWidth - 3, height());
}

void TCheckedComboBox::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  AdjustLayout();
}

void TCheckedComboBox::changeEvent(QEvent* Event) {
  QFrame::changeEvent(Event);
  // Another font means another edit height.
  if (Event->type() == QEvent::FontChange) AdjustLayout();
  if (Event->type() == QEvent::EnabledChange) {
    FButton->setEnabled(isEnabled());
    FEdit->setEnabled(isEnabled());
  }
}

bool TCheckedComboBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEdit && Event->type() == QEvent::FocusIn) {
    SetEditColor(Qt::white);
    if (FOnEnter) FOnEnter();
  } else if (Watched == FEdit && Event->type() == QEvent::FocusOut) {
    SetEditColor(FNotFocusColor);
    if (FOnExit) FOnExit();
  } else if (Watched == FListBox && Event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    // Hiding leads through hideEvent to CloseUp, so Escape reports the closing like any other way.
    // The key is consumed here and goes no further.
    FDropDown->hide();
    return true;
  }
  return QFrame::eventFilter(Watched, Event);
}

void TCheckedComboBox::SetEditColor(const QColor& Color) {
  QPalette Palette = FEdit->palette();
  Palette.setColor(QPalette::Base, Color);
  FEdit->setPalette(Palette);
}

}  // namespace bv
