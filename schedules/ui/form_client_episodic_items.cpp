/*
 * Shows a client's requests between two dates as a grid with a delivery tick and four quantity and
 * item pairs per row. Opening loads the item choices of the four meals and proposes a date range;
 * Retrieve then reads the requests into FRows and Fill builds the grid from them. The widgets
 * write each change straight back into FRows, which a caller can read through Rows().
 */
#include "schedules/ui/form_client_episodic_items.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>

#include "app/data_module1.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "ui_form_client_episodic_items.h"

namespace bv {

TFormClientEpisodicItems::TFormClientEpisodicItems(TDataModule1& Module, int32_t PersonID,
                                                   QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FPersonID(PersonID),
      ui(std::make_unique<Ui::TFormClientEpisodicItems>()) {
  ui->setupUi(this);
  ui->wwDBGridEpisodicItems->setHorizontalHeaderLabels(
      {"Delivery Date", "Deliver", "Qty", "Item", "Qty", "Item", "Qty", "Item", "Qty", "Item"});
  ui->wwDBGridEpisodicItems->verticalHeader()->hide();
  connect(ui->ButtonRetrieve, &QPushButton::clicked, this, [this] { Retrieve(); });
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormClientEpisodicItems::~TFormClientEpisodicItems() = default;

void TFormClientEpisodicItems::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show comes from the window system, as when a minimised window is restored; the
  // dates the user picked must survive it.
  if (Event->spontaneous()) return;
  try {
    for (size_t M = 0; M < 4; ++M) FMealItems[M] = MealItemsOf(FModule, CalendarMeals[M]);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ui->DateTimePickerStart->setDate(TFormDateSelectionBase::ToQDate(cairn::Today()));
  ui->DateTimePickerEnd->setDate(TFormDateSelectionBase::ToQDate(cairn::Today() + 30));
}

void TFormClientEpisodicItems::Retrieve() {
  try {
    // If the read throws, the assignment does not happen: FRows keeps the previous rows and Fill
    // draws those again.
    FRows = CalendarRequests(FModule, FPersonID,
                             TFormDateSelectionBase::FromQDate(ui->DateTimePickerStart->date()),
                             TFormDateSelectionBase::FromQDate(ui->DateTimePickerEnd->date()));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Fill();
}

void TFormClientEpisodicItems::Fill() {
  QTableWidget& Grid = *ui->wwDBGridEpisodicItems;
  Grid.setRowCount(int(FRows.size()));
  for (int Row = 0; Row < int(FRows.size()); ++Row) {
    TCalendarRequestRow& R = FRows[size_t(Row)];
    auto* Date = new QTableWidgetItem(ToQString(cairn::FormatDateTime("ddd, m/d", R.Date)));
    Date->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Grid.setItem(Row, 0, Date);
    auto* Deliver = new QCheckBox;
    Deliver->setChecked(R.Deliver);
    // R refers to an element of FRows, so the vector must not grow or be replaced without a Fill
    // that rebuilds these widgets.
    connect(Deliver, &QCheckBox::toggled, this, [&R](bool On) { R.Deliver = On; });
    Grid.setCellWidget(Row, 1, Deliver);
    for (size_t M = 0; M < 4; ++M) {
      auto* Qty = new QSpinBox;
      // Range and value are set before the signal is connected, so filling writes nothing back: a
      // stored 30 shows as 25 but stays 30 in R until the user changes it.
      Qty->setRange(0, 25);
      Qty->setValue(R.Quantity[M]);
      connect(Qty, &QSpinBox::valueChanged, this, [&R, M](int V) { R.Quantity[M] = V; });
      // Meal M takes columns 2 + 2M and 3 + 2M: 2 and 3 for the first, 8 and 9 for the last.
      Grid.setCellWidget(Row, 2 + int(M) * 2, Qty);
      auto* Item = new QComboBox;
      Item->addItem(QString(), 0);
      for (const auto& [ID, Name] : FMealItems[M]) Item->addItem(ToQString(Name), ID);
      connect(Item, &QComboBox::currentIndexChanged, this,
              [&R, M, Item] { R.Item[M] = Item->currentData().toInt(); });
      Grid.setCellWidget(Row, 3 + int(M) * 2, Item);
    }
  }
}

}  // namespace bv
