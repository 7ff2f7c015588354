/*
 * Saves under a new list name or picks an existing list, and leaves the result in
 * cSelectedListName, cNewOrExistingList and cAddOrReplace for the caller. The first tab (0)
 * inserts a row into Lists, the second (1) updates the chosen one. FRow is the working copy behind
 * both: RecordID 0 marks a new row, and FModified marks an existing row with an unposted change.
 * LoadLists must run before a row can be shown, since FRow is copied from FLists by combo box
 * index. Closing by any route ends in done, which offers to post what is still pending.
 */
#include "deliveries/ui/form_save_deliveries_as.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/field.h"
#include "engine/support/engine_exception.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The Reason value is the same one InsertRow writes, so a list saved here is found by the next
// load. The order does not matter, as LoadLists sorts the rows itself.
constexpr std::string_view ListsSQL =
    "Select Record_ID, List_Name, List_Desc, Add_Mode, Service_Method, Service_Used, Item_Method, "
    "Item_to_Deliver, Quantity from Lists where Reason='LST'";

// A field the row does not have reads the same as a null one: as an empty string.
std::string Text(const cairn::TDataSet& Row, std::string_view Field) {
  const cairn::TField* F = Row.FindField(Field);
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

// Keeps null apart from 0; each caller decides whether a missing number stays empty or gets a
// default.
std::optional<int32_t> Whole(const cairn::TDataSet& Row, std::string_view Field) {
  const cairn::TField* F = Row.FindField(Field);
  if (F == nullptr || F->IsNull()) return std::nullopt;
  return F->AsInteger();
}

// An empty text is bound as monostate, not as an empty string.
TBindValue OrNull(const std::string& Value) {
  if (Value.empty()) return std::monostate{};
  return Value;
}

TBindValue OrNull(std::optional<int32_t> Value) {
  if (!Value) return std::monostate{};
  return *Value;
}

}  // namespace

TFormSaveDeliveriesAs::TFormSaveDeliveriesAs(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormSaveDeliveriesAs");
  setWindowTitle("Save Prepared Deliveries to a List");
  auto* Main = new QVBoxLayout(this);
  FTabs = new QTabBar(this);
  FTabs->setObjectName("RzTabControl1");
  FTabs->addTab("Save to a New List ");
  FTabs->addTab("Save to an Existing List");
  Main->addWidget(FTabs);

  FListGroup = new QGroupBox("Select a List", this);
  FListGroup->setObjectName("GroupBoxSelectList");
  auto* ListLayout = new QHBoxLayout(FListGroup);
  FListName = new QComboBox(FListGroup);
  FListName->setObjectName("wwDBLookupComboListName");
  FListName->setMinimumWidth(260);
  ListLayout->addWidget(FListName, 1);
  Main->addWidget(FListGroup);

  FNameGroup = new QGroupBox("Enter a Name and Description for the list", this);
  FNameGroup->setObjectName("GroupBoxNameAndDescription");
  auto* NameLayout = new QGridLayout(FNameGroup);
  auto* NameLabel = new QLabel("List Name:", FNameGroup);
  FName = new QLineEdit(FNameGroup);
  FName->setObjectName("DBEditListName");
  FName->setMaxLength(50);
  NameLabel->setBuddy(FName);
  auto* DescLabel = new QLabel("Description/Use:", FNameGroup);
  FDesc = new QPlainTextEdit(FNameGroup);
  FDesc->setObjectName("DBMemo1");
  FDesc->setFixedHeight(FDesc->fontMetrics().height() * 4);
  NameLayout->addWidget(NameLabel, 0, 0);
  NameLayout->addWidget(FName, 0, 1);
  NameLayout->addWidget(DescLabel, 1, 0, Qt::AlignTop);
  NameLayout->addWidget(FDesc, 1, 1);
  Main->addWidget(FNameGroup);

  auto* Defaults = new QGroupBox("Default Fulfillment Options", this);
  Defaults->setObjectName("GroupBoxDefaultFulfillment");
  auto* DefaultsLayout = new QHBoxLayout(Defaults);
  auto* Service = new QGroupBox("Service to Use", Defaults);
  Service->setObjectName("RzDBRadioGroupServiceMethod");
  auto* ServiceLayout = new QVBoxLayout(Service);
  FCurrentService = new QRadioButton("Client's Current Service", Service);
  FSelectedService = new QRadioButton("Selected Service:", Service);
  FService = new QComboBox(Service);
  FService->setObjectName("wwDBLookupComboService");
  ServiceLayout->addWidget(FCurrentService);
  ServiceLayout->addWidget(FSelectedService);
  ServiceLayout->addWidget(FService);
  auto* Items = new QGroupBox("Items to Deliver", Defaults);
  Items->setObjectName("RzDBRadioGroupItemMethod");
  auto* ItemsLayout = new QVBoxLayout(Items);
  FDefaultItems =
      new QRadioButton("Defaults for the service assigned to this delivery request", Items);
  FSpecifiedItem = new QRadioButton("Specified Quantity and Item:", Items);
  auto* ItemRow = new QHBoxLayout;
  FItem = new QComboBox(Items);
  FItem->setObjectName("wwDBLookupComboItem");
  FQuantity = new QSpinBox(Items);
  FQuantity->setObjectName("wwDBSpinEdit1");
  // The spin box clamps what it is given to 1 to 999, but FRow keeps its own quantity, and that is
  // the one InsertRow writes.
  FQuantity->setRange(1, 999);
  FQuantity->setValue(1);
  ItemRow->addWidget(FQuantity);
  ItemRow->addWidget(FItem, 1);
  ItemsLayout->addWidget(FDefaultItems);
  ItemsLayout->addWidget(FSpecifiedItem);
  ItemsLayout->addLayout(ItemRow);
  DefaultsLayout->addWidget(Service);
  DefaultsLayout->addWidget(Items, 1);
  // Shown for what the list holds; they are edited in the list module.
  Defaults->setEnabled(false);
  Main->addWidget(Defaults);

  auto* Options = new QGroupBox("Options to apply to the current Save", this);
  Options->setObjectName("GroupBoxCurrentSave");
  auto* OptionsLayout = new QGridLayout(Options);
  OptionsLayout->addWidget(new QLabel("Invited checkbox should be populated with", Options), 0, 0);
  FInvited = new QCheckBox(Options);
  FInvited->setObjectName("RzCheckBoxInvitedState");
  OptionsLayout->addWidget(FInvited, 0, 1);
  OptionsLayout->addWidget(new QLabel("Confirmed checkbox should be populated with", Options), 1,
                           0);
  FConfirmed = new QCheckBox(Options);
  FConfirmed->setObjectName("RzCheckBoxConfirmedState");
  // The third state stands for "Unknown" and is the starting one; the invited box has only two
  // states.
  FConfirmed->setTristate(true);
  FConfirmed->setCheckState(Qt::PartiallyChecked);
  OptionsLayout->addWidget(FConfirmed, 1, 1);
  auto* AddOrReplace = new QGroupBox("Add to or Replace Existing Group", Options);
  AddOrReplace->setObjectName("RzRadioGroupAddOrReplace");
  auto* AddLayout = new QVBoxLayout(AddOrReplace);
  FAdd = new QRadioButton("Add to existing group members", AddOrReplace);
  FReplace = new QRadioButton("Replace existing members", AddOrReplace);
  // The group's ids are used only to raise idClicked; the code reads the buttons themselves to
  // learn the mode.
  FAddOrReplace = new QButtonGroup(this);
  FAddOrReplace->addButton(FAdd, 0);
  FAddOrReplace->addButton(FReplace, 1);
  AddLayout->addWidget(FAdd);
  AddLayout->addWidget(FReplace);
  OptionsLayout->addWidget(AddOrReplace, 0, 2, 2, 1);
  Main->addWidget(Options);
  // The boxes have no text yet and their signals are not connected, so the first captions are set
  // by hand.
  CheckBoxCaptions();

  auto* Buttons = new QHBoxLayout;
  FPost = new QPushButton("Post", this);
  FPost->setObjectName("NavigatorPost");
  FPost->setAutoDefault(false);
  FCancelRow = new QPushButton("Cancel Edit", this);
  FCancelRow->setObjectName("NavigatorCancel");
  FCancelRow->setAutoDefault(false);
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("BitBtnOK");
  FOK->setDefault(true);
  // OK stays disabled until EnableOKButton finds a name or a chosen list.
  FOK->setEnabled(false);
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("BitBtnCancel");
  FCancel->setAutoDefault(false);
  Buttons->addWidget(FPost);
  Buttons->addWidget(FCancelRow);
  Buttons->addStretch();
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Main->addLayout(Buttons);

  // Loading comes before the connections below, so filling the combo boxes does not set off the
  // change handlers.
  LoadLists();
  connect(FTabs, &QTabBar::currentChanged, this, [this] { RzTabControl1Change(); });
  connect(FListName, &QComboBox::currentIndexChanged, this, [this] {
    if (!FLoading) wwDBLookupComboListNameChange();
  });
  // idClicked is raised by a user's click and not by setChecked, so showing a row does not count
  // as changing it.
  connect(FAddOrReplace, &QButtonGroup::idClicked, this,
          [this] { RzRadioGroupAddOrReplaceClick(); });
  connect(FName, &QLineEdit::textChanged, this, [this] { EnableOKButton(); });
  connect(FInvited, &QCheckBox::stateChanged, this, [this] { CheckBoxCaptions(); });
  connect(FConfirmed, &QCheckBox::stateChanged, this, [this] { CheckBoxCaptions(); });
  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { BitBtnCancelClick(); });
  // Post does nothing on the new list tab; a new list is inserted only by OK.
  connect(FPost, &QPushButton::clicked, this, [this] {
    if (Tab() == 1) PostRow();
  });
  connect(FCancelRow, &QPushButton::clicked, this, [this] {
    FModified = false;
    ShowRow();
  });
}

TFormSaveDeliveriesAs::~TFormSaveDeliveriesAs() = default;

void TFormSaveDeliveriesAs::LoadLists() {
  FLists.clear();
  TStatement(FModule).ForEach(ListsSQL, {}, [this](cairn::TDataSet& Row) {
    TListRow List;
    // A real row is expected to have an ID other than 0, because 0 is how the rest of the dialog
    // recognizes a new list.
    List.RecordID = Whole(Row, "Record_ID").value_or(0);
    List.Name = Text(Row, "List_Name");
    List.Desc = Text(Row, "List_Desc");
    List.AddMode = Text(Row, "Add_Mode");
    List.ServiceMethod = Text(Row, "Service_Method");
    List.ItemMethod = Text(Row, "Item_Method");
    List.Service = Whole(Row, "Service_Used");
    List.Item = Whole(Row, "Item_to_Deliver");
    // A null quantity counts as 1.
    List.Quantity = Whole(Row, "Quantity").value_or(1);
    FLists.push_back(std::move(List));
  });
  // By name without regard to case.
  const auto Key = [](const std::string& Name) { return ToQString(Name).toUpper(); };
  // The sort must come before the combo box is filled: entry N of FListName has to be FLists[N],
  // as the handlers index one with the position in the other. Names that differ only in case keep
  // the order in which they were read.
  std::stable_sort(FLists.begin(), FLists.end(),
                   [&](const TListRow& A, const TListRow& B) { return Key(A.Name) < Key(B.Name); });
  // Clearing and filling change the current index; the flag keeps the lookup handler from taking
  // that for a user's choice.
  FLoading = true;
  FListName->clear();
  for (const TListRow& List : FLists) FListName->addItem(ToQString(List.Name), List.RecordID);
  FLoading = false;
  FService->clear();
  TStatement(FModule).ForEach(
      "Select Service_ID, Service_Desc from Services where Service_Type = 'D' order by "
      "Service_Desc",
      {}, [this](cairn::TDataSet& Row) {
        // The ID is stored as item data so that ShowRow can find the entry with findData.
        FService->addItem(ToQString(Text(Row, "Service_Desc")),
                          Whole(Row, "Service_ID").value_or(0));
      });
  FItem->clear();
  TStatement(FModule).ForEach(
      "Select Item_ID, Meal_Item from Items order by Meal_Item", {}, [this](cairn::TDataSet& Row) {
        FItem->addItem(ToQString(Text(Row, "Meal_Item")), Whole(Row, "Item_ID").value_or(0));
      });
}

int TFormSaveDeliveriesAs::Tab() const {
  return FTabs->currentIndex();
}

void TFormSaveDeliveriesAs::SetTab(int Tab) {
  // QTabBar emits currentChanged only for a real change, so asking for the current tab must run
  // the handler directly to set up the page.
  if (FTabs->currentIndex() == Tab)
    RzTabControl1Change();
  else
    FTabs->setCurrentIndex(Tab);
}

void TFormSaveDeliveriesAs::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // FShown is not cleared again, so the set-up runs on the first show only and a later one keeps
  // the state.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

void TFormSaveDeliveriesAs::FormShow() {
  try {
    FListName->setEnabled(!FLists.empty());
    if (!FLists.empty() && Tab() == 1) {
      // The index is set silently because the tab handler called below reads it and loads the row
      // itself.
      FLoading = true;
      FListName->setCurrentIndex(0);
      FLoading = false;
    }
    RzTabControl1Change();
  } catch (const std::exception& E) {
    LogError("TFormSaveDeliveriesAs.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormSaveDeliveriesAs::SetAddOrReplace(std::string_view AddMode) {
  // An exclusive group refuses to uncheck its checked button. Lifting that for a moment lets both
  // buttons end up clear when the mode is neither "A" nor "R".
  FAddOrReplace->setExclusive(false);
  FAdd->setChecked(AddMode == "A");
  FReplace->setChecked(AddMode == "R");
  FAddOrReplace->setExclusive(true);
}

void TFormSaveDeliveriesAs::ShowRow() {
  const TListRow Empty;
  // With no row the controls are filled from an empty one, so the previous list's options do not
  // stay in the combo boxes.
  const TListRow& Row = FRow ? *FRow : Empty;
  // On the new list tab the mode is fixed, and RzTabControl1Change sets it after this call.
  if (Tab() == 1) SetAddOrReplace(Row.AddMode);
  FCurrentService->setChecked(Row.ServiceMethod == "C");
  FSelectedService->setChecked(Row.ServiceMethod == "S");
  // An ID that is not among the entries gives -1 from findData, which also clears the selection.
  FService->setCurrentIndex(Row.Service ? FService->findData(*Row.Service) : -1);
  FDefaultItems->setChecked(Row.ItemMethod == "D");
  FSpecifiedItem->setChecked(Row.ItemMethod == "S");
  FItem->setCurrentIndex(Row.Item ? FItem->findData(*Row.Item) : -1);
  FQuantity->setValue(Row.Quantity);
  EnableOKButton();
}

// Prepares the page for the current tab and puts the matching row in FRow: a copy of the selected
// list on tab 1, a new row with default options on tab 0. Both ways end with OK brought up to
// date.
void TFormSaveDeliveriesAs::RzTabControl1Change() {
  if (Tab() == 1) {
    FNameGroup->hide();
    FListGroup->show();
    FAdd->setEnabled(true);
    FReplace->setEnabled(true);
    // The new row in progress is dropped.
    FRow.reset();
    FModified = false;
    const int At = FListName->currentIndex();
    if (At >= 0 && At < int(FLists.size())) FRow = FLists[size_t(At)];
    ShowRow();
    // A list without a mode is shown as "add". Only the button changes: FRow keeps its empty mode
    // and is not marked modified, so OK returns "A" without updating the list.
    if (!FAdd->isChecked() && !FReplace->isChecked()) FAdd->setChecked(true);
  } else {
    FNameGroup->show();
    FListGroup->hide();
    // A new row already in progress is kept; only no row or an existing list's row is replaced.
    if (!FRow || FRow->RecordID != 0) {
      FRow = TListRow{};
      FRow->AddMode = "A";
      FRow->ServiceMethod = "C";
      FRow->ItemMethod = "D";
      FModified = false;
    }
    ShowRow();
    SetAddOrReplace("A");
    FAdd->setEnabled(false);
    FReplace->setEnabled(false);
  }
  EnableOKButton();
}

void TFormSaveDeliveriesAs::wwDBLookupComboListNameChange() {
  if (Tab() != 1) return;
  // FRow still holds the list being left, because the new one is copied below, so PostRow writes
  // the right record. After a "No" the change is lost, as FLists never received it.
  if (FModified && FRow &&
      FModule.Prompt().Ask(pkConfirmation, SaveListBeforeNavigatingText, pbYesNo) == paYes)
    PostRow();
  FModified = false;
  const int At = FListName->currentIndex();
  // An index of -1 or past the end has no list behind it; the row is dropped and the user told.
  if (At < 0 || At >= int(FLists.size())) {
    FRow.reset();
    FModule.Prompt().Show(pkError, ListNotFoundText);
    return;
  }
  FRow = FLists[size_t(At)];
  ShowRow();
}

void TFormSaveDeliveriesAs::RzRadioGroupAddOrReplaceClick() {
  if (FRow) {
    const std::string Mode = FReplace->isChecked() ? "R" : "A";
    // Clicking the mode already in force changes nothing, so there is nothing to post.
    if (FRow->AddMode != Mode) {
      FRow->AddMode = Mode;
      // A new row is written by InsertRow in any case and needs no mark.
      if (FRow->RecordID != 0) FModified = true;
    }
  }
  EnableOKButton();
}

void TFormSaveDeliveriesAs::EnableOKButton() {
  // A name of blanks alone does not enable OK, in line with the trimming done when the name is
  // saved.
  if (Tab() == 0)
    FOK->setEnabled(!FName->text().trimmed().isEmpty());
  else
    FOK->setEnabled(FRow.has_value() && (FAdd->isChecked() || FReplace->isChecked()));
}

void TFormSaveDeliveriesAs::CheckBoxCaptions() {
  FInvited->setText(FInvited->isChecked() ? "Checked" : "Unchecked");
  switch (FConfirmed->checkState()) {
    case Qt::Checked:
      FConfirmed->setText("Checked");
      break;
    case Qt::Unchecked:
      FConfirmed->setText("Unchecked");
      break;
    default:
      FConfirmed->setText("Unknown");
  }
}

// Logs the error, shows a message and returns false in every case, so that PostRow and InsertRow
// can return its result directly. Error code 9729 of the engine gets the duplicate list text;
// other errors are shown with their own message.
bool TFormSaveDeliveriesAs::ReportPostError(const std::exception& E) {
  LogError("TFormSaveDeliveriesAs.QueryListsPostError", E.what());
  const auto* Engine = dynamic_cast<const cairn::ECairnEngineError*>(&E);
  if (Engine && Engine->ErrorCode() == 9729)
    FModule.Prompt().Show(pkError, DuplicateListText);
  else
    FModule.Prompt().Show(pkError, std::string(UnableToSaveListText) + E.what());
  return false;
}

bool TFormSaveDeliveriesAs::PostRow() {
  // Having nothing to write counts as success, so OK on an unchanged list still accepts the
  // dialog.
  if (!FRow || FRow->RecordID == 0 || !FModified) return true;
  try {
    // The mode is the only list option that can be edited here, the defaults group being disabled,
    // so no other option is written.
    TStatement(FModule).Exec(
        "update Lists set Add_Mode = :Add_Mode, Last_Update = :Last_Update where Record_ID = "
        ":Record_ID",
        {{"Add_Mode", OrNull(FRow->AddMode)},
         {"Last_Update", TStampValue{cairn::Now()}},
         {"Record_ID", FRow->RecordID}});
  } catch (const std::exception& E) {
    return ReportPostError(E);
  }
  FModified = false;
  // The copy in FLists is brought up to date as well; otherwise choosing this list again would
  // show the old mode. For a list changed from "A" to "R", both the table and the copy then hold
  // "R".
  for (TListRow& List : FLists)
    if (List.RecordID == FRow->RecordID) List = *FRow;
  return true;
}

bool TFormSaveDeliveriesAs::InsertRow() {
  // One reading of the clock serves both columns, so the creation date and the update stamp cannot
  // fall on different days.
  const cairn::TDateTime Now = cairn::Now();
  try {
    // Inside the try, so an exception thrown for a missing right is reported like a failed insert.
    FModule.RequireRight(rkWrite);
    TStatement(FModule).Exec(
        "insert into Lists (List_Name, List_Desc, Reason, Add_Mode, Service_Method, "
        "Service_Used, Item_Method, Item_to_Deliver, Quantity, Create_Date, Last_Update) values "
        "(:List_Name, :List_Desc, 'LST', :Add_Mode, :Service_Method, :Service_Used, "
        ":Item_Method, :Item_to_Deliver, :Quantity, :Create_Date, :Last_Update)",
        {{"List_Name", FromQString(FName->text().trimmed())},
         {"List_Desc", OrNull(FromQString(FDesc->toPlainText()))},
         {"Add_Mode", OrNull(FRow->AddMode)},
         {"Service_Method", OrNull(FRow->ServiceMethod)},
         {"Service_Used", OrNull(FRow->Service)},
         {"Item_Method", OrNull(FRow->ItemMethod)},
         {"Item_to_Deliver", OrNull(FRow->Item)},
         {"Quantity", FRow->Quantity},
         {"Create_Date", TDateValue{cairn::DateOf(Now)}},
         {"Last_Update", TStampValue{Now}}});
  } catch (const std::exception& E) {
    return ReportPostError(E);
  }
  return true;
}

// Sets the three results first, then saves. If the save fails, or there is no row, the results are
// cleared and the dialog closes as rejected, so a caller sees values only with an accepted dialog.
void TFormSaveDeliveriesAs::BitBtnOKClick() {
  bool Saved = false;
  if (Tab() == 1 && FRow) {
    cSelectedListName = FRow->Name;
    cNewOrExistingList = "E";
    cAddOrReplace = FReplace->isChecked() ? "R" : "A";
    Saved = PostRow();
  } else if (Tab() == 0 && FRow) {
    cSelectedListName = FromQString(FName->text().trimmed());
    cNewOrExistingList = "N";
    cAddOrReplace = "A";
    Saved = InsertRow();
  }
  if (!Saved) {
    cSelectedListName.clear();
    cNewOrExistingList.clear();
    cAddOrReplace.clear();
    FRow.reset();
    FModified = false;
    reject();
    return;
  }
  // Cleared before accept, so that done has nothing left to ask about.
  FModified = false;
  accept();
}

void TFormSaveDeliveriesAs::BitBtnCancelClick() {
  // Dropping the row before reject means Cancel discards a change without the question in done.
  FRow.reset();
  FModified = false;
  cNewOrExistingList.clear();
  cSelectedListName.clear();
  reject();
}

// QDialog's accept and reject both come through here, and so does closing the window. That last
// way does not pass the Cancel handler, so a changed list can still be pending and the user is
// asked.
void TFormSaveDeliveriesAs::done(int Result) {
  // The flag is set before the prompt, so the question comes at most once even if done is called
  // again.
  if (!FClosed) {
    FClosed = true;
    if (FModified && FRow && FRow->RecordID != 0 &&
        FModule.Prompt().Ask(pkConfirmation, SaveListBeforeClosingText, pbYesNo) == paYes)
      PostRow();
  }
  QDialog::done(Result);
}

}  // namespace bv
