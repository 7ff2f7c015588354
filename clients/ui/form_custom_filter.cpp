/*
 * Lets the user build a filter for the client table as grid rows and turns them into one filter
 * expression. The grid is the only store of the conditions: AddCondition writes a row's two combos
 * and value cell, and Conditions reads them back by the same columns, adding the value kind that
 * KindOf takes from the table's field type. OK only tests that the expression can be built and
 * closes the dialog. The filter reaches the table when Apply is called, which builds the
 * expression again from the same rows.
 */
#include "clients/ui/form_custom_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

TFormCustomFilter::TFormCustomFilter(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("wwFilterDialog1");
  setWindowTitle("Filter Client Data");
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  // An open table drops the names it has no field for; while it is closed nothing can be checked,
  // so every name is offered.
  for (const std::string& Field : CustomFilterFields())
    if (!Clients.Active() || Clients.FindField(Field) != nullptr) FFields.push_back(Field);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(new QLabel("Show the clients whose fields match:", this));
  FRows = new QTableWidget(0, 3, this);
  FRows->setObjectName("GridConditions");
  FRows->setHorizontalHeaderLabels({"Field", "Comparison", "Value"});
  FRows->horizontalHeader()->setStretchLastSection(true);
  FRows->verticalHeader()->hide();
  Layout->addWidget(FRows);
  auto* RowButtons = new QHBoxLayout;
  auto* Add = new QPushButton("&Add Condition", this);
  Add->setObjectName("ButtonAddCondition");
  auto* Remove = new QPushButton("&Remove Condition", this);
  Remove->setObjectName("ButtonRemoveCondition");
  auto* Clear = new QPushButton("C&lear", this);
  Clear->setObjectName("ButtonClear");
  RowButtons->addWidget(Add);
  RowButtons->addWidget(Remove);
  RowButtons->addWidget(Clear);
  RowButtons->addStretch();
  Layout->addLayout(RowButtons);
  auto* Options = new QHBoxLayout;
  // The two radio buttons share the dialog as parent, which makes them exclude each other, so
  // FMatchAll alone tells which one is set.
  FMatchAll = new QRadioButton("Match a&ll (and)", this);
  FMatchAll->setObjectName("RadioMatchAll");
  FMatchAll->setChecked(true);
  auto* MatchAny = new QRadioButton("Match a&ny (or)", this);
  MatchAny->setObjectName("RadioMatchAny");
  FCaseSensitive = new QCheckBox("&Case sensitive", this);
  FCaseSensitive->setObjectName("CheckCaseSensitive");
  Options->addWidget(FMatchAll);
  Options->addWidget(MatchAny);
  Options->addWidget(FCaseSensitive);
  Options->addStretch();
  Layout->addLayout(Options);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  // A new row starts with the first offered field, or an empty name when none is offered, and an
  // empty value to type over.
  connect(Add, &QPushButton::clicked, this,
          [this] { AddCondition(FFields.empty() ? "" : FFields.front(), foStartsWith, ""); });
  connect(Remove, &QPushButton::clicked, this, [this] {
    // currentRow is -1 when no cell is current, and then there is nothing to remove.
    if (FRows->currentRow() >= 0) FRows->removeRow(FRows->currentRow());
  });
  connect(Clear, &QPushButton::clicked, this, [this] { FRows->setRowCount(0); });
  connect(OK, &QPushButton::clicked, this, &TFormCustomFilter::ButtonOKClick);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 320);
}

// Fills all three cells of the new row. Conditions casts the widgets in columns 0 and 1 to
// QComboBox without a check, so rows must be added through here.
void TFormCustomFilter::AddCondition(const std::string& Field, TFilterOperator Operator,
                                     const QString& Value) {
  const int Row = FRows->rowCount();
  FRows->insertRow(Row);
  auto* Fields = new QComboBox(FRows);
  for (const std::string& Name : FFields) Fields->addItem(QString::fromStdString(Name));
  // The combo is not editable, so a name missing from FFields selects nothing new and the first
  // field stays chosen.
  Fields->setCurrentText(QString::fromStdString(Field));
  FRows->setCellWidget(Row, 0, Fields);
  auto* Operators = new QComboBox(FRows);
  for (const std::string& Name : FilterOperatorNames())
    Operators->addItem(QString::fromStdString(Name));
  // The operator's enum value is used as the list position, and Conditions casts the position
  // back. FilterOperatorNames must therefore keep the order of TFilterOperator, with values
  // counting up from 0.
  Operators->setCurrentIndex(Operator);
  FRows->setCellWidget(Row, 1, Operators);
  FRows->setItem(Row, 2, new QTableWidgetItem(Value));
  // Makes the value cell current, so the user can type there and Remove acts on the row just
  // added.
  FRows->setCurrentCell(Row, 2);
}

// Groups the table's field types into the four kinds the expression builder knows. A closed table,
// an unknown field or a type not listed counts as text.
TFilterValueKind TFormCustomFilter::KindOf(const std::string& Field) const {
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  const cairn::TField* Found = Clients.Active() ? Clients.FindField(Field) : nullptr;
  if (Found == nullptr) return fvText;
  switch (Found->DataType()) {
    case cairn::ftSmallint:
    case cairn::ftInteger:
    case cairn::ftWord:
    case cairn::ftFloat:
    case cairn::ftCurrency:
    case cairn::ftBCD:
      return fvNumber;
    case cairn::ftDate:
    case cairn::ftDateTime:
      return fvDate;
    case cairn::ftBoolean:
      return fvBoolean;
    default:
      return fvText;
  }
}

std::vector<TFilterCondition> TFormCustomFilter::Conditions() const {
  std::vector<TFilterCondition> Result;
  for (int Row = 0; Row < FRows->rowCount(); ++Row) {
    TFilterCondition Condition;
    Condition.Field =
        static_cast<QComboBox*>(FRows->cellWidget(Row, 0))->currentText().toStdString();
    Condition.Operator = static_cast<TFilterOperator>(
        static_cast<QComboBox*>(FRows->cellWidget(Row, 1))->currentIndex());
    Condition.Kind = KindOf(Condition.Field);
    // A cell without an item counts as an empty value.
    Condition.Value = FRows->item(Row, 2) ? FromQString(FRows->item(Row, 2)->text()) : "";
    Result.push_back(Condition);
  }
  return Result;
}

bool TFormCustomFilter::HasConditions() const { return FRows->rowCount() > 0; }

void TFormCustomFilter::Apply() {
  const std::string Expression =
      CustomFilterExpression(Conditions(), FMatchAll->isChecked(), FCaseSensitive->isChecked());
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  // Filtering goes off before the callback and the expression are replaced, so the table never
  // filters with the old half of one and the new half of the other. Clearing the callback leaves
  // the expression as the only filter.
  Clients.SetFiltered(false);
  Clients.SetOnFilterRecord({});
  Clients.SetFilter(Expression);
  // With no expression, filtering stays off and all clients show.
  Clients.SetFiltered(!Expression.empty());
}

void TFormCustomFilter::ButtonOKClick() {
  try {
    // The result is dropped: the call is made for the exception a bad value raises, which keeps
    // the dialog open with the rows as typed.
    CustomFilterExpression(Conditions(), FMatchAll->isChecked(), FCaseSensitive->isChecked());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  accept();
}

}  // namespace bv
