/*
 * Builds a three-page window of data-bound controls over one settings row and keeps that row in
 * step with the rest of billing. The constructor makes the controls and hangs two hooks on the
 * table: one checks the row before a post, the other re-reads tblCompany after it. A show that the
 * program causes runs FormShow first, which hands the row and the core configuration to
 * PrepareCompanyRow while FPreparing switches the checks off. YearEdit relies on the object names
 * that NewEdit gives.
 */
#include "billing/ui/form_company.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/qt_text.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/organisation_rules.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_currencies.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

TfrmCompany::TfrmCompany(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, CompanyMember(), Parent) {
  setObjectName("frmCompany");
  setWindowTitle("Your Organization");
  // tblCurrency supplies the items of the currency box further down, so it is opened first.
  // Without a current lookup module the window is still built.
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    TdmLookUps::OpenLookUp(*LookUps->tblCurrency);
    TdmLookUps::OpenLookUp(*LookUps->tblGLAccnt);
  }
  BindCompanyFields(Table());
  // The member's general rules run first, CheckCompanyRow second. The flag is read at each post,
  // so one hook serves both the preparation on show and the user's own save.
  Table().SetBeforePost([this](TDataSet& Row) {
    if (FPreparing) return;  // the copy of the core configuration is saved as it stands
    Rules().BeforePost(Row);
    CheckCompanyRow(Row);
  });
  // The billing module is looked up at each post rather than captured, so the hook keeps no
  // pointer to a module that may be gone. A closed tblCompany stays closed.
  Table().SetAfterPost([](TDataSet&) {
    if (TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
        Billing && Billing->tblCompany->Active())
      Billing->tblCompany->Refresh();
  });
  const bool Writes = Core.Allows(rkWrite);

  // ---- General
  AddEdit("&Organization:", "CompanyName", "The name of your company");
  FFiscalYear = NewEdit(TabGeneral(), "FiscalYear",
                        "Current Fiscal Year: the calendar year of your last fiscal period");
  AddControl("&Fiscal Year:", FFiscalYear, "FiscalYear");
  const struct {
    const char* Label;
    const char* Period;
    const char* Year;
    const char* Hint;
  } Periods[] = {
      {"&Default Period:", "DefaultPeriodPP", "DefaultPeriodYYYY",
       "Default period for new transactions (see Help)"},
      {"&Warn if before:", "WPeriodFromPP", "WPeriodFromYYYY",
       "Enable warning message to prevent keypunch errors (see Help) "},
      {"Warn if &after:", "WPeriodToPP", "WPeriodToYYYY",
       "Enable warning message to prevent keypunch errors (see Help) "},
      {"&Error if before:", "EPeriodFromPP", "EPeriodFromYYYY",
       "Set allowed period range to prevent keypunch errors (see Help) "},
      {"E&rror if after:", "EPeriodToPP", "EPeriodToYYYY",
       "Set allowed period range to prevent keypunch errors (see Help) "},
  };
  for (const auto& P : Periods) {
    auto* Row = new QWidget(TabGeneral());
    auto* Line = new QHBoxLayout(Row);
    Line->setContentsMargins(0, 0, 0, 0);
    TDBEdit* Period = NewEdit(Row, P.Period, P.Hint);
    TDBEdit* Year = NewEdit(Row, P.Year, P.Hint);
    // Room for six digits plus 12 pixels: with a digit 8 pixels wide, 8 * 6 + 12 = 60.
    for (TDBEdit* Edit : {Period, Year})
      Edit->setMaximumWidth(Edit->fontMetrics().horizontalAdvance("0") * 6 + 12);
    Line->addWidget(Period);
    Line->addWidget(new QLabel("/", Row));
    Line->addWidget(Year);
    Line->addStretch(1);
    // AddControl gets the period edit as the field's control and Row, which holds both edits, as
    // the widget to place. The year edit is reached through YearEdit instead.
    AddControl(P.Label, Period, P.Period, Row);
    Year->installEventFilter(this);
  }
  auto* Address = new QWidget(TabGeneral());
  auto* AddressLines = new QVBoxLayout(Address);
  AddressLines->setContentsMargins(0, 0, 0, 0);
  TDBEdit* Line1 = NewEdit(Address, "AddressLine1", "The address of your company");
  AddressLines->addWidget(Line1);
  AddressLines->addWidget(NewEdit(Address, "AddressLine2", "The address of your company"));
  AddControl("A&ddress:", Line1, "AddressLine1", Address);
  AddEdit("&Tax/Business no.:", "TaxNo");
  AddEdit("&Phone:", "Phone");

  // ---- Defaults
  auto* Defaults = new QWidget(PageControl1());
  Defaults->setObjectName("TabDefaults");
  auto* Form = new QFormLayout(Defaults);
  Form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  // Makes a combo box whose items show a caption and carry a one-letter code as item data:
  // "Summarized by item" goes with "S". It captures by reference, so it may be called only while
  // the constructor runs.
  const auto Choice = [&](const char* Name, const char* Field,
                          std::initializer_list<std::pair<const char*, const char*>> Items) {
    auto* Combo = new TDBComboBox(Defaults);
    Combo->setObjectName(Name);
    for (const auto& [Caption, Code] : Items) Combo->addItem(Caption, QString(Code));
    Combo->SetDataSource(&DataSource());
    Combo->SetDataField(Field);
    Combo->SetReadOnly(!Writes);
    Combo->installEventFilter(this);
    return Combo;
  };
  Form->addRow("&Client Line Items should be:",
               Choice("DBComboBoxClientLineItems", "ClientInvoiceLineItems",
                      {{"Summarized by item", "S"}, {"Detailed by delivery date", "D"}}));
  TDBEdit* NetDays = NewEdit(Defaults, "DefaultNetDays",
                             "0 makes the terms \"Payable on Receipt\"; the terms are printed only "
                             "when \"Print Payment Terms\" is set in the invoice print setup");
  Form->addRow("Default Days in which invoice is &due:", NetDays);
  auto* CurrencyRow = new QWidget(Defaults);
  auto* CurrencyLine = new QHBoxLayout(CurrencyRow);
  CurrencyLine->setContentsMargins(0, 0, 0, 0);
  FCurrency = new TDBComboBox(CurrencyRow);
  FCurrency->setObjectName("DBLookupComboBoxCurrency");
  FCurrency->setToolTip("The currency of your main bank account");
  FCurrency->SetDataSource(&DataSource());
  FCurrency->SetDataField("DefaultCurrencyID");
  FCurrency->SetReadOnly(!Writes);
  FCurrency->installEventFilter(this);
  FCurrencies = new QToolButton(CurrencyRow);
  FCurrencies->setObjectName("btnCurrencies");
  FCurrencies->setText("...");
  FCurrencies->setToolTip("Currencies");
  CurrencyLine->addWidget(FCurrency, 1);
  CurrencyLine->addWidget(FCurrencies);
  Form->addRow("Default C&urrency:", CurrencyRow);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillLookupCombo(*FCurrency, *LookUps->tblCurrency, "CurrencyID", "CurrencyName");
  // The last function fetches the field when it is called instead of keeping a pointer taken now.
  ConnectLookupButton(
      *FCurrencies, Core, parentWidget(), "frmCurrencies", "Currencies",
      [&Core](QWidget* Owner) { return new TfrmCurrencies(Core, Owner); },
      [this] { return Table().FieldByName("DefaultCurrencyID"); });
  Form->addRow(
      "&Funder Line Items should be:",
      Choice("DBComboBoxFunderLineItems", "FunderInvoiceLineItems",
             {{"Summarized by Client and Item", "S"}, {"Detailed by Client, Date and Item", "D"}}));
  Form->addRow("Funder &Invoicing Method:",
               Choice("DBComboBoxFunderInvoicingMethod", "FunderInvoicingMethod",
                      {{"One Invoice covering all clients", "O"},
                       {"Separate Invoice for each client", "S"}}));
  const auto Check = [&](const char* Name, const char* Caption, const char* Field,
                         const char* Hint) {
    auto* Box = new TDBCheckBox(Caption, Defaults);
    Box->setObjectName(Name);
    Box->setToolTip(Hint);
    Box->SetDataSource(&DataSource());
    Box->SetDataField(Field);
    Box->SetReadOnly(!Writes);
    Form->addRow(Box);
  };
  Check("DBCheckBoxSuppressPosting", "Suppress &Posting of Invoices", "SuppressPosting",
        "With this set no invoice can be posted: for invoices that only solicit donations");
  Check("DBCheckBoxSuppressInvoiceWording", "Suppress Invoice &Wording", "SuppressInvoiceWording",
        "Client invoices then carry no word \"Invoice\"; funder invoices keep it");
  PageControl1()->addTab(Defaults, "Defaults");

  // ---- Notes
  auto* NotesPage = new QWidget(PageControl1());
  NotesPage->setObjectName("TabNotes");
  FNotes = AddNotesMemo(*NotesPage, DataSource(), "Notes", !Writes);
  FWordWrap = FNotes->findChild<QAction*>("WordWrap1");
  PageControl1()->addTab(NotesPage, "Notes");

  // The year-end run and the help are not offered.
  for (const char* Name : {"btnYearEnd", "btnHelp"}) {
    // The std::string makes == compare the text; two plain character pointers would compare
    // addresses.
    auto* Button =
        new QPushButton(Name == std::string("btnYearEnd") ? "Year-End..." : "&Help", Panel2());
    Button->setObjectName(Name);
    Button->hide();
  }
  resize(sizeHint().expandedTo(QSize(520, 420)));
}

// The edit is named "DBEdit" plus its field, such as "DBEditFiscalYear", and YearEdit depends on
// that. Without the write right it is read-only.
TDBEdit* TfrmCompany::NewEdit(QWidget* Parent, const std::string& Field, const QString& Hint) {
  auto* Edit = new TDBEdit(Parent);
  Edit->setObjectName(ToQString("DBEdit" + Field));
  Edit->SetDataSource(&DataSource());
  Edit->SetDataField(Field);
  if (!Hint.isEmpty()) Edit->setToolTip(Hint);
  Edit->SetReadOnly(!Core().Allows(rkWrite));
  return Edit;
}

// Searches all levels below the window, as the year edits sit inside row widgets:
// "DefaultPeriodYYYY" is looked for as "DBEditDefaultPeriodYYYY". A field without such an edit
// gives null.
TDBEdit* TfrmCompany::YearEdit(const std::string& Field) const {
  return findChild<TDBEdit*>(ToQString("DBEdit" + Field));
}

// Without the write right the preparation, which may change the row, is skipped and only the
// refresh at the end is left. Without a billing module nothing happens.
void TfrmCompany::FormShow() {
  TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
  if (Billing && Core().Allows(rkWrite)) {
    TCairnTable& Config = *Billing->TableConfig;
    if (!Config.Active()) Config.Open();
    // Refreshed even when it was already open, so that the copy is taken from current values, and
    // then put on its first row before it is handed over.
    Config.Refresh();
    Config.First();
    FPreparing = true;
    // The destructor clears the flag on every way out. Were it left set after an exception from
    // PrepareCompanyRow, later posts would skip the checks.
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } Reset{FPreparing};
    PrepareCompanyRow(Table(), Config, CurrentYear());
  }
  if (Billing && Billing->tblCompany->Active()) Billing->tblCompany->Refresh();
}

void TfrmCompany::showEvent(QShowEvent* Event) {
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored, and must not prepare the row again in the middle of the user's work.
  if (!Event->spontaneous()) {
    try {
      FormShow();
    } catch (const std::exception& E) {
      // A failed preparation can leave the row half edited, so it is cancelled before the message
      // appears. The exception ends here because Qt does not support one leaving an event handler.
      if (Table().State() == dsEdit || Table().State() == dsInsert) Table().Cancel();
      Core().Prompt().Show(pkError, E.what());
    }
  }
  TFormBillingEdit::showEvent(Event);
}

// Delete in the currency box clears the field, and returning true keeps the key from the box. The
// event type is tested before the cast, which is valid only for key events. A read-only box leaves
// the key to the base class.
bool TfrmCompany::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCurrency && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete && !FCurrency->ReadOnly()) {
    ClearLookupField(*Table().FieldByName("DefaultCurrencyID"));
    return true;
  }
  return TFormBillingEdit::eventFilter(Watched, Event);
}

}  // namespace bv
