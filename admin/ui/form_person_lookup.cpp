/*
 * Runs a modal search over a table of people: text typed above a grid moves the table's current
 * record, and the record's number is handed back on closing. FLookup owns the open table and its
 * position; the model and grid mirror it. Keystrokes pass through the event filter to Typed, which
 * searches and then lets ShowCurrentRow bring the grid into step, while the user's own moves in
 * the grid go back through GotoRow. FShowingRow keeps those two directions from feeding each
 * other. The two final classes supply the lookup kind and caption, and one also resizes its
 * controls for the screen density.
 */
#include "admin/ui/form_person_lookup.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// The find entries' captions, by control name.
QString EntryCaption(const char* Name) {
  // Copied into a std::string so that == compares text; on two char pointers it would compare
  // addresses. A name not listed becomes its own caption. The ampersand marks the Alt key that
  // jumps to the entry through the label's buddy.
  const std::string N(Name);
  if (N == "editFindLastName") return "&Last Name";
  if (N == "editFindFirstName") return "&First Name";
  if (N == "EditFindClientID") return "Client &ID";
  if (N == "EditFindAddress") return "&Address";
  if (N == "EditFindZIP") return "&ZIP";
  if (N == "EditFindOrganization") return "&Organization";
  if (N == "EditFindPhone") return "&Phone";
  return ToQString(N);
}

}  // namespace

TFormPersonLookup::TFormPersonLookup(TDataModule1& Module, const TLookupKind& Kind,
                                     const char* Caption, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FLookup(Module, Kind) {
  setWindowTitle(Caption);
  // The table has to be open before the model is built on it and reads its rows.
  FLookup.Open();
  FModel = std::make_unique<TDataSetGridModel>(FLookup.Table());
  FModel->SetAllFields(true);
  FModel->Reload();

  auto* Layout = new QHBoxLayout(this);
  auto* Left = new QVBoxLayout;
  auto* Finds = new QGridLayout;
  Finds->setHorizontalSpacing(4);
  for (size_t I = 0; I < Kind.Entries.size(); ++I) {
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(Kind.Entries[I].Name);
    auto* Label = new QLabel(EntryCaption(Kind.Entries[I].Name), this);
    Label->setBuddy(Edit);
    Finds->addWidget(Label, 0, static_cast<int>(I));
    Finds->addWidget(Edit, 1, static_cast<int>(I));
    Edit->installEventFilter(this);
    FEntries.push_back(Edit);
  }
  Finds->setColumnStretch(static_cast<int>(Kind.Entries.size()), 1);
  Left->addLayout(Finds);

  FGrid = new QTableView(this);
  FGrid->setObjectName("DBGrid1");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->verticalHeader()->hide();
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  // The model carries all fields, so everything is hidden first and only the kind's columns are
  // shown again.
  for (int C = 0; C < FModel->columnCount(); ++C) FGrid->setColumnHidden(C, true);
  int Visual = 0;
  const int CharWidth = FGrid->fontMetrics().averageCharWidth();
  // Visual advances only for fields the model has, so a missing one leaves no gap: with the second
  // of three fields absent, the first and third take positions 0 and 1. At an average character
  // width of 7 pixels, ADDRESS1 gets 168 and the other columns 98.
  for (const char* Field : Kind.Columns) {
    const int C = FModel->ColumnOf(Field);
    if (C < 0) continue;
    FGrid->setColumnHidden(C, false);
    FGrid->horizontalHeader()->moveSection(FGrid->horizontalHeader()->visualIndex(C), Visual++);
    FGrid->setColumnWidth(C, CharWidth * (std::string_view(Field) == "ADDRESS1" ? 24 : 14));
  }
  FGrid->horizontalHeader()->setStretchLastSection(true);
  int Width = 0;
  for (int C = 0; C < FModel->columnCount(); ++C)
    if (!FGrid->isColumnHidden(C)) Width += FGrid->columnWidth(C);
  // Every column in view, beside the vertical scroll bar.
  FGrid->setMinimumSize(
      Width + 2 * FGrid->frameWidth() + FGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4,
      FGrid->verticalHeader()->defaultSectionSize() * 12);
  Left->addWidget(FGrid, 1);
  Layout->addLayout(Left, 1);
  connect(FGrid, &QTableView::doubleClicked, this, [this] { done(QDialog::Accepted); });
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            // Only the user's own moves in the grid: the view also sets a current row of its
            // own when it is first shown.
            if (Current.isValid() && !FShowingRow && FGrid->hasFocus())
              FModel->GotoRow(Current.row());
          });

  FSidePanel = new QWidget(this);
  FSidePanel->setObjectName("PanelSide");
  auto* Side = new QVBoxLayout(FSidePanel);
  Side->setContentsMargins(0, 0, 0, 0);
  auto* OK = new QPushButton("&OK", FSidePanel);
  OK->setObjectName("btnOK");
  OK->setDefault(true);
  OK->setAutoDefault(true);
  auto* Cancel = new QPushButton("&Cancel", FSidePanel);
  Cancel->setObjectName("btnCancel");
  // Lowers the buttons by the height of one find entry; a kind without entries gets no gap.
  Side->addSpacing(FEntries.empty() ? 0 : FEntries.front()->sizeHint().height());
  Side->addWidget(OK);
  Side->addWidget(Cancel);
  Side->addStretch(1);
  Layout->addWidget(FSidePanel);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowCurrentRow(false);
}

TFormPersonLookup::~TFormPersonLookup() = default;

int32_t TFormPersonLookup::CurrentID() const {
  return FLookup.CurrentID();
}

void TFormPersonLookup::SetCurrentID(int32_t Value) {
  FLookup.SetCurrentID(Value);
  ShowCurrentRow(false);
}

// Callers pass true only when the row order may differ from what the model last read. A negative
// row means there is nothing to select, and the grid stays as it is. The flag covers selectRow
// because that call emits currentRowChanged, which would otherwise move the table again.
void TFormPersonLookup::ShowCurrentRow(bool Reload) {
  if (Reload) FModel->Reload();
  const int Row = FModel->CurrentRecordRow();
  if (Row < 0) return;
  FShowingRow = true;
  FGrid->selectRow(Row);
  FShowingRow = false;
  // Scrolls to the column standing first on screen, as model column 0 may be hidden and a table
  // view does not scroll to a hidden cell.
  FGrid->scrollTo(FModel->index(Row, FGrid->horizontalHeader()->logicalIndex(0)));
}

void TFormPersonLookup::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example on restoring a minimised window;
  // acting on them would wipe what the user had typed.
  if (Event->spontaneous()) return;
  // A position that cannot be restored is only logged, so the dialog still opens.
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, FLookup.Kind().FormKey, FModule.UserIniFileName());
  } catch (const std::exception&) {
    LogException("FormShow", std::current_exception());
  }
  FLookup.ClearFilter();
  ShowCurrentRow(false);
  for (QLineEdit* Edit : FEntries) Edit->clear();
  if (!FEntries.empty()) FEntries.front()->setFocus();
}

// Searches for the text as it would read with the new character, and puts it in the entry only on
// a match. With "Smi" present and "t" typed, "Smit" is sought; if nobody matches, the entry keeps
// "Smi". The index name is taken before the search, since a search may switch the index and the
// grid must then be reread, even when nothing was found.
void TFormPersonLookup::Typed(size_t Entry, const QString& Character) {
  const std::string Before = FLookup.Table().IndexName();
  const QString Text = FEntries[Entry]->text() + Character;
  const bool Found = FLookup.Search(Entry, FromQString(Text));
  ShowCurrentRow(FLookup.Table().IndexName() != Before);
  if (!Found) {
    QApplication::beep();
    return;
  }
  FEntries[Entry]->setText(Text);
}

bool TFormPersonLookup::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning false lets the watched control handle the event itself, while true swallows it.
  const auto Found = std::find(FEntries.begin(), FEntries.end(), Watched);
  if (Found == FEntries.end()) return QDialog::eventFilter(Watched, Event);
  const size_t Entry = static_cast<size_t>(Found - FEntries.begin());
  if (Event->type() == QEvent::FocusIn) {
    // Entering one entry empties the others.
    for (QLineEdit* Other : FEntries)
      if (Other != *Found) Other->clear();
    return false;
  }
  if (Event->type() != QEvent::KeyPress) return false;
  auto* Key = static_cast<QKeyEvent*>(Event);
  if (Key->key() == Qt::Key_Down) {
    FGrid->setFocus();
    return true;
  }
  // Deleting is left to the line edit and starts no new search.
  if (Key->key() == Qt::Key_Backspace) return false;
  const QString Character = Key->text();
  // Enter, Tab and shortcuts go on to their usual handling, so Enter can still reach the default
  // button.
  if (Character.isEmpty() || !Character.at(0).isPrint() ||
      (Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  // An exception must not escape into Qt's event dispatch, so it is shown here. The key counts as
  // handled either way, because Typed has already set the text and passing it on would insert the
  // character twice.
  try {
    Typed(Entry, Character);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  return true;
}

// OK, Cancel and a double click all end here, as accept and reject call done. The number must be
// read before Close, while the table still has a current record.
void TFormPersonLookup::done(int Result) {
  // Whichever button closes it; callers read the number only after OK.
  ID = FLookup.CurrentID();
  FLookup.Close();
  try {
    SaveFormPos(TPositionedWidget(*this), FLookup.Kind().FormKey, FModule.UserIniFileName());
  } catch (const std::exception&) {
    LogException("FormClose", std::current_exception());
  }
  QDialog::done(Result);
}

TFormClientLookup::TFormClientLookup(TDataModule1& Module, QWidget* Parent)
    : TFormPersonLookup(Module, ClientLookupKind(), "Client Lookup", Parent) {
  setObjectName("FormClientLookup");
}

TFormIndividualLookup::TFormIndividualLookup(TDataModule1& Module, QWidget* Parent)
    : TFormPersonLookup(Module, IndividualLookupKind(), "Individual Lookup", Parent) {
  setObjectName("FormIndividualLookup");
  // Called here and not in the base constructor, where a virtual call would reach only the base's
  // empty version.
  Rescale(logicalDpiX());
}

// The layout is positional, so it applies only when the kind has exactly seven columns and the
// model knows them all; -1 marks an unknown one. The seventh column's present width and the row
// height feed the calculation, so they are read before any width is changed. Without a layout for
// this density, the sizes from the base constructor stay.
void TFormIndividualLookup::Rescale(int Dpi) {
  std::vector<int> Columns;
  for (const char* Field : FLookup.Kind().Columns) Columns.push_back(FModel->ColumnOf(Field));
  if (Columns.size() != 7 || std::find(Columns.begin(), Columns.end(), -1) != Columns.end()) return;
  const int RowHeight = FGrid->verticalHeader()->defaultSectionSize();
  const std::optional<TIndividualLookupLayout> Layout =
      IndividualLookupLayout(Dpi, FGrid->columnWidth(Columns[6]), RowHeight);
  if (!Layout) return;
  for (size_t I = 0; I < 7; ++I) FGrid->setColumnWidth(Columns[I], Layout->Columns[I]);
  FGrid->setMinimumSize(Layout->ClientWidth, Layout->GridHeight);
  for (size_t I = 0; I < FEntries.size() && I < 4; ++I)
    FEntries[I]->setFixedWidth(Layout->Entries[I]);
  FSidePanel->setFixedWidth(Layout->SidePanel);
}

}  // namespace bv
