/*
 * Shows one invoice held by a TInvoiceEditor and passes the user's entries on to it. They go
 * through Change, which runs the editor's call, reports a refusal and redraws the header from the
 * editor. Line entries pass through CellChanged and ShowLines as well; a line begun without an
 * item is kept aside in FPending and shown as the grid's last row. The window needs an invoice
 * from NewInvoice, OpenInvoice or CopyInvoice before it can be edited. After that btnOKClick
 * saves, btnCancelClick drops the changes, and closeEvent settles what is left.
 */
#include "billing/ui/form_ar_invoice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_list_rules.h"
#include "billing/invoice_editor.h"
#include "billing/payment_editor.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_billing_list.h"
#include "billing/ui/form_item_search.h"
#include "billing/ui/form_lookup_recipient.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"

namespace bv {

using namespace cairn;

namespace {

// Two decimals at the least and five at the most, a negative price in parentheses: 1.5 shows as
// 1.50, 0.125 as 0.125, -1234.5 as (1,234.50).
constexpr std::string_view PriceFormat = "#,###,##0.00###;(#,###,##0.00###)";

QString MoneyText(const std::optional<TCurrency>& Value) {
  return Value ? ToQString(FormatFloat(MoneyDisplayFormat, Value->ToDouble())) : QString();
}

// A typed amount: blank for none; EConvertError for text that is no number.
std::optional<double> TypedNumber(const QString& Text) {
  const std::string Typed = FromQString(Text.trimmed().remove(','));
  if (Typed.empty()) return std::nullopt;
  return StrToFloat(Typed);
}

// A new table item is editable by default, so the flag is only taken away here: from values
// derived from the item or the line, and from the cells of a posted invoice.
QTableWidgetItem* Cell(const QString& Text, bool Editable) {
  auto* Item = new QTableWidgetItem(Text);
  if (!Editable) Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
  return Item;
}

}  // namespace

TfrmARInvoice::TfrmARInvoice(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core), FEditor(std::make_unique<TInvoiceEditor>(Core)) {
  setObjectName(InvoiceFormName);
  // Closing deletes the window, and with it the editor and a pending line; a pointer to the window
  // must not be used once its close has gone through.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(InvoiceCaption);
  auto* Layout = new QVBoxLayout(this);
  BuildHeader();
  BuildGrid();
  // The panel is found by the object name BuildHeader gives it, so that call must come first and
  // the two names must agree; otherwise a null widget would be added.
  Layout->addWidget(findChild<QWidget*>("PanelHeader"));
  Layout->addWidget(FGrid, 1);

  auto* Bottom = FBottom = new QWidget(this);
  Bottom->setObjectName("PanelBottom");
  auto* Totals = new QGridLayout(Bottom);
  Totals->setContentsMargins(0, 0, 0, 0);
  FTaxes = new QLabel(Bottom);
  FTaxes->setObjectName("LabelTaxes");
  FPostedStamp = new QLabel("POSTED", Bottom);
  FPostedStamp->setObjectName("ImagePosted");
  FPostedStamp->setStyleSheet(
      "QLabel { color: #b00000; border: 2px solid #b00000; font-weight: bold; padding: 2px 8px; }");
  FPostedStamp->hide();
  FAmount = new QLabel(Bottom);
  FAmount->setObjectName("LabelInvoiceAmount");
  FOwing = new QLabel(Bottom);
  FOwing->setObjectName("LabelOwing");
  for (QLabel* L : {FAmount, FOwing}) L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Totals->addWidget(FTaxes, 0, 0);
  Totals->addWidget(FPostedStamp, 0, 1, 2, 1, Qt::AlignCenter);
  Totals->addWidget(new QLabel("Invoice Amount:", Bottom), 0, 2);
  Totals->addWidget(FAmount, 0, 3);
  Totals->addWidget(new QLabel("Owing:", Bottom), 1, 2);
  Totals->addWidget(FOwing, 1, 3);
  Totals->setColumnStretch(0, 1);
  Layout->addWidget(Bottom);
  Bottom->installEventFilter(this);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("btnOK");
  FCancel = new QPushButton("&Cancel", this);
  FCancel->setObjectName("btnCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Layout->addLayout(Buttons);
  connect(FOK, &QPushButton::clicked, this, [this] {
    if (btnOKClick()) close();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    btnCancelClick();
    close();
  });
  resize(QSize(760, 520).expandedTo(sizeHint()));
}

TfrmARInvoice::~TfrmARInvoice() = default;

// Makes the header's boxes and connects them. A line edit's text is taken on Enter or on leaving
// the box, not at each key, and is first compared with the editor's value, so merely passing
// through changes nothing. Keys with a meaning of their own are caught in eventFilter, for which a
// box has to be registered.
void TfrmARInvoice::BuildHeader() {
  auto* Header = new QWidget(this);
  Header->setObjectName("PanelHeader");
  auto* Grid = new QGridLayout(Header);
  Grid->setContentsMargins(0, 0, 0, 0);

  auto* Bill = new QGroupBox("Bill to", Header);
  auto* BillForm = new QFormLayout(Bill);
  auto* CustomerRow = new QHBoxLayout;
  FCustomerNo = new QLineEdit(Bill);
  FCustomerNo->setObjectName("editCustomerNo");
  FCustomerNo->setMaxLength(10);
  FCustomerNo->setMaximumWidth(FCustomerNo->fontMetrics().horizontalAdvance('0') * 12 + 12);
  FCustomerNo->installEventFilter(this);
  FCustomer = new QComboBox(Bill);
  FCustomer->setObjectName("DBLookupComboBoxCustomer");
  FCustomer->setMinimumContentsLength(24);
  FCustomer->view()->setMinimumWidth(300);
  FCustomer->installEventFilter(this);
  FCustomers = new QToolButton(Bill);
  FCustomers->setObjectName("btnCustomers");
  FCustomers->setText("...");
  FCustomers->setToolTip("Clients/Customers");
  CustomerRow->addWidget(FCustomerNo);
  CustomerRow->addWidget(FCustomer, 1);
  CustomerRow->addWidget(FCustomers);
  auto* CustomerLabel = new QLabel("C&ustomer:", Bill);
  CustomerLabel->setBuddy(FCustomerNo);
  BillForm->addRow(CustomerLabel, CustomerRow);
  FAddress = new QLabel(Bill);
  FAddress->setObjectName("LabelAddress");
  FAddress->setWordWrap(true);
  BillForm->addRow("", FAddress);
  FTerms = new QLabel(Bill);
  FTerms->setObjectName("LabelTerms");
  BillForm->addRow("", FTerms);
  auto* DeliveredRow = new QHBoxLayout;
  FDeliveredTo = new QLabel(Bill);
  FDeliveredTo->setObjectName("LabelDeliveredTo");
  FRecipient = new QToolButton(Bill);
  FRecipient->setObjectName("btnRecipient");
  FRecipient->setText("...");
  FRecipient->setToolTip("Lookup Recipient");
  DeliveredRow->addWidget(FDeliveredTo, 1);
  DeliveredRow->addWidget(FRecipient);
  BillForm->addRow("Delivered-to:", DeliveredRow);
  FDeliveredToAddress = new QLabel(Bill);
  FDeliveredToAddress->setObjectName("LabelShipToAddress");
  FDeliveredToAddress->setWordWrap(true);
  BillForm->addRow("", FDeliveredToAddress);
  FFunding = new QLineEdit(Bill);
  FFunding->setObjectName("editFunding");
  FFunding->setEnabled(false);
  FFunding->setMaximumWidth(FFunding->fontMetrics().horizontalAdvance('W') * 6 + 12);
  BillForm->addRow("Funding:", FFunding);
  Grid->addWidget(Bill, 0, 0);

  auto* Invoice = new QGroupBox("Invoice", Header);
  auto* InvoiceForm = new QFormLayout(Invoice);
  FInvoiceNo = new QLineEdit(Invoice);
  FInvoiceNo->setObjectName("editInvoiceNo");
  FInvoiceNo->setMaxLength(10);
  InvoiceForm->addRow("Invoice &no.:", FInvoiceNo);
  FInvoiceDate = new QLineEdit(Invoice);
  FInvoiceDate->setObjectName("editInvoiceDate");
  FInvoiceDate->setToolTip("+ and - move the date a day");
  FInvoiceDate->installEventFilter(this);
  InvoiceForm->addRow("&Date:", FInvoiceDate);
  auto* PeriodRow = new QHBoxLayout;
  FPeriod = new QLineEdit(Invoice);
  FPeriod->setObjectName("editPeriod");
  FPeriod->setMaxLength(2);
  FYear = new QLineEdit(Invoice);
  FYear->setObjectName("editYear");
  FYear->setMaxLength(4);
  FYear->setToolTip("Enter the year as 2 digits");
  for (QLineEdit* Edit : {FPeriod, FYear})
    Edit->setMaximumWidth(Edit->fontMetrics().horizontalAdvance('0') * 6 + 12);
  FYear->installEventFilter(this);
  PeriodRow->addWidget(FPeriod);
  PeriodRow->addWidget(new QLabel("/", Invoice));
  PeriodRow->addWidget(FYear);
  PeriodRow->addStretch(1);
  auto* PeriodLabel = new QLabel("&Period:", Invoice);
  PeriodLabel->setBuddy(FPeriod);
  InvoiceForm->addRow(PeriodLabel, PeriodRow);
  FPrinted = new QCheckBox("P&rinted", Invoice);
  FPrinted->setObjectName("DBCheckBoxPrinted");
  InvoiceForm->addRow("", FPrinted);
  Grid->addWidget(Invoice, 0, 1);

  auto* DescriptionRow = new QHBoxLayout;
  auto* DescriptionLabel = new QLabel("D&escription:", Header);
  FDescription = new QLineEdit(Header);
  FDescription->setObjectName("editDescription");
  FDescription->setMaxLength(60);
  DescriptionLabel->setBuddy(FDescription);
  DescriptionRow->addWidget(DescriptionLabel);
  DescriptionRow->addWidget(FDescription, 1);
  Grid->addLayout(DescriptionRow, 1, 0, 1, 2);
  Grid->setColumnStretch(0, 3);
  Grid->setColumnStretch(1, 2);

  for (QLineEdit* Edit : {FInvoiceNo, FPeriod, FDescription}) Edit->installEventFilter(this);
  // Enter goes to the next box as Tab does; in the number box a number goes on to the date.
  for (QLineEdit* Edit : {FInvoiceNo, FPeriod, FYear, FDescription})
    connect(Edit, &QLineEdit::returnPressed, this, [this] { focusNextPrevChild(true); });
  connect(FCustomerNo, &QLineEdit::returnPressed, this, [this] {
    if (FCustomerNo->text().isEmpty()) return;
    CustomerNoLeft();
    if (FEditor->Header().CustomerID) FInvoiceDate->setFocus(Qt::TabFocusReason);
  });
  connect(FInvoiceDate, &QLineEdit::returnPressed, this, [this] { focusNextPrevChild(true); });
  connect(FCustomerNo, &QLineEdit::editingFinished, this, [this] { CustomerNoLeft(); });
  // textEdited comes from the user's typing and not from setText, so a redraw does not forget the
  // refused number, while an edit lets it be tried again.
  connect(FCustomerNo, &QLineEdit::textEdited, this, [this] { FRefusedCustomerNo.reset(); });
  // activated comes only from a user's choice, so ShowHeader's setCurrentIndex does not loop back
  // into the editor. The blank first entry carries no data, and its invalid QVariant clears the
  // customer.
  connect(FCustomer, QOverload<int>::of(&QComboBox::activated), this, [this](int Index) {
    const QVariant ID = FCustomer->itemData(Index);
    Change([&] {
      FEditor->SetCustomerID(ID.isValid() ? std::optional<int32_t>(ID.toInt()) : std::nullopt);
    });
  });
  connect(FCustomers, &QToolButton::clicked, this, [this] { OpenCustomerList(); });
  connect(FRecipient, &QToolButton::clicked, this, [this] { OpenRecipientLookup(); });
  connect(FInvoiceNo, &QLineEdit::editingFinished, this, [this] {
    if (FromQString(FInvoiceNo->text()) != FEditor->Header().InvoiceNo)
      Change([&] { FEditor->SetInvoiceNo(FromQString(FInvoiceNo->text())); });
  });
  connect(FInvoiceDate, &QLineEdit::editingFinished, this, [this] {
    const auto& Date = FEditor->Header().InvoiceDate;
    const std::string Shown = Date ? DateToStr(*Date) : std::string();
    if (FromQString(FInvoiceDate->text()) != Shown)
      Change([&] { FEditor->SetInvoiceDateText(FromQString(FInvoiceDate->text())); });
  });
  connect(FPeriod, &QLineEdit::editingFinished, this, [this] {
    const std::string Typed = FromQString(FPeriod->text().trimmed());
    const auto& Period = FEditor->Header().GLPeriod;
    if (Typed == (Period ? std::to_string(*Period) : std::string())) return;
    Change([&] {
      if (Typed.empty()) return FEditor->SetGLPeriod(std::nullopt);
      const std::optional<int32_t> Value = WholeNumber(Typed);
      if (!Value)
        throw EBillingFieldRefused("GLPeriod", "'" + Typed + "' is not a valid integer value");
      FEditor->SetGLPeriod(*Value);
    });
  });
  // The box may hold the two digits eventFilter put there: with 2026 on the invoice, 26 differs
  // from what would be shown and goes through SetGLYearText, even when the same year was typed
  // again.
  connect(FYear, &QLineEdit::editingFinished, this, [this] {
    const auto& Year = FEditor->Header().GLYear;
    const QString Shown = Year ? QString::number(*Year) : QString();
    if (FYear->text() != Shown) Change([&] { FEditor->SetGLYearText(FromQString(FYear->text())); });
  });
  connect(FDescription, &QLineEdit::editingFinished, this, [this] {
    if (FromQString(FDescription->text()) != FEditor->Header().Description)
      Change([&] { FEditor->SetDescription(FromQString(FDescription->text())); });
  });
  // clicked, unlike toggled, is silent for setChecked, so ShowHeader can set the tick without
  // writing it back to the editor.
  connect(FPrinted, &QCheckBox::clicked, this,
          [this](bool Checked) { Change([&] { FEditor->SetPrinted(Checked); }); });
}

void TfrmARInvoice::BuildGrid() {
  FGrid = new QTableWidget(0, ColumnCount, this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setHorizontalHeaderLabels({"Quantity", "Item", "Override Description", "Description",
                                    "Unit Price", "Amount", "Tax Codes"});
  FGrid->horizontalHeader()->setSectionResizeMode(colOverride, QHeaderView::Stretch);
  FGrid->horizontalHeader()->setSectionResizeMode(colDescription, QHeaderView::Stretch);
  const int Digit = FGrid->fontMetrics().horizontalAdvance('0');
  for (auto [Column, Width] : {std::pair{colQuantity, 9},
                               {colItem, 10},
                               {colUnitPrice, 12},
                               {colAmount, 12},
                               {colTaxCodes, 8}})
    FGrid->setColumnWidth(Column, Digit * Width + 16);
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click is left out of the triggers, because in the Item column it opens the picker; a
  // cell is edited by typing, by the edit key or by a click on the selected cell.
  FGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::SelectedClicked);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  FGrid->installEventFilter(this);
  FGridMenu = new QMenu(this);
  FGridMenu->setObjectName("PopupMenuGrid");
  QAction* New = FGridMenu->addAction("New", this, [this] { AppendLine(); });
  New->setObjectName("New1");
  New->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  QAction* Delete = FGridMenu->addAction("Delete", this, [this] { DeleteCurrentLine(); });
  Delete->setObjectName("Delete1");
  Delete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  for (QAction* A : {New, Delete}) {
    A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FGrid->addAction(A);
  }
  connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (!FEditor->Posted()) FGridMenu->popup(FGrid->viewport()->mapToGlobal(At));
  });
  // Filling the cells raises this signal too; FShowing tells ShowLines' own writing from the
  // user's, without which a redraw would post the lines again.
  connect(FGrid, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
    if (!FShowing) CellChanged(Row, Column);
  });
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int Row, int Column) {
    if (Column == colItem) OpenItemPicker(Row);
  });
}

// ---- Taking an invoice in hand

bool TfrmARInvoice::NewInvoice() {
  // The pending line belongs to the invoice held before, so it is dropped whether or not the
  // editor took a new one. Change redraws the header alone, hence ShowLines; OpenInvoice and
  // CopyInvoice follow the same order.
  const bool Done = Change([&] { FEditor->New(); });
  FPending.reset();
  ShowHeader();
  ShowLines();
  if (Done) FCustomerNo->setFocus(Qt::OtherFocusReason);
  return Done;
}

bool TfrmARInvoice::OpenInvoice(int32_t ARInvoiceID) {
  const bool Done = Change([&] { FEditor->Open(ARInvoiceID); });
  FPending.reset();
  ShowHeader();
  ShowLines();
  return Done;
}

bool TfrmARInvoice::CopyInvoice(int32_t FromARInvoiceID) {
  const bool Done = Change([&] {
    FEditor->NewCopy(FromARInvoiceID, [this](const std::string& Question) {
      return FCore.Prompt().AskCaptioned(pkConfirmation, FromQString(windowTitle()), Question,
                                         pbYesNo) == paYes;
    });
  });
  FPending.reset();
  ShowHeader();
  ShowLines();
  return Done;
}

// No test of the item is needed: CellChanged writes a line back to FPending only while it has
// none, so the ItemID there stays 0. A line appended and never filled in has no values and may be
// dropped without a word.
bool TfrmARInvoice::PendingHasValues() const {
  return FPending && (FPending->Quantity || FPending->UnitPrice || !FPending->ItemOvDesc.empty() ||
                      !FPending->TaxCodes.empty());
}

bool TfrmARInvoice::HasInvoice() const {
  return FEditor->Active();
}

// ---- Changes

bool TfrmARInvoice::Change(const std::function<void()>& Work) {
  // Runs one piece of work on the editor and turns its exceptions into prompts: a posted invoice
  // is told as information, other failures as errors, and EAbort not at all. True comes back only
  // when Work ran to its end. The header is redrawn in either case, so a refused entry gives way
  // to the editor's value; a caller that touched the lines redraws those itself.
  bool Done = false;
  try {
    Work();
    Done = true;
  } catch (const EInvoicePosted& E) {
    FCore.Prompt().Show(pkInformation, E.what());
  } catch (const EBillingFieldRefused& E) {
    FCore.Prompt().Show(pkError, E.what());
    // The focus is moved from the event loop, after the focus change that may have raised this
    // refusal has finished. Field is copied, since E is gone by then, and with this as the timer's
    // context a window deleted meanwhile gets no call.
    QTimer::singleShot(0, this, [this, Field = E.FieldName()] { FocusField(Field); });
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  ShowHeader();
  return Done;
}

void TfrmARInvoice::FocusField(const std::string& Field) {
  QWidget* Target = nullptr;
  if (Field == "CustomerNo")
    Target = FCustomerNo;
  else if (Field == "InvoiceNo")
    Target = FInvoiceNo;
  else if (Field == "InvoiceDate")
    Target = FInvoiceDate;
  else if (Field == "GLPeriod")
    Target = FPeriod;
  else if (Field == "GLYear")
    Target = FYear;
  else if (Field == "Lines" || Field == "ItemID" || Field == "TaxCodes") {
    Target = FGrid;
    if (Field != "Lines" && FGrid->currentRow() >= 0)
      FGrid->setCurrentCell(FGrid->currentRow(), Field == "ItemID" ? colItem : colTaxCodes);
  }
  if (Target) Target->setFocus(Qt::OtherFocusReason);
}

void TfrmARInvoice::CustomerNoLeft() {
  const std::string Typed = FromQString(FCustomerNo->text().trimmed());
  std::optional<TInvoiceCustomer> Current = FEditor->Active() ? FEditor->Customer() : std::nullopt;
  if (Typed == (Current ? Current->CustomerNo : std::string())) return;
  // Enter and leaving the box both end the entry: a number refused once is not asked again.
  if (FRefusedCustomerNo && *FRefusedCustomerNo == Typed) return;
  if (!Change([&] { FEditor->SetCustomerNo(Typed); })) FRefusedCustomerNo = Typed;
}

void TfrmARInvoice::MoveDate(int Days) {
  Change([&] {
    // The count starts from the invoice's date, not from text still being typed, or from today
    // when there is none: a + on a blank date gives tomorrow.
    const auto& Date = FEditor->Header().InvoiceDate;
    FEditor->SetInvoiceDate((Date ? *Date : Today()) + Days);
  });
}

// ---- Lines

void TfrmARInvoice::AppendLine() {
  if (FEditor->Posted()) {
    FCore.Prompt().Show(pkInformation, PostedInvoiceText);
    return;
  }
  // There is at most one pending line: a second New goes back to the one already begun and keeps
  // what it holds.
  if (!FPending) FPending = std::make_unique<TInvoiceLine>();
  ShowLines();
  FGrid->setFocus(Qt::OtherFocusReason);
  FGrid->setCurrentCell(FGrid->rowCount() - 1, colQuantity);
}

void TfrmARInvoice::DeleteCurrentLine() {
  const int Row = FGrid->currentRow();
  if (Row < 0) return;
  // Rows below the editor's line count are its lines, and the row after them is the pending one:
  // with 3 lines, row 3 is known to FPending alone and the editor is not called.
  if (Row >= int(FEditor->Lines().size())) {
    FPending.reset();
  } else {
    Change([&] { FEditor->DeleteLine(size_t(Row)); });
  }
  ShowLines();
}

// Takes an edited cell into its line and posts the line. The work is done on a copy, so a refusal
// on the way leaves FPending as it was and never reaches PostLine with half a change, and the
// ShowLines at the end puts the held value back in the cell.
void TfrmARInvoice::CellChanged(int Row, int Column) {
  const bool Pending = Row >= int(FEditor->Lines().size());
  if (Pending && !FPending) return;
  TInvoiceLine Line = Pending ? *FPending : FEditor->Lines()[size_t(Row)];
  const QString Text = FGrid->item(Row, Column) ? FGrid->item(Row, Column)->text() : QString();
  Change([&] {
    switch (Column) {
      case colQuantity:
        Line.Quantity = TypedNumber(Text);
        break;
      case colItem: {
        const std::string Typed = FromQString(Text.trimmed());
        int32_t ItemID = 0;
        if (!Typed.empty()) {
          std::optional<TInvoiceItem> Found = FEditor->ItemByNo(Typed);
          if (!Found) throw EBillingFieldRefused("ItemID", ItemNotFoundText);
          ItemID = Found->ItemID;
        }
        if (ItemID != Line.ItemID) Line = FEditor->WithItem(Line, ItemID);
        break;
      }
      case colOverride: {
        // A line of a suspended item goes back to its item.
        std::optional<TInvoiceItem> Item = FEditor->Item(Line.ItemID);
        if (Item && Item->Suspended)
          throw EBillingFieldRefused("ItemID",
                                     ItemNameSuspendedText(Item->ItemNo, Item->ItemDescription));
        Line.ItemOvDesc = FromQString(Text);
        break;
      }
      case colUnitPrice: {
        const std::optional<double> Price = TypedNumber(Text);
        Line.UnitPrice = Price ? std::optional<TCurrency>(TCurrency::FromScaled(
                                     std::llround(*Price * double(TCurrency::Scale))))
                               : std::nullopt;
        break;
      }
      case colTaxCodes:
        Line.TaxCodes = FromQString(Text);
        break;
      default:
        return;
    }
    // A new line joins the invoice once it has its item.
    if (Pending && Line.ItemID == 0) {
      *FPending = Line;
      return;
    }
    // A new line is posted at the index one past the last: with 3 lines, at index 3. FPending goes
    // only after PostLine has returned, so a refused line stays pending.
    FEditor->PostLine(Pending ? FEditor->Lines().size() : size_t(Row), Line);
    if (Pending) FPending.reset();
  });
  ShowLines();
  ShowHeader();
}

void TfrmARInvoice::OpenItemPicker(int Row) {
  if (FEditor->Posted()) {
    FCore.Prompt().Show(pkInformation, PostedInvoiceText);
    return;
  }
  TfrmItemSearch Picker(FCore, this);
  const bool Pending = Row >= int(FEditor->Lines().size());
  const TInvoiceLine Line =
      Pending ? (FPending ? *FPending : TInvoiceLine()) : FEditor->Lines()[size_t(Row)];
  Picker.Table().Open();
  Picker.SetItemID(Line.ItemID);
  if (Picker.exec() != QDialog::Accepted) return;
  const int32_t ItemID = Picker.ItemID();
  if (auto Item = FEditor->Item(ItemID)) {
    if (!FGrid->item(Row, colItem)) return;
    // Setting the text raises cellChanged, and from there the choice takes the same way as a typed
    // number, with the lookup, WithItem and PostLine. Choosing the item already shown changes no
    // text and so does nothing.
    FGrid->item(Row, colItem)->setText(ToQString(Item->ItemNo));
  }
}

void TfrmARInvoice::OpenRecipientLookup() {
  if (FEditor->Posted()) return;
  TfrmLookupRecipient Lookup(FCore, this);
  Lookup.SetCustomerNo(FEditor->Header().Recip_ID);
  if (Lookup.exec() != QDialog::Accepted) return;
  const std::string Chosen = Lookup.CustomerNo();
  Change([&] { FEditor->SetRecipID(Chosen); });
}

void TfrmARInvoice::OpenCustomerList() {
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr) return;
  QAction* Open = Main->Action("ActionEditCustomers");
  if (Open == nullptr) return;
  // The list opens unfiltered (the main window resets its filter) on the invoice's customer.
  Open->trigger();
  // trigger() runs the action's handlers before it returns, so the list can be looked for at once;
  // it may still be absent, or its table closed, and then there is nothing to place.
  auto* List = Main->findChild<TFormBillingList*>("frmCustomers");
  if (List == nullptr || !List->Table1().Active()) return;
  Change([&] {
    const auto& ID = FEditor->Header().CustomerID;
    if (!ID || !List->Table1().Locate("CustomerID", Variant(*ID), {})) List->Table1().First();
  });
}

// ---- Showing the editor's state

void TfrmARInvoice::ShowHeader() {
  // Writes the whole header from the editor, and can be called with no invoice in hand as well:
  // then the boxes are locked and the customer is not asked for. None of the setters used here
  // raises the signals BuildHeader connects, so drawing does not feed back into the editor.
  const TInvoiceHeader& H = FEditor->Header();
  const bool Active = FEditor->Active();
  const bool Posted = FEditor->Posted();
  setWindowTitle(Active ? ToQString(FEditor->Caption()) : QString(InvoiceCaption));
  std::optional<TInvoiceCustomer> Customer = Active ? FEditor->Customer() : std::nullopt;
  // While the user is in the number box its text is left alone, so that a number refused on Enter
  // stays there to be corrected.
  if (!FCustomerNo->hasFocus())
    FCustomerNo->setText(Customer ? ToQString(Customer->CustomerNo) : QString());
  FCustomerNo->setReadOnly(Posted || !Active);
  // The name list, filled once.
  if (FCustomer->count() == 0 && Active) {
    // The blank entry must stay first: index 0 is what is chosen for no customer and for an ID the
    // list lacks, for which findData gives -1.
    FCustomer->addItem(QString());
    for (const TInvoiceCustomer& C : FEditor->Customers())
      FCustomer->addItem(ToQString(C.CustomerName + "  " + C.CustomerNo), C.CustomerID);
  }
  FCustomer->setCurrentIndex(H.CustomerID ? std::max(0, FCustomer->findData(*H.CustomerID)) : 0);
  FCustomer->setEnabled(!Posted && Active);
  FAddress->setVisible(Customer.has_value());
  FAddress->setText(Customer ? ToQString(Customer->Address) : QString());
  FTerms->setVisible(Customer.has_value());
  FTerms->setText(ToQString(FEditor->TermsText()));
  FRecipient->setVisible(H.CustomerType != "F");
  FRecipient->setEnabled(!Posted && Active);
  FDeliveredTo->setText(Active ? ToQString(FEditor->DeliveredToName()) : QString());
  std::optional<TInvoiceCustomer> Recipient =
      Active && !H.Recip_ID.empty() ? FEditor->Recipient() : std::nullopt;
  FDeliveredToAddress->setVisible(Recipient.has_value() && !Recipient->ShipToAddress.empty());
  FDeliveredToAddress->setText(Recipient ? ToQString(Recipient->ShipToAddress) : QString());
  FFunding->setText(ToQString(H.Fund_CD));
  // A focused box whose text already agrees is left untouched, because setText would move the
  // cursor to the end and drop the selection. In all other cases the editor's value replaces what
  // is shown, typed text too.
  const auto Set = [](QLineEdit* Edit, const QString& Text) {
    if (!Edit->hasFocus() || Edit->text() != Text) Edit->setText(Text);
  };
  Set(FInvoiceNo, ToQString(H.InvoiceNo));
  Set(FInvoiceDate, H.InvoiceDate ? ToQString(DateToStr(*H.InvoiceDate)) : QString());
  Set(FPeriod, H.GLPeriod ? QString::number(*H.GLPeriod) : QString());
  // The year in full; typed as two digits.
  Set(FYear, H.GLYear ? QString::number(*H.GLYear) : QString());
  Set(FDescription, ToQString(H.Description));
  FPrinted->setChecked(H.Printed);
  for (QLineEdit* Edit : {FInvoiceNo, FInvoiceDate, FPeriod, FYear, FDescription})
    Edit->setReadOnly(Posted || !Active);
  FPrinted->setEnabled(!Posted && Active);
  FPostedStamp->setVisible(Posted);
  FOK->setEnabled(Active);
  ShowTotals();
}

void TfrmARInvoice::ShowTotals() {
  const TInvoiceHeader& H = FEditor->Header();
  FTaxes->setText(FEditor->Active() ? ToQString(FEditor->TaxesText()) : QString());
  FAmount->setText(MoneyText(H.InvoiceAmount));
  FOwing->setText(MoneyText(H.Owing));
}

// setItem replaces the cell and raises cellChanged, so this is to be called only while FShowing is
// set. Without an item the number and description are blank.
void TfrmARInvoice::ShowLine(int Row, const TInvoiceLine& Line) {
  std::optional<TInvoiceItem> Item = FEditor->Item(Line.ItemID);
  const bool Editable = !FEditor->Posted();
  FGrid->setItem(Row, colQuantity,
                 Cell(Line.Quantity ? ToQString(FloatToStr(*Line.Quantity)) : QString(), Editable));
  FGrid->setItem(Row, colItem, Cell(Item ? ToQString(Item->ItemNo) : QString(), Editable));
  FGrid->setItem(Row, colOverride, Cell(ToQString(Line.ItemOvDesc), Editable));
  FGrid->setItem(Row, colDescription,
                 Cell(Item ? ToQString(Item->ItemDescription) : QString(), false));
  FGrid->setItem(
      Row, colUnitPrice,
      Cell(Line.UnitPrice ? ToQString(FormatFloat(PriceFormat, Line.UnitPrice->ToDouble()))
                          : QString(),
           Editable));
  FGrid->setItem(Row, colAmount, Cell(MoneyText(ExtAmount(Line)), false));
  FGrid->setItem(Row, colTaxCodes, Cell(ToQString(Line.TaxCodes), Editable));
  for (int Column : {colQuantity, colUnitPrice, colAmount})
    FGrid->item(Row, Column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfrmARInvoice::ShowLines() {
  FShowing = true;
  // The current cell is read before setRowCount can move it and is put back after the filling. A
  // row that no longer exists is not restored: after the last of 3 lines is deleted, row 2 is out
  // of range and the grid's own choice stands.
  const int Row = FGrid->currentRow(), Column = FGrid->currentColumn();
  const std::vector<TInvoiceLine>& Lines = FEditor->Lines();
  FGrid->setRowCount(int(Lines.size()) + (FPending ? 1 : 0));
  for (size_t I = 0; I < Lines.size(); ++I) ShowLine(int(I), Lines[I]);
  if (FPending) ShowLine(int(Lines.size()), *FPending);
  if (Row >= 0 && Row < FGrid->rowCount()) FGrid->setCurrentCell(Row, std::max(0, Column));
  FShowing = false;
  ShowTotals();
}

// ---- Keys and closing

void TfrmARInvoice::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!FFirstSize.isValid()) FFirstSize = size();
}

bool TfrmARInvoice::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FBottom && Event->type() == QEvent::MouseButtonDblClick && FFirstSize.isValid()) {
    resize(FFirstSize);
    return true;
  }
  if (Event->type() != QEvent::KeyPress) return QWidget::eventFilter(Watched, Event);
  auto* Key = static_cast<QKeyEvent*>(Event);
  // Page Down in the header goes to the first line.
  if (Key->key() == Qt::Key_PageDown && qobject_cast<QLineEdit*>(Watched)) {
    FGrid->setFocus(Qt::OtherFocusReason);
    if (FGrid->rowCount() > 0) FGrid->setCurrentCell(0, colQuantity);
    return true;
  }
  if (Watched == FInvoiceDate && !FInvoiceDate->isReadOnly() &&
      (Key->text() == "+" || Key->text() == "-")) {
    MoveDate(Key->text() == "+" ? 1 : -1);
    return true;
  }
  if (Watched == FCustomerNo && Key->key() == Qt::Key_Escape) {
    std::optional<TInvoiceCustomer> C = FEditor->Active() ? FEditor->Customer() : std::nullopt;
    FCustomerNo->setText(C ? ToQString(C->CustomerNo) : QString());
    return true;
  }
  if (Watched == FCustomer && Key->key() == Qt::Key_Delete && FCustomer->isEnabled()) {
    Change([&] { FEditor->SetCustomerID(std::nullopt); });
    return true;
  }
  if (Watched == FYear && FYear->hasFocus() && Key->key() != Qt::Key_Tab) {
    // In edit the year shows its last two digits.
    const auto& Year = FEditor->Header().GLYear;
    // The test on the full year lets this happen once per entry: 2007 turns into a selected "07",
    // and the key, passed on to the box below, replaces it or starts from it.
    if (Year && FYear->text() == QString::number(*Year)) {
      FYear->setText(QString("%1").arg(*Year % 100, 2, 10, QChar('0')));
      FYear->selectAll();
    }
  }
  // Keys reach the grid itself only while no cell editor is open.
  if (Watched == FGrid) {
    const int Row = FGrid->currentRow(), Column = FGrid->currentColumn();
    if (Key->key() == Qt::Key_PageDown) {
      AppendLine();
      return true;
    }
    // The test with Ctrl must come before the plain one, which does not look at the modifiers and
    // would take this key as a move to the next cell.
    if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) &&
        (Key->modifiers() & Qt::ControlModifier) && Column == colItem) {
      OpenItemPicker(Row);
      return true;
    }
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      // Quantity, Item, Override Description, Description, Amount, then the next line.
      static const int Next[ColumnCount] = {colItem,   colOverride, colDescription, colAmount,
                                            colAmount, colQuantity, colQuantity};
      if (Row < 0) return true;
      if (Column == colAmount || Column == colTaxCodes) {
        // From the last row a new line is begun first: with 3 rows and the cell in row 2,
        // AppendLine makes row 3 and the cell moves there. On a posted invoice no row is added,
        // and the minimum keeps the cell in row 2.
        if (Row + 1 >= FGrid->rowCount()) AppendLine();
        FGrid->setCurrentCell(std::min(Row + 1, FGrid->rowCount() - 1), colQuantity);
      } else {
        FGrid->setCurrentCell(Row, Next[Column]);
      }
      return true;
    }
    if (Key->key() == Qt::Key_Backtab && Row <= 0 && Column <= 0) {
      FDescription->setFocus(Qt::BacktabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// True means the window may close, false that something is left to correct. The focused box is
// finished by hand because a click by mnemonic or a call from code need not move the focus, and
// its text would then miss the save.
bool TfrmARInvoice::btnOKClick() {
  // What a box holds is taken first, as leaving it would.
  if (QWidget* Focused = focusWidget())
    if (auto* Edit = qobject_cast<QLineEdit*>(Focused)) emit Edit->editingFinished();
  if (!FEditor->Active()) return true;
  // A line begun without its item is refused as the line's save refuses it; an untouched one
  // goes.
  if (PendingHasValues()) {
    FGrid->setCurrentCell(FGrid->rowCount() - 1, colItem);
    // Thrown only to be caught by Change, which tells it and then brings the focus to the Item
    // cell just selected, the same way as for a refusal by the editor.
    Change([] { throw EBillingFieldRefused("ItemID", LineItemRequiredText); });
    return false;
  }
  FPending.reset();
  // A posted or unchanged invoice closes without a save and without OnSaved. A new one is saved
  // here even if nothing was changed, since OK asks for it, whereas closeEvent drops it.
  if (FEditor->Posted() || (!FEditor->Modified() && !FEditor->Inserting())) return true;
  bool Saved = false;
  Change([&] {
    FEditor->Save();
    Saved = true;
  });
  if (!Saved) return false;
  FSavedID = FEditor->Header().ARInvoiceID;
  if (OnSaved) OnSaved(*FSavedID);
  ShowLines();
  return true;
}

// The editor does not know of the pending line, so it is dropped here beside the editor's own
// Cancel. The window is left open; closing it is up to the caller.
void TfrmARInvoice::btnCancelClick() {
  FPending.reset();
  FEditor->Cancel();
  ShowHeader();
  ShowLines();
}

// Decides whether the window may go. The focused box is finished first so that a last entry counts
// as a change, and a pending line with values counts too, which the editor's Modified cannot know.
// Yes closes only if btnOKClick succeeds, No drops the changes, and any other answer keeps the
// window and the entries.
void TfrmARInvoice::closeEvent(QCloseEvent* Event) {
  if (FEditor->Active() && !FEditor->Posted()) {
    if (QWidget* Focused = focusWidget())
      if (auto* Edit = qobject_cast<QLineEdit*>(Focused)) emit Edit->editingFinished();
  }
  const bool Changed =
      FEditor->Active() && !FEditor->Posted() && (FEditor->Modified() || PendingHasValues());
  if (Changed) {
    switch (FCore.Prompt().AskCaptioned(pkConfirmation, "", SaveChangesText,
                                        static_cast<TPromptButtons>(pbYes | pbNo | pbCancel))) {
      case paYes:
        if (!btnOKClick()) {
          Event->ignore();
          return;
        }
        break;
      case paNo:
        btnCancelClick();
        break;
      default:
        Event->ignore();
        return;
    }
  } else if (FEditor->Active() && FEditor->Inserting()) {
    // A new invoice without changes goes as Cancel takes it.
    btnCancelClick();
  }
  Event->accept();
}

// Opens the invoice window through the main window and hands it an invoice inside Prepare. An
// existing invoice asks for the right to read, a new one or a copy for the right to write. Null
// comes back when no window was given or when the invoice could not be taken in hand.
TfrmARInvoice* OpenInvoiceWindow(TFormARSystem& Main, TInvoiceOpening How, int32_t ARInvoiceID) {
  TFormARSystem::TFormOpening Opening;
  Opening.ComponentName = InvoiceFormName;
  Opening.Caption = How == ioNew ? "New Invoice" : InvoiceCaption;
  Opening.ShortName = "ARInvoices";
  Opening.Title = "AR Invoices";
  Opening.Right = How == ioExisting ? rkRead : rkWrite;
  bool Taken = true;
  Opening.Prepare = [&](QWidget& Form, bool Existed) {
    auto* Invoice = qobject_cast<TfrmARInvoice*>(&Form);
    // A window already open with an invoice keeps it, and Taken stays true, so the caller gets
    // that window with the invoice it holds, not the one asked for.
    if (Invoice == nullptr || (Existed && Invoice->HasInvoice())) return;
    Taken = How == ioNew        ? Invoice->NewInvoice()
            : How == ioExisting ? Invoice->OpenInvoice(ARInvoiceID)
                                : Invoice->CopyInvoice(ARInvoiceID);
  };
  auto* Form = qobject_cast<TfrmARInvoice*>(Main.OpenBillingForm(Opening));
  if (Form != nullptr && !Taken) {
    // Nothing in hand: the window goes again.
    QTimer::singleShot(0, Form, &QWidget::close);
    // The close runs later from the event loop and deletes the window, so the caller is given no
    // pointer to it.
    return nullptr;
  }
  return Form;
}

}  // namespace bv
