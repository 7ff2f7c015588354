/*
 * Entry window for one customer payment and its allocation to invoices. The payment editor holds
 * the header record and the allocation rows and decides what is accepted; the widgets here show
 * its state and hand it what is typed. Header boxes are bound to its data source, whose change
 * callbacks redraw the window, while the grid reaches the rows through a table model and a
 * delegate that makes the cell editors. A changed row stays open in the editor until it is posted
 * or cancelled, so moving to another row, adding a line and saving each settle it first. Work that
 * would reset the grid during its own events is put off with zero timers.
 */
#include "billing/ui/form_ar_payment.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "app/data_module1.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_list_rules.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/payment_editor.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_banks.h"
#include "billing/ui/form_billing_list.h"
#include "billing/ui/form_customers.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"

namespace bv {

using namespace cairn;

namespace {

// Indexed by column constant, so the order here must stay that of the ac constants.
const char* const ColumnTitles[acColumnCount] = {
    "Invoice no.", "Date", "Owing", "Payment", "Discount", "Write-Off", "W/O GL Acct.", "Name"};

// No value gives an empty cell, which keeps "none" apart from a typed zero. The edit format is
// also what the delegate compares with to see whether a cell was changed.
QString MoneyCell(const std::optional<TCurrency>& Value, bool Edit) {
  if (!Value) return {};
  return ToQString(FormatCurr(Edit ? MoneyEditFormat : MoneyDisplayFormat, *Value));
}

// An amount typed in a cell: "" is none; thousands separators are passed over.
std::optional<std::optional<TCurrency>> ReadMoney(const QString& Typed) {
  // The two optionals mean different things: an empty outer one is text that is no number, an
  // empty inner one is a cell left blank, which clears the amount. Commas are dropped wherever
  // they stand, so "1,250.50" is read as 1250.50.
  std::string Text;
  for (QChar C : Typed.trimmed())
    if (C != ',') Text += static_cast<char>(C.toLatin1());
  if (Text.empty()) return std::optional<TCurrency>();
  double Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Parsing stops at the first character that does not belong to a number, so the end must be
  // reached as well: "12x" yields 12 with no error and is refused here.
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  // Rounds to the nearest whole scaled unit, halves away from zero, instead of cutting off what
  // the binary fraction lost.
  return std::optional<TCurrency>(TCurrency::FromScaled(std::llround(Value * TCurrency::Scale)));
}

}  // namespace

// The allocation rows of the editor as the grid's rows.
class TPaymentAllocationModel : public QAbstractTableModel {
 public:
  TPaymentAllocationModel(TPaymentEditor& Editor, TDataModule1& Core, QObject* Parent)
      : QAbstractTableModel(Parent), FEditor(Editor), FCore(Core) {}
  int rowCount(const QModelIndex& Parent = {}) const override {
    // A flat table: a valid parent is a cell, and cells have no children.
    return Parent.isValid() ? 0 : FEditor.RowCount();
  }
  int columnCount(const QModelIndex& Parent = {}) const override {
    return Parent.isValid() ? 0 : acColumnCount;
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < acColumnCount)
      return QString(ColumnTitles[Section]);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  }
  // Date and owing are shown for information and cannot be typed over; once the payment is posted
  // no cell can be edited.
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FEditor.Posted() && Index.column() != acInvoiceDate && Index.column() != acOwing)
      Flags |= Qt::ItemIsEditable;
    return Flags;
  }
  QVariant data(const QModelIndex& Index, int Role) const override {
    // The view may still ask for a row the editor has since dropped, hence the check against the
    // present count.
    if (!Index.isValid() || Index.row() >= FEditor.RowCount()) return {};
    const TPaymentAllocation& Row = FEditor.Row(Index.row());
    // The range test relies on owing, payment, discount and write-off being neighbours in the
    // column order.
    if (Role == Qt::TextAlignmentRole && Index.column() >= acOwing && Index.column() <= acWriteOff)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
    const bool Edit = Role == Qt::EditRole;
    switch (Index.column()) {
      case acInvoiceNo:
        return ToQString(Row.InvoiceNo);
      case acInvoiceDate:
        return Row.InvoiceDate ? ToQString(FormatDateTime("dd mmm yy", *Row.InvoiceDate))
                               : QString();
      case acOwing:
        // What is owing has a meaning only with an invoice, so a line without one shows a blank
        // and not a zero.
        return Row.ARInvoiceID ? MoneyCell(Row.Owing, Edit) : QString();
      case acPayment:
        return MoneyCell(Row.PaymentAmount, Edit);
      case acDiscount:
        return MoneyCell(Row.DiscTakenAmount, Edit);
      case acWriteOff:
        return MoneyCell(Row.WriteOffAmount, Edit);
      case acGLAccount:
        return ToQString(Row.GLAccount);
      case acAccountName:
        return ToQString(Row.AccountName);
      default:
        return {};
    }
  }
  // Passes one cell's new value to the editor and returns whether it was taken. Past the early
  // returns the whole row is announced as changed, after a refusal or an exception too, so that
  // the grid shows what the editor really holds.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
    if (Role != Qt::EditRole || !Index.isValid()) return false;
    const int Row = Index.row();
    bool Done = false;
    try {
      switch (Index.column()) {
        case acInvoiceNo:
          // Choosing the invoice the row already has is no change and must not run SetInvoice
          // again. A row without an invoice does not match any number and goes on.
          if (Value.toInt() == FEditor.Row(Row).ARInvoiceID) return false;
          Done = FEditor.SetInvoice(Row, Value.toInt());
          break;
        case acPayment:
        case acDiscount:
        case acWriteOff: {
          const auto Amount = ReadMoney(Value.toString());
          // Unreadable text is reported and the row keeps its old amount. A blank cell does not
          // come here: it arrives as a valid "no amount".
          if (!Amount) {
            FCore.Prompt().Show(pkError, "'" + FromQString(Value.toString()) +
                                             "' is not a valid floating point value");
            return false;
          }
          FEditor.SetAmount(Row, Index.column(), *Amount);
          Done = true;
          break;
        }
        case acGLAccount:
          Done = FEditor.SetWriteOffAccountNo(Row, FromQString(Value.toString().trimmed()));
          break;
        case acAccountName: {
          // The editor may overwrite this with the column that needs attention. It is kept in
          // RefusedColumn because the selection cannot be moved from the model; GridKey picks it
          // up at the next Enter.
          int Focus = acAccountName;
          Done = FEditor.SetWriteOffAccount(
              Row, acAccountName,
              Value.isNull() ? std::nullopt : std::optional<int32_t>(Value.toInt()), &Focus);
          if (!Done) RefusedColumn = Focus;
          break;
        }
        default:
          break;
      }
    } catch (const std::exception& E) {
      // Refusals thrown by the editor end here as a message and do not travel on through Qt's own
      // calls.
      FCore.Prompt().Show(pkError, E.what());
    }
    RowChanged(Row);
    return Done;
  }
  // Repaints the whole row and not one cell, since setting one value can alter others, such as the
  // owing amount after an invoice is chosen. A row number that is out of range is ignored.
  void RowChanged(int Row) {
    if (Row < 0 || Row >= rowCount()) return;
    emit dataChanged(index(Row, 0), index(Row, acColumnCount - 1));
  }
  // Makes the view read everything again. The view also loses its current cell, so callers that
  // want one select it afterwards.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // The column a refused account name sends the selection to (-1: none).
  int RefusedColumn = -1;

 private:
  TPaymentEditor& FEditor;
  TDataModule1& FCore;
};

namespace {

// The invoice and account drop-downs of the grid; Enter in a cell's editor saves it and moves
// on by the grid's rules.
class TAllocationDelegate : public QStyledItemDelegate {
 public:
  TAllocationDelegate(TPaymentEditor& Editor, std::function<void()> OnEnter, QObject* Parent)
      : QStyledItemDelegate(Parent), FEditor(Editor), FOnEnter(std::move(OnEnter)) {}
  // Makes a drop-down for the invoice and account columns and leaves the amounts to Qt's standard
  // editor. Each item carries its id as data, which is what setModelData sends on. The lists are
  // asked for whenever an editor opens, and the invoice choices are those of that row.
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override {
    QWidget* Editor = nullptr;
    if (Index.column() == acInvoiceNo) {
      auto* Combo = new QComboBox(Parent);
      Combo->setObjectName("ComboInvoiceNo");
      for (const TInvoiceChoice& C : FEditor.InvoiceChoices(Index.row()))
        Combo->addItem(ToQString(C.InvoiceNo), C.ARInvoiceID);
      Editor = Combo;
    } else if (Index.column() == acGLAccount || Index.column() == acAccountName) {
      auto* Combo = new QComboBox(Parent);
      Combo->setObjectName(Index.column() == acGLAccount ? "ComboGLAccount" : "ComboAccountName");
      // The account number can be typed as well as picked; the account name can only be picked.
      Combo->setEditable(Index.column() == acGLAccount);
      for (const TAccountChoice& C : FEditor.AccountChoices())
        Combo->addItem(ToQString(Index.column() == acGLAccount ? C.GLAccount : C.AccountName),
                       C.GLAccountID);
      Editor = Combo;
    } else {
      Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    }
    return Editor;
  }
  // Puts the row's present value in the editor. Invoice and account name are found by id, and
  // index -1 stands for none; setModelData then treats -1 as nothing chosen.
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    if (auto* Combo = qobject_cast<QComboBox*>(Editor)) {
      const TPaymentAllocation& Row = FEditor.Row(Index.row());
      if (Index.column() == acInvoiceNo)
        Combo->setCurrentIndex(Row.ARInvoiceID ? Combo->findData(*Row.ARInvoiceID) : -1);
      else if (Index.column() == acGLAccount)
        Combo->setCurrentText(ToQString(Row.GLAccount));
      else
        Combo->setCurrentIndex(Row.WriteOffGLAccountID ? Combo->findData(*Row.WriteOffGLAccountID)
                                                       : -1);
      return;
    }
    QStyledItemDelegate::setEditorData(Editor, Index);
  }
  // Writes back what the editor holds, passing over text that is unchanged and lists with nothing
  // chosen. Without these tests, opening a cell and leaving it again could make the editor treat
  // the row as changed.
  void setModelData(QWidget* Editor, QAbstractItemModel* Model,
                    const QModelIndex& Index) const override {
    if (auto* Combo = qobject_cast<QComboBox*>(Editor)) {
      if (Index.column() == acGLAccount) {
        // The account number goes to the model as text, typed or picked, because the editor looks
        // it up by number and not by id.
        if (Combo->currentText() != Index.data(Qt::EditRole).toString())
          Model->setData(Index, Combo->currentText());
      } else if (Combo->currentIndex() >= 0) {
        Model->setData(Index, Combo->currentData());
      }
      return;
    }
    auto* Line = qobject_cast<QLineEdit*>(Editor);
    // Both sides are in the edit format, so an untouched amount compares equal.
    if (Line && Line->text() == Index.data(Qt::EditRole).toString()) return;
    QStyledItemDelegate::setModelData(Editor, Model, Index);
  }

 protected:
  // Takes over Enter in a cell's editor. The value is committed first, then the editor closed
  // without a hint so that the view does not choose a next cell itself, and only then is the
  // callback told to move on.
  bool eventFilter(QObject* Object, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const int Key = static_cast<QKeyEvent*>(Event)->key();
      auto* Combo = qobject_cast<QComboBox*>(Object);
      // With the drop-down list open, Enter belongs to the list: it picks the item and does not
      // leave the cell.
      const bool ListOpen = Combo && Combo->view()->isVisible();
      if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && !ListOpen) {
        auto* Editor = static_cast<QWidget*>(Object);
        emit const_cast<TAllocationDelegate*>(this)->commitData(Editor);
        emit const_cast<TAllocationDelegate*>(this)->closeEditor(Editor, NoHint);
        if (FOnEnter) FOnEnter();
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(Object, Event);
  }

 private:
  TPaymentEditor& FEditor;
  std::function<void()> FOnEnter;
};

}  // namespace

// Builds the whole window in one pass. The editor comes first because the header boxes bind to its
// data source, and the lookup tables are opened before the drop-downs are filled from them. No
// payment is loaded here; StartNew or StartEdit does that.
TfrmARPayment::TfrmARPayment(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core) {
  setObjectName("frmARPayment");
  // Closing the window also frees it, so a closed window is not shown again.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("AR Payment");
  TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
  // Without a current billing data module the editor is given no company table.
  FEditor = std::make_unique<TPaymentEditor>(Core, Billing ? Billing->tblCompany.get() : nullptr);
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    for (TCairnTable* T :
         {LookUps->tblCustomer.get(), LookUps->tblBank.get(), LookUps->tblGLAccnt.get()})
      TdmLookUps::OpenLookUp(*T);
  }

  auto* Layout = new QVBoxLayout(this);
  auto* Header = new QWidget(this);
  Header->setObjectName("PanelHeader");
  auto* Grid = new QGridLayout(Header);
  Grid->setContentsMargins(0, 0, 0, 0);
  // The buddy makes the letter marked with & in the caption move the focus to its box.
  const auto Label = [&](const QString& Text, QWidget* Buddy, int Row, int Column) {
    auto* L = new QLabel(Text, Header);
    L->setBuddy(Buddy);
    Grid->addWidget(L, Row, Column);
  };
  TDBEdit* Cheque = NewEdit("ChequeNo");
  Label("Check &no.", Cheque, 0, 0);
  Grid->addWidget(Cheque, 0, 1);
  TDBEdit* Date = NewEdit("PaymentDate", "+ and - move the date a day");
  Label("&Date:", Date, 0, 2);
  Grid->addWidget(Date, 0, 3);
  TDBEdit* Period = NewEdit("GLPeriod");
  TDBEdit* Year = NewEdit("GLYear", "Year of Period (2 digits)");
  auto* PeriodRow = new QHBoxLayout;
  PeriodRow->addWidget(Period);
  PeriodRow->addWidget(Year);
  Label("&Period:", Period, 0, 4);
  Grid->addLayout(PeriodRow, 0, 5);
  TDBEdit* ChequeAmount = NewEdit("ChequeAmount");
  ChequeAmount->setAlignment(Qt::AlignRight);
  Label("&Amount:", ChequeAmount, 0, 6);
  Grid->addWidget(ChequeAmount, 0, 7);

  // The customer number is not bound to a field. Its text is checked when the focus leaves it, in
  // eventFilter, and set again from the editor in HeaderChanged.
  FCustomerNo = new QLineEdit(Header);
  FCustomerNo->setObjectName("editCustomerNo");
  FCustomerNo->setMaxLength(10);
  FCustomerNo->installEventFilter(this);
  FCustomer = new TDBComboBox(Header);
  FCustomer->setObjectName("DBLookupComboBoxCustomer");
  FCustomer->SetDataSource(&FEditor->HeaderSource());
  FCustomer->SetDataField("CustomerID");
  FCustomer->installEventFilter(this);
  FCustomers = new QToolButton(Header);
  FCustomers->setObjectName("btnCustomers");
  FCustomers->setText("...");
  FCustomers->setToolTip("Clients/Customers");
  auto* CustomerRow = new QHBoxLayout;
  CustomerRow->addWidget(FCustomerNo);
  CustomerRow->addWidget(FCustomer, 1);
  CustomerRow->addWidget(FCustomers);
  Label("&Client:", FCustomerNo, 1, 0);
  Grid->addLayout(CustomerRow, 1, 1, 1, 5);
  FBank = new TDBComboBox(Header);
  FBank->setObjectName("DBLookupComboBoxBank");
  FBank->SetDataSource(&FEditor->HeaderSource());
  FBank->SetDataField("BankID");
  FBank->setMaxVisibleItems(3);
  FBank->installEventFilter(this);
  FBanks = new QToolButton(Header);
  FBanks->setObjectName("btnBanks");
  FBanks->setText("...");
  FBanks->setToolTip("Banks");
  auto* BankRow = new QHBoxLayout;
  BankRow->addWidget(FBank, 1);
  BankRow->addWidget(FBanks);
  Label("&Bank:", FBank, 2, 0);
  Grid->addLayout(BankRow, 2, 1, 1, 5);
  FAddress = new QLabel(Header);
  FAddress->setObjectName("LabelAddress");
  Grid->addWidget(FAddress, 3, 1, 1, 5);
  // The marks of a posted and a reconciled payment.
  const auto Mark = [&](const char* Name, const QString& Text, int Row) {
    auto* L = new QLabel(Text, Header);
    L->setObjectName(Name);
    L->setAlignment(Qt::AlignCenter);
    L->setStyleSheet(
        "QLabel { color: #a00000; border: 2px solid #a00000; font-weight: bold; "
        "padding: 2px 8px; }");
    // Hidden until HeaderChanged finds the payment posted or reconciled.
    L->setVisible(false);
    Grid->addWidget(L, Row, 6, 1, 2);
    return L;
  };
  FPosted = Mark("ImagePosted", "POSTED", 1);
  FReconciled = Mark("ImageReconciled", "RECONCILED", 2);
  Grid->setColumnStretch(3, 1);
  Grid->setColumnStretch(7, 1);
  Layout->addWidget(Header);

  FModel = new TPaymentAllocationModel(*FEditor, Core, this);
  FGrid = new QTableView(this);
  FGrid->setObjectName("DBGridPayments");
  FGrid->setModel(FModel);
  // Enter in a cell editor arrives here while that editor is still handling the key. The zero
  // timer lets it close first; GridKey then moves on, and its null argument means the value is
  // already saved.
  FGrid->setItemDelegate(new TAllocationDelegate(
      *FEditor, [this] { QTimer::singleShot(0, this, [this] { GridKey(nullptr); }); }, FGrid));
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  FGrid->setTabKeyNavigation(true);
  FGrid->verticalHeader()->setVisible(false);
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 8);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  const int Char = FGrid->fontMetrics().averageCharWidth();
  // Widths in average characters, plus 12 pixels of margin: with a 7 pixel character the invoice
  // column gets 10 * 7 + 12 = 82 pixels.
  const int Widths[acColumnCount] = {10, 9, 11, 11, 10, 10, 11, 18};
  for (int C = 0; C < acColumnCount; ++C) FGrid->setColumnWidth(C, Widths[C] * Char + 12);
  FGrid->installEventFilter(this);
  // A double click below the rows (or on an empty grid) starts a line.
  FGrid->viewport()->installEventFilter(this);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  Layout->addWidget(FGrid, 1);
  // Posts the row being changed when the selection goes to another row. Posting resets the model,
  // which must not happen inside the selection change, so the rows involved are noted now and the
  // work is done from the event loop.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex& Previous) {
            // Moving between cells of one row keeps that row open.
            if (!Previous.isValid() || Current.row() == Previous.row()) return;
            if (FEditor->EditingRow() != Previous.row()) return;
            const int Target = Current.row(), Column = Current.column();
            const int Left = Previous.row();
            QTimer::singleShot(0, this, [this, Target, Column, Left] {
              // Only the row left, if it is still the one being changed.
              const int Editing = FEditor->EditingRow();
              if (Editing < 0 || Editing != Left) return;
              // A refusal sends the selection back to the column the editor names. Otherwise the
              // wanted cell is selected, held to the last row: a target of 3 with two rows left
              // becomes row 1. The grid is refreshed before either, as the reset would drop the
              // selection.
              const std::optional<int> Refused = FEditor->PostRow();
              RefreshGrid();
              if (Refused)
                SelectCell(Editing, *Refused);
              else
                SelectCell(std::min(Target, FEditor->RowCount() - 1), Column);
            });
          });

  // ---- The grid's pop-up menu
  FMenu = new QMenu(this);
  FMenu->setObjectName("PopupMenuGrid");
  const auto MenuEntry = [this](const char* Name, const QString& Caption, std::function<void()> Run,
                                QKeySequence Keys = {}) {
    // The window owns the action, so MenuAction can find it by the name given here.
    auto* A = new QAction(Caption, this);
    A->setObjectName(Name);
    if (!Keys.isEmpty()) {
      A->setShortcut(Keys);
      // Together with adding the action to the grid, this limits the keys to when the grid or a
      // child of it has the focus.
      A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      FGrid->addAction(A);
    }
    connect(A, &QAction::triggered, this, std::move(Run));
    FMenu->addAction(A);
    return A;
  };
  QAction* Outstanding = MenuEntry("Outstanding1", "Outstanding", [this] {
    // The menu has already switched the check mark when this runs, so the mark is the new setting.
    FEditor->SetOutstanding(MenuAction("Outstanding1")->isChecked());
  });
  Outstanding->setCheckable(true);
  Outstanding->setChecked(true);
  MenuEntry(
      "New1", "New", [this] { AppendRow(); }, QKeySequence(Qt::CTRL | Qt::Key_Insert));
  MenuEntry(
      "Delete1", "Delete",
      [this] {
        // After a deletion the selection stays at the same position or moves up to the last row.
        // With no rows left that position is -1, which SelectCell ignores.
        const int Row = FGrid->currentIndex().row();
        // A failure leaves the rows as they are.
        if (Row >= 0 && FEditor->DeleteRow(Row)) {
          RefreshGrid();
          SelectCell(std::min(Row, FEditor->RowCount() - 1), acInvoiceNo);
        }
      },
      QKeySequence(Qt::CTRL | Qt::Key_Delete));
  FMenu->addSeparator();
  MenuEntry("PayNoDiscount1", "Pay + no discount",
            [this] { Shortcut(&TPaymentEditor::PayNoDiscount); });
  MenuEntry("PayTakeDiscount1", "Pay + take discount",
            [this] { Shortcut(&TPaymentEditor::PayTakeDiscount); });
  MenuEntry("PayDiscountIfEligible1", "Pay + discount if eligible",
            [this] { Shortcut(&TPaymentEditor::PayDiscountIfEligible); });
  MenuEntry("WriteOff1", "Write-off", [this] { Shortcut(&TPaymentEditor::WriteOff); });
  connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (!FEditor->Posted()) FMenu->popup(FGrid->viewport()->mapToGlobal(At));
  });

  // ---- Buttons
  FPanel = new QWidget(this);
  FPanel->setObjectName("Panel2");
  // Lets eventFilter see a double click on the button strip, which puts the window back to its
  // first size.
  FPanel->installEventFilter(this);
  auto* Buttons = new QHBoxLayout(FPanel);
  Buttons->setContentsMargins(0, 0, 0, 0);
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", FPanel);
  FOK->setObjectName("btnOK");
  FOK->setDefault(true);
  FCancel = new QPushButton("&Cancel", FPanel);
  FCancel->setObjectName("btnCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Layout->addWidget(FPanel);
  connect(FOK, &QPushButton::clicked, this, [this] { OK(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { CancelPayment(); });

  // ---- Lookups and their lists
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    FillLookupCombo(*FCustomer, *LookUps->tblCustomer, "CustomerID", "CustomerName");
    FillLookupCombo(*FBank, *LookUps->tblBank, "BankID", "BankName");
  }
  connect(FCustomers, &QToolButton::clicked, this, [this] {
    ShowingErrors(FCore.Prompt(), [this] {
      TFormBillingList* List = OpenLookupList(
          FCore, parentWidget(), "frmCustomers", "Customers",
          [this](QWidget* Owner) -> TFormBillingList* { return new TfrmCustomers(FCore, Owner); },
          FEditor->Header().FieldByName("CustomerID"));
      if (List) List->ClearFilter();
    });
  });
  connect(FBanks, &QToolButton::clicked, this, [this] {
    ShowingErrors(FCore.Prompt(), [this] {
      OpenLookupList(
          FCore, parentWidget(), "frmBanks", "Banks",
          [this](QWidget* Owner) -> TFormBillingList* { return new TfrmBanks(FCore, Owner); },
          FEditor->Header().FieldByName("BankID"));
    });
  });
  // Any change of a header field or of the record's state redraws the header. These callbacks hold
  // this window, which is why the destructor takes them out.
  FEditor->HeaderSource().SetOnDataChange([this](TDataSource&, TField*) { HeaderChanged(); });
  FEditor->HeaderSource().SetOnStateChange([this](TDataSource&) { HeaderChanged(); });
  setTabOrder(Cheque, Date);
  setTabOrder(Date, Period);
  setTabOrder(Period, Year);
  setTabOrder(Year, ChequeAmount);
  setTabOrder(ChequeAmount, FCustomerNo);
  setTabOrder(FCustomerNo, FCustomer);
  setTabOrder(FCustomer, FBank);
  setTabOrder(FBank, FGrid);
  setTabOrder(FGrid, FOK);
  setTabOrder(FOK, FCancel);
  // The filter gives these boxes Enter as a step to the next control, Page Down as a jump to the
  // grid, and the date its + and - keys.
  for (QWidget* W :
       {static_cast<QWidget*>(Cheque), static_cast<QWidget*>(Date), static_cast<QWidget*>(Period),
        static_cast<QWidget*>(Year), static_cast<QWidget*>(ChequeAmount)})
    W->installEventFilter(this);
  // Narrow boxes for the short values.
  const int Digit = fontMetrics().horizontalAdvance('0');
  Cheque->setMaximumWidth(Digit * 12 + 16);
  Period->setMaximumWidth(Digit * 4 + 16);
  Year->setMaximumWidth(Digit * 6 + 16);
  Date->setMaximumWidth(Digit * 12 + 16);
  // Six rows of the grid in view.
  FGrid->setMinimumHeight(FGrid->verticalHeader()->defaultSectionSize() * 6 +
                          FGrid->horizontalHeader()->sizeHint().height() + 2 * FGrid->frameWidth() +
                          2);
  int Total = 2 * FGrid->frameWidth() + 4;
  // Adds up the columns so that the window opens wide enough for all of them. The height of 0 in
  // the resize below leaves the suggested height as it is.
  for (int C = 0; C < acColumnCount; ++C) Total += FGrid->columnWidth(C);
  resize(sizeHint().expandedTo(QSize(Total + 24, 0)));
}

TfrmARPayment::~TfrmARPayment() {
  // The model and the grid go with the window; the editor's callbacks must not outlive them.
  FEditor->HeaderSource().SetOnDataChange({});
  FEditor->HeaderSource().SetOnStateChange({});
}

bool TfrmARPayment::AnyOpen() {
  // A window on its way out has had its name emptied by closeEvent and no longer counts, even
  // though it may not be freed yet.
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (qobject_cast<TfrmARPayment*>(Window) && !Window->objectName().isEmpty()) return true;
  return false;
}

// Makes a box bound to one header field. The name is built from the field, "DBEditGLYear" for
// GLYear, and Edit() looks boxes up by the same rule, so the two must change together.
TDBEdit* TfrmARPayment::NewEdit(const char* Field, const QString& Hint) {
  auto* Edit = new TDBEdit(this);
  Edit->setObjectName(QString("DBEdit") + Field);
  Edit->SetDataSource(&FEditor->HeaderSource());
  Edit->SetDataField(Field);
  if (!Hint.isEmpty()) Edit->setToolTip(Hint);
  return Edit;
}

TDBEdit* TfrmARPayment::Edit(const char* Field) const {
  return findChild<TDBEdit*>(QString("DBEdit") + Field);
}

QAction* TfrmARPayment::MenuAction(const char* Name) const {
  return findChild<QAction*>(Name);
}

// Opens the window on a fresh payment. When the editor cannot start one, the reason is shown and
// the window closes itself a moment later, once the caller's own steps with it are done.
void TfrmARPayment::StartNew() {
  try {
    FEditor->NewPayment();
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    QTimer::singleShot(0, this, [this] {
      // Set so that closeEvent does not ask about saving a payment that was not started.
      FClosing = true;
      close();
    });
    return;
  }
  RefreshGrid();
  HeaderChanged();
}

// The display is brought up to date whether or not the payment was found; what to do with a window
// that found none is left to the caller.
bool TfrmARPayment::StartEdit(int PaymentID) {
  const bool Found = FEditor->OpenPayment(PaymentID);
  RefreshGrid();
  HeaderChanged();
  return Found;
}

void TfrmARPayment::Redisplay() {
  RefreshGrid();
  HeaderChanged();
}

// Brings caption, customer number, address, marks and read-only states in line with the editor. It
// runs from the data source's callbacks, so it must not change a header field itself or it would
// call itself again.
void TfrmARPayment::HeaderChanged() {
  TCairnTable& H = FEditor->Header();
  if (!H.Active()) return;
  setWindowTitle(ToQString(FEditor->Caption()));
  const bool Posted = FEditor->Posted();
  // While the user is typing a number, a change elsewhere in the header must not replace it.
  if (!FCustomerNo->hasFocus()) FCustomerNo->setText(ToQString(FEditor->CustomerNo()));
  FCustomerNo->setReadOnly(Posted);
  const bool HasCustomer = !H.FieldByName("CustomerID")->IsNull();
  FAddress->setText(HasCustomer ? ToQString(FEditor->CustomerAddress()) : QString());
  FAddress->setVisible(HasCustomer);
  FPosted->setVisible(Posted);
  FReconciled->setVisible(FEditor->Reconciled());
  // A posted payment is read-only: its refusal is told only to whoever reaches it otherwise.
  for (TDBEdit* E : findChildren<TDBEdit*>()) E->SetReadOnly(Posted);
  FCustomer->SetReadOnly(Posted);
  FBank->SetReadOnly(Posted);
  // The same triggers as in the constructor, set again here because one window can go from open to
  // posted.
  FGrid->setEditTriggers(Posted ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
  for (QAction* A : FMenu->actions()) A->setEnabled(!Posted);
}

void TfrmARPayment::RefreshGrid() {
  FModel->Reset();
}

// Ignores a row that does not exist. Callers depend on this when they pass the row count minus one
// for an empty grid.
void TfrmARPayment::SelectCell(int Row, int Column) {
  if (Row < 0 || Row >= FModel->rowCount()) return;
  FGrid->setCurrentIndex(FModel->index(Row, Column));
  FGrid->scrollTo(FGrid->currentIndex());
}

// Turns the control named by a refused save into the box to correct. A value with no box of its
// own leaves the focus where it is.
void TfrmARPayment::Focus(int Control) {
  QWidget* Target = nullptr;
  switch (Control) {
    case pcBank:
      Target = FBank;
      break;
    case pcCustomerNo:
      Target = FCustomerNo;
      break;
    case pcDate:
      Target = Edit("PaymentDate");
      break;
    case pcPeriod:
      Target = Edit("GLPeriod");
      break;
    case pcYear:
      Target = Edit("GLYear");
      break;
    case pcGrid:
      Target = FGrid;
      break;
    case pcAmount:
      Target = Edit("ChequeAmount");
      break;
    case pcChequeNo:
      Target = Edit("ChequeNo");
      break;
    default:
      break;
  }
  if (Target) Target->setFocus();
}

// Settles the row being changed before something else happens. True means no row is left open;
// false means the editor refused it, and the selection now stands on the column to correct.
bool TfrmARPayment::LeaveRow() {
  if (FEditor->EditingRow() < 0) return true;
  const int Editing = FEditor->EditingRow();
  const std::optional<int> Refused = FEditor->PostRow();
  RefreshGrid();
  if (Refused) {
    FGrid->setFocus();
    SelectCell(Editing, *Refused);
    return false;
  }
  return true;
}

void TfrmARPayment::AppendRow() {
  if (FEditor->Posted()) return;
  // Only one row can be open at a time, so a refused row keeps the new line from being started.
  if (!LeaveRow()) return;
  ShowingErrors(FCore.Prompt(), [this] {
    const int Row = FEditor->AppendRow();
    RefreshGrid();
    // A negative number means that the editor added no line.
    if (Row >= 0) {
      FGrid->setFocus();
      SelectCell(Row, acInvoiceNo);
    }
  });
}

// Runs one of the editor's pay or write-off commands on the current row. The row is repainted
// afterwards even if the command failed, since it may have set some amounts before that.
void TfrmARPayment::Shortcut(void (TPaymentEditor::*Apply)(int)) {
  const int Row = FGrid->currentIndex().row();
  if (Row < 0 || Row >= FEditor->RowCount()) return;
  ShowingErrors(FCore.Prompt(), [&] { (FEditor.get()->*Apply)(Row); });
  FModel->RowChanged(Row);
}

// Enter (Key null: Enter in a cell's editor, already saved), Page Down, Insert, Down, Shift+Tab,
// Delete and Escape in the grid; true when handled.
bool TfrmARPayment::GridKey(QKeyEvent* Key) {
  const QModelIndex At = FGrid->currentIndex();
  const int Row = At.row(), Column = At.column();
  // A null key counts as Return, and the Return branch leaves the function on every path. The
  // branches after it can therefore use Key without a test.
  const int K = Key ? Key->key() : Qt::Key_Return;
  if (K == Qt::Key_Return || K == Qt::Key_Enter) {
    if (Row < 0) {
      AppendRow();
      return true;
    }
    // The last account name was refused: this Enter goes to the column at fault instead of the
    // next one. The mark is cleared so that it works once.
    if (FModel->RefusedColumn >= 0) {
      SelectCell(Row, FModel->RefusedColumn);
      FModel->RefusedColumn = -1;
      return true;
    }
    // Enter goes one column right unless a rule below says otherwise. From invoice, date or owing
    // it jumps to payment; payment leads to discount, then write-off, then the account number. An
    // account number cell with no write-off amount and no account ends the line, as does the
    // account name. On the last of three rows that makes the next row 3, equal to the count, so a
    // line is added.
    int NextRow = Row, NextColumn = Column + 1;
    const TPaymentAllocation& A = FEditor->Row(Row);
    if (Column <= acOwing) {
      NextColumn = acPayment;
    } else if (Column == acGLAccount && Amount(A.WriteOffAmount).Value == 0 &&
               !A.WriteOffGLAccountID) {
      NextRow = Row + 1;
      NextColumn = acInvoiceNo;
    } else if (Column == acAccountName) {
      NextRow = Row + 1;
      NextColumn = acInvoiceNo;
    }
    if (NextRow >= FEditor->RowCount()) {
      AppendRow();
    } else {
      SelectCell(NextRow, NextColumn);
    }
    return true;
  }
  // Insert counts only without modifiers, because Ctrl+Insert belongs to the menu's New entry.
  if (K == Qt::Key_PageDown || (K == Qt::Key_Insert && Key->modifiers() == Qt::NoModifier)) {
    AppendRow();
    return true;
  }
  // In an empty grid the row is -1 and so is the count minus one, so Down starts the first line
  // there too.
  if (K == Qt::Key_Down && Key->modifiers() == Qt::NoModifier && Row >= FEditor->RowCount() - 1) {
    // Down on the last line starts the next one, unless that line is itself a fresh blank one.
    if (Row < 0 || FEditor->EditingRow() != Row || !FEditor->Row(Row).Blank()) AppendRow();
    return true;
  }
  // Leaves the grid backwards from its first cell. In other cells the key is not handled here and
  // the grid steps back by itself.
  if (K == Qt::Key_Backtab && Row <= 0 && Column == acInvoiceNo) {
    Edit("GLYear")->setFocus();
    return true;
  }
  // Clears the write-off account from either of its two columns. In the other columns Delete is
  // left to the grid.
  if (K == Qt::Key_Delete && (Column == acGLAccount || Column == acAccountName) && Row >= 0 &&
      !FEditor->Posted()) {
    FEditor->SetWriteOffAccount(Row, Column, std::nullopt);
    FModel->RowChanged(Row);
    return true;
  }
  // Escape undoes the row being changed. A line just added may vanish with it, so the row selected
  // afterwards is held to the last one.
  if (K == Qt::Key_Escape && FEditor->EditingRow() >= 0) {
    FEditor->CancelRow();
    RefreshGrid();
    SelectCell(std::min(Row, FEditor->RowCount() - 1), Column);
    return true;
  }
  return false;
}

// Saves the payment and closes the window; true only when both were reached. False means that the
// window stays open, either after a message or with the focus on the box to correct.
bool TfrmARPayment::OK() {
  // What the controls hold belongs to the payment before it is judged.
  try {
    // Enter or a shortcut key can start this with the focus still in a box, whose text has then
    // not reached its field. A text that the box refuses ends the attempt.
    if (QWidget* Focused = QApplication::focusWidget())
      if (auto* E = qobject_cast<TDBEdit*>(Focused); E && !E->CommitEdit()) return false;
    if (FEditor->Changing()) FEditor->Header().UpdateRecord();
  } catch (const EAbort&) {
    // An abort is a silent stop, so no message is shown for it; other exceptions are shown.
    return false;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return false;
  }
  // Starts as "stopped" so that it does not read as success before Save has given its answer.
  TPaymentControl Result = pcStopped;
  try {
    Result = FEditor->Save();
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return false;
  }
  // Saving can change both rows and header, also when it ends in a refusal, so both are shown
  // again before the result is judged.
  RefreshGrid();
  HeaderChanged();
  if (Result != pcNone) {
    if (Result == pcGrid && FEditor->EditingRow() >= 0) {
      // A refused row keeps the selection where its message points.
      return false;
    }
    Focus(Result);
    return false;
  }
  // Sent before closing, while the editor still holds the payment whose number listeners are
  // given.
  emit PaymentSaved(FEditor->PaymentID());
  FClosing = true;
  close();
  return true;
}

// Drops the changes without a question, unlike closing the window, which goes through MayClose.
void TfrmARPayment::CancelPayment() {
  FEditor->Cancel();
  FClosing = true;
  close();
}

// Decides whether the window may close, asking only when there is something to lose. A window with
// no payment open, or with neither header nor row being changed, closes at once.
bool TfrmARPayment::MayClose() {
  if (!FEditor->Header().Active()) return true;
  try {
    // Moves what the bound boxes hold into the record first; otherwise a value just typed would be
    // missing from the test for changes below.
    if (FEditor->Changing()) FEditor->Header().UpdateRecord();
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return false;
  }
  if (!FEditor->Changing() && FEditor->EditingRow() < 0) return true;
  // A new payment that nobody has filled in is dropped without asking.
  if (FEditor->Header().State() == dsInsert && !FEditor->Modified()) {
    FEditor->Cancel();
    return true;
  }
  switch (FCore.Prompt().Ask(pkConfirmation, SaveChangesText,
                             static_cast<TPromptButtons>(pbYes | pbNo | pbCancel))) {
    case paYes:
      // A refused save returns false and so keeps the window open for the correction.
      return OK();
    case paNo:
      FEditor->Cancel();
      return true;
    default:
      return false;
  }
}

void TfrmARPayment::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Setting the mark from code does not fire the action's triggered signal, so the editor has to
  // be told separately on the next line. Each showing starts with outstanding invoices on.
  MenuAction("Outstanding1")->setChecked(true);
  FEditor->SetOutstanding(true);
  // The size at the first showing is kept for the double click on the button strip; later showings
  // do not replace it.
  if (!FShown) {
    FShown = true;
    FFirstSize = size();
  }
  HeaderChanged();
}

void TfrmARPayment::closeEvent(QCloseEvent* Event) {
  // OK, Cancel and a failed start set FClosing beforehand, and so pass without a second question.
  if (!FClosing && !MayClose()) {
    Event->ignore();
    return;
  }
  FClosing = true;
  // Freed soon: no longer found by its name (posting, the next new payment).
  setObjectName(QString());
  Event->accept();
}

// Sees the events of the grid, the button strip and the header boxes before they do. Returning
// true uses the event up; false, or a block that runs on, lets the widget handle it as well.
bool TfrmARPayment::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FPanel && Event->type() == QEvent::MouseButtonDblClick && FFirstSize.isValid()) {
    resize(FFirstSize);
    return true;
  }
  // The first filters are installed before the grid is made, so an event can come here while there
  // is none yet.
  if (FGrid && Watched == FGrid->viewport() && Event->type() == QEvent::MouseButtonDblClick &&
      !FGrid->indexAt(static_cast<QMouseEvent*>(Event)->position().toPoint()).isValid()) {
    AppendRow();
    return true;
  }
  if (Watched == FGrid && Event->type() == QEvent::FocusIn && !FGrid->currentIndex().isValid() &&
      FModel->rowCount() > 0)
    SelectCell(0, acInvoiceNo);
  // A header edit shows the edit text while focused and the display text otherwise (a year as
  // two digits, then in full), also for values set while it had the focus.
  if (auto* E = qobject_cast<TDBEdit*>(Watched);
      E && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)) {
    // Put off until the box has finished its own handling of the focus change, which could
    // otherwise overwrite the text. The box is the timer's context, so nothing runs if it has been
    // freed. Text the user has changed is left alone.
    QTimer::singleShot(0, E, [E] {
      const TField* F = E->Field();
      if (F == nullptr || E->isModified()) return;
      E->setText(ToQString(E->hasFocus() ? F->Text() : F->DisplayText()));
    });
  }
  if (Watched == FCustomerNo && Event->type() == QEvent::FocusOut) {
    const QString Text = FCustomerNo->text().trimmed();
    // A number that was not changed is not looked up again, and a posted payment is not touched.
    if (Text != ToQString(FEditor->CustomerNo()) && !FEditor->Posted()) {
      bool Accepted = false;
      ShowingErrors(FCore.Prompt(), [&] { Accepted = FEditor->SetCustomerNo(FromQString(Text)); });
      if (!Accepted) {
        // The focus is still moving at this point, so sending it back has to wait for the event
        // loop.
        QTimer::singleShot(0, FCustomerNo, [this] { FCustomerNo->setFocus(); });
      } else {
        HeaderChanged();
      }
    }
    return false;
  }
  if (Event->type() != QEvent::KeyPress) return QWidget::eventFilter(Watched, Event);
  auto* Key = static_cast<QKeyEvent*>(Event);
  // These keys are offered to GridKey, which may still decline them. Others go straight to the
  // grid, so typing starts an edit as usual.
  if (Watched == FGrid) {
    if (Key->key() == Qt::Key_PageDown || Key->key() == Qt::Key_Return ||
        Key->key() == Qt::Key_Enter || Key->key() == Qt::Key_Backtab ||
        Key->key() == Qt::Key_Insert || Key->key() == Qt::Key_Down ||
        Key->key() == Qt::Key_Delete || Key->key() == Qt::Key_Escape)
      return GridKey(Key);
    return false;
  }
  // From any header box Page Down goes to the first allocation line, starting one if there is
  // none.
  if (Key->key() == Qt::Key_PageDown) {
    FGrid->setFocus();
    if (FModel->rowCount() == 0)
      AppendRow();
    else
      SelectCell(0, acInvoiceNo);
    return true;
  }
  // Escape puts back the payment's own customer number, so leaving the box afterwards finds
  // nothing to check.
  if (Watched == FCustomerNo && Key->key() == Qt::Key_Escape) {
    FCustomerNo->setText(ToQString(FEditor->CustomerNo()));
    return true;
  }
  if (Key->key() == Qt::Key_Delete && (Watched == FCustomer || Watched == FBank)) {
    ShowingErrors(FCore.Prompt(), [&] {
      // The header is put into change before the field is cleared. Clearing it triggers
      // HeaderChanged, which hides the address when the customer is gone.
      FEditor->BeginChange();
      FEditor->Header().FieldByName(Watched == FCustomer ? "CustomerID" : "BankID")->Clear();
    });
    return true;
  }
  if (Watched == Edit("PaymentDate") && (Key->text() == "+" || Key->text() == "-")) {
    // The date typed so far first.
    if (!Edit("PaymentDate")->CommitEdit()) return true;
    ShowingErrors(FCore.Prompt(), [&] {
      TField* Date = FEditor->Header().FieldByName("PaymentDate");
      // An empty date has no day to move from, so the key does nothing.
      if (Date->IsNull()) return;
      FEditor->BeginChange();
      // Dates count in whole days, so + on 31 January gives 1 February with no month arithmetic.
      // The sign itself is used up and does not appear in the box.
      Date->SetAsDateTime(Date->AsDateTime() + (Key->text() == "+" ? 1 : -1));
    });
    return true;
  }
  // Enter works like Tab in the header, except in a drop-down whose list is open, where it picks
  // the item.
  if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
    if (auto* Combo = qobject_cast<QComboBox*>(Watched); Combo && Combo->view()->isVisible())
      return false;
    // With a number typed, Enter goes to the check number instead of the customer list. Losing the
    // focus starts the number check above, and a refused number brings the focus back.
    if (Watched == FCustomerNo && !FCustomerNo->text().isEmpty()) {
      Edit("ChequeNo")->setFocus();
      return true;
    }
    focusNextChild();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace bv
