/*
 * Builds a two-page dialog over one TSaveToListRules object, which holds the queries that the
 * data-aware controls show. The constructor opens the rules, lays out the controls, selects the
 * page that the opening called for and only then connects the signals. From there, page changes,
 * picks and edits are passed to the rules, while CheckOK decides whether OK may be pressed.
 * Closing by any button goes through done, which has the rules accept or cancel the work. The
 * caller then reads the target from the rules and the two marks from the radio buttons and check
 * boxes, while the dialog still exists.
 */
#include "lists/ui/form_save_to_new_list.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/member_additions.h"
#include "lists/save_to_list_rules.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

namespace {

// These must match the order of the addTab calls in the constructor: the new list page is added
// first and so has index 0.
constexpr int NewListPage = 0;
constexpr int ExistingListPage = 1;

}  // namespace

// The rules are created in the initialiser list because the body takes the address of their data
// source and binds controls to it.
TFormSaveToNewList::TFormSaveToNewList(TDataModuleLists& Lists, QWidget* Parent)
    : QDialog(Parent), FRules(std::make_unique<TSaveToListRules>(Lists)) {
  setObjectName("FormSaveToNewList");
  setWindowTitle("Save to Another List");
  cairn::TDataSource* Source = &FRules->DataSourceLists();
  auto* Layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControlLists");

  auto* NewPage = new QWidget(FPages);
  NewPage->setObjectName("TabNewList");
  auto* NewLayout = new QVBoxLayout(NewPage);
  auto* NameGroup = new QGroupBox("Enter a Name and Description for the list", NewPage);
  auto* NameForm = new QFormLayout(NameGroup);
  FName = new TDBEdit(NameGroup);
  FName->setObjectName("DBEditListName");
  FName->setMaxLength(50);
  FName->SetDataSource(Source);
  FName->SetDataField("List_Name");
  auto* NameLabel = new QLabel("List &Name:", NameGroup);
  NameLabel->setBuddy(FName);
  NameForm->addRow(NameLabel, FName);
  auto* Description = new TDBRichEdit(NameGroup);
  Description->setObjectName("DBMemoListDesc");
  // Formatting in pasted text is dropped, and Tab moves to the next control instead of putting a
  // tab character in the description.
  Description->setAcceptRichText(false);
  Description->setTabChangesFocus(true);
  Description->SetDataSource(Source);
  Description->SetDataField("List_Desc");
  Description->setMaximumHeight(Description->fontMetrics().lineSpacing() * 4);
  NameForm->addRow("Description/Use:", Description);
  NewLayout->addWidget(NameGroup);
  NewLayout->addStretch();
  FPages->addTab(NewPage, "&New List");

  auto* ExistingPage = new QWidget(FPages);
  ExistingPage->setObjectName("TabExistingList");
  auto* ExistingLayout = new QVBoxLayout(ExistingPage);
  auto* PickGroup = new QGroupBox("Select a List", ExistingPage);
  auto* PickRow = new QHBoxLayout(PickGroup);
  FPicker = new QComboBox(PickGroup);
  FPicker->setObjectName("ComboBoxLists");
  PickRow->addWidget(FPicker, 1);
  auto* Post = new QPushButton("&Post", PickGroup);
  Post->setObjectName("ButtonPost");
  // Push buttons in a dialog are auto-default unless told otherwise, so Enter could trigger Post
  // or Cancel here. Both have it turned off.
  Post->setAutoDefault(false);
  auto* CancelEdit = new QPushButton("C&ancel", PickGroup);
  CancelEdit->setObjectName("ButtonCancelEdit");
  CancelEdit->setAutoDefault(false);
  PickRow->addWidget(Post);
  PickRow->addWidget(CancelEdit);
  ExistingLayout->addWidget(PickGroup);
  ExistingLayout->addStretch();
  FPages->addTab(ExistingPage, "&Existing List");
  Layout->addWidget(FPages);

  // The options of the list started or picked, on both pages.
  TDataModule1& Module = Lists.Module();
  // If opening throws, the error is shown and Existing stays false, so the dialog still gets built
  // and starts on the new list page.
  bool Existing = false;
  try {
    Existing = FRules->Open();
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
  const TFulfilmentOptionWidgets Options =
      BuildFulfilmentOptions(this, *Source, FRules->QueryServices(), FRules->QueryItems(),
                             {"Service to Use", "Selected Service:", 999});
  FServicePicker = Options.ServicePicker;
  FItemPicker = Options.ItemPicker;
  TDBEdit* Quantity = Options.Quantity;
  Layout->addWidget(Options.Group);

  auto* Save = new QGroupBox("Current Save Options", this);
  auto* SaveLayout = new QHBoxLayout(Save);
  // Each pair of radio buttons has its own group box as parent. Qt makes radio buttons exclusive
  // among siblings, so the Invited choice and the Confirmed choice stay independent.
  auto* InvitedBox = new QGroupBox("Invited Checkbox status", Save);
  auto* InvitedLayout = new QVBoxLayout(InvitedBox);
  FInvitedAsIs = new QRadioButton("Leave checkbox status as is", InvitedBox);
  FInvitedAsIs->setObjectName("RadioInvitedAsIs");
  FInvitedSet = new QRadioButton("Checkbox should be populated as", InvitedBox);
  FInvitedSet->setObjectName("RadioInvitedPopulated");
  FInvited = new QCheckBox(InvitedBox);
  FInvited->setObjectName("CheckBoxInvited");
  FInvitedAsIs->setChecked(true);
  for (QWidget* W : {static_cast<QWidget*>(FInvitedAsIs), static_cast<QWidget*>(FInvitedSet),
                     static_cast<QWidget*>(FInvited)})
    InvitedLayout->addWidget(W);
  auto* ConfirmedBox = new QGroupBox("Confirmed checkbox status", Save);
  auto* ConfirmedLayout = new QVBoxLayout(ConfirmedBox);
  FConfirmedAsIs = new QRadioButton("Leave checkbox as is", ConfirmedBox);
  FConfirmedAsIs->setObjectName("RadioConfirmedAsIs");
  FConfirmedSet = new QRadioButton("Checkbox should be populated as", ConfirmedBox);
  FConfirmedSet->setObjectName("RadioConfirmedPopulated");
  FConfirmed = new QCheckBox(ConfirmedBox);
  FConfirmed->setObjectName("CheckBoxConfirmed");
  // Three states let the user set the mark to unknown as well as yes or no. It starts at unknown;
  // the first click gives Checked, the next Unchecked, then unknown again.
  FConfirmed->setTristate(true);
  FConfirmed->setCheckState(Qt::PartiallyChecked);
  FConfirmedAsIs->setChecked(true);
  for (QWidget* W : {static_cast<QWidget*>(FConfirmedAsIs), static_cast<QWidget*>(FConfirmedSet),
                     static_cast<QWidget*>(FConfirmed)})
    ConfirmedLayout->addWidget(W);
  SaveLayout->addWidget(InvitedBox);
  SaveLayout->addWidget(ConfirmedBox);
  Layout->addWidget(Save);
  FOK = AddOKCancel(*this, *Layout);
  UpdateCaptions();

  // Must follow Open, since the picker is set to the record on which the rules' list query stands.
  FillPicker();
  FSwitching = true;
  FPages->setCurrentIndex(Existing ? ExistingListPage : NewListPage);
  FSwitching = false;
  // The handlers below run long after the constructor has returned, so they copy this pointer. The
  // prompt service has to outlive the dialog.
  TPromptService* Prompt = &Module.Prompt();
  // The page handler is not connected yet, so the new list has to be started by hand here.
  if (!Existing) ShowingErrors(*Prompt, [this] { FRules->ShowNewList(); });

  connect(FPages, &QTabWidget::currentChanged, this, [this, Prompt](int Page) {
    if (FSwitching) return;
    ShowingErrors(*Prompt, [&] {
      if (Page == NewListPage) {
        FRules->ShowNewList();
      } else {
        // With nothing selected in the picker, the rules get an empty value and not a key of 0,
        // which is what toInt would make of missing data.
        std::optional<int32_t> Picked;
        if (FPicker->currentIndex() >= 0) Picked = FPicker->currentData().toInt();
        FRules->ShowExistingList(Picked);
      }
    });
    CheckOK();
  });
  // The activated signal comes only from a choice by the user, so setting the index in code does
  // not pick a list.
  connect(FPicker, &QComboBox::activated, this, [this, Prompt] {
    ShowingErrors(*Prompt, [this] { FRules->PickList(FPicker->currentData().toInt()); });
    CheckOK();
  });
  connect(Post, &QPushButton::clicked, this, [this, Prompt] {
    ShowingErrors(*Prompt, [this] {
      cairn::TCairnQuery& Q = FRules->QueryLists();
      // Acts only on a record in edit state; in other states, such as browsing, the click does
      // nothing.
      if (Q.State() == cairn::dsEdit) Q.Post();
    });
  });
  connect(CancelEdit, &QPushButton::clicked, this, [this] {
    cairn::TCairnQuery& Q = FRules->QueryLists();
    if (Q.State() == cairn::dsEdit) Q.Cancel();
  });
  connect(FServicePicker, &QComboBox::activated, this,
          [this, Prompt] { ShowingErrors(*Prompt, [this] { FRules->ServicePicked(); }); });
  connect(FItemPicker, &QComboBox::activated, this,
          [this, Prompt] { ShowingErrors(*Prompt, [this] { FRules->ItemPicked(); }); });
  // A typed quantity takes the same path as picking an item. Text set by the program does not emit
  // textEdited, so values loaded from the record do not come through here.
  connect(Quantity, &QLineEdit::textEdited, this,
          [this, Prompt] { ShowingErrors(*Prompt, [this] { FRules->ItemPicked(); }); });
  // Unlike textEdited, textChanged also reports text set by the program, so OK follows the name
  // when another record is shown.
  connect(FName, &QLineEdit::textChanged, this, [this] { CheckOK(); });
  connect(FInvited, &QCheckBox::clicked, this, [this] {
    // Clicking the box implies the wish to set the mark, so the matching radio button is selected
    // too, which clears the "as is" one.
    FInvitedSet->setChecked(true);
    UpdateCaptions();
  });
  connect(FConfirmed, &QCheckBox::clicked, this, [this] {
    FConfirmedSet->setChecked(true);
    UpdateCaptions();
  });
  // Changes made before the signals were connected went unnoticed, so the first state of OK is
  // worked out here.
  CheckOK();
}

TFormSaveToNewList::~TFormSaveToNewList() {
  // The data-aware controls go before the queries they show.
  for (QWidget* W : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete W;
}

// This and the next accessor return references into the rules, valid only as long as the dialog
// lives. Copy the text if it is needed later.
const std::string& TFormSaveToNewList::cNewOrExistingList() const {
  return FRules->cNewOrExistingList;
}
const std::string& TFormSaveToNewList::cSelectedListName() const {
  return FRules->cSelectedListName;
}
std::optional<int32_t> TFormSaveToNewList::TargetListID() const {
  return FRules->TargetListID;
}

// An unchecked box still yields a mark once "populated as" is selected: it passes false to
// MarkText. Only the "as is" choice returns an empty value.
std::optional<std::string> TFormSaveToNewList::InvitedMark() const {
  if (!FInvitedSet->isChecked()) return std::nullopt;
  return MarkText(FInvited->isChecked());
}

std::optional<std::string> TFormSaveToNewList::ConfirmedMark() const {
  if (!FConfirmedSet->isChecked()) return std::nullopt;
  // Unknown is a mark to be written, requested from MarkText with no value, and differs from the
  // early return above, which leaves the marks alone. It is tested first because the comparison
  // below would turn it into false.
  if (FConfirmed->checkState() == Qt::PartiallyChecked) return MarkText(std::nullopt);
  return MarkText(FConfirmed->checkState() == Qt::Checked);
}

// Selects the entry whose data equals the current record's key as text. If no entry matches,
// findData gives -1 and the picker shows no selection, which keeps OK disabled on the existing
// list page. Without an open, non-empty query there is no record to read, so the selection is left
// as filled.
void TFormSaveToNewList::FillPicker() {
  FillPickList(*FPicker, FRules->QueryListNames(), "List_Name", "Record_ID");
  cairn::TCairnQuery& Lists = FRules->QueryLists();
  if (Lists.Active() && !Lists.IsEmpty())
    FPicker->setCurrentIndex(
        FPicker->findData(ToQString(Lists.FieldByName("Record_ID")->AsString())));
}

void TFormSaveToNewList::UpdateCaptions() {
  FInvited->setText(FInvited->isChecked() ? "Checked" : "Unchecked");
  FConfirmed->setText(FConfirmed->checkState() == Qt::Checked     ? "Checked"
                      : FConfirmed->checkState() == Qt::Unchecked ? "Unchecked"
                                                                  : "Unknown");
}

// Each page has its own condition: a name of more than blanks for a new list, a selected entry for
// an existing one. A name of three spaces trims to nothing and leaves OK disabled.
void TFormSaveToNewList::CheckOK() {
  const bool NewList = FPages->currentIndex() == NewListPage;
  FOK->setEnabled(NewList ? !FName->text().trimmed().isEmpty() : FPicker->currentIndex() >= 0);
}

// QDialog routes accept and reject, Escape included, through here, so the rules are told of the
// outcome before the dialog closes.
void TFormSaveToNewList::done(int Result) {
  if (Result == QDialog::Accepted) {
    // Pressing Enter can accept the dialog with the cursor still in the name; dropping the focus
    // makes the field handle its focus loss before the rules read the record.
    FName->clearFocus();
    // A refusal by the rules still closes the dialog, but the caller sees Rejected and must not go
    // on with the copy.
    if (!FRules->Accept(FPages->currentIndex() == NewListPage)) Result = QDialog::Rejected;
  } else {
    FRules->SettleBeforeClosing();
    FRules->Cancel();
  }
  QDialog::done(Result);
}

}  // namespace bv
