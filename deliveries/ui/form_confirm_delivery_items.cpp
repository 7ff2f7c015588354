/*
 * Builds a modal checklist of items that need confirming for one weekday and date, and turns the
 * ticked entries into two comma-separated id lists. The constructor lays out the widgets and ends
 * in FormCreate, which loads the entries unticked. A tick by the user reaches
 * CheckListItemsClickCheck through a signal; the bulk commands block that signal and call it
 * themselves, and it recounts the ticks and switches OK. Closing goes through done(), where
 * FormCloseQuery reads cWhichButton and parses the entries' own text, so the button handlers must
 * set that field before they accept or reject.
 */
#include "deliveries/ui/form_confirm_delivery_items.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Loading and saving the window position both use this key, so a change here loses the positions
// already stored.
constexpr std::string_view ConfirmItemsPositionKey = "ConfirmDeliveryItems";

// The items needing confirmation: in a weekday list of the day, or in the list of a request of
// the date (the list's Deliv_ID is the request's Record_ID).
constexpr std::string_view ItemsRequiringConfirmationSQL =
    "select distinct Items.Meal_Item, Items.Item_ID, Items.Confirmation_Required from "
    "Default_Items "
    "join Items on Default_Items.Item_ID = Items.Item_ID where (Default_Items.Del_Day = :DOW) and "
    "(Default_Items.Deliv_ID is null) and (Items.Confirmation_Required = 'O' or "
    "Items.Confirmation_Required = 'S' or Items.Confirmation_Required = 'A') "
    "union select distinct Items.Meal_Item, Items.Item_ID, Items.Confirmation_Required from "
    "EpisodicDeliveries join Default_Items on EpisodicDeliveries.Record_ID = "
    "Default_Items.Deliv_ID "
    "join Items on Default_Items.Item_ID = Items.Item_ID where (EpisodicDeliveries.Deliv_Date = "
    ":Deliv_Date) and (Items.Confirmation_Required = 'S' or Items.Confirmation_Required = 'A')";

// Puts the comma only between ids: adding 12 and then 15 to an empty list gives "12" and then
// "12,15".
void AppendID(std::string& List, const std::string& ID) {
  if (!List.empty()) List += ',';
  List += ID;
}

}  // namespace

TFormConfirmDeliveryItems::TFormConfirmDeliveryItems(TDataModule1& Module, std::string DOW,
                                                     cairn::TDateTime Date, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FDOW(std::move(DOW)), FDate(Date) {
  setObjectName("FormConfirmDeliveryItems");
  setWindowTitle("Confirm Delivery Items");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox(
      "These items require confirmation in order to be included in this delivery:", this);
  auto* GroupLayout = new QVBoxLayout(Group);
  FItems = new QListWidget(Group);
  FItems->setObjectName("CheckListItems");
  // With this policy the list emits customContextMenuRequested instead of handling the right click
  // itself; the connection below opens the popup from that signal.
  FItems->setContextMenuPolicy(Qt::CustomContextMenu);
  GroupLayout->addWidget(FItems);
  Layout->addWidget(Group, 1);

  auto* FilterGroup = new QGroupBox("Filter:", this);
  auto* FilterLayout = new QHBoxLayout(FilterGroup);
  FFilter = new QLineEdit(FilterGroup);
  FFilter->setObjectName("EditFilterValue");
  FFilterButton = new QPushButton("&Filter", FilterGroup);
  FFilterButton->setObjectName("ButtonFilter");
  // Push buttons in a QDialog are auto-default, so a focused Filter or Cancel button would take
  // over the Enter key from OK without this.
  FFilterButton->setAutoDefault(false);
  FilterLayout->addWidget(FFilter, 1);
  FilterLayout->addWidget(FFilterButton);
  Layout->addWidget(FilterGroup);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);

  auto* Popup = new QMenu(this);
  Popup->setObjectName("PopupMenuItems");
  // The object name set here is the key by which Action() finds the command, so it must stay
  // unique within the dialog.
  auto Add = [this, Popup](const char* Name, const char* Text,
                           void (TFormConfirmDeliveryItems::*Do)()) {
    QAction* A = Popup->addAction(Text);
    A->setObjectName(Name);
    connect(A, &QAction::triggered, this, Do);
    return A;
  };
  Add("ActionCheckAll", "Check All Items", &TFormConfirmDeliveryItems::ActionCheckAllExecute);
  Add("ActionCheckFiltered", "Check Filtered Items",
      &TFormConfirmDeliveryItems::ActionCheckFilteredExecute);
  Add("ActionUncheckAll", "Uncheck All Items", &TFormConfirmDeliveryItems::ActionUncheckAllExecute);
  Popup->addSeparator();
  Add("ActionFilter", "&Filter", &TFormConfirmDeliveryItems::ActionFilterExecute);
  Add("ActionClearFilter", "Clear Filter", &TFormConfirmDeliveryItems::ActionClearFilterExecute);
  // The position arrives in viewport coordinates because the list is a scroll area, so it is
  // mapped through the viewport and not the list widget.
  connect(FItems, &QWidget::customContextMenuRequested, this,
          [this, Popup](const QPoint& P) { Popup->popup(FItems->viewport()->mapToGlobal(P)); });
  connect(FFilterButton, &QPushButton::clicked, this,
          &TFormConfirmDeliveryItems::ActionFilterExecute);
  // itemChanged fires for check state and for flags alike, which is why code that changes many
  // entries blocks the list's signals first.
  connect(FItems, &QListWidget::itemChanged, this,
          &TFormConfirmDeliveryItems::CheckListItemsClickCheck);
  connect(FOK, &QPushButton::clicked, this, &TFormConfirmDeliveryItems::ButtonOKClick);
  connect(Cancel, &QPushButton::clicked, this, &TFormConfirmDeliveryItems::ButtonCancelClick);
  resize(520, 420);
  // Must stay last: the load needs the list widget to exist already.
  FormCreate();
}

// The search is recursive, so it reaches the actions although they belong to the popup menu; an
// unknown name gives null.
QAction* TFormConfirmDeliveryItems::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

void TFormConfirmDeliveryItems::FormCreate() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  iItemsChecked = 0;
  // Emptied first, so that a repeated call does not list the items twice.
  FItems->clear();
  try {
    const QSignalBlocker Block(FItems);
    // Creating an entry and setting its flags and check state would each emit a change and trigger
    // a recount of the whole list while it is being filled.
    TStatement(FModule).ForEach(ItemsRequiringConfirmationSQL,
                                {{"DOW", FDOW}, {"Deliv_Date", TDateValue{cairn::DateOf(FDate)}}},
                                [&](cairn::TDataSet& Row) {
                                  // FormCloseQuery parses this text again, so the brackets and the
                                  // "~" before the code are a format both places must share. Item
                                  // 17 with code A ends in "[17~A]".
                                  const std::string Entry =
                                      Row.FieldByName("Meal_Item")->AsString() +
                                      std::string(30, ' ') + "[" +
                                      Row.FieldByName("Item_ID")->AsString() + "~" +
                                      Row.FieldByName("Confirmation_Required")->AsString() + "]";
                                  // Passing the list as parent both appends the entry and hands
                                  // its ownership to the list.
                                  auto* Item = new QListWidgetItem(ToQString(Entry), FItems);
                                  Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
                                  Item->setCheckState(Qt::Unchecked);
                                });
  } catch (const std::exception& E) {
    // A failed load does not stop the dialog: entries added before the error remain, and the
    // constructor goes on.
    LogError("TFormConfirmDeliveryItems.FormCreate", E.what());
    QApplication::restoreOverrideCursor();
    FModule.Prompt().Show(pkError, E.what());
    // Override cursors form a stack. The wait cursor was taken off for the prompt, so it is pushed
    // again to give the common restore below its counterpart.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, ConfirmItemsPositionKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    // A position that cannot be read is only logged; the window then opens where it would by
    // default.
    LogError("TFormConfirmDeliveryItems.FormCreate", E.what());
  }
}

// Counts from scratch instead of adjusting the old number, so the result is right after a single
// tick and after a bulk change alike.
void TFormConfirmDeliveryItems::CheckListItemsClickCheck() {
  iItemsChecked = 0;
  for (int I = 0; I < FItems->count(); ++I)
    if (FItems->item(I)->checkState() == Qt::Checked) ++iItemsChecked;
  EnableControls();
}

void TFormConfirmDeliveryItems::EnableControls() {
  FOK->setEnabled(iItemsChecked > 0);
}

void TFormConfirmDeliveryItems::CheckEvery(bool Checked) {
  {
    // Without the block, each changed entry would start a full recount; the block ends with its
    // scope, and one recount follows. Disabled entries are changed too, since the flags restrict
    // only the user.
    const QSignalBlocker Block(FItems);
    for (int I = 0; I < FItems->count(); ++I)
      FItems->item(I)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  }
  CheckListItemsClickCheck();
}

void TFormConfirmDeliveryItems::ActionCheckAllExecute() {
  CheckEvery(true);
}

void TFormConfirmDeliveryItems::ActionUncheckAllExecute() {
  CheckEvery(false);
}

// Replaces the present ticks rather than adding to them: an entry that was ticked by hand but does
// not match loses its tick.
void TFormConfirmDeliveryItems::ActionFilterExecute() {
  const QString Value = FFilter->text().toUpper();
  {
    const QSignalBlocker Block(FItems);
    for (int I = 0; I < FItems->count(); ++I) {
      QListWidgetItem* Item = FItems->item(I);
      // The test for an empty value is needed because every string contains the empty one. The
      // match covers the whole entry text, so an id or "~s" typed in the filter also finds
      // entries.
      const bool Match = !Value.isEmpty() && Item->text().toUpper().contains(Value);
      Item->setCheckState(Match ? Qt::Checked : Qt::Unchecked);
      // The filtered entries stay enabled; an empty filter enables them all again.
      const bool Enabled = Value.isEmpty() || Match;
      Item->setFlags(Enabled ? Item->flags() | Qt::ItemIsEnabled
                             : Item->flags() & ~Qt::ItemIsEnabled);
    }
  }
  if (Value.isEmpty()) {
    FFilterButton->setText("Filter");
  } else {
    // Emptying the field makes the next press of the button, now reading "Clear", run this method
    // with no value, which unticks and enables every entry.
    FFilter->clear();
    FFilterButton->setText("Clear");
  }
  CheckListItemsClickCheck();
}

void TFormConfirmDeliveryItems::ActionClearFilterExecute() {
  for (int I = 0; I < FItems->count(); ++I) {
    QListWidgetItem* Item = FItems->item(I);
    Item->setFlags(Item->flags() & ~Qt::ItemIsEnabled);
  }
}

void TFormConfirmDeliveryItems::ActionCheckFilteredExecute() {
  {
    const QSignalBlocker Block(FItems);
    for (int I = 0; I < FItems->count(); ++I) {
      QListWidgetItem* Item = FItems->item(I);
      // The enabled flag is the only record of the last filter. Before a filter has been applied
      // all entries are enabled, so this ticks them all.
      Item->setCheckState((Item->flags() & Qt::ItemIsEnabled) ? Qt::Checked : Qt::Unchecked);
    }
  }
  CheckListItemsClickCheck();
}

void TFormConfirmDeliveryItems::ButtonOKClick() {
  // Set before accept(), because accept() runs done(), and FormCloseQuery there fills the lists
  // only for this exact text.
  cWhichButton = "OKButton";
  accept();
}

void TFormConfirmDeliveryItems::ButtonCancelClick() {
  cWhichButton = "CancelButton";
  reject();
}

// Both lists are cleared first, so any close other than OK leaves them empty. Ticked items 12 with
// code A, 15 with O and 18 with S give "12,15" as the ongoing list and "12,18" as the episodic
// one. The result is true on both paths.
bool TFormConfirmDeliveryItems::FormCloseQuery() {
  cOngoingItemIDList.clear();
  cEpisodicItemIDList.clear();
  if (cWhichButton != "OKButton") return true;
  for (int I = 0; I < FItems->count(); ++I) {
    const QListWidgetItem* Item = FItems->item(I);
    if (Item->checkState() != Qt::Checked) continue;
    const std::string Entry = FromQString(Item->text());
    const std::string ID = GetCodeInBrackets(Entry);
    const bool All = Entry.find("~A") != std::string::npos;
    if (All || Entry.find("~O") != std::string::npos) AppendID(cOngoingItemIDList, ID);
    if (All || Entry.find("~S") != std::string::npos) AppendID(cEpisodicItemIDList, ID);
  }
  return true;
}

void TFormConfirmDeliveryItems::done(int Result) {
  // Escape and the window's close button are Cancel.
  if (Result != Accepted) cWhichButton = cWhichButton.empty() ? "CancelButton" : cWhichButton;
  // FClosing stays set, so the lists are built and the position saved at the first close only; a
  // later done() just passes its result on. The lists are complete before QDialog::done ends the
  // modal loop, so the caller can read them as soon as it returns.
  if (!FClosing) {
    FClosing = true;
    FormCloseQuery();
    try {
      TPositionedWidget Window(*this);
      SaveFormPos(Window, ConfirmItemsPositionKey, FModule.UserIniFileName());
    } catch (const std::exception& E) {
      // Logged and swallowed, so that a position that cannot be written does not keep the dialog
      // open.
      LogError("TFormConfirmDeliveryItems.FormClose", E.what());
    }
  }
  QDialog::done(Result);
}

void TFormConfirmDeliveryItems::closeEvent(QCloseEvent* Event) {
  // Recorded before the base class handles the event, while a button already noted is kept.
  if (cWhichButton.empty()) cWhichButton = "CancelButton";
  QDialog::closeEvent(Event);
}

}  // namespace bv
