/*
 * Builds the widgets that the list module's windows have in common and wires them to what the
 * caller passes in. Each builder hangs its widgets under a Qt parent, which owns and deletes them,
 * so the pointers handed back are only for further use. BuildFulfilmentOptions is the largest: it
 * loads its two pickers through FillPickList and binds its edit controls to one data source.
 * TWaitCursor stands apart and changes the application's cursor.
 */
#include "lists/ui/lists_ui_support.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

// Buttons appear in the caller's order, not the table's. A name that is not in Known adds nothing,
// and a name given twice makes two buttons. OnClick is copied into each connection, so it must
// hold a callable and whatever it captures must outlive the navigator.
QWidget* BuildNavigator(QWidget* Parent, std::initializer_list<const char*> Buttons,
                        std::function<void(const std::string& Button)> OnClick) {
  struct TNavigatorButton {
    const char* Name;
    const char* Caption;
    const char* Hint;
  };
  static constexpr TNavigatorButton Known[] = {
      {"First", "|<", "First record"},   {"Prior", "<", "Prior record"},
      {"Next", ">", "Next record"},      {"Last", ">|", "Last record"},
      {"Insert", "+", "Insert record"},  {"Post", "Save", "Post edit"},
      {"Cancel", "Undo", "Cancel edit"},
  };
  auto* Navigator = new QWidget(Parent);
  Navigator->setObjectName("DBNavigator1");
  auto* Row = new QHBoxLayout(Navigator);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(2);
  for (const char* Name : Buttons)
    for (const TNavigatorButton& B : Known) {
      // The view compares the text; comparing the two char pointers would compare addresses.
      if (std::string_view(B.Name) != Name) continue;
      auto* Button = new QPushButton(B.Caption, Navigator);
      Button->setObjectName(QString("Navigator") + B.Name);
      Button->setToolTip(B.Hint);
      // Inside a dialog a push button is auto-default, so Enter could press a navigator button
      // instead of OK.
      Button->setAutoDefault(false);
      Button->setMaximumWidth(Button->fontMetrics().horizontalAdvance(" Undo ") + 16);
      const std::string Clicked = B.Name;
      QObject::connect(Button, &QPushButton::clicked, Navigator,
                       [OnClick, Clicked] { OnClick(Clicked); });
      Row->addWidget(Button);
    }
  return Navigator;
}

// The returned button lets a caller tie OK to its own condition, as TFormHideDeliveryDays does.
// Call it after the other widgets have been added, since the row goes to the end of the layout.
QPushButton* AddOKCancel(QDialog& Dialog, QBoxLayout& Layout) {
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
  QPushButton* OK = Buttons->button(QDialogButtonBox::Ok);
  OK->setObjectName("ButtonOK");
  OK->setText("&OK");
  OK->setDefault(true);
  QPushButton* Cancel = Buttons->button(QDialogButtonBox::Cancel);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setText("&Cancel");
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  Layout.addWidget(Buttons);
  return OK;
}

void FillPickList(QComboBox& Combo, cairn::TDataSet& DataSet, std::string_view TextField,
                  std::string_view CodeField) {
  // Clearing and refilling changes the current index; blocked signals keep listeners from taking
  // that for a choice by the user.
  const QSignalBlocker Quiet(Combo);
  Combo.clear();
  if (!DataSet.Active()) return;
  // An empty dataset has no record to mark, so the bookmark stays empty and the return below is
  // skipped.
  const cairn::TBookmark Start = DataSet.IsEmpty() ? cairn::TBookmark() : DataSet.GetBookmark();
  DataSet.DisableControls();
  // The fields are looked up once and read anew for each record the loop stands on.
  cairn::TField* Text = DataSet.FieldByName(TextField);
  cairn::TField* Code = DataSet.FieldByName(CodeField);
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    Combo.addItem(ToQString(Text->AsString()), ToQString(Code->AsString()));
  if (!Start.empty()) DataSet.GotoBookmark(Start);
  DataSet.EnableControls();
  // Qt selects the first item added to an empty combo box; this leaves nothing chosen.
  Combo.setCurrentIndex(-1);
}

// The pickers are read from Services and Items once, here, so records added later do not appear in
// them. The caller still has to place Group in a layout.
TFulfilmentOptionWidgets BuildFulfilmentOptions(QWidget* Parent, cairn::TDataSource& Source,
                                                cairn::TDataSet& Services, cairn::TDataSet& Items,
                                                const TFulfilmentOptionCaptions& Captions) {
  TFulfilmentOptionWidgets W;
  W.Group = new QGroupBox("Default Fulfillment Options", Parent);
  W.Group->setObjectName("GroupBoxFulfillmentOptions");
  auto* Row = new QHBoxLayout(W.Group);
  W.Confirmed = new TDBRadioGroup("Confirmed Checkbox should be", W.Group);
  W.Confirmed->setObjectName("DBRadioGroupCheckboxSetting");
  for (const auto& [Caption, Code] : {std::pair{"Checked", "C"}, std::pair{"Unchecked", "U"},
                                      std::pair{"Unknown", "N"}, std::pair{"Irrelevant", "I"}})
    W.Confirmed->AddButton(Caption, Code);
  W.Confirmed->SetDataSource(&Source);
  W.Confirmed->SetDataField("Checkbox_Setting");
  W.ServiceMethod = new TDBRadioGroup(Captions.ServiceGroup, W.Group);
  W.ServiceMethod->setObjectName("DBRadioGroupServiceMethod");
  W.ServiceMethod->AddButton("Client's Own Service", "C");
  W.ServiceMethod->AddButton(Captions.SpecifiedService, "S");
  W.ServicePicker = new TDBComboBox(W.ServiceMethod);
  W.ServicePicker->setObjectName("DBLookupComboService");
  W.ServicePicker->setMinimumContentsLength(16);
  // Filled before it is bound, because FillPickList ends with no choice whatever the field holds.
  FillPickList(*W.ServicePicker, Services, "Service_Desc", "Service_ID");
  W.ServiceMethod->layout()->addWidget(W.ServicePicker);
  W.ServiceMethod->SetDataSource(&Source);
  W.ServiceMethod->SetDataField("Service_Method");
  W.ServicePicker->SetDataSource(&Source);
  W.ServicePicker->SetDataField("Service_Used");
  W.ItemMethod = new TDBRadioGroup("Items to Deliver", W.Group);
  W.ItemMethod->setObjectName("DBRadioGroupItemMethod");
  W.ItemMethod->AddButton("Defaults for the service to be used", "D");
  W.ItemMethod->AddButton("Specified Quantity and Item:", "S");
  auto* ItemRow = new QWidget(W.ItemMethod);
  auto* ItemRowLayout = new QHBoxLayout(ItemRow);
  ItemRowLayout->setContentsMargins(0, 0, 0, 0);
  W.Quantity = new TDBEdit(ItemRow);
  W.Quantity->setObjectName("DBEditQuantity");
  // With a MaxQuantity of 99, 1 and 99 are acceptable while 0 and 100 are not.
  W.Quantity->setValidator(new QIntValidator(1, Captions.MaxQuantity, W.Quantity));
  W.Quantity->setMaximumWidth(W.Quantity->fontMetrics().horizontalAdvance("00000") + 16);
  W.Quantity->SetDataSource(&Source);
  W.Quantity->SetDataField("Quantity");
  W.ItemPicker = new TDBComboBox(ItemRow);
  W.ItemPicker->setObjectName("DBLookupComboItem");
  W.ItemPicker->setMinimumContentsLength(16);
  FillPickList(*W.ItemPicker, Items, "Meal_Item", "Item_ID");
  W.ItemPicker->SetDataSource(&Source);
  W.ItemPicker->SetDataField("Item_to_Deliver");
  ItemRowLayout->addWidget(W.Quantity);
  ItemRowLayout->addWidget(W.ItemPicker, 1);
  W.ItemMethod->layout()->addWidget(ItemRow);
  W.ItemMethod->SetDataSource(&Source);
  W.ItemMethod->SetDataField("Item_Method");
  for (TDBRadioGroup* G : {W.Confirmed, W.ServiceMethod, W.ItemMethod}) {
    // QLayout has no addStretch, hence the cast, which is unchecked and needs the radio group to
    // use a QVBoxLayout. The stretch keeps the contents at the top when a neighbour is taller.
    static_cast<QVBoxLayout*>(G->layout())->addStretch();
    // Confirmed keeps its natural width and the other two share the spare width equally.
    Row->addWidget(G, G == W.Confirmed ? 0 : 1);
  }
  return W;
}

// Qt stacks override cursors, so scopes may nest: when an inner one ends, the outer one's wait
// cursor is still in force.
TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace bv
