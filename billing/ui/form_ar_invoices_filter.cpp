#include "billing/ui/form_ar_invoices_filter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/filter_choice_boxes.h"
#include "billing/ui/form_ar_invoices.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/variant.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

QButtonGroup* YesNoAll(QWidget* Owner, QVBoxLayout* Layout, const char* Title, const char* Name) {
  auto* Box = new QGroupBox(Title, Owner);
  Box->setObjectName(Name);
  auto* Radios = new QHBoxLayout(Box);
  auto* Group = new QButtonGroup(Owner);
  for (const auto& [Caption, Choice] : {std::pair{"Yes", scYes}, {"No", scNo}, {"All", scAll}}) {
    auto* Radio = new QRadioButton(Caption, Box);
    Group->addButton(Radio, Choice);
    Radios->addWidget(Radio);
  }
  Group->button(scAll)->setChecked(true);
  Layout->addWidget(Box);
  return Group;
}

QHBoxLayout* OKCancel(QDialog* Owner, QPushButton*& OK, QPushButton*& Cancel) {
  auto* Buttons = new QHBoxLayout;
  OK = new QPushButton("OK", Owner);
  OK->setObjectName("btnOK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", Owner);
  Cancel->setObjectName("btnCancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  return Buttons;
}

bool IsDeleteKey(QEvent* Event) {
  return Event->type() == QEvent::KeyPress &&
         static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete;
}

}  // namespace

TfrmARInvoicesFilter::TfrmARInvoicesFilter(TDataModule1& Core, TfrmARInvoices& List)
    : QDialog(&List), FList(List) {
  static_cast<void>(Core);
  setObjectName("frmARInvoicesFilter");
  setWindowTitle("AR Invoices Filter");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FCustomer = new QComboBox(this);
  FCustomer->setObjectName("ComboBoxCustomer");
  FCurrency = new QComboBox(this);
  FCurrency->setObjectName("ComboBoxCurrency");
  FDescription = new QLineEdit(this);
  FDescription->setObjectName("EditDescription");
  FDescription->setMaxLength(60);
  Form->addRow("C&ustomer:", FCustomer);
  Form->addRow("Cu&rrency:", FCurrency);
  Form->addRow("&Description:", FDescription);
  Layout->addLayout(Form);
  FPosted = YesNoAll(this, Layout, "Posted?", "RadioGroupPosted");
  FPrinted = YesNoAll(this, Layout, "Printed?", "RadioGroupPrinted");
  QPushButton *OKButton = nullptr, *CancelButton = nullptr;
  QHBoxLayout* Buttons = OKCancel(this, OKButton, CancelButton);
  auto* ResetButton = new QPushButton("&Reset", this);
  ResetButton->setObjectName("btnReset");
  Buttons->insertWidget(0, ResetButton);
  Layout->addLayout(Buttons);
  connect(ResetButton, &QPushButton::clicked, this, &TfrmARInvoicesFilter::Reset);
  connect(OKButton, &QPushButton::clicked, this, &TfrmARInvoicesFilter::OK);
  connect(CancelButton, &QPushButton::clicked, this, &TfrmARInvoicesFilter::Cancel);
  FBoxes = new TFilterChoiceBoxes(
      *this, {{FCustomer, &TdmLookUps::tblCustomer, "CustomerID", "CustomerName"},
              {FCurrency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"}});
}

int32_t TfrmARInvoicesFilter::CustomerID() const {
  return ChosenID(*FCustomer);
}
void TfrmARInvoicesFilter::SetCustomerID(int32_t Value) {
  ChooseID(*FCustomer, Value);
}
int32_t TfrmARInvoicesFilter::CurrencyID() const {
  return ChosenID(*FCurrency);
}
void TfrmARInvoicesFilter::SetCurrencyID(int32_t Value) {
  ChooseID(*FCurrency, Value);
}
QRadioButton* TfrmARInvoicesFilter::RadioPosted(TYesNoAll Choice) const {
  return static_cast<QRadioButton*>(FPosted->button(Choice));
}
QRadioButton* TfrmARInvoicesFilter::RadioPrinted(TYesNoAll Choice) const {
  return static_cast<QRadioButton*>(FPrinted->button(Choice));
}

TInvoiceFilter TfrmARInvoicesFilter::Filter() const {
  return {CustomerID(), CurrencyID(), FromQString(FDescription->text()),
          static_cast<TYesNoAll>(FPosted->checkedId()),
          static_cast<TYesNoAll>(FPrinted->checkedId())};
}

void TfrmARInvoicesFilter::SetFilter(const TInvoiceFilter& Filter) {
  SetCustomerID(Filter.CustomerID);
  SetCurrencyID(Filter.CurrencyID);
  FDescription->setText(ToQString(Filter.Description));
  FPosted->button(Filter.Posted)->setChecked(true);
  FPrinted->button(Filter.Printed)->setChecked(true);
}

void TfrmARInvoicesFilter::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FBoxes->Fill();
  FShown = Filter();
}

void TfrmARInvoicesFilter::OK() {
  FBoxes->HidePopups();
  FList.ApplyFilter(Filter());
  accept();
}

void TfrmARInvoicesFilter::Cancel() {
  const std::string Description = FromQString(FDescription->text());
  TInvoiceFilter Shown = FShown;
  Shown.Description = Description;
  SetFilter(Shown);
  reject();
}

void TfrmARInvoicesFilter::Reset() {
  SetFilter({});
}

// ---- Find

TfrmARInvoicesFind::TfrmARInvoicesFind(TDataModule1& Core, TfrmARInvoices& List)
    : QDialog(&List), FCore(Core), FList(List) {
  setObjectName("frmARInvoicesFind");
  setWindowTitle("Find Invoice");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FNumber = new QLineEdit(this);
  FNumber->setObjectName("EditCustomerNo");
  FNumber->setMaxLength(10);
  FCustomer = new QComboBox(this);
  FCustomer->setObjectName("ComboBoxCustomer");
  FInvoiceNo = new QLineEdit(this);
  FInvoiceNo->setObjectName("EditInvoiceNo");
  FInvoiceNo->setMaxLength(10);
  Form->addRow("Customer &no.:", FNumber);
  Form->addRow("&Customer:", FCustomer);
  Form->addRow("&Invoice no.:", FInvoiceNo);
  Layout->addLayout(Form);
  QPushButton *OKButton = nullptr, *CancelButton = nullptr;
  Layout->addLayout(OKCancel(this, OKButton, CancelButton));
  connect(OKButton, &QPushButton::clicked, this, &TfrmARInvoicesFind::OK);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FNumber, &QLineEdit::textEdited, this, &TfrmARInvoicesFind::NumberTyped);
  connect(FCustomer, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
    TdmLookUps* LookUps = TdmLookUps::Current();
    if (Index <= 0 || !LookUps) return;
    TCairnTable& Customers = *LookUps->tblCustomer;
    if (Customers.Locate("CustomerID", Variant(FCustomer->itemData(Index).toInt()), {}))
      FNumber->setText(ToQString(Customers.FieldByName("CustomerNo")->AsString()));
  });
  FCustomer->installEventFilter(this);
}

void TfrmARInvoicesFind::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillChoiceCombo(*FCustomer, *LookUps->tblCustomer, "CustomerID", "CustomerName");
  FNumber->setFocus(Qt::OtherFocusReason);
}

void TfrmARInvoicesFind::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  FNumber->clear();
  FInvoiceNo->clear();
  FCustomer->setCurrentIndex(0);
}

void TfrmARInvoicesFind::NumberTyped() {
  const std::string Number = FromQString(FNumber->text());
  const std::optional<int32_t> ID =
      Number.empty() ? std::nullopt : FList.InvoiceRules().CustomerIDOfNumber(Number);
  if (ID)
    ChooseByKey(*FCustomer, QString::number(*ID));
  else
    FCustomer->setCurrentIndex(0);
}

void TfrmARInvoicesFind::OK() {
  FCustomer->hidePopup();
  const std::string Number = FromQString(FNumber->text());
  if (!Number.empty() && FCustomer->currentIndex() <= 0) {
    NumberTyped();
    if (FCustomer->currentIndex() <= 0) {
      FCore.Prompt().Show(pkWarning, FindCustomerNoNotFoundText(Number));
      FCustomer->setCurrentIndex(0);
      FNumber->setFocus(Qt::OtherFocusReason);
      FNumber->selectAll();
      return;
    }
  }
  const int32_t CustomerID = FCustomer->currentIndex() > 0 ? FCustomer->currentData().toInt() : 0;
  const std::string CustomerName = FromQString(FCustomer->currentText());
  const std::string InvoiceNo = FromQString(FInvoiceNo->text());
  TCairnTable& Table = FList.Table1();
  const auto Found = [&](bool Located) {
    FList.DBGrid1()->Reload();
    if (Located) FList.DBGrid1()->SetCurrentRow(FList.DBGrid1()->Model()->CurrentRecordRow());
    return Located;
  };
  if (!InvoiceNo.empty() && CustomerID > 0) {
    if (!Found(Table.Locate("CustomerID;InvoiceNo",
                            VarArrayOf({Variant(CustomerID), Variant(InvoiceNo)}), {}))) {
      FCore.Prompt().Show(pkWarning, InvoiceNotFoundForText(InvoiceNo, CustomerName));
      FInvoiceNo->setFocus(Qt::OtherFocusReason);
      FInvoiceNo->selectAll();
      return;
    }
  } else if (!InvoiceNo.empty()) {
    if (!Found(Table.Locate("InvoiceNo", Variant(InvoiceNo), {}))) {
      FCore.Prompt().Show(pkWarning, InvoiceNotFoundText(InvoiceNo));
      FInvoiceNo->setFocus(Qt::OtherFocusReason);
      FInvoiceNo->selectAll();
      return;
    }
  } else if (CustomerID > 0) {
    if (!Found(Table.Locate("CustomerID", Variant(CustomerID), {}))) {
      FCore.Prompt().Show(pkWarning, NoInvoicesForText(CustomerName));
      FNumber->setFocus(Qt::OtherFocusReason);
      FNumber->selectAll();
      return;
    }
  }
  accept();
}

bool TfrmARInvoicesFind::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCustomer && IsDeleteKey(Event)) {
    FCustomer->setCurrentIndex(0);
    FNumber->clear();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace bv
