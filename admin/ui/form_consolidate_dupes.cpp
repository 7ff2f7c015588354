/*
 * Shows two records side by side, lets the user correct or copy values into the retained one, and
 * then merges them. The comparison held by the rules object is the single shared state: the model
 * reads and edits it for the table, the delegate picks cell editors from it, and the form changes
 * it through Retrieve, Move, Undo and Consolidate. Each of those clicks runs through Busy, which
 * handles the cursor and errors and then recomputes which actions are enabled. The two concrete
 * forms at the end supply only the rules, the captions and the lookup dialog.
 */
#include "admin/ui/form_consolidate_dupes.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "admin/ui/form_person_lookup.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Lines shown read-only are drawn in the inactive caption colour.
const QColor ReadOnlyLineColour(0xBF, 0xCD, 0xDB);

// A button that runs an action and follows its enabled state.
QPushButton* ActionButton(QAction* Action, const QString& Caption, const char* Name,
                          QWidget* Parent) {
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(Name);
  // In a dialog, an auto-default button can be clicked by Enter in a line edit. Turning this off
  // keeps Enter in an entry from starting a retrieve or a consolidation.
  Button->setAutoDefault(false);
  QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
  QObject::connect(Action, &QAction::changed, Button,
                   [Button, Action] { Button->setEnabled(Action->isEnabled()); });
  // QAction::changed fires only on later changes, so the state at creation has to be copied once
  // by hand.
  Button->setEnabled(Action->isEnabled());
  return Button;
}

}  // namespace

// ---- TComparisonModel

int TComparisonModel::rowCount(const QModelIndex& Parent) const {
  // The table is flat. A valid parent means a cell is being asked for children, and cells have
  // none.
  return Parent.isValid() ? 0 : static_cast<int>(FComparison.LineCount());
}

int TComparisonModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : 2;
}

QVariant TComparisonModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const size_t Line = static_cast<size_t>(Index.row());
  const size_t Row = static_cast<size_t>(Index.column());
  const bool YesNo = FComparison.Line(Line).Kind() == lkYesNo;
  if (YesNo && Role == Qt::CheckStateRole) {
    // Without a loaded record no check state is returned, so no box is drawn at all. This differs
    // from a loaded record with an empty value, which gets the partial mark below.
    if (!FComparison.HasRow(Row)) return {};
    const cairn::Variant& Value = FComparison.Value(Row, Line);
    // An empty yes/no value is shown as neither yes nor no. The test must come before AsBoolean,
    // which is then asked only for values that hold something.
    if (IsEmptyValue(Value)) return Qt::PartiallyChecked;
    return Value.AsBoolean() ? Qt::Checked : Qt::Unchecked;
  }
  // A yes/no line shows its box alone.
  if (YesNo && Role == Qt::DisplayRole) return {};
  if (Role == Qt::DisplayRole)
    return FComparison.HasRow(Row) ? ToQString(FComparison.Text(Row, Line)) : QString();
  if (Role == Qt::EditRole)
    return FComparison.HasRow(Row) ? ToQString(FComparison.EditText(Row, Line)) : QString();
  if (Role == Qt::BackgroundRole && FComparison.Line(Line).Shaded) return ReadOnlyLineColour;
  // Bold marks a retained value that the comparison reports as changed. The duplicate column stays
  // in the normal font.
  if (Role == Qt::FontRole && Row == TDupeComparison::Retained && FComparison.Changed(Line)) {
    QFont Bold;
    Bold.setBold(true);
    return Bold;
  }
  return {};
}

bool TComparisonModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  // Only the retained column takes input. An invalid index has column -1, so it is turned away
  // here too, before its row is converted to an unsigned line number.
  if (Index.column() != 0) return false;
  const size_t Line = static_cast<size_t>(Index.row());
  bool Changed = false;
  if (Role == Qt::CheckStateRole) {
    // Anything other than Qt::Checked counts as unticking, so user input gives a plain yes or no
    // and does not bring back the partial state.
    Changed = FComparison.Tick(Line, Value.toInt() == Qt::Checked);
  } else if (Role == Qt::EditRole) {
    const std::string Text = FromQString(Value.toString());
    Changed = FComparison.Edit(Line, Text);
    // A false result from Edit does not by itself mean a refusal. Refusal is asked for the reason,
    // and an empty text means there is nothing to report.
    if (!Changed && OnRefused) {
      const std::string Refusal = FComparison.Refusal(Line, Text);
      if (!Refusal.empty()) OnRefused(Refusal);
    }
  }
  if (Changed) emit dataChanged(Index, Index);
  return Changed;
}

Qt::ItemFlags TComparisonModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TComparisonLine& Line = FComparison.Line(static_cast<size_t>(Index.row()));
  // Editing needs a loaded retained record and a line that is not read-only. Yes/no lines get the
  // checkable flag instead of the editable one, so they are ticked in place and no text editor
  // opens on them.
  if (Index.column() == 0 && FComparison.HasRow(TDupeComparison::Retained) && !Line.ReadOnly)
    Flags |= Line.Kind() == lkYesNo ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
  return Flags;
}

// The column argument is ignored because only column 0 is ever flagged editable. A row outside the
// comparison gets the default TColumn rather than an out-of-range line.
TFieldCellDelegate::TColumn TComparisonDelegate::CellColumn(int Row, int) const {
  TColumn C;
  if (Row < 0 || static_cast<size_t>(Row) >= FComparison.LineCount()) return C;
  const TComparisonLine& Line = FComparison.Line(static_cast<size_t>(Row));
  C.Minimum = Line.Minimum;
  C.Maximum = Line.Maximum;
  switch (Line.Kind()) {
    case lkDate:
      C.Kind = ckDate;
      break;
    case lkWholeNumber:
      C.Kind = ckWholeNumber;
      break;
    case lkNumber:
    case lkMoney:
      C.Kind = ckNumber;
      break;
    default:
      C.Kind = ckText;
      C.MaxLength = Line.Size;
      // The range copied above is meant for dates and numbers. Text lines are limited by length
      // instead, so both bounds are cleared again.
      C.Minimum = C.Maximum = std::nullopt;
  }
  return C;
}

QVariant TComparisonModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Horizontal) return Section == 0 ? "Retained" : "Duplicate";
  return ToQString(FComparison.Line(static_cast<size_t>(Section)).Caption);
}

void TComparisonModel::LineChanged(size_t Line) {
  const int Row = static_cast<int>(Line);
  // Covers both cells of the line, and names no roles, so views refresh the text as well as the
  // bold font.
  emit dataChanged(index(Row, 0), index(Row, 1));
}

// ---- TFormConsolidateDupes

TFormConsolidateDupes::TFormConsolidateDupes(TDataModule1& Module,
                                             std::unique_ptr<TDupeConsolidationRules> Rules,
                                             const TCaptions& Captions, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::move(Rules)), FCaptions(Captions) {
  // FCaptions copies pointers, not text. The strings must outlive the form, which the literals
  // passed by the derived constructors do.
  setWindowTitle(Captions.Title);
  // The model keeps a reference to the comparison owned by FRules. FRules is declared before
  // FModel, so on destruction the model goes first; keep that order.
  FModel = std::make_unique<TComparisonModel>(FRules->Comparison());

  FRetrieve = new QAction("Retrieve Dupes", this);
  FRetrieve->setObjectName("ActionRetrieveDupes");
  FMove = new QAction("Move Selected Data Right To Left", this);
  FMove->setObjectName("ActionMoveSelectedData");
  FMove->setShortcut(QKeySequence("Ctrl+M"));
  FUndo = new QAction("Undo Move", this);
  FUndo->setObjectName("ActionUndoMove");
  FUndo->setShortcut(QKeySequence::Undo);
  FConsolidate = new QAction("Consolidate Records", this);
  FConsolidate->setObjectName("ActionConsolidateRecords");
  connect(FRetrieve, &QAction::triggered, this, &TFormConsolidateDupes::RetrieveClick);
  connect(FMove, &QAction::triggered, this, &TFormConsolidateDupes::MoveClick);
  connect(FUndo, &QAction::triggered, this, &TFormConsolidateDupes::UndoClick);
  connect(FConsolidate, &QAction::triggered, this, &TFormConsolidateDupes::ConsolidateClick);

  auto* Layout = new QVBoxLayout(this);
  auto* Entries = new QFormLayout;
  // Builds one labelled entry with its lookup button and returns the edit. Both entries share
  // EntryChanged, which reads both edits and the table, so no text may be set before the
  // constructor has created them all.
  auto Entry = [&](const char* Name, const char* Caption) {
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(Name);
    // Ten characters are enough for the largest int32_t, 2147483647.
    Edit->setMaxLength(10);
    auto* Button = new QToolButton(this);
    Button->setObjectName(std::string(Name).append("Button").c_str());
    Button->setText("...");
    Button->setToolTip("Look up");
    // Keeps the button out of the tab order, so Tab goes from one number to the next and clicking
    // the button leaves the focus where it was.
    Button->setFocusPolicy(Qt::NoFocus);
    auto* Row = new QHBoxLayout;
    Row->setSpacing(2);
    Row->addWidget(Edit);
    Row->addWidget(Button);
    Row->addStretch(1);
    auto* Label = new QLabel(Caption, this);
    // The buddy makes the & letter in the label text a shortcut that moves the focus to this edit.
    Label->setBuddy(Edit);
    Entries->addRow(Label, Row);
    // textChanged also fires for setText, so a number filled in by Lookup takes the same path as a
    // typed one.
    connect(Edit, &QLineEdit::textChanged, this, &TFormConsolidateDupes::EntryChanged);
    connect(Button, &QToolButton::clicked, this, [this, Edit] { Lookup(*Edit); });
    return Edit;
  };
  FRetained = Entry(Captions.RetainedName, Captions.RetainedLabel);
  FDuplicate = Entry(Captions.DuplicateName, Captions.DuplicateLabel);
  auto* Top = new QHBoxLayout;
  Top->addLayout(Entries);
  auto* Retrieve = ActionButton(FRetrieve, Captions.RetrieveButton, "ButtonRetrieve", this);
  Top->addWidget(Retrieve, 0, Qt::AlignBottom);
  Top->addStretch(1);
  Layout->addLayout(Top);

  auto* Moves = new QHBoxLayout;
  auto* MoveButton = new QToolButton(this);
  MoveButton->setDefaultAction(FMove);
  MoveButton->setObjectName("ButtonMove");
  auto* UndoButton = new QToolButton(this);
  UndoButton->setDefaultAction(FUndo);
  UndoButton->setObjectName("ButtonUndo");
  Moves->addWidget(MoveButton);
  Moves->addWidget(UndoButton);
  Moves->addStretch(1);
  Layout->addLayout(Moves);

  FInspector = new QTableView(this);
  FInspector->setObjectName("Inspector");
  FInspector->setModel(FModel.get());
  FDelegate = new TComparisonDelegate(FRules->Comparison(), FInspector);
  FInspector->setItemDelegate(FDelegate);
  // A refused value leaves the comparison unedited; the user is told why through the module's
  // prompt.
  FModel->OnRefused = [this](const std::string& Refusal) {
    FModule.Prompt().Show(pkWarning, Refusal);
  };
  FInspector->setSelectionBehavior(QAbstractItemView::SelectRows);
  FInspector->setSelectionMode(QAbstractItemView::SingleSelection);
  FInspector->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  FInspector->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  FInspector->verticalHeader()->setDefaultSectionSize(FInspector->fontMetrics().height() + 6);
  FInspector->setContextMenuPolicy(Qt::ActionsContextMenu);
  // With the ActionsContextMenu policy, the actions added to the table become its right-click
  // menu.
  FInspector->addActions({FRetrieve, FMove, FUndo, FConsolidate});
  // Room for about 80 average characters and 16 lines. The row height must be set first, because
  // it is read back here.
  FInspector->setMinimumSize(FInspector->fontMetrics().averageCharWidth() * 80,
                             FInspector->verticalHeader()->defaultSectionSize() * 16);
  Layout->addWidget(FInspector, 1);
  // Move depends on the current line, so the actions are refreshed when it changes. The connection
  // must follow setModel, which gives the view a new selection model.
  connect(FInspector->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TFormConsolidateDupes::UpdateActions);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(ActionButton(FConsolidate, "Consolidate", "ButtonConsolidate", this));
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  UpdateActions();
}

TFormConsolidateDupes::~TFormConsolidateDupes() = default;

void TFormConsolidateDupes::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. They must not reposition the window or move the focus.
  if (Event->spontaneous()) return;
  if (FCaptions.PositionKey) {
    try {
      TPositionedWidget Position(*this);
      SetFormPos(Position, FCaptions.PositionKey, FModule.UserIniFileName());
    } catch (const std::exception&) {
      // A position that cannot be read is only logged, and the window opens where it is.
      LogException("FormShow", std::current_exception());
    }
  }
  FRetained->setFocus();
}

// QDialog's accept and reject both end here, so the position is saved however the window is
// closed. It is saved before the base call hides the window, and a failure does not keep the
// window from closing.
void TFormConsolidateDupes::done(int Result) {
  if (FCaptions.PositionKey) {
    try {
      SaveFormPos(TPositionedWidget(*this), FCaptions.PositionKey, FModule.UserIniFileName());
    } catch (const std::exception&) {
      LogException("FormClose", std::current_exception());
    }
  }
  QDialog::done(Result);
}

void TFormConsolidateDupes::EntryChanged() {
  // The rules look at both entries after each change and answer with the entry that should get the
  // focus: 1 for the retained, 2 for the duplicate, anything else leaves it alone.
  switch (FRules->CheckEntries(FromQString(FRetained->text()), FromQString(FDuplicate->text()))) {
    case 1:
      FRetained->setFocus();
      break;
    case 2:
      FDuplicate->setFocus();
      break;
    default:
      break;
  }
  UpdateActions();
}

void TFormConsolidateDupes::UpdateActions() {
  const std::string R = FromQString(FRetained->text());
  const std::string D = FromQString(FDuplicate->text());
  // Retrieve depends on the two entry texts alone, while Consolidate also asks the rules object.
  // Buttons tied to these actions follow by themselves through QAction::changed.
  FRetrieve->setEnabled(TDupeConsolidationRules::CanRetrieve(R, D));
  FConsolidate->setEnabled(FRules->CanConsolidate(R, D));
  const QModelIndex Current = FInspector->currentIndex();
  const TDupeComparison& C = FRules->Comparison();
  // Moving needs both records loaded, a current line and a line marked movable. The validity test
  // must come before Line, since an invalid index has row -1.
  FMove->setEnabled(C.RowCount() == 2 && Current.isValid() &&
                    C.Line(static_cast<size_t>(Current.row())).Movable);
  FUndo->setEnabled(C.CanUndo());
}

void TFormConsolidateDupes::Busy(const std::function<void()>& Step) {
  // Override cursors form a stack, so this push needs exactly one pop on each path below. On an
  // error the pop comes before the message, so the prompt does not appear under the wait cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    Step();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    QApplication::restoreOverrideCursor();
    FModule.Opener().RestoreDefaultCursor();
    FModule.Prompt().Show(pkError, E.what());
    UpdateActions();
    return;
  }
  QApplication::restoreOverrideCursor();
  FModule.Opener().RestoreDefaultCursor();
  UpdateActions();
}

void TFormConsolidateDupes::Lookup(QLineEdit& Entry) {
  const std::optional<int32_t> Current = EntryNumber(FromQString(Entry.text()));
  // An entry that yields no number is passed as 0, which the MakeLookup overrides take as no
  // starting record.
  std::unique_ptr<QDialog> Dialog = MakeLookup(Current.value_or(0));
  int Result;
  // With the hook set, the dialog is shown without its own event loop, and the hook must finish it
  // before returning, because the result is read straight afterwards.
  if (OnLookupShown) {
    Dialog->show();
    OnLookupShown(*Dialog);
    Result = Dialog->result();
  } else {
    Result = Dialog->exec();
  }
  // The answer is read while the dialog still exists. If 57 is chosen, "57" is written to the
  // entry, which triggers EntryChanged. A cancelled lookup leaves the entry as it was.
  if (Result == QDialog::Accepted) Entry.setText(QString::number(LookupAnswer(*Dialog)));
}

void TFormConsolidateDupes::RetrieveClick() {
  Busy([this] {
    // Consolidate is switched off while the records are being fetched. UpdateActions at the end of
    // Busy decides its state anew, also after an error.
    FConsolidate->setEnabled(false);
    FRules->Retrieve(FromQString(FRetained->text()), FromQString(FDuplicate->text()));
    FModel->Reset();
  });
}

void TFormConsolidateDupes::MoveClick() {
  const QModelIndex Current = FInspector->currentIndex();
  if (!Current.isValid()) return;
  Busy([&] {
    // Only the moved line is refreshed, and only if Move reports a change. Unlike a reset this
    // keeps the current row, so the user can carry on from the same line.
    if (FRules->Comparison().Move(static_cast<size_t>(Current.row())))
      FModel->LineChanged(static_cast<size_t>(Current.row()));
  });
}

void TFormConsolidateDupes::UndoClick() {
  Busy([this] {
    FRules->Comparison().Undo();
    // A reset clears the view's selection model without emitting its signals. The UpdateActions
    // call that ends Busy is therefore what disables Move until a line is picked again.
    FModel->Reset();
  });
}

void TFormConsolidateDupes::ConsolidateClick() {
  // Consolidate takes no numbers, so the entries as they now read are put to the rules once more
  // before anything is merged.
  if (!FRules->CanConsolidate(FromQString(FRetained->text()), FromQString(FDuplicate->text())))
    return;
  Busy([this] {
    FRules->Consolidate();
    FModel->Reset();
  });
}

// ---- The two forms

TFormConsolidateDupeClients::TFormConsolidateDupeClients(TDataModule1& Module, QWidget* Parent)
    : TFormConsolidateDupes(Module, std::make_unique<TConsolidateClientsRules>(Module),
                            {"Consolidate Duplicate Clients", "RzButtonEditRetained",
                             "Person ID, Re&tained:", "RzButtonEditDuplicated",
                             "Person ID, D&uplicated:", "Retrieve", "CondolidateDuplicateClients"},
                            Parent) {
  setObjectName("FormConsolidateDupeClients");
}

std::unique_ptr<QDialog> TFormConsolidateDupeClients::MakeLookup(int32_t Current) {
  // The form is the dialog's parent for window placement, but the returned pointer owns it. Qt
  // removes a deleted child from its parent, so it is not deleted twice.
  auto Dialog = std::make_unique<TFormClientLookup>(FModuleRef(), this);
  if (Current != 0) Dialog->SetPerson_ID(Current);
  return Dialog;
}

int32_t TFormConsolidateDupeClients::LookupAnswer(QDialog& Lookup) const {
  // The cast holds because Lookup passes in the very dialog that MakeLookup created. Change the
  // dialog type in both methods together.
  return static_cast<TFormClientLookup&>(Lookup).ID;
}

TFormConsolidateDupeIndividuals::TFormConsolidateDupeIndividuals(TDataModule1& Module,
                                                                 QWidget* Parent)
    : TFormConsolidateDupes(Module, std::make_unique<TConsolidateIndividualsRules>(Module),
                            {"Consolidate Duplicate Individuals", "RzButtonEditRetainedID",
                             "Indiv ID, to be re&tained:", "RzButtonEditDuplicatedID",
                             "Indiv ID, d&uplicated:", "&Retrieve", nullptr},
                            Parent) {
  setObjectName("FormConsolidateDupeIndividuals");
}

// Works as in the clients form, with its own dialog type and number setter; LookupAnswer below
// must cast to the same type.
std::unique_ptr<QDialog> TFormConsolidateDupeIndividuals::MakeLookup(int32_t Current) {
  auto Dialog = std::make_unique<TFormIndividualLookup>(FModuleRef(), this);
  if (Current != 0) Dialog->SetIndiv_ID(Current);
  return Dialog;
}

int32_t TFormConsolidateDupeIndividuals::LookupAnswer(QDialog& Lookup) const {
  return static_cast<TFormIndividualLookup&>(Lookup).ID;
}

}  // namespace bv
