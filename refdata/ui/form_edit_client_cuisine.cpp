/*
 * Fills a drop-down with the cuisines and writes the picked one straight into the open client row.
 * The constructor loads the list, preselects the entry matching the row's CUISINE_ID and connects
 * Chosen last. From then on each change of index goes through Chosen, which stores the entry's ID
 * or clears the field.
 */
#include "refdata/ui/form_edit_client_cuisine.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

TFormEditClientCuisine::TFormEditClientCuisine(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormEditClientCuisine");
  setWindowTitle("Client Cuisine");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Client C&uisine", this);
  Group->setObjectName("GroupBoxCuisine");
  auto* GroupLayout = new QVBoxLayout(Group);
  FCuisine = new QComboBox(Group);
  FCuisine->setObjectName("wwDBLookupComboCuisine");
  FCuisine->setMinimumContentsLength(25);
  FCuisine->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  GroupLayout->addWidget(FCuisine);
  Layout->addWidget(Group);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);

  FFilling = true;
  // The blank first entry carries an invalid QVariant. Chosen recognises it by that and clears
  // CUISINE_ID, so index 0 means no cuisine.
  FCuisine->addItem(QString(), QVariant());
  cairn::TCairnQuery& Cuisines = Module.Query("QueryCuisines");
  if (!Cuisines.Active()) Module.OpenQuery(Cuisines);
  for (Cuisines.First(); !Cuisines.Eof(); Cuisines.Next())
    FCuisine->addItem(ToQString(Cuisines.FieldByName("Cuisine")->AsString()),
                      Cuisines.FieldByName("Cuisine_ID")->AsInteger());
  cairn::TCairnTable& Client = Module.Table("TableClients");
  // A closed table or a null field selects the blank entry. findData answers -1 for an ID that is
  // not in the list, and that falls back to 0 too.
  const int Index = Client.Active() && !Client.FieldByName("CUISINE_ID")->IsNull()
                        ? FCuisine->findData(Client.FieldByName("CUISINE_ID")->AsInteger())
                        : 0;
  FCuisine->setCurrentIndex(Index < 0 ? 0 : Index);
  FFilling = false;
  // Connected after the preselection, so that opening the dialog does not put the client into
  // edit.
  connect(FCuisine, &QComboBox::currentIndexChanged, this, &TFormEditClientCuisine::Chosen);
}

void TFormEditClientCuisine::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FCuisine->setFocus();
}

void TFormEditClientCuisine::Chosen(int Index) {
  if (FFilling) return;
  cairn::TCairnTable& Client = FModule.Table("TableClients");
  // Edit is called only when the row is in neither state, so a client already being edited or
  // inserted carries on as it is.
  if (Client.State() != cairn::dsEdit && Client.State() != cairn::dsInsert) Client.Edit();
  const QVariant Value = FCuisine->itemData(Index);
  if (Value.isValid())
    Client.FieldByName("CUISINE_ID")->SetAsInteger(Value.toInt());
  else
    Client.FieldByName("CUISINE_ID")->Clear();
}

}  // namespace bv
