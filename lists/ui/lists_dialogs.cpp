/*
 * Four modal-style forms built in their constructors, each laying out its widgets top to bottom
 * and closing through its button row. Three take their buttons from AddOKCancel, while the about
 * box builds its own single OK. The forms store nothing themselves: the caller runs a dialog and
 * then reads the answer, which is taken from the live widget at that moment, so it must be read
 * while the dialog still exists.
 */
#include "lists/ui/lists_dialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "lists/lists_rules.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

TFormDeleteDeliveryRequestsDate::TFormDeleteDeliveryRequestsDate(QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("FormDeleteDeliveryRequestsDate");
  setWindowTitle("Specify the date for deletion");
  auto* Layout = new QVBoxLayout(this);
  auto* Prompt = new QLabel("Select date for which delivery requests are to be deleted:", this);
  Layout->addWidget(Prompt);
  FDate = NewDateEdit(this, "DateEdit1", cairn::Today());
  Prompt->setBuddy(FDate);
  Layout->addWidget(FDate);
  Layout->addStretch();
  AddOKCancel(*this, *Layout);
}

cairn::TDateTime TFormDeleteDeliveryRequestsDate::SelectedDate() const {
  // An empty date edit answers today, worked out at the time of this call and not when the dialog
  // was opened.
  return FDate->Value().value_or(cairn::Today());
}

TFormHideDeliveryDays::TFormHideDeliveryDays(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormHideDeliveryDays");
  setWindowTitle("Hide Delivery Days");
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(new QLabel("Hide list members with deliveries on...", this));
  auto* Group = new QGroupBox("Client Ongoing Delivery Days", this);
  auto* GroupLayout = new QVBoxLayout(Group);
  FDays = new QListWidget(Group);
  FDays->setObjectName("CheckListBoxDays");
  for (const char* Day :
       {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) {
    // Passing the list to the constructor appends the item and gives the list ownership.
    // CheckedDaysSundayFirst relies on this Monday-first row order.
    auto* Item = new QListWidgetItem(Day, FDays);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Qt draws no check box for an item until a check state has been set.
    Item->setCheckState(Qt::Unchecked);
  }
  // Rows of 18 pixels at 96 dots per inch, all seven in view.
  const int Row = FDays->fontMetrics().height() + 4;
  // A font 14 pixels high gives rows of 18, so 126 plus the frame and 4; a font 20 high gives 24,
  // so 168 plus the same.
  FDays->setMinimumHeight(std::max(Row, 18) * 7 + 2 * FDays->frameWidth() + 4);
  GroupLayout->addWidget(FDays);
  Layout->addWidget(Group, 1);
  FOK = AddOKCancel(*this, *Layout);
  // No day is checked yet, and the handler below is connected after the fill, so the starting
  // state must be set by hand.
  FOK->setEnabled(false);
  connect(FDays, &QListWidget::itemChanged, this, [this] {
    const std::vector<bool> Days = CheckedDaysSundayFirst();
    FOK->setEnabled(std::find(Days.begin(), Days.end(), true) != Days.end());
  });
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().topLeft());
}

std::vector<bool> TFormHideDeliveryDays::CheckedDaysSundayFirst() const {
  // The list runs Monday to Sunday.
  std::vector<bool> Days(7, false);
  // Shifts each row by one and wraps: Monday, row 0, goes to slot 1, Saturday, row 5, to slot 6,
  // and Sunday, row 6, to slot 0.
  for (int I = 0; I < FDays->count() && I < 7; ++I)
    Days[static_cast<size_t>((I + 1) % 7)] = FDays->item(I)->checkState() == Qt::Checked;
  return Days;
}

TFormSetQuantity::TFormSetQuantity(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormSetQuantity");
  setWindowTitle("Set Quantity");
  auto* Layout = new QVBoxLayout(this);
  auto* Prompt = new QLabel("Set the Quantity of the selected records to:", this);
  Layout->addWidget(Prompt);
  FQuantity = new QSpinBox(this);
  FQuantity->setObjectName("SpinEditQuantity");
  FQuantity->setRange(0, 999);
  FQuantity->setValue(1);
  Prompt->setBuddy(FQuantity);
  Layout->addWidget(FQuantity);
  AddOKCancel(*this, *Layout);
}

int TFormSetQuantity::Quantity() const {
  return FQuantity->value();
}

TFormListsAbout::TFormListsAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutBox");
  setWindowTitle("About...");
  auto* Layout = new QVBoxLayout(this);
  auto* Name = new QLabel(ToQString(SandivoreModuleName), this);
  Name->setObjectName("ProductName");
  QFont Bold = Name->font();
  Bold.setBold(true);
  Bold.setPointSizeF(Bold.pointSizeF() * 1.3);
  Name->setFont(Bold);
  Name->setAlignment(Qt::AlignCenter);
  Layout->addWidget(Name);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  Buttons->button(QDialogButtonBox::Ok)->setObjectName("ButtonOK");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  Layout->addWidget(Buttons);
  setMinimumWidth(320);
}

}  // namespace bv
