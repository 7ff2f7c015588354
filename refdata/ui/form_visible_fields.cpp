/*
 * Lets the user split a dataset's fields between two lists of tab-separated text lines and turns
 * the visible list into a stored setting. FormShow reads the setting from the configuration row
 * and fills both lists; buttons, menus, double clicks and drops then only move or rewrite lines in
 * the widgets. Nothing reaches the configuration or the dataset until the dialog is accepted, when
 * done calls FormCloseQuery to store the visible lines and apply them. The owner must set
 * CurDataSet and CurMemoField before showing the dialog. A small second dialog edits the label and
 * tag of one line at a time.
 */
#include "refdata/ui/form_visible_fields.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/text_routines.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "refdata/visible_fields_rules.h"

namespace bv {

// ---- TFormEditFieldLabel

TFormEditFieldLabel::TFormEditFieldLabel(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormEditFieldLabel");
  setWindowTitle("Edit Field Metadata");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FLabel = new QLineEdit(this);
  FLabel->setObjectName("EditFieldLabel");
  FLabel->setMinimumWidth(FLabel->fontMetrics().averageCharWidth() * 40);
  Form->addRow("&Label:", FLabel);
  FTag = new QComboBox(this);
  FTag->setObjectName("ComboBoxTag");
  Form->addRow("&Tab:", FTag);
  FFieldName = new QLabel(this);
  FFieldName->setObjectName("LabelFieldName");
  FFieldName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Form->addRow("Field Name: ", FFieldName);
  FControlType = new QLabel(this);
  FControlType->setObjectName("LabelControlType");
  Form->addRow("Edit Control Type:", FControlType);
  Layout->addLayout(Form);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

void TFormEditFieldLabel::Setup(const QString& Label, const QString& FieldName,
                                const QStringList& Tags, int Tag, const QString& ControlType) {
  FLabel->setText(Label);
  // Selected so that typing replaces the old label at once.
  FLabel->selectAll();
  FTag->clear();
  FTag->addItems(Tags);
  // The tag is the position in Tags. A value outside the list shows no choice instead of a wrong
  // one: with three tags, 0 to 2 select an entry, while 3 or a negative number gives -1.
  FTag->setCurrentIndex(Tag >= 0 && Tag < Tags.size() ? Tag : -1);
  FFieldName->setText(FieldName);
  FControlType->setText(ControlType);
}

QString TFormEditFieldLabel::FieldNameShown() const {
  return FFieldName->text();
}

QString TFormEditFieldLabel::ControlTypeShown() const {
  return FControlType->text();
}

// ---- TFieldListBox

TFieldListBox::TFieldListBox(QWidget* Parent) : QTreeWidget(Parent) {
  setColumnCount(3);
  setHeaderLabels({"Label", "Field Name", "Tag"});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  // DragDrop rather than InternalMove, because lines also travel between the two lists. The view's
  // own move is not used; dropEvent hands the work to the dialog.
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::Stretch);
  header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

namespace {

// The columns are for display only. The untouched line is kept under UserRole in column 0, and
// Line reads it back from there, so parts beyond the third column are not lost when a line is
// moved.
QTreeWidgetItem* LineItem(const QString& Line) {
  auto* Item = new QTreeWidgetItem(Line.split('\t'));
  Item->setData(0, Qt::UserRole, Line);
  // Without the drop flag an item takes no children, which keeps the list flat; rows are addressed
  // as top-level items throughout.
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  return Item;
}

}  // namespace

QStringList TFieldListBox::Lines() const {
  QStringList Result;
  for (int I = 0; I < topLevelItemCount(); ++I) Result << Line(I);
  return Result;
}

void TFieldListBox::SetLines(const QStringList& Lines) {
  clear();
  for (const QString& L : Lines) addTopLevelItem(LineItem(L));
}

// Any index outside 0 to Count appends, which is why callers pass -1 to add at the end.
void TFieldListBox::InsertLine(int Index, const QString& Line) {
  if (Index < 0 || Index > topLevelItemCount()) Index = topLevelItemCount();
  insertTopLevelItem(Index, LineItem(Line));
}

// An index without a row gives an empty string, as topLevelItem returns null for it.
QString TFieldListBox::Line(int Index) const {
  const QTreeWidgetItem* Item = topLevelItem(Index);
  return Item ? Item->data(0, Qt::UserRole).toString() : QString();
}

void TFieldListBox::SetLine(int Index, const QString& Line) {
  QTreeWidgetItem* Item = topLevelItem(Index);
  if (!Item) return;
  const QStringList Parts = Line.split('\t');
  // value gives an empty string for a missing part, so a line with a single tab clears the third
  // column instead of leaving its old text there.
  for (int C = 0; C < 3; ++C) Item->setText(C, Parts.value(C));
  // Must follow the column texts: Line and Lines read this copy, so a change to the columns alone
  // would show on screen but never be stored.
  Item->setData(0, Qt::UserRole, Line);
}

std::vector<int> TFieldListBox::SelectedRows() const {
  std::vector<int> Rows;
  // Walks the rows because selectedItems promises no row order. MoveSelected needs ascending rows,
  // both to keep the lines in sequence and to remove them from the bottom up.
  for (int I = 0; I < topLevelItemCount(); ++I)
    if (topLevelItem(I)->isSelected()) Rows.push_back(I);
  return Rows;
}

void TFieldListBox::dragEnterEvent(QDragEnterEvent* Event) {
  // source is null for a drag from another application, and the cast of null is null, so such
  // drags are refused along with those from other kinds of widget.
  if (qobject_cast<TFieldListBox*>(Event->source()))
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TFieldListBox::dragMoveEvent(QDragMoveEvent* Event) {
  if (qobject_cast<TFieldListBox*>(Event->source())) {
    QTreeWidget::dragMoveEvent(Event);
    // The base call looks after the drop indicator and scrolling, but ignores the event where the
    // item below takes no drops, as here. Accepting afterwards keeps every row a valid target.
    Event->acceptProposedAction();
  } else {
    Event->ignore();
  }
}

void TFieldListBox::dropEvent(QDropEvent* Event) {
  auto* Source = qobject_cast<TFieldListBox*>(Event->source());
  if (!Source) {
    Event->ignore();
    return;
  }
  const QTreeWidgetItem* Under = itemAt(Event->position().toPoint());
  const int Index = Under ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(Under)) : -1;
  // The items are moved here; the drag's source must not remove them again.
  Event->setDropAction(Qt::CopyAction);
  // Plain accept, because acceptProposedAction would put the proposed action back in place of the
  // copy set above.
  Event->accept();
  // This list changes nothing itself. The handler connected in NewList moves the lines, and Source
  // may be this same list when the user reorders by dragging.
  emit Dropped(Source, Index);
}

// ---- TVisibleFieldsDlg

TFieldListBox* TVisibleFieldsDlg::NewList(const char* Name) {
  auto* List = new TFieldListBox(this);
  List->setObjectName(Name);
  List->setMinimumSize(List->fontMetrics().averageCharWidth() * 48, 320);
  // With this policy the pop-up menu consists of the actions added to the widget, so adding an
  // action to the list is all a menu entry needs.
  List->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(List, &TFieldListBox::Dropped, this, [this, List](TFieldListBox* Source, int Index) {
    MoveSelected(*Source, *List, Index);
    EnableButtons();
  });
  return List;
}

TVisibleFieldsDlg::TVisibleFieldsDlg(TDataModule1& Module, QWidget* Parent, const QString& Caption)
    : QDialog(Parent), FModule(Module) {
  setObjectName("VisibleFieldsDlg");
  setWindowTitle(Caption);
  auto* Layout = new QVBoxLayout(this);
  auto* Lists = new QGridLayout;
  auto* AvailableGroup = new QGroupBox("Available Fields", this);
  auto* VisibleGroup = new QGroupBox("Visible Fields", this);
  FAvailable = NewList("AvailableListBox");
  FVisible = NewList("VisibleListBox");
  const auto Button = [this](const QString& Text, const char* Name, const QString& Hint) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    B->setToolTip(Hint);
    // Keeps Enter on the OK button; otherwise whichever of these buttons had the focus would take
    // it over.
    B->setAutoDefault(false);
    return B;
  };
  FEditAvailable = Button("&Edit", "ButtonEditAvailable", "Modify the onscreen label");
  QPushButton* InfoAvailable =
      Button("Show &Info", "ButtonShowInfoAvailable", "Show information on the selected fields");
  FEditVisible = Button("E&dit", "ButtonEditVisible", "Modify the onscreen label");
  QPushButton* InfoVisible =
      Button("Sho&w Info", "ButtonShowInfoVisible", "Show information on the selected fields");
  for (auto [Group, List, Edit, Info] :
       {std::tuple{AvailableGroup, FAvailable, FEditAvailable, InfoAvailable},
        std::tuple{VisibleGroup, FVisible, FEditVisible, InfoVisible}}) {
    auto* G = new QVBoxLayout(Group);
    G->addWidget(List, 1);
    auto* Row = new QHBoxLayout;
    Row->addWidget(Edit);
    Row->addWidget(Info);
    Row->addStretch();
    G->addLayout(Row);
  }
  FInclude = Button(">", "IncludeBtn", "Make the selected fields visible");
  FIncludeAll = Button(">>", "IncAllBtn", "Make every field visible");
  FExclude = Button("<", "ExcludeBtn", "Make the selected fields invisible");
  FExcludeAll = Button("<<", "ExAllBtn", "Make every field invisible");
  auto* Middle = new QVBoxLayout;
  Middle->addStretch();
  for (QPushButton* B : {FInclude, FIncludeAll, FExclude, FExcludeAll}) Middle->addWidget(B);
  Middle->addStretch();
  QPushButton* Up = Button(QString::fromUtf8("\u25B2"), "ButtonUp", "Move the field up");
  QPushButton* Down = Button(QString::fromUtf8("\u25BC"), "ButtonDown", "Move the field down");
  auto* Arrows = new QVBoxLayout;
  Arrows->addStretch();
  Arrows->addWidget(Up);
  Arrows->addWidget(Down);
  Arrows->addStretch();
  Lists->addWidget(AvailableGroup, 0, 0);
  Lists->addLayout(Middle, 0, 1);
  Lists->addWidget(VisibleGroup, 0, 2);
  Lists->addLayout(Arrows, 0, 3);
  Lists->setColumnStretch(0, 1);
  Lists->setColumnStretch(2, 1);
  Layout->addLayout(Lists, 1);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);

  connect(FInclude, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(FIncludeAll, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(FExclude, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(FExcludeAll, &QPushButton::clicked, this, [this] { ExcAllBtnClick(); });
  connect(Up, &QPushButton::clicked, this, [this] { ButtonUpClick(); });
  connect(Down, &QPushButton::clicked, this, [this] { ButtonDownClick(); });
  // IncludeBtnClick works on the selection, which a plain double click has just set to the row
  // under the mouse.
  connect(FAvailable, &QTreeWidget::itemDoubleClicked, this, [this] { IncludeBtnClick(); });
  connect(FVisible, &QTreeWidget::itemDoubleClicked, this, [this] { ExcludeBtnClick(); });
  connect(FEditAvailable, &QPushButton::clicked, this,
          [this] { ModifyFieldMetadata(*FAvailable); });
  connect(FEditVisible, &QPushButton::clicked, this, [this] { ModifyFieldMetadata(*FVisible); });
  // The button passes itself because ShowFieldInformation picks the list from its object name.
  // "ButtonShowInfoAvailable" contains "AVAIL" and leads to the available list;
  // "ButtonShowInfoVisible" does not and leads to the other.
  connect(InfoAvailable, &QPushButton::clicked, this,
          [this, InfoAvailable] { ShowFieldInformation(*InfoAvailable); });
  connect(InfoVisible, &QPushButton::clicked, this,
          [this, InfoVisible] { ShowFieldInformation(*InfoVisible); });

  // The lists' pop-up menus.
  const auto Action = [this](TFieldListBox* List, const QString& Text, const char* Name,
                             std::function<void(QAction&)> Run) {
    auto* A = new QAction(Text, List);
    A->setObjectName(Name);
    // Run is captured by value, since the connection outlives this call. The action goes along as
    // the sender, so that its object name can select the list just as a button's does.
    connect(A, &QAction::triggered, this, [A, Run] { Run(*A); });
    List->addAction(A);
    return A;
  };
  Action(FAvailable, "Make Selected Item Visible", "MakeSelectedItemVisible1",
         [this](QAction&) { IncludeBtnClick(); });
  Action(FAvailable, "Show Information on Selected", "ShowInformationOnSelectedAvailable1",
         [this](QAction& A) { ShowFieldInformation(A); });
  // Kept in a member, unlike the neighbouring entries, because EnableButtons switches it with the
  // list's edit button.
  FModifyAvailable = Action(FAvailable, "Modify Onscreen Label", "ModifyOnscreenLabelAvailable1",
                            [this](QAction&) { ModifyFieldMetadata(*FAvailable); });
  Action(FAvailable, "Restore Available Settings", "RestoreAvailableSettings1",
         [this](QAction&) { RestoreAvailableSettings(); });
  Action(FVisible, "Make Selected Item Invisible", "MakeSelectedItemInvisible1",
         [this](QAction&) { ExcludeBtnClick(); });
  Action(FVisible, "Show InfoShow Information on Selected", "ShowInformationOnSelectedVisible1",
         [this](QAction& A) { ShowFieldInformation(A); });
  FModifyVisible = Action(FVisible, "Modify Onscreen Label", "ModifyOnscreenLabelVisible1",
                          [this](QAction&) { ModifyFieldMetadata(*FVisible); });
  Action(FVisible, "Restore Default Settings", "RestoreDefaultSettings1",
         [this](QAction&) { RestoreDefaultVisibleSettings(); });
  resize(900, 520);
}

// Compares addresses, so it holds only for the module's own QueryNAPIS object, not for another
// dataset with the same fields. ModifyFieldMetadata uses the answer to choose the tag names.
bool TVisibleFieldsDlg::NapisDataSet() const {
  return CurDataSet != nullptr && CurDataSet == &FModule.Query("QueryNAPIS");
}

void TVisibleFieldsDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored. Filling the lists again then would throw away the user's unsaved moves.
  if (!Event->spontaneous()) FormShow();
}

void TVisibleFieldsDlg::FormShow() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
  FAvailable->clear();
  FVisible->clear();
  try {
    // Without a dataset both lists stay empty and EnableButtons turns the move and edit buttons
    // off. An empty CurMemoField counts as an empty setting, so the lists still fill.
    if (CurDataSet) {
      cairn::TCairnTable& Config = *FModule.TableConfig;
      if (!Config.Active()) FModule.OpenTable(Config, false);
      const std::string Setting =
          CurMemoField.empty() ? std::string() : Config.FieldByName(CurMemoField)->AsString();
      const TFieldLists Lists = FieldListsOf(*CurDataSet, FieldTagsOfSetting(Setting));
      for (const std::string& L : Lists.Available) FAvailable->InsertLine(-1, ToQString(L));
      for (const std::string& L : Lists.Visible) FVisible->InsertLine(-1, ToQString(L));
    }
  } catch (const std::exception& E) {
    LogError("TVisibleFieldsDlg.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  for (TFieldListBox* List : {FVisible, FAvailable})
    if (List->Count() > 0) List->setCurrentItem(List->topLevelItem(0));
  FAvailable->setFocus();
  EnableButtons();
}

// Must be asked before the lines are moved, as the selection goes with them. The -9999 for no
// selection needs no special case: SetItem clamps it to row 0.
int TVisibleFieldsDlg::GetFirstSelection(const TFieldListBox& List) {
  const std::vector<int> Rows = List.SelectedRows();
  return Rows.empty() ? -9999 : Rows.front();
}

void TVisibleFieldsDlg::SetItem(TFieldListBox& List, int Index) {
  List.setFocus();
  List.clearSelection();
  if (List.Count() > 0) {
    // The count test above is required, since clamp needs a lower bound no greater than the upper
    // one and an empty list would give 0 and -1. If the last of five rows was moved away, index 4
    // becomes 3, the new last row.
    Index = std::clamp(Index, 0, List.Count() - 1);
    QTreeWidgetItem* Item = List.topLevelItem(Index);
    List.setCurrentItem(Item);
    Item->setSelected(true);
  }
  // Also reached with an empty list, which is how the buttons go off after the last line has left.
  EnableButtons();
}

// Copies the lines first, then removes the rows from the bottom up so that the remaining row
// numbers stay right, and inserts last. In a list A B C D E with A and C dropped on E, Index
// starts at 4, falls to 3 and then 2 as they are taken out, and the result is B D A C E.
void TVisibleFieldsDlg::MoveSelected(TFieldListBox& List, TFieldListBox& Target, int Index) {
  const std::vector<int> Rows = List.SelectedRows();
  if (Rows.empty()) return;
  QStringList Lines;
  for (int Row : Rows) Lines << List.Line(Row);
  for (auto It = Rows.rbegin(); It != Rows.rend(); ++It) {
    // takeTopLevelItem hands over ownership, so the old item is deleted here; InsertLine builds a
    // new one from the copied line.
    delete List.takeTopLevelItem(*It);
    // Within one list the drop point moves up with the rows taken from above it.
    if (&List == &Target && Index > *It) --Index;
  }
  // Checked only after the removal, because Target may be the same list and have become shorter.
  // This also turns -1 into the end.
  if (Index < 0 || Index > Target.Count()) Index = Target.Count();
  Target.clearSelection();
  for (const QString& Line : Lines) {
    Target.InsertLine(Index, Line);
    Target.topLevelItem(Index)->setSelected(true);
    // Each line goes in after the one before it, which keeps the original order.
    ++Index;
  }
}

// Selects the row that moved up into the first gap, so repeated clicks work down the list. With
// rows 1 and 3 of five moved, row 1 is now the former row 2. With nothing selected no line moves
// and the first row gets selected.
void TVisibleFieldsDlg::IncludeBtnClick() {
  const int Index = GetFirstSelection(*FAvailable);
  MoveSelected(*FAvailable, *FVisible, -1);
  SetItem(*FAvailable, Index);
}

// Mirror of IncludeBtnClick: the lines go to the end of the available list, and the selection
// stays in the visible one.
void TVisibleFieldsDlg::ExcludeBtnClick() {
  const int Index = GetFirstSelection(*FVisible);
  MoveSelected(*FVisible, *FAvailable, -1);
  SetItem(*FVisible, Index);
}

void TVisibleFieldsDlg::IncAllBtnClick() {
  // Lines returns a copy, and the lines are appended in their order after those already visible;
  // the source is cleared only when all have been added.
  for (const QString& Line : FAvailable->Lines()) FVisible->InsertLine(-1, Line);
  FAvailable->clear();
  SetItem(*FAvailable, 0);
}

void TVisibleFieldsDlg::ExcAllBtnClick() {
  for (const QString& Line : FVisible->Lines()) FAvailable->InsertLine(-1, Line);
  FVisible->clear();
  SetItem(*FVisible, 0);
}

// Moves the current item alone, even if several are selected. No current item gives row -1, and
// that as well as the top row leaves the list unchanged.
void TVisibleFieldsDlg::ButtonUpClick() {
  QTreeWidgetItem* Current = FVisible->currentItem();
  const int Row = Current ? FVisible->indexOfTopLevelItem(Current) : -1;
  if (Row <= 0) return;
  QTreeWidgetItem* Item = FVisible->takeTopLevelItem(Row);
  // The same item goes back in, so nothing is deleted. From row 3 it goes to 2, and the line that
  // was there slides down to 3.
  FVisible->insertTopLevelItem(Row - 1, Item);
  FVisible->clearSelection();
  FVisible->setCurrentItem(Item);
  Item->setSelected(true);
}

void TVisibleFieldsDlg::ButtonDownClick() {
  QTreeWidgetItem* Current = FVisible->currentItem();
  const int Row = Current ? FVisible->indexOfTopLevelItem(Current) : -1;
  // The last row must stop here: once it was taken out, Row + 1 would lie past the end of the
  // shortened list and the item would not be inserted again.
  if (Row < 0 || Row >= FVisible->Count() - 1) return;
  QTreeWidgetItem* Item = FVisible->takeTopLevelItem(Row);
  // Row + 1 counts in the list without the item. Row 1 of four leaves three rows, and inserting at
  // 2 puts it behind its former successor.
  FVisible->insertTopLevelItem(Row + 1, Item);
  FVisible->clearSelection();
  FVisible->setCurrentItem(Item);
  Item->setSelected(true);
}

// Depends on the number of lines, not on the selection, so it has to run after every change that
// can fill or empty a list. SetItem, the drop handler and FormShow call it.
void TVisibleFieldsDlg::EnableButtons() {
  const bool Available = FAvailable->Count() > 0;
  const bool Visible = FVisible->Count() > 0;
  FInclude->setEnabled(Available);
  FIncludeAll->setEnabled(Available);
  FModifyAvailable->setEnabled(Available);
  FEditAvailable->setEnabled(Available);
  FExclude->setEnabled(Visible);
  FExcludeAll->setEnabled(Visible);
  FModifyVisible->setEnabled(Visible);
  FEditVisible->setEnabled(Visible);
}

void TVisibleFieldsDlg::ModifyFieldMetadata(TFieldListBox& List) {
  QStringList Tags;
  for (const std::string& Name : FieldTagNames(NapisDataSet())) Tags << ToQString(Name);
  const cairn::TDataSet* Napis = &FModule.Query("QueryNAPIS");
  // Opens a fresh dialog for each selected row, one after the other. Rewriting a line with SetLine
  // neither moves it nor changes the selection, so the row numbers collected at the start remain
  // right.
  for (int Row : List.SelectedRows()) {
    const std::string Line = FromQString(List.Line(Row));
    const std::string Name = GetFieldNameFromMemoLine(Line);
    TFormEditFieldLabel Dialog(this);
    Dialog.Setup(ToQString(MetadataLineLabel(Line)), ToQString(Name), Tags, MetadataLineTag(Line),
                 ToQString(ControlTypeCaption(Name)));
    const int Result = RunDialog ? RunDialog(Dialog) : Dialog.exec();
    // Cancel skips this row only; the dialogs for the remaining rows still follow.
    if (Result != QDialog::Accepted) continue;
    // The combo box position is passed as the tag and is -1 if none is chosen. The edited line
    // replaces the old one in the list only; it is stored when the main dialog is accepted.
    List.SetLine(Row, ToQString(EditedMetadataLine(CurDataSet, Napis, Line,
                                                   FromQString(Dialog.EditFieldLabel()->text()),
                                                   Dialog.ComboBoxTag()->currentIndex())));
  }
}

void TVisibleFieldsDlg::ShowFieldInformation(const QObject& Sender) {
  TFieldListBox& List =
      Sender.objectName().contains("AVAIL", Qt::CaseInsensitive) ? *FAvailable : *FVisible;
  if (!CurDataSet) return;
  for (int Row : List.SelectedRows()) {
    const std::string Line = FromQString(List.Line(Row));
    // The try is inside the loop, so a field that fails shows its error and the other selected
    // rows are still reported.
    try {
      const cairn::TField& Field = *CurDataSet->FieldByName(GetFieldNameFromMemoLine(Line));
      FModule.Prompt().Show(pkInformation, FieldInformationText(Field, GetTagFromMemoLine(Line)));
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
    }
  }
}

// Replaces the contents of Fill with the lines of the file in the data directory and empties the
// other list, so no line ends up in both. Like the moves, this changes only the widgets until OK.
void TVisibleFieldsDlg::Restore(TFieldListBox& Fill, TFieldListBox& Empty) {
  Fill.clear();
  try {
    for (const std::string& Line : ReadNAPISFieldsFile(DataDirectoryPath(FModule)))
      Fill.InsertLine(-1, ToQString(Line));
    // Cleared only after the whole file has been read, so a failed read leaves this list as it
    // was.
    Empty.clear();
  } catch (const std::exception& E) {
    LogError("TVisibleFieldsDlg.Restore", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  SetItem(Fill, 0);
}

void TVisibleFieldsDlg::RestoreAvailableSettings() {
  Restore(*FAvailable, *FVisible);
}

void TVisibleFieldsDlg::RestoreDefaultVisibleSettings() {
  Restore(*FVisible, *FAvailable);
}

void TVisibleFieldsDlg::done(int Result) {
  // accept and reject both arrive here, but only an accepted dialog stores its lists. It must
  // happen before the base call, which hides the dialog; a dialog that is not visible skips the
  // storing.
  if (Result == QDialog::Accepted && isVisible()) FormCloseQuery();
  QDialog::done(Result);
}

// Stores first and applies second. Errors are caught and shown here, so they do not keep the
// dialog open: done goes on to close it.
void TVisibleFieldsDlg::FormCloseQuery() {
  if (!CurDataSet || CurMemoField.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
  bool Disabled = false;
  // Runs on the early return and on exceptions too. The flag makes sure that controls are enabled
  // again only if this method disabled them, since the two calls must pair up.
  cairn::TScopeExit Enable([&] {
    if (Disabled) CurDataSet->EnableControls();
  });
  try {
    // Posts a pending edit of the dataset before its fields are rearranged below. If that raises
    // an exception, nothing has been written to the configuration yet.
    if (CurDataSet->Active() && Editing(*CurDataSet)) CurDataSet->Post();
    cairn::TCairnTable& Config = *FModule.TableConfig;
    if (!Config.Active()) FModule.OpenTable(Config, false);
    if (!Editing(Config)) Config.Edit();
    std::vector<std::string> Lines;
    for (const QString& Line : FVisible->Lines()) Lines.push_back(FromQString(Line));
    const std::string Setting = VisibleFieldsSetting(Lines);
    Config.FieldByName(CurMemoField)->SetAsString(Setting);
    // The choice is kept from here on: a failure in the steps below is reported, but this method
    // does not take the Post back.
    Config.Post();
    // A closed dataset has its setting stored all the same; only applying it is skipped.
    if (!CurDataSet->Active()) return;
    CurDataSet->DisableControls();
    Disabled = true;
    // Applies the lines taken from the stored text rather than from the list, so the dataset
    // follows exactly what was written. A count mismatch is reported but does not stop the last
    // step.
    const TAppliedVisibleFields Applied =
        ApplyVisibleFieldLines(*CurDataSet, SettingLines(Setting), &FModule.Query("QueryNAPIS"));
    if (Applied.CountMismatch) FModule.Prompt().Show(pkError, VisibleFieldCountErrorText);
    FModule.Opener().SetDatasetFieldVisibilityAndLabelsFromStoredSettings(CurDataSet->Name());
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("TVisibleFieldsDlg.FormCloseQuery", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
