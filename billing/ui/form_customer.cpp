/*
 * Builds the customer edit window: pages of controls bound by field name to the base class's
 * table, with buttons that dial, write mail, browse or open a lookup list. TCustomerRules does the
 * work behind the table's hooks, numbering and filling a new row and checking one before it is
 * posted. The constructor makes the controls through small factories, and FillLookups fills the
 * lookup boxes there and again at each page change. On show the row is re-read if nobody is
 * editing it, and then the controls that depend on its values are set.
 */
#include "billing/ui/form_customer.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "app/data_module1.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_list_rules.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_currencies.h"
#include "billing/ui/form_dialer.h"
#include "billing/ui/form_sales_lists.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TfrmCustomer::TfrmCustomer(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, CustomerMember(), Parent) {
  setObjectName("frmCustomer");
  // Created before the hooks are set, since they call it through this for as long as the table is
  // in use.
  FCustomerRules = std::make_unique<TCustomerRules>(Core);
  FCustomerRules->BindFields(Table());
  Table().SetBeforePost([this](TDataSet& Row) { FCustomerRules->CheckCustomer(Row); });
  // A new row gets its number first and its defaults second. Without a billing module no number is
  // drawn, and SetDefaults receives null in place of the organisation's table.
  Table().SetAfterInsert([this](TDataSet& Row) {
    TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
    if (Billing) FCustomerRules->NumberNewCustomer(*Billing->TableCustCtl, Row);
    FCustomerRules->SetDefaults(Row, Billing ? Billing->tblCompany.get() : nullptr);
  });
  const bool Writes = Core.Allows(rkWrite);
  // The first page comes from the base class and is only renamed; the others are added by NewPage.
  PageControl1()->setTabText(0, "Address");

  // ---- Address
  AddEdit("&Name:", "CustomerName");
  auto* Address = new QWidget(TabGeneral());
  auto* Lines = new QVBoxLayout(Address);
  Lines->setContentsMargins(0, 0, 0, 0);
  TDBEdit* Line1 = NewEdit(Address, "AddressLine1");
  Lines->addWidget(Line1);
  Lines->addWidget(NewEdit(Address, "AddressLine2"));
  auto* Place = new QHBoxLayout;
  // City takes two of the five stretch shares and the other three fields one each, so it gets
  // about two fifths of the width. The std::string makes the comparison one of text, not of
  // addresses.
  for (const char* Field : {"City", "StateProv", "ZipCode", "Country"})
    Place->addWidget(NewEdit(Address, Field), Field == std::string("City") ? 2 : 1);
  Lines->addLayout(Place);
  AddControl("&Address:", Line1, "AddressLine1", Address);
  // Adds a row with an edit and a button behind it. Button is a reference to the member pointer,
  // so the caller's FDial, FMail or FBrowse is set here. Each change of the text runs
  // UpdateButtons, which enables a button only while its edit holds something.
  const auto WithButton = [&](const QString& Label, const std::string& Field, QToolButton*& Button,
                              const char* ButtonName, const QString& Hint) {
    auto* Row = new QWidget(TabGeneral());
    auto* Line = new QHBoxLayout(Row);
    Line->setContentsMargins(0, 0, 0, 0);
    TDBEdit* Edit = NewEdit(Row, Field);
    Button = NewButton(Row, ButtonName, Hint);
    Line->addWidget(Edit, 1);
    Line->addWidget(Button);
    AddControl(Label, Edit, Field, Row);
    connect(Edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    return Edit;
  };
  WithButton("&Phone:", "Phone", FDial, "btnDial", "Dial");
  AddEdit("&Fax:", "Fax");
  AddEdit("&Contact/Bill-To:", "Contact");
  TDBEdit* EMail = WithButton("&E-Mail:", "EMail", FMail, "btnMail", "E-Mail");
  WithButton("&Web Page:", "WebPage", FBrowse, "btnBrowse", "Browse");
  TDBEdit* Number = AddEdit("Client &ID:", "CustomerNo");
  // Read-only even with the write right, because the number is given by NumberNewCustomer when the
  // row is inserted.
  Number->SetReadOnly(true);
  auto* Suspended = new TDBCheckBox("&Suspended", TabGeneral());
  Suspended->setObjectName("DBCheckBoxSuspended");
  Suspended->setToolTip("Check here to prevent further invoices from being entered");
  Suspended->SetDataSource(&DataSource());
  Suspended->SetDataField("Suspended");
  Suspended->SetReadOnly(!Writes);
  GeneralFields()->addRow(Suspended);
  // The row is read at the click, so the current contact and number are used. Errors are shown
  // here because an exception must not leave a slot into Qt's event loop.
  connect(FDial, &QToolButton::clicked, this, [this] {
    try {
      DialNumber(this->Core(), this, Table().FieldByName("Contact")->AsString(),
                 Table().FieldByName("Phone")->AsString());
    } catch (const std::exception& E) {
      this->Core().Prompt().Show(pkError, E.what());
    }
  });
  connect(FMail, &QToolButton::clicked, this,
          [this] { OpenMailTo(Table().FieldByName("EMail")->AsString()); });
  connect(FBrowse, &QToolButton::clicked, this,
          [this] { OpenWebPage(Table().FieldByName("WebPage")->AsString()); });

  // ---- Deliver-to
  QWidget* DeliverPage = NewPage("TabDeliverTo", "Deliver-to");
  auto* DeliverLayout = new QVBoxLayout(DeliverPage);
  // Kept in a member because showEvent shows or hides the whole group according to the customer
  // type.
  FDeliverTo = new QGroupBox("Deliver-to (if different)", DeliverPage);
  FDeliverTo->setObjectName("GroupBoxDeliverTo");
  auto* Deliver = new QFormLayout(FDeliverTo);
  Deliver->addRow("C&lient:", NewEdit(FDeliverTo, "ShipToName"));
  auto* ShipTo = new QWidget(FDeliverTo);
  auto* ShipLines = new QVBoxLayout(ShipTo);
  ShipLines->setContentsMargins(0, 0, 0, 0);
  ShipLines->addWidget(NewEdit(ShipTo, "ShipToAddressLine1"));
  ShipLines->addWidget(NewEdit(ShipTo, "ShipToAddressLine2"));
  auto* ShipPlace = new QHBoxLayout;
  for (const char* Field : {"ShipToCity", "ShipToStateProv", "ShipToZipCode", "ShipToCountry"})
    ShipPlace->addWidget(NewEdit(ShipTo, Field));
  ShipLines->addLayout(ShipPlace);
  Deliver->addRow("A&ddress:", ShipTo);
  DeliverLayout->addWidget(FDeliverTo);
  DeliverLayout->addStretch(1);

  // ---- Terms, etc.
  QWidget* TermsPage = NewPage("TabTerms", "Terms, etc.");
  auto* TermsLayout = new QVBoxLayout(TermsPage);
  auto* Terms = new QGroupBox("Terms", TermsPage);
  auto* TermsForm = new QFormLayout(Terms);
  TermsForm->addRow("Disc&ount %:", NewEdit(Terms, "DiscPC", "Discount % for prompt payment"));
  TermsForm->addRow("Discount da&ys:",
                    NewEdit(Terms, "DiscDays",
                            "Number of days from invoice date during which time discount allowed"));
  TermsForm->addRow("Ne&t days:", NewEdit(Terms, "NetDays"));
  TermsForm->addRow("C&redit Limit:", NewEdit(Terms, "CreditLimit"));
  TermsLayout->addWidget(Terms);
  auto* Other = new QGroupBox("Other", TermsPage);
  auto* OtherForm = new QFormLayout(Other);
  auto* CurrencyRow = new QWidget(Other);
  auto* CurrencyLine = new QHBoxLayout(CurrencyRow);
  CurrencyLine->setContentsMargins(0, 0, 0, 0);
  FCurrency = NewLookup(CurrencyRow, "DBLookupComboBoxCurrency", "CurrencyID");
  FCurrencies = NewButton(CurrencyRow, "btnCurrencies", "Currencies");
  CurrencyLine->addWidget(FCurrency, 1);
  CurrencyLine->addWidget(FCurrencies);
  OtherForm->addRow("C&urrency:", CurrencyRow);
  // This row bypasses AddControl, so the field is tied to its box by hand.
  SetControlOf("CurrencyID", FCurrency);
  // The message is a memo of its own: a few lines on invoices and statements.
  auto* Message = new TDBRichEdit(Other);
  Message->setObjectName("DBMemoCustomerMessage");
  Message->setAcceptRichText(false);
  Message->setToolTip("Message to print on invoices and statements");
  Message->SetDataSource(&DataSource());
  Message->SetDataField("CustomerMessage");
  Message->SetReadOnly(!Writes);
  // Three lines of text plus 10 pixels: with a line spacing of 16 that is 16 * 3 + 10 = 58.
  Message->setFixedHeight(Message->fontMetrics().lineSpacing() * 3 + 10);
  OtherForm->addRow("&Message:", Message);
  auto* Statements = new TDBCheckBox("", Other);
  Statements->setObjectName("DBCheckBoxPrintStatement");
  Statements->SetDataSource(&DataSource());
  Statements->SetDataField("PrintStatement");
  Statements->SetReadOnly(!Writes);
  OtherForm->addRow("Print State&ments:", Statements);
  // A fixed choice with the codes "M" and "E" as item data, so FillLookups leaves it alone. It is
  // also absent from the boxes that eventFilter empties on Delete.
  FMailPreference = NewLookup(Other, "DBComboBoxMailPreference", "MailPreference");
  FMailPreference->addItem("Mail", "M");
  FMailPreference->addItem("Email", "E");
  OtherForm->addRow("Mail Pre&ference:", FMailPreference);
  TermsLayout->addWidget(Other);
  TermsLayout->addStretch(1);
  ConnectLookupButton(
      *FCurrencies, Core, parentWidget(), "frmCurrencies", "Currencies",
      [&Core](QWidget* Owner) { return new TfrmCurrencies(Core, Owner); },
      [this] { return Table().FieldByName("CurrencyID"); });
  // The mail preference is there only for an e-mail address.
  EMail->installEventFilter(this);
  // editingFinished comes when the edit is left or Enter is pressed, so the box does not switch
  // with each letter typed. The state on opening is set in showEvent.
  connect(EMail, &QLineEdit::editingFinished, this,
          [this, EMail] { FMailPreference->setEnabled(!EMail->text().isEmpty()); });

  // ---- Sales
  QWidget* SalesPage = NewPage("TabSales", "Sales");
  auto* SalesLayout = new QVBoxLayout(SalesPage);
  auto* Taxes = new QGroupBox("Taxes", SalesPage);
  auto* TaxForm = new QFormLayout(Taxes);
  // A lookup box with the button that opens its list on the customer's value.
  const auto WithList = [this](QWidget* Parent, TDBComboBox*& Combo, const char* Name,
                               const std::string& Field, const char* ButtonName,
                               const char* ListName, const char* SecurityName,
                               std::function<TFormBillingList*(QWidget*)> Make) {
    auto* Row = new QWidget(Parent);
    auto* Line = new QHBoxLayout(Row);
    Line->setContentsMargins(0, 0, 0, 0);
    Combo = NewLookup(Row, Name, Field);
    QToolButton* Button = NewButton(Row, ButtonName, SecurityName);
    Line->addWidget(Combo, 1);
    Line->addWidget(Button);
    ConnectLookupButton(*Button, this->Core(), parentWidget(), ListName, SecurityName, Make,
                        [this, Field] { return Table().FieldByName(Field); });
    return Row;
  };
  // Both tax rows share this maker, since they open the same list under the same name.
  const auto Taxes_ = [this](QWidget* Owner) -> TFormBillingList* {
    return new TfrmTaxes(this->Core(), Owner);
  };
  TaxForm->addRow("Tax &1:", WithList(Taxes, FTax1, "DBLookupComboBoxTax1", "Tax1ID", "btnTax1",
                                      "frmTaxes", "Taxes", Taxes_));
  TaxForm->addRow("Exemption no.:", NewEdit(Taxes, "Tax1ExemptionNo"));
  TaxForm->addRow("Tax &2:", WithList(Taxes, FTax2, "DBLookupComboBoxTax2", "Tax2ID", "btnTax2",
                                      "frmTaxes", "Taxes", Taxes_));
  TaxForm->addRow("Exemption no.:", NewEdit(Taxes, "Tax2ExemptionNo"));
  TaxForm->addRow("Tax no./&Business no.:", NewEdit(Taxes, "TaxNo"));
  SalesLayout->addWidget(Taxes);
  auto* SalesOther = new QGroupBox("Other", SalesPage);
  auto* SalesForm = new QFormLayout(SalesOther);
  SalesForm->addRow(
      "&Internal Contact:",
      WithList(SalesOther, FSalesman, "DBLookupComboBoxSalesman", "SalesmanID", "btnSalesmen",
               "frmSalesmen", "Salesmen", [this](QWidget* Owner) -> TFormBillingList* {
                 return new TfrmSalesmen(this->Core(), Owner);
               }));
  SalesForm->addRow("Customer T&ype:",
                    WithList(SalesOther, FCustomerType, "DBLookupComboBoxCustomerType",
                             "CustomerTypeID", "btnCusTypes", "frmCusTypes", "CustomerTypes",
                             [this](QWidget* Owner) -> TFormBillingList* {
                               return new TfrmCusTypes(this->Core(), Owner);
                             }));
  SalesLayout->addWidget(SalesOther);
  SalesLayout->addStretch(1);
  // The refusals of these fields find their controls.
  for (auto [Field, Control] :
       {std::pair{"SalesmanID", FSalesman}, {"CustomerTypeID", FCustomerType}})
    SetControlOf(Field, Control);

  // ---- Notes
  QWidget* NotesPage = NewPage("TabNotes", "Notes");
  FNotes = AddNotesMemo(*NotesPage, DataSource(), "Notes", !Writes);

  // Connected only now because FillLookups dereferences five boxes that must exist by then.
  // Filling again on a page change picks up what the lookup tables hold at that moment; the direct
  // call covers the page shown first.
  connect(PageControl1(), &QTabWidget::currentChanged, this, [this] { FillLookups(); });
  FillLookups();
  resize(sizeHint().expandedTo(QSize(560, 440)));
}

// Defaulted here, where TCustomerRules is a complete type, as the smart pointer needs to delete
// it.
TfrmCustomer::~TfrmCustomer() = default;

// The page is appended, so the order of the calls in the constructor is the order of the tabs.
QWidget* TfrmCustomer::NewPage(const char* Name, const QString& Caption) {
  auto* Page = new QWidget(PageControl1());
  Page->setObjectName(Name);
  PageControl1()->addTab(Page, Caption);
  return Page;
}

// The name "DBEdit" plus the field is what Edit searches for, so the two must change together.
TDBEdit* TfrmCustomer::NewEdit(QWidget* Parent, const std::string& Field, const QString& Hint) {
  auto* Edit = new TDBEdit(Parent);
  Edit->setObjectName(ToQString("DBEdit" + Field));
  Edit->SetDataSource(&DataSource());
  Edit->SetDataField(Field);
  if (!Hint.isEmpty()) Edit->setToolTip(Hint);
  Edit->SetReadOnly(!Core().Allows(rkWrite));
  return Edit;
}

// The event filter installed here is what lets Delete empty a lookup box. Items are left to the
// caller.
TDBComboBox* TfrmCustomer::NewLookup(QWidget* Parent, const char* Name, const std::string& Field) {
  auto* Combo = new TDBComboBox(Parent);
  Combo->setObjectName(Name);
  Combo->SetDataSource(&DataSource());
  Combo->SetDataField(Field);
  Combo->SetReadOnly(!Core().Allows(rkWrite));
  Combo->installEventFilter(this);
  return Combo;
}

QToolButton* TfrmCustomer::NewButton(QWidget* Parent, const char* Name, const QString& Hint) {
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(Name);
  Button->setText("...");
  Button->setToolTip(Hint);
  return Button;
}

// Finds an edit at any depth below the window and gives null for a field that has none. showEvent
// uses the result for "EMail" unchecked, so that edit must keep its name.
TDBEdit* TfrmCustomer::Edit(const std::string& Field) const {
  return findChild<TDBEdit*>(ToQString("DBEdit" + Field));
}

// Does nothing without a lookup module, leaving the boxes as they are. tblTax fills both tax
// boxes, as each holds its own choice from the same list.
void TfrmCustomer::FillLookups() {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (LookUps == nullptr) return;
  FillLookupCombo(*FCurrency, *LookUps->tblCurrency, "CurrencyID", "CurrencyName");
  FillLookupCombo(*FTax1, *LookUps->tblTax, "TaxID", "TaxName");
  FillLookupCombo(*FTax2, *LookUps->tblTax, "TaxID", "TaxName");
  FillLookupCombo(*FSalesman, *LookUps->tblSalesman, "SalesmanID", "FullName");
  FillLookupCombo(*FCustomerType, *LookUps->tblCusType, "CustomerTypeID", "TypeName");
}

// Looks at the text on screen rather than the fields, so the buttons follow the typing before the
// row is posted. With the table closed it returns before touching them.
void TfrmCustomer::UpdateButtons() {
  if (!Table().Active()) return;
  const auto Has = [this](const char* Field) {
    const TDBEdit* E = Edit(Field);
    return E && !E->text().isEmpty();
  };
  FDial->setEnabled(Has("Phone"));
  FMail->setEnabled(Has("EMail"));
  FBrowse->setEnabled(Has("WebPage"));
}

void TfrmCustomer::UpdateCaption() {
  if (Table().Active()) setWindowTitle(ToQString(CustomerCaption(Table())));
}

void TfrmCustomer::showEvent(QShowEvent* Event) {
  TFormBillingEdit::showEvent(Event);
  if (Event->spontaneous()) return;
  // Only a row that is merely being browsed is read again; one being edited or inserted is left
  // alone. This comes before the lines below, which depend on the row's values.
  if (Table().State() == dsBrowse) Table().Refresh();
  // For customer type "F" the group is hidden, while its page stays among the tabs.
  FDeliverTo->setVisible(Table().FieldByName("CustomerType")->AsString() != "F");
  FMailPreference->setEnabled(!Edit("EMail")->text().isEmpty());
  UpdateButtons();
  UpdateCaption();
}

bool TfrmCustomer::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    // The box names its own field through DataField, so one branch serves all five. Returning true
    // keeps the key from the box; a read-only box falls through to the base class.
    for (TDBComboBox* Combo : {FCurrency, FTax1, FTax2, FSalesman, FCustomerType})
      if (Watched == Combo && !Combo->ReadOnly()) {
        ClearLookupField(*Table().FieldByName(Combo->DataField()));
        return true;
      }
  }
  return TFormBillingEdit::eventFilter(Watched, Event);
}

}  // namespace bv
