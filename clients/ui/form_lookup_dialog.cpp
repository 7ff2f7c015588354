/*
 * Lets the user pick a record of a dataset from a grid. The grid's model covers all the fields,
 * and the request decides which columns are visible, in what order and how wide. Searching only
 * moves the grid's selection; accept then moves the dataset itself to the chosen row, so the
 * caller reads the answer from the list it passed in. Port wraps all this into a function that
 * returns whether a row was accepted.
 */
#include "clients/ui/form_lookup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/ui/dataset_grid_model.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"

namespace bv {

TFormLookupDialog::TFormLookupDialog(cairn::TDataSet& List, const TLookupRequest& Request,
                                     QWidget* Parent)
    : QDialog(Parent), FList(List), FRequest(Request) {
  setObjectName("FormLookupDialog");
  setWindowTitle(ToQString(Request.Caption));
  // RecNo counts from 1 and grid rows from 0, so record 5 starts on row 4. A list without a
  // current record starts on row 0.
  const int StartRow = List.RecNo() > 0 ? List.RecNo() - 1 : 0;
  FModel = std::make_unique<TDataSetGridModel>(List);
  FModel->SetAllFields(true);
  FModel->Reload();

  auto* Layout = new QVBoxLayout(this);
  auto* SearchRow = new QHBoxLayout;
  auto* SearchByLabel = new QLabel("Search &by:", this);
  FSearchBy = new QComboBox(this);
  FSearchBy->setObjectName("ComboSearchBy");
  SearchByLabel->setBuddy(FSearchBy);
  auto* SearchLabel = new QLabel("&Search for:", this);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("EditSearch");
  SearchLabel->setBuddy(FSearch);
  SearchRow->addWidget(SearchByLabel);
  SearchRow->addWidget(FSearchBy);
  SearchRow->addWidget(SearchLabel);
  SearchRow->addWidget(FSearch, 1);
  Layout->addLayout(SearchRow);

  FGrid = new QTableView(this);
  FGrid->setObjectName("GridLookup");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->verticalHeader()->hide();
  const int CharWidth = QFontMetrics(font()).averageCharWidth();
  int Width = 0;
  for (int C = 0; C < FModel->columnCount(); ++C) FGrid->setColumnHidden(C, true);
  // The requested columns in their order, titled and sized in characters.
  int Visual = 0;
  for (const TLookupColumn& Column : Request.Columns) {
    const int C = ColumnOf(Column.Field);
    // A requested field that the list does not have is skipped and uses up no place in Visual.
    if (C < 0) continue;
    FGrid->setColumnHidden(C, false);
    FModel->setHeaderData(C, Qt::Horizontal,
                          ToQString(Column.Title.empty() ? Column.Field : Column.Title),
                          Qt::DisplayRole);
    // Each move shifts other columns, so the column's present place is looked up afresh every
    // time.
    FGrid->horizontalHeader()->moveSection(FGrid->horizontalHeader()->visualIndex(C), Visual++);
    // Two characters of room are added: a Width of 10 gives 12 average characters.
    FGrid->setColumnWidth(C, (Column.Width + 2) * CharWidth);
    Width += (Column.Width + 2) * CharWidth;
    // The model's column goes along as the item's data, because the position in the combo differs
    // from it once columns are skipped or reordered.
    FSearchBy->addItem(ToQString(Column.Title.empty() ? Column.Field : Column.Title), C);
  }
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setMinimumSize(Width + 40, 260);
  Layout->addWidget(FGrid, 1);
  connect(FGrid, &QTableView::doubleClicked, this, &TFormLookupDialog::accept);
  connect(FSearch, &QLineEdit::textEdited, this, &TFormLookupDialog::Search);

  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &TFormLookupDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  // A start row past the end falls back to the last one: row 4 in a grid of 3 rows becomes row 2.
  if (FModel->rowCount() > 0) FGrid->selectRow(std::min(StartRow, FModel->rowCount() - 1));
  FSearch->setFocus();
}

TFormLookupDialog::~TFormLookupDialog() = default;

// Looks the column up by its field name, ignoring case, and not by its title, which the request
// may replace. Gives -1 if there is none.
int TFormLookupDialog::ColumnOf(const std::string& Field) const {
  for (int C = 0; C < FModel->columnCount(); ++C)
    if (FModel->headerData(C, Qt::Horizontal, TGridLayoutView::FieldNameRole)
            .toString()
            .compare(ToQString(Field), Qt::CaseInsensitive) == 0)
      return C;
  return -1;
}

// Goes through the rows from the top. An empty text matches the first row, and a text without a
// match leaves the selection where it was.
void TFormLookupDialog::Search(const QString& Text) {
  const int Column = FSearchBy->currentData().toInt();
  for (int R = 0; R < FModel->rowCount(); ++R)
    if (FModel->index(R, Column).data().toString().startsWith(Text, Qt::CaseInsensitive)) {
      FGrid->selectRow(R);
      FGrid->scrollTo(FModel->index(R, Column));
      return;
    }
}

// Without a selected row the dialog stays open. Otherwise grid row n is the record n steps after
// the first, so the list is rewound before it is moved.
void TFormLookupDialog::accept() {
  const QModelIndexList Rows = FGrid->selectionModel()->selectedRows();
  if (Rows.isEmpty()) return;
  FList.First();
  FList.MoveBy(Rows.first().row());
  QDialog::accept();
}

// A dialog that Shown leaves unanswered counts as cancelled. Parent is captured as a plain
// pointer, so it must outlive the returned function.
TLookupPort TFormLookupDialog::Port(QWidget* Parent,
                                    std::function<void(TFormLookupDialog&)> Shown) {
  return [Parent, Shown](cairn::TDataSet& List, const TLookupRequest& Request) {
    TFormLookupDialog Dialog(List, Request, Parent);
    if (Shown) {
      Dialog.show();
      Shown(Dialog);
      return Dialog.result() == QDialog::Accepted;
    }
    return Dialog.exec() == QDialog::Accepted;
  };
}

}  // namespace bv
