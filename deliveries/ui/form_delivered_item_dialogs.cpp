/*
 * Provides two dialogs that collect a choice and leave acting on it to the caller, who reads the
 * accessors once the dialog has closed. The first takes a quantity and, when adding, an item from
 * a drop-down filled by a query; the second picks one row out of a list of candidate deliveries
 * handed to it. In both, the button that backs out is the default one, and OK is disabled while
 * there is nothing valid to confirm.
 */
#include "deliveries/ui/form_delivered_item_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/statement.h"

namespace bv {

// When adding, StartQuantity is ignored and 1 is used. The drop-down is filled in both modes, but
// it is hidden when editing.
TFormEditDeliveredItem::TFormEditDeliveredItem(TDataModule1& Module, bool Adding,
                                               const QString& DeliveryDate, const QString& Item,
                                               int32_t StartQuantity, QWidget* Parent)
    : QDialog(Parent), FAdding(Adding), FStartQuantity(Adding ? 1 : StartQuantity) {
  setObjectName("FormEditDeliveredItem");
  setWindowTitle(Adding ? "Add Item to the Delivery" : "Edit the Delivered Quantity");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  Form->addRow("Delivery Date:", new QLabel(DeliveryDate, this));
  auto* ItemLabel = new QLabel(Item, this);
  ItemLabel->setObjectName("LabelItem");
  Form->addRow("Item:", ItemLabel);
  FItems = new QComboBox(this);
  FItems->setObjectName("ESBLookUpComboBoxItem");
  // The text shown is Meal_Item, while Item_ID travels along as the entry's data, where ItemID
  // reads it.
  TStatement(Module).ForEach("Select Item_ID, Meal_Item from Items order by Item_ID", {},
                             [&](cairn::TDataSet& Row) {
                               FItems->addItem(ToQString(Row.Fields()[1]->AsString()),
                                               IntegerOf(Row.Fields()[0]));
                             });
  FItems->setCurrentIndex(FItems->count() > 0 ? 0 : -1);
  // Without a place in the form the box would still show as a child of the dialog, drawn over the
  // other widgets, so editing has to hide it.
  FItems->setVisible(Adding);
  if (Adding) Form->addRow("", FItems);
  FSpin = new QSpinBox(this);
  FSpin->setObjectName("SpinEditQuantity");
  // The range must come before the value: a spin box starts with a maximum of 99, so a quantity of
  // 150 set first would be cut to 99.
  FSpin->setRange(QuantityMin, QuantityMax);
  FSpin->setValue(FStartQuantity);
  Form->addRow("&Quantity:", FSpin);
  Layout->addLayout(Form);
  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  QPushButton* Close = Buttons->addButton("&Close", QDialogButtonBox::RejectRole);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  // The item test matters when the Items table is empty. Otherwise the first entry is preselected
  // and the user can change the choice but not clear it, so listening to the spin box is enough.
  auto Refresh = [this] {
    FOK->setEnabled(EditQuantityOKEnabled(FAdding, FStartQuantity, FSpin->value()) &&
                    (!FAdding || FItems->currentIndex() >= 0));
  };
  connect(FSpin, &QSpinBox::valueChanged, this, Refresh);
  // The value was set before the signal was connected, so the first state of OK has to be worked
  // out by hand.
  Refresh();
  FSpin->setFocus();
}

int32_t TFormEditDeliveredItem::Quantity() const { return FSpin->value(); }

// Meaningful for an added item only: when editing, the hidden box still stands on its first entry,
// whatever item is being edited. With no entry the result is 0.
int32_t TFormEditDeliveredItem::ItemID() const { return FItems->currentData().toInt(); }

// The candidates are moved into FCandidates, so the body must read the member and not the emptied
// parameter. Grid row R shows FCandidates[R]; Chosen relies on that match, which sorting the grid
// would break.
TFormSelectNewDeliveryDate::TFormSelectNewDeliveryDate(const QString& Moving,
                                                       std::vector<TMoveCandidate> Candidates,
                                                       QWidget* Parent)
    : QDialog(Parent), FCandidates(std::move(Candidates)) {
  setObjectName("FormSelectNewDeliveryDate");
  setWindowTitle("Select New Delivery");
  auto* Layout = new QVBoxLayout(this);
  auto* Label = new QLabel(Moving, this);
  Label->setObjectName("LabelMoving");
  Layout->addWidget(Label);
  FGrid = new QTableWidget(int(FCandidates.size()), 2, this);
  FGrid->setObjectName("wwDBGridNewDate");
  FGrid->setHorizontalHeaderLabels({"Delivery Date", "DOW"});
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->setVisible(false);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  for (int R = 0; R < int(FCandidates.size()); ++R) {
    FGrid->setItem(R, 0, new QTableWidgetItem(ToQString(ShortDateText(FCandidates[size_t(R)].DelivDt))));
    FGrid->setItem(R, 1, new QTableWidgetItem(ToQString(FCandidates[size_t(R)].DOW)));
  }
  if (!FCandidates.empty()) FGrid->setCurrentCell(0, 0);
  Layout->addWidget(FGrid);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  // Without a delivery to move to there is nothing to choose.
  OK->setEnabled(!FCandidates.empty());
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  resize(320, 300);
}

// Does not look at how the dialog was closed: after Cancel it still returns the current row, so
// the caller must check the dialog's result first. The pointer leads into FCandidates and is valid
// only as long as the dialog exists.
const TMoveCandidate* TFormSelectNewDeliveryDate::Chosen() const {
  const int R = FGrid->currentRow();
  return R >= 0 && R < int(FCandidates.size()) ? &FCandidates[size_t(R)] : nullptr;
}

}  // namespace bv
