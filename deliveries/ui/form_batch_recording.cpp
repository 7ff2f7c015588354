/*
 * Provides two dialogs for recording many clients in one go, walk-in visits and missed deliveries,
 * on a common base. The base finds a client by scan, typed key or name, passes it to the derived
 * AddClient and redraws the list when that accepts it. The rows live in FBatch and the grid merely
 * shows them: FillGrid writes rows to cells with signals blocked, and cell changes by the user are
 * copied back into the rows. Recording first commits an open cell editor, then hands the batch
 * over and redraws what is left. Each derived constructor calls SetScannerMode itself, once its
 * batch and widgets exist.
 */
#include "deliveries/ui/form_batch_recording.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "app/data_module1.h"
#include "app/date_entry.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/field_cell_delegate.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_corrections_rules.h"
#include "deliveries/delivery_support.h"
#include "deliveries/ui/form_delivery_corrections.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Serves both as the entry's caption and as the text ApplyKey and SearchedClient compare with, so
// the two uses cannot drift apart.
constexpr const char* ClientNameKey = "Client Name";
// Counted from 0, this must match the place of "Excused" in the titles given to NewListGrid and in
// the cells FillGrid writes.
constexpr int ExcusedColumn = 4;  // of the missed-delivery list

// Starts with no rows and no editing; the walk-in dialog turns on editing by keyboard afterwards.
QTableWidget* NewListGrid(QWidget* Parent, const QStringList& Titles) {
  auto* Grid = new QTableWidget(0, int(Titles.size()), Parent);
  Grid->setObjectName("wwDBGridList");
  Grid->setHorizontalHeaderLabels(Titles);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setAlternatingRowColors(true);
  Grid->verticalHeader()->setVisible(false);
  Grid->horizontalHeader()->setStretchLastSection(true);
  return Grid;
}

// The row must already exist. The table owns its items, and setItem deletes the one it replaces,
// so pointers to old items are invalid after a refill. Columns are fitted once, after the last
// row, rather than for every row.
void SetRow(QTableWidget* Grid, int Row, const QStringList& Cells) {
  for (int C = 0; C < Cells.size(); ++C) Grid->setItem(Row, C, new QTableWidgetItem(Cells[C]));
  if (Row == Grid->rowCount() - 1) Grid->resizeColumnsToContents();
}

// The list's cells: a date or a route checked as typed, the service and the delivery type
// picked from their lists.
class TBatchCellDelegate : public TFieldCellDelegate {
 public:
  using TFieldCellDelegate::TFieldCellDelegate;
  // Replaces the choices of a column; a column given none here is edited by the base class.
  void SetChoices(int Column, QStringList Choices) { FChoices[Column] = std::move(Choices); }
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override {
    const auto Found = FChoices.find(Index.column());
    if (Found == FChoices.end()) return TFieldCellDelegate::createEditor(Parent, Option, Index);
    auto* Combo = new QComboBox(Parent);
    Combo->addItems(Found->second);
    return Combo;
  }
  // Text that is not among the choices gives -1 from findText, which is raised to 0, so the editor
  // opens on the first choice.
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    if (auto* Combo = qobject_cast<QComboBox*>(Editor))
      Combo->setCurrentIndex(std::max(0, Combo->findText(Index.data().toString())));
    else
      TFieldCellDelegate::setEditorData(Editor, Index);
  }
  // The cell receives the chosen text, not its index, and GridEdited reads it back as a name.
  void setModelData(QWidget* Editor, QAbstractItemModel* Model,
                    const QModelIndex& Index) const override {
    if (auto* Combo = qobject_cast<QComboBox*>(Editor))
      Model->setData(Index, Combo->currentText());
    else
      TFieldCellDelegate::setModelData(Editor, Model, Index);
  }

 private:
  // Column number to the entries of its drop-down.
  std::map<int, QStringList> FChoices;
};

// Writes a cell still being edited into the list, so a command run by its shortcut records
// what the list shows.
void CommitOpenEdit(QTableWidget* Grid) {
  // The focus may sit in a child of the editor, so the search climbs until it meets a direct child
  // of the grid's viewport. It ends with null when the focus is elsewhere, and then there is
  // nothing to commit.
  QWidget* Editor = QApplication::focusWidget();
  while (Editor && Editor->parentWidget() != Grid->viewport()) Editor = Editor->parentWidget();
  if (Editor == nullptr) return;
  // The commit has to come before the close, which by itself does not save the text. It reaches
  // GridEdited at once through the cell's change signal, so the batch row is up to date when the
  // caller goes on to record.
  emit Grid->itemDelegate()->commitData(Editor);
  emit Grid->itemDelegate()->closeEditor(Editor, QAbstractItemDelegate::NoHint);
}

// The date picker of a dialog; it may be limited to a year either side of today.
TDBDateEdit* NewDateNearToday(QWidget* Parent, const char* Name, bool Limited) {
  auto* Edit = NewDateEdit(Parent, Name, cairn::Today());
  if (Limited)
    Edit->setDateRange(TFormDateSelectionBase::ToQDate(cairn::Today() - 365),
                       TFormDateSelectionBase::ToQDate(cairn::Today() + 365));
  return Edit;
}

}  // namespace

// WalkIns selects the captions, the extra search by name, the client list and the Ctrl+A shortcut.
// BoxPicking is only filled here; each derived constructor places it in its own layout.
TFormBatchBase::TFormBatchBase(TDataModule1& Module, bool WalkIns, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FWalkIns(WalkIns) {
  BoxPicking = new QGroupBox(WalkIns ? "Add or Remove Clients from above list:"
                                     : "Add and Remove Missed-Delivery List Members",
                             this);
  auto* Box = new QGridLayout(BoxPicking);
  LabelClientName = new QLabel(BoxPicking);
  LabelClientName->setObjectName("LabelClientName");
  CheckBoxScanner = new QCheckBox("Client selection is via scanner", BoxPicking);
  CheckBoxScanner->setObjectName("CheckBoxScanner");
  LabelSearch = new QLabel("Search", BoxPicking);
  ComboBoxKey = new QComboBox(BoxPicking);
  ComboBoxKey->setObjectName("ComboBoxKey");
  // SearchedClient casts the entry's index to TBatchKey, so the entries must stand in the order of
  // that enumeration. The name entry is added last and is handled before the cast.
  for (const char* Key : BatchKeyEntries) ComboBoxKey->addItem(Key);
  if (WalkIns) ComboBoxKey->addItem(ClientNameKey);
  LabelFor = new QLabel("for", BoxPicking);
  EditSearch = new QLineEdit(BoxPicking);
  EditSearch->setObjectName("EditSearch");
  // Created in both dialogs, though with no clients for missed deliveries, so ApplyKey and
  // AddClick can use it without testing for null.
  ClientLookUp = NewClientLookUp(BoxPicking, WalkIns ? bv::ClientLookUp(Module)
                                                     : std::vector<TLookupClient>{},
                                 "ClientLookUp", "Lookup walk-in client");
  ClientLookUp->setVisible(false);
  CheckBoxFlag = new QCheckBox(WalkIns ? "Complimentary" : "Excused", BoxPicking);
  CheckBoxFlag->setObjectName("CheckBoxFlag");
  ButtonAdd = new QPushButton(WalkIns ? "&Add to List" : "Add to List", BoxPicking);
  ButtonAdd->setObjectName("ButtonAdd");
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the search box
  // could then press one.
  ButtonAdd->setAutoDefault(false);
  ButtonRemove = new QPushButton("Remove", BoxPicking);
  ButtonRemove->setObjectName("ButtonRemove");
  ButtonRemove->setAutoDefault(false);
  Box->addWidget(new QLabel("Client:", BoxPicking), 0, 0);
  Box->addWidget(LabelClientName, 0, 1, 1, 3);
  Box->addWidget(CheckBoxScanner, 0, 4);
  Box->addWidget(LabelSearch, 1, 0);
  Box->addWidget(ComboBoxKey, 1, 1);
  Box->addWidget(LabelFor, 1, 2);
  Box->addWidget(EditSearch, 1, 3);
  // Shares its grid cell with EditSearch; ApplyKey keeps one of the two visible.
  Box->addWidget(ClientLookUp, 1, 3);
  Box->addWidget(CheckBoxFlag, 1, 4);
  Box->addWidget(ButtonAdd, 0, 5);
  Box->addWidget(ButtonRemove, 1, 5);
  Box->setColumnStretch(3, 1);

  FTimer = new QTimer(this);
  // A scan has no button press to end it, so the timer does the adding. For a scan of 12345, the 1
  // clears FArmed and starts the timer, the other digits are ignored, and 500 ms after the first
  // digit AddClick reads the whole text.
  FTimer->setSingleShot(true);
  FTimer->setInterval(500);
  connect(FTimer, &QTimer::timeout, this, &TFormBatchBase::AddClick);
  connect(EditSearch, &QLineEdit::textChanged, this, [this] {
    // One scan types several characters: only its first starts the timer.
    if (!CheckBoxScanner->isChecked() || !FArmed) return;
    FArmed = false;
    FTimer->start();
  });
  connect(ButtonAdd, &QPushButton::clicked, this, &TFormBatchBase::AddClick);
  connect(ButtonRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(CheckBoxScanner, &QCheckBox::toggled, this, &TFormBatchBase::SetScannerMode);
  connect(ComboBoxKey, &QComboBox::currentIndexChanged, this, &TFormBatchBase::ApplyKey);
  auto* RemoveKey = new QShortcut(QKeySequence("Ctrl+Del"), this);
  connect(RemoveKey, &QShortcut::activated, this, [this] { RemoveClick(); });
  if (WalkIns) {
    auto* AddKey = new QShortcut(QKeySequence("Ctrl+A"), this);
    connect(AddKey, &QShortcut::activated, this, &TFormBatchBase::AddClick);
  }
}

// The name lookup replaces the search box only when the name key is chosen and the scanner is off,
// the same test SearchedClient makes.
void TFormBatchBase::ApplyKey() {
  const bool ByName = ComboBoxKey->currentText() == ClientNameKey && !CheckBoxScanner->isChecked();
  EditSearch->setVisible(!ByName);
  ClientLookUp->setVisible(ByName);
}

// Scanning always looks up one kind of key, so the key choice is reset and hidden together with
// the flag box.
void TFormBatchBase::SetScannerMode(bool On) {
  List().SetScanner(On);
  if (On) ComboBoxKey->setCurrentIndex(0);
  for (QWidget* W : {static_cast<QWidget*>(ComboBoxKey), static_cast<QWidget*>(LabelSearch),
                     static_cast<QWidget*>(LabelFor), static_cast<QWidget*>(CheckBoxFlag)})
    W->setVisible(!On);
  // Called directly because the combo box sends no signal when its index was already 0, and the
  // scanner state affects the result as well.
  ApplyKey();
  // Ready for a new scan, and a timer started before the switch is stopped so that it cannot add
  // half-entered text.
  FArmed = true;
  FTimer->stop();
  EditSearch->setFocus();
}

// Gives no client when nothing is chosen in the lookup or the trimmed text is empty, without
// asking the database. In scanner mode the text is taken as a person ID whatever the key box says.
std::optional<TBatchClient> TFormBatchBase::SearchedClient() {
  if (ComboBoxKey->currentText() == ClientNameKey && !CheckBoxScanner->isChecked()) {
    if (ClientLookUp->currentIndex() < 0) return std::nullopt;
    return FindBatchClient(FModule, bkPersonID,
                           std::to_string(ClientLookUp->currentData().toInt()), FWalkIns);
  }
  const std::string Text = FromQString(EditSearch->text().trimmed());
  if (Text.empty()) return std::nullopt;
  const TBatchKey Key = CheckBoxScanner->isChecked() ? bkPersonID
                                                     : TBatchKey(ComboBoxKey->currentIndex());
  return FindBatchClient(FModule, Key, Text, FWalkIns);
}

// Runs from the button, from the scan timer and, for walk-ins, from Ctrl+A. Everything after the
// try block happens whether the client was added, refused, not found or failed with an error, so
// the box is ready for the next entry.
void TFormBatchBase::AddClick() {
  try {
    if (const std::optional<TBatchClient> Client = SearchedClient()) {
      LabelClientName->setText(
          ToQString(Client->FirstName + " " + Client->MidName + " " + Client->LastName));
      if (AddClient(*Client)) FillGrid();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // The flag applies to one client and must be checked again for the next.
  CheckBoxFlag->setChecked(false);
  {
    // Clearing the box changes its text, which must not be taken for the first character of a
    // scan.
    QSignalBlocker Block(EditSearch);
    EditSearch->clear();
  }
  ClientLookUp->setCurrentIndex(-1);
  // Set after the box is cleared; from here the next character starts the timer again.
  FArmed = true;
  if (EditSearch->isVisible())
    EditSearch->setFocus();
  else
    ClientLookUp->setFocus();
}

TFormBatchAddWalkIns::TFormBatchAddWalkIns(TDataModule1& Module, QWidget* Parent)
    : TFormBatchBase(Module, true, Parent), FBatch(Module, [] { QApplication::beep(); }) {
  setObjectName("FormBatchAddWalkIns");
  setWindowTitle("Record Walk-In Visits");
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  DateTimePickerServiceDate = NewDateNearToday(this, "DateTimePickerServiceDate", true);
  LabelWeekday = new QLabel(this);
  LabelWeekday->setObjectName("LabelWeekday");
  ComboBoxRoute = new QComboBox(this);
  ComboBoxRoute->setObjectName("ComboBoxRoute");
  // The blank first entry stands for no route, and the service list below gets one too. Loops over
  // the services therefore start at index 1.
  ComboBoxRoute->addItem("");
  ComboBoxRoute->setMinimumContentsLength(6);
  ComboBoxService = new QComboBox(this);
  ComboBoxService->setObjectName("ComboBoxService");
  ComboBoxService->addItem("");
  TStatement S(Module);
  S.ForEach("select Route_ID from Routes", {}, [&](cairn::TDataSet& Row) {
    ComboBoxRoute->addItem(ToQString(Row.Fields()[0]->AsString()));
  });
  // An entry holds the name, 26 spaces and the number in brackets, so a service "Lunch" with
  // number 12 ends in "[12]". GetCodeInBrackets takes the number back out and EntryName the name,
  // which means the text format must suit both.
  S.ForEach("select Service_Desc, Service_ID from Services where Service_Type = 'D'", {},
            [&](cairn::TDataSet& Row) {
              ComboBoxService->addItem(ToQString(Row.Fields()[0]->AsString() +
                                                 std::string(26, ' ') + "[" +
                                                 Row.Fields()[1]->AsString() + "]"));
            });
  auto ShowWeekday = [this] {
    LabelWeekday->setText(ToQString(cairn::FormatDateTime(
        "dddd", TFormDateSelectionBase::FromQDate(DateTimePickerServiceDate->date()))));
  };
  connect(DateTimePickerServiceDate, &TDBDateEdit::dateChanged, this, ShowWeekday);
  // The picker already has its date, so no change signal will fill the weekday for the first time.
  ShowWeekday();
  auto* DateCaption = new QLabel("Service &Date:", this);
  DateCaption->setBuddy(DateTimePickerServiceDate);
  Top->addWidget(DateCaption);
  Top->addWidget(DateTimePickerServiceDate);
  Top->addWidget(LabelWeekday);
  Top->addSpacing(12);
  Top->addWidget(new QLabel("Route/Center:", this));
  Top->addWidget(ComboBoxRoute);
  Top->addWidget(new QLabel("Service:", this));
  Top->addWidget(ComboBoxService, 1);
  Layout->addLayout(Top);
  Layout->addWidget(new QLabel("Clients who received a service on the above date:", this));
  Grid = NewListGrid(this, {"Service\nDate", "Client ID", "First", "Mid", "Last", "Address",
                            "City", "Service", "Route or\nCenter", "Deliv\nType", "Comp"});
  connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { RemoveClick(); });
  // Double-click is left out on purpose, since it removes the row; a cell is edited by pressing
  // the edit key or by typing.
  Grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  // A wrong date or a route longer than a route's code is refused in its cell.
  auto* Cells = new TBatchCellDelegate(Grid);
  Cells->SetColumn(0, {TFieldCellDelegate::ckDate, 0, {}, {}, false});
  // Five characters, the same limit GridEdited applies when it stores the route.
  Cells->SetColumn(8, {TFieldCellDelegate::ckText, 5});
  QStringList Services;
  for (int I = 1; I < ComboBoxService->count(); ++I)
    Services << ToQString(EntryName(FromQString(ComboBoxService->itemText(I))));
  Cells->SetChoices(7, Services);
  Cells->SetChoices(9, {"Ongoing", "Episodic"});
  // A view does not take ownership of its delegate; this one is freed as a child of the grid.
  Grid->setItemDelegate(Cells);
  // FillGrid blocks the grid's signals, so this brings user edits and committed editors, not the
  // refills.
  connect(Grid, &QTableWidget::cellChanged, this, &TFormBatchAddWalkIns::GridEdited);
  // A click on a column title sorts by it.
  connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
    // Column numbers follow the grid's titles. Titles without an entry, such as Mid (3) and
    // Address (5), do nothing when clicked.
    static const std::pair<int, TWalkInOrder> Orders[] = {
        {0, woDelivDate}, {1, woClientID}, {2, woFirstLast}, {4, woLastFirst},
        {6, woCity},      {7, woService},  {8, woRoute}};
    for (const auto& [C, Order] : Orders)
      if (C == Column) {
        FBatch.SetOrder(Order);
        FillGrid();
      }
  });
  Layout->addWidget(Grid, 1);
  Layout->addWidget(BoxPicking);
  auto* Bottom = new QHBoxLayout;
  auto* Record = new QPushButton("&Record Walk-Ins", this);
  Record->setObjectName("ButtonRecord");
  Record->setShortcut(QKeySequence("Ctrl+R"));
  Record->setAutoDefault(false);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  Bottom->addStretch();
  Bottom->addWidget(Record);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  connect(Record, &QPushButton::clicked, this, &TFormBatchAddWalkIns::RecordClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  CheckBoxScanner->setChecked(true);
  SetScannerMode(true);
  resize(1000, 560);
}

// The row takes the date, service and route showing at this moment, so changing them later affects
// only clients added afterwards. With the blank service chosen there is no number in brackets and
// 0 is passed.
bool TFormBatchAddWalkIns::AddClient(const TBatchClient& Client) {
  const std::string Service = FromQString(ComboBoxService->currentText());
  return FBatch.Add(Client, TFormDateSelectionBase::FromQDate(DateTimePickerServiceDate->date()),
                    WholeNumber(GetCodeInBrackets(Service)).value_or(0),
                    FromQString(ComboBoxRoute->currentText()), CheckBoxFlag->isChecked());
}

// A service missing from the list is shown by its number, so the row still tells what it holds.
QString TFormBatchAddWalkIns::ServiceName(int32_t ServiceID) const {
  for (int I = 1; I < ComboBoxService->count(); ++I) {
    const std::string Entry = FromQString(ComboBoxService->itemText(I));
    if (WholeNumber(GetCodeInBrackets(Entry)) == ServiceID) return ToQString(EntryName(Entry));
  }
  return QString::number(ServiceID);
}

// Copies one edited cell into its batch row. Keep turns false for an unreadable date or an unknown
// service, and the row is then removed.
void TFormBatchAddWalkIns::GridEdited(int Row, int Column) {
  std::vector<TWalkInRow>& Rows = FBatch.Rows();
  // After a row has been dropped the grid shows the old number of rows until the delayed refill,
  // so a grid row can lie past the end of the batch.
  if (Row < 0 || Row >= int(Rows.size())) return;
  TWalkInRow& W = Rows[size_t(Row)];
  const std::string Text = FromQString(Grid->item(Row, Column)->text().trimmed());
  bool Keep = true;
  switch (Column) {
    case 0: {
      // A date the client is listed for already is refused and the row keeps its own.
      const std::optional<cairn::TDateTime> Date = ReadDateEntry(Text);
      Keep = Date.has_value();
      if (Keep) FBatch.ChangeDate(size_t(Row), *Date);
      break;
    }
    case 7: {
      // A service by its name or its number; none of the delivery services drops the row.
      W.SvcsUsed = 0;
      // With "Lunch" listed under [12], both the text "Lunch" and the text "12" set 12. No match
      // leaves the 0 set above, which drops the row.
      for (int I = 1; I < ComboBoxService->count(); ++I) {
        const std::string Entry = FromQString(ComboBoxService->itemText(I));
        const int32_t ID = WholeNumber(GetCodeInBrackets(Entry)).value_or(0);
        if (EntryName(Entry) == Text || WholeNumber(Text) == ID) W.SvcsUsed = ID;
      }
      Keep = W.SvcsUsed > 0;
      break;
    }
    case 8:
      W.DefRte = Text.substr(0, 5);
      break;
    case 9:
      // The first letter decides: "Episodic" becomes E, and "Ongoing", an empty text or anything
      // else becomes O.
      W.DeliveryType = !Text.empty() && (Text[0] == 'E' || Text[0] == 'e') ? "E" : "O";
      break;
  }
  // A row without a date or a service does not stay in the list.
  if (!Keep) Rows.erase(Rows.begin() + Row);
  // Refilling replaces the table's items, including the one whose change is being reported, so it
  // waits until control is back in the event loop.
  QTimer::singleShot(0, this, [this] { FillGrid(); });
}

// Rows are written in batch order, which lets a grid row number serve as the index into the batch
// for editing and removing.
void TFormBatchAddWalkIns::FillGrid() {
  const std::vector<TWalkInRow>& Rows = FBatch.Rows();
  // Writing cells sends cellChanged, and GridEdited would treat each one as a correction by the
  // user.
  QSignalBlocker Block(Grid);
  Grid->setRowCount(int(Rows.size()));
  for (int R = 0; R < int(Rows.size()); ++R) {
    const TWalkInRow& W = Rows[size_t(R)];
    SetRow(Grid, R,
           {ToQString(ShortDateText(W.DelivDate)), ToQString(W.Client.ClientID),
            ToQString(W.Client.FirstName), ToQString(W.Client.MidName),
            ToQString(W.Client.LastName), ToQString(W.Client.Address1), ToQString(W.Client.City),
            ServiceName(W.SvcsUsed), ToQString(W.DefRte),
            W.DeliveryType == "E" ? "Episodic" : "Ongoing", W.Comp ? "Y" : ""});
    // The date, service, route and delivery type can be corrected in the list.
    for (int C = 0; C < Grid->columnCount(); ++C)
      if (QTableWidgetItem* Item = Grid->item(R, C); Item && C != 0 && C != 7 && C != 8 && C != 9)
        Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
  }
  // The picked columns leave room for their drop-down's arrow.
  if (!Rows.empty())
    for (const int C : {7, 9})
      Grid->setColumnWidth(C, Grid->columnWidth(C) + 2 * Grid->fontMetrics().height());
}

// Reached from the button, Ctrl+Del and a double-click. The current row is -1 when none is
// selected, and the list is redrawn only if the batch really removed something.
void TFormBatchAddWalkIns::RemoveClick() {
  const int R = Grid->currentRow();
  if (R >= 0 && FBatch.Remove(size_t(R))) FillGrid();
}

// An edit still open must reach the batch before it is recorded. The refill afterwards shows the
// rows Record has left in the batch.
void TFormBatchAddWalkIns::RecordClick() {
  CommitOpenEdit(Grid);
  FBatch.Record();
  FillGrid();
}

// Closes the batch on every way out of the dialog, since accept, reject and the window's close
// button all end here.
void TFormBatchAddWalkIns::done(int Result) {
  FBatch.Close();
  QDialog::done(Result);
}

TFormBatchAddMissedDeliveries::TFormBatchAddMissedDeliveries(TDataModule1& Module,
                                                             QWidget* Parent)
    : TFormBatchBase(Module, false, Parent), FBatch(Module, [] { QApplication::beep(); }) {
  setObjectName("FormBatchAddMissedDeliveries");
  setWindowTitle("Record Missed Deliveries");
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  DateTimePicker1 = NewDateNearToday(this, "DateTimePicker1", false);
  auto* Caption = new QLabel("Delivery &Date:", this);
  Caption->setBuddy(DateTimePicker1);
  Top->addWidget(Caption);
  Top->addWidget(DateTimePicker1);
  Top->addStretch();
  Layout->addLayout(Top);
  Layout->addWidget(new QLabel("Clients who missed their delivery", this));
  Grid = NewListGrid(this, {"Client ID", "First", "Mid", "Last", "Excused", "Address", "City"});
  connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { RemoveClick(); });
  // Only the Excused box can be changed in the list; it is what is recorded.
  connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    // The item's own check state is copied into the row at once, so recording does not read the
    // grid. FillGrid sets the same boxes with signals blocked and does not come through here.
    std::vector<TMissedRow>& Rows = FBatch.Rows();
    if (Item->column() == ExcusedColumn && Item->row() < int(Rows.size()))
      Rows[size_t(Item->row())].Excused = Item->checkState() == Qt::Checked;
  });
  Layout->addWidget(Grid, 1);
  Layout->addWidget(BoxPicking);
  auto* Bottom = new QHBoxLayout;
  auto* Record = new QPushButton("Record Missed Deliveries", this);
  Record->setObjectName("ButtonRecord");
  Record->setAutoDefault(false);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  Bottom->addStretch();
  Bottom->addWidget(Record);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  connect(Record, &QPushButton::clicked, this, &TFormBatchAddMissedDeliveries::RecordClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  ComboBoxKey->setCurrentIndex(1);  // Client ID
  // The scanner box starts unchecked, so no toggled signal would do this; the call sets the
  // batch's mode, the visible controls and the focus.
  SetScannerMode(false);
  resize(900, 520);
}

// No date is kept with the row, unlike a walk-in; the whole list gets its date when it is
// recorded.
bool TFormBatchAddMissedDeliveries::AddClient(const TBatchClient& Client) {
  return FBatch.Add(Client, CheckBoxFlag->isChecked());
}

// The empty text in the Excused place still creates an item there, which the check box below
// needs.
void TFormBatchAddMissedDeliveries::FillGrid() {
  const std::vector<TMissedRow>& Rows = FBatch.Rows();
  QSignalBlocker Block(Grid);
  Grid->setRowCount(int(Rows.size()));
  for (int R = 0; R < int(Rows.size()); ++R) {
    const TMissedRow& M = Rows[size_t(R)];
    SetRow(Grid, R,
           {ToQString(M.Client.ClientID), ToQString(M.Client.FirstName),
            ToQString(M.Client.MidName), ToQString(M.Client.LastName), QString(),
            ToQString(M.Client.Address1), ToQString(M.Client.City)});
    QTableWidgetItem* Excused = Grid->item(R, ExcusedColumn);
    // The flags are replaced as a whole and leave out editing, so the cell can be ticked but not
    // typed in.
    Excused->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    Excused->setCheckState(M.Excused ? Qt::Checked : Qt::Unchecked);
  }
}

void TFormBatchAddMissedDeliveries::RemoveClick() {
  const int R = Grid->currentRow();
  if (R >= 0 && FBatch.Remove(size_t(R))) FillGrid();
}

void TFormBatchAddMissedDeliveries::RecordClick() {
  CommitOpenEdit(Grid);
  // The date is read now, so whatever the picker shows at this moment applies to every client in
  // the list, including those added before it was changed.
  FBatch.Record(TFormDateSelectionBase::FromQDate(DateTimePicker1->date()));
  FillGrid();
}

}  // namespace bv
