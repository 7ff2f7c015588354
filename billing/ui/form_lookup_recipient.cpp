/*
 * Fills a read-only grid once, from the constructor, with the rows of the current lookup module's
 * recipient table, and lets one row be chosen. The grid holds the whole state: SetCustomerNo
 * searches the texts of its second column and CustomerNo reads that column back. The number must
 * therefore stay second in Columns. Without a current lookup module the grid stays empty and
 * CustomerNo returns an empty string.
 */
#include "billing/ui/form_lookup_recipient.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

struct TColumn {
  const char* Caption;
  const char* Field;
  int Characters;
};
constexpr TColumn Columns[] = {{"Client", "CustomerName", 35},
                               {"ID", "CustomerNo", 10},
                               {"ShipToAddressLine1", "ShipToAddressLine1", 25},
                               {"City", "ShipToCity", 20},
                               {"State", "ShipToStateProv", 5},
                               {"ZIP", "ShipToZipCode", 10}};

}  // namespace

TfrmLookupRecipient::TfrmLookupRecipient(TDataModule1& /*Core*/, QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("frmLookupRecipient");
  setWindowTitle("Lookup Recipient");
  auto* Layout = new QVBoxLayout(this);
  FGrid = new QTableWidget(0, int(std::size(Columns)), this);
  FGrid->setObjectName("GridRecipients");
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int Char = FGrid->fontMetrics().averageCharWidth();
  int Width = 0;
  for (int I = 0; I < int(std::size(Columns)); ++I) {
    FGrid->setHorizontalHeaderItem(I, new QTableWidgetItem(Columns[I].Caption));
    // Characters times the average glyph width, plus 8 pixels: at 7 pixels a character the ID
    // column gets 10 * 7 + 8 = 78.
    FGrid->setColumnWidth(I, Char * Columns[I].Characters + 8);
    Width += Char * Columns[I].Characters + 8;
  }
  Layout->addWidget(FGrid, 1);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  Fill();
  // The 40 pixels are added to the columns' sum, and the cap keeps a large font from making the
  // window wider than 1100.
  resize(std::min(Width + 40, 1100), 420);
}

void TfrmLookupRecipient::Fill() {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (LookUps == nullptr) return;
  TCairnTable& Table = *LookUps->tblRecipient;
  TdmLookUps::OpenLookUp(Table);
  for (Table.First(); !Table.Eof(); Table.Next()) {
    // The recipients are the clients; funders are billed, not delivered to.
    if (Table.FieldByName("CustomerType")->AsString() == "F") continue;
    // The row count before the insertion is the index of the new last row.
    const int Row = FGrid->rowCount();
    FGrid->insertRow(Row);
    for (int I = 0; I < int(std::size(Columns)); ++I) {
      const TField* F = Table.FieldByName(Columns[I].Field);
      FGrid->setItem(Row, I,
                     new QTableWidgetItem(F->IsNull() ? QString() : ToQString(F->AsString())));
    }
  }
  // Sorting once after the loop keeps Row valid while its cells are being set.
  FGrid->sortItems(0);
}

void TfrmLookupRecipient::SetCustomerNo(std::string_view CustomerNo) {
  const QString Wanted = ToQString(CustomerNo);
  // The first row is the fallback for an unknown number, and -1 marks an empty grid, where nothing
  // can be selected.
  int Row = FGrid->rowCount() > 0 ? 0 : -1;
  for (int I = 0; I < FGrid->rowCount(); ++I)
    if (FGrid->item(I, 1)->text() == Wanted) Row = I;
  if (Row >= 0) FGrid->selectRow(Row);
}

std::string TfrmLookupRecipient::CustomerNo() const {
  const int Row = FGrid->currentRow();
  return Row < 0 ? std::string() : FromQString(FGrid->item(Row, 1)->text());
}

}  // namespace bv
