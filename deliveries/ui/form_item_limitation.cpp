/*
 * Lets the user pick one meal item from a list read out of the Items table. The constructor
 * prepares the query and the controls, but the rows are read only when the dialog is shown, so the
 * list follows the table at that time. After that the choice in the list decides whether OK is
 * enabled.
 */
#include "deliveries/ui/form_item_limitation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/scope_exit.h"

namespace bv {

TFormItemLimitation::TFormItemLimitation(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FQueryItems(std::make_unique<cairn::TCairnQuery>()) {
  setObjectName("FormItemLimitation");
  setWindowTitle("Report Item Limitation");
  // The query is tied to the module's session and database by name; setting it up here does not
  // open it yet.
  FQueryItems->SetName("QueryItems");
  FQueryItems->SetSessionName(Module.CairnSession1.SessionName());
  FQueryItems->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FQueryItems->SetSQLText("Select Meal_Item, Item_ID from Items order by Meal_Item");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Select an Item to which to limit the report:", this);
  auto* GroupLayout = new QVBoxLayout(Group);
  FItems = new QComboBox(Group);
  FItems->setObjectName("RzComboBoxItems");
  FItems->setMinimumContentsLength(30);
  GroupLayout->addWidget(FItems);
  Layout->addWidget(Group);
  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  // The list is still empty at this point, so the first change to arrive comes from a user's
  // choice or from code that runs after the constructor.
  connect(FItems, &QComboBox::currentIndexChanged, this, [this] { RzComboBoxItemsChange(); });
}

// Defined here because the unique_ptr needs the full TCairnQuery type, which the header only
// declares.
TFormItemLimitation::~TFormItemLimitation() = default;

void TFormItemLimitation::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TFormItemLimitation::FormShow() {
  // Clearing the list and adding the first entry both change the current index; blocked signals
  // keep those steps from switching OK off and on.
  FItems->blockSignals(true);
  FItems->clear();
  try {
    // Closes the query on leaving the try block, whether the loop ended or an exception broke it
    // off.
    cairn::TScopeExit Close([this] { FQueryItems->Close(); });
    FModule.OpenQuery(*FQueryItems);
    // An item named Soup with number 12 is listed as "Soup     [12]". The number keeps items of
    // the same name apart.
    for (FQueryItems->First(); !FQueryItems->Eof(); FQueryItems->Next())
      FItems->addItem(ToQString(FQueryItems->FieldByName("Meal_Item")->AsString() + "     [" +
                                FQueryItems->FieldByName("Item_ID")->AsString() + "]"));
  } catch (const std::exception& E) {
    // The exception ends here, so the signals are unblocked below in either case; rows added
    // before the failure stay in the list.
    LogError("TFormItemLimitation.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  FItems->blockSignals(false);
  // OK is offered when the dialog opens; it follows the choice from then on.
  FOK->setEnabled(true);
}

void TFormItemLimitation::RzComboBoxItemsChange() {
  FOK->setEnabled(!FItems->currentText().isEmpty());
}

}  // namespace bv
