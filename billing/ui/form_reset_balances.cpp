/*
 * Drives a bulk reset of balances from two linked combo boxes. The account choice decides whether
 * the customer picker is visible, and changes in either box lead to EnableResetButton, which lets
 * a rule outside the class decide whether Reset may be pressed. Showing the window reloads the
 * customers and restores the stored choice; closing it stores the choice again. ButtonResetClick
 * confirms first and then hands the choice and customer to TBalanceReset.
 */
#include "billing/ui/form_reset_balances.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

constexpr const char* ResetBalancesSection = "FormResetBalances";
// The value stored under this key is a position in the combo box, so reordering ResetChoiceItems
// changes what an already stored number selects.
constexpr const char* ChoiceKey = "RzComboBoxCandidates";

}  // namespace

TFormResetBalances::TFormResetBalances(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core) {
  setObjectName("FormResetBalances");
  setWindowTitle("Reset Selected Balances");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FCandidates = new QComboBox(this);
  FCandidates->setObjectName("RzComboBoxCandidates");
  for (const std::string& Item : ResetChoiceItems()) FCandidates->addItem(ToQString(Item));
  // A combo box selects its first item when it is filled, so the selection is cleared to make the
  // user choose.
  FCandidates->setCurrentIndex(-1);
  Form->addRow("Include the following account types:", FCandidates);
  FCustomer = new QComboBox(this);
  FCustomer->setObjectName("wwDBLookupComboDlgSelectedCandidate");
  // Column 0 is the one the closed combo box displays; its items also carry the CustomerID under
  // Qt::UserRole, which SelectedCustomerID and ChooseCustomer rely on.
  auto* Model = new QStandardItemModel(0, 3, FCustomer);
  Model->setHorizontalHeaderLabels({"Bill-To", "Client", "ID"});
  FCustomer->setModel(Model);
  auto* View = new QTableView(FCustomer);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->verticalHeader()->hide();
  View->horizontalHeader()->setStretchLastSection(true);
  View->setMinimumWidth(FCustomer->fontMetrics().horizontalAdvance("M") * 40);
  FCustomer->setView(View);
  FCustomer->setMinimumContentsLength(28);
  FSelectedLabel = new QLabel("Selected Account:", this);
  Form->addRow(FSelectedLabel, FCustomer);
  FSelectedName = new QLabel(this);
  FSelectedName->setObjectName("LabelSelectedName");
  Form->addRow("", FSelectedName);
  Layout->addLayout(Form);
  Layout->addStretch(1);
  auto* Buttons = new QHBoxLayout;
  FReset = new QPushButton("Reset", this);
  FReset->setObjectName("ButtonReset");
  auto* Close = new QPushButton("Close", this);
  Close->setObjectName("ButtonClose");
  Buttons->addStretch(1);
  Buttons->addWidget(FReset);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  connect(FCandidates, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &TFormResetBalances::ChoiceChanged);
  connect(FCustomer, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    const int Row = FCustomer->currentIndex();
    FSelectedName->setText(Row >= 0 ? FCustomer->model()->index(Row, 0).data().toString()
                                    : QString());
    EnableResetButton();
  });
  connect(FReset, &QPushButton::clicked, this, &TFormResetBalances::ButtonResetClick);
  connect(Close, &QPushButton::clicked, this, &QWidget::close);
  // The signals were connected after the selection was cleared, so the first hiding of the
  // customer row and disabling of Reset is done by hand.
  ChoiceChanged();
}

std::string TFormResetBalances::IniFileName() const {
  return DataDirectoryPath(FCore) + "/Brondevalle.ini";
}

// Reloads the picker and keeps the chosen customer by ID, since its row may have moved; a customer
// no longer in the table ends as no selection.
void TFormResetBalances::FillCustomers() {
  auto* Model = static_cast<QStandardItemModel*>(FCustomer->model());
  // Must be read before the rows are removed, because the ID is stored in them.
  const int32_t Chosen = SelectedCustomerID();
  // Emptying and refilling the model moves the current index; without the blocker the label and
  // the button would react to these passing states.
  QSignalBlocker Quiet(FCustomer);
  Model->removeRows(0, Model->rowCount());
  const std::unique_ptr<TCairnQuery> Customers = NewModuleQuery(
      FCore, "QueryResetCustomers",
      "SELECT CustomerID, CustomerName, ShipToName, CustomerNo FROM Customer ORDER BY "
      "CustomerName");
  Customers->Open();
  for (; !Customers->Eof(); Customers->Next()) {
    QList<QStandardItem*> Row;
    // Fields 1 to 3 are CustomerName, ShipToName and CustomerNo, in the order of the three
    // headers; field 0, the ID, is kept as data instead of a column.
    for (int I = 1; I <= 3; ++I)
      Row.append(new QStandardItem(ToQString(Customers->Fields()[I]->AsString())));
    Row[0]->setData(Customers->Fields()[0]->AsInteger(), Qt::UserRole);
    Model->appendRow(Row);
  }
  FCustomer->setCurrentIndex(-1);
  ChooseCustomer(Chosen);
}

int32_t TFormResetBalances::SelectedCustomerID() const {
  const int Row = FCustomer->currentIndex();
  if (Row < 0) return 0;
  return FCustomer->model()->index(Row, 0).data(Qt::UserRole).toInt();
}

// An ID of 0 or less, or one not in the list, clears the selection. The label and button are
// updated here directly because FillCustomers calls this with the signals blocked.
void TFormResetBalances::ChooseCustomer(int32_t CustomerID) {
  int Found = -1;
  for (int Row = 0; Row < FCustomer->count() && CustomerID > 0; ++Row)
    if (FCustomer->model()->index(Row, 0).data(Qt::UserRole).toInt() == CustomerID) Found = Row;
  FCustomer->setCurrentIndex(Found);
  FSelectedName->setText(Found >= 0 ? FCustomer->model()->index(Found, 0).data().toString()
                                    : QString());
  EnableResetButton();
}

void TFormResetBalances::ChoiceChanged() {
  // Positions in the list are compared with TResetChoice values, and ButtonResetClick casts them
  // the same way, so ResetChoiceItems must keep the order of the enum.
  const bool Selected = FCandidates->currentIndex() == rcSelected;
  for (QWidget* W : std::initializer_list<QWidget*>{FSelectedLabel, FCustomer, FSelectedName})
    W->setVisible(Selected);
  EnableResetButton();
}

void TFormResetBalances::EnableResetButton() {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // arguments.
  FReset->setEnabled(
      bv::EnableResetButton(FromQString(FCandidates->currentText()), SelectedCustomerID() > 0));
}

void TFormResetBalances::ButtonResetClick() {
  if (FCore.Prompt().Ask(pkConfirmation, ResetQuestionText, pbYesNo) != paYes) return;
  try {
    TBalanceReset(FCore).Reset(static_cast<TResetChoice>(FCandidates->currentIndex()),
                               SelectedCustomerID());
  } catch (const EAbort&) {
    // An abort ends the reset with neither an error box nor the message that it is done.
    return;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return;
  }
  FCore.Prompt().Show(pkInformation, ResetDoneText);
}

void TFormResetBalances::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Spontaneous events come from the window system, for example on restoring a minimized window;
  // reloading then would replace an unsaved choice with the stored one.
  if (Event->spontaneous()) return;
  try {
    FillCustomers();
    const TIniFile File(IniFileName());
    bool Number = false;
    const int Index =
        ToQString(File.ReadString(ResetBalancesSection, ChoiceKey, "-1")).toInt(&Number);
    // Text that is not a number, or an index beyond the list, falls back to no choice; a stored
    // "2" needs at least three items.
    FCandidates->setCurrentIndex(Number && Index >= 0 && Index < FCandidates->count() ? Index : -1);
    // Setting an index that is already current emits no signal, so the visibility and the button
    // are refreshed explicitly.
    ChoiceChanged();
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
}

// A failure to store the choice is reported, but the window still closes. With nothing chosen -1
// is stored, which the next showing reads as no choice.
void TFormResetBalances::closeEvent(QCloseEvent* Event) {
  try {
    TIniFile File(IniFileName());
    File.SetShared(true);
    File.WriteString(ResetBalancesSection, ChoiceKey, std::to_string(FCandidates->currentIndex()));
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  QWidget::closeEvent(Event);
}

}  // namespace bv
