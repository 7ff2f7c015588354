/*
 * Builds a small read-only grid window and fills it with the payments applied to one invoice. The
 * owner calls ShowInvoice whenever the invoice changes; each call empties the grid, runs a fresh
 * query and adds one row per payment, so nothing carries over from the invoice before. Each time
 * it is shown, the window moves to the top right of its screen.
 */
#include "billing/ui/form_ar_invoice_payments.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "billing/invoice_list_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

TfrmARInvoicePayments::TfrmARInvoicePayments(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FCore(Core) {
  setObjectName("frmARInvoicePayments");
  setWindowTitle("Payment(s)");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 2, 2, 2);
  FGrid = new QTableWidget(0, 4, this);
  FGrid->setObjectName("DBGrid1");
  FGrid->setHorizontalHeaderLabels({"Check #", "Date", "Payment", "Check Total"});
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setStretchLastSection(true);
  Layout->addWidget(FGrid);
  // Wide enough for its four columns, tall enough for a few payments.
  const int Digit = fontMetrics().horizontalAdvance("0");
  // The columns take 9+1, 10+1, 12+1 and 12+1 = 47 digits; with the 2 spare digits here the window
  // is 49 digits wide, plus the frame and the margins.
  int Width = 2 * FGrid->frameWidth() + Layout->contentsMargins().left() * 2 + Digit * 2;
  const int Characters[] = {9, 10, 12, 12};
  for (int Column = 0; Column < 4; ++Column) {
    FGrid->setColumnWidth(Column, Digit * Characters[Column] + Digit);
    Width += FGrid->columnWidth(Column);
  }
  resize(Width, fontMetrics().height() * 10);
}

TfrmARInvoicePayments::~TfrmARInvoicePayments() = default;

void TfrmARInvoicePayments::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1: with an area from 0 to 1919 and a window
    // 400 wide, x is 1520 and the window ends on the last pixel.
    move(Area.right() - frameGeometry().width() + 1, Area.top());
  }
}

void TfrmARInvoicePayments::ShowInvoice(std::optional<int32_t> ARInvoiceID,
                                        const std::string& InvoiceNo) {
  setWindowTitle(ToQString(InvoicePaymentsCaption(InvoiceNo)));
  // The rows go before the test for an ID, so that no invoice gives an empty grid and not the
  // previous payments.
  FGrid->setRowCount(0);
  if (!ARInvoiceID) return;
  // The outer join keeps an applied amount whose ARPmt row is missing; its date and cheque total
  // are then null and shown blank.
  const std::unique_ptr<TCairnQuery> Q = NewModuleQuery(
      FCore, "qryPayments",
      "SELECT P.ChequeNo, P.PaymentDate, IP.PaymentAmount, P.ChequeAmount FROM ARInvPmt IP "
      "LEFT OUTER JOIN ARPmt P ON P.PaymentID = IP.PaymentID WHERE IP.ARInvoiceID = :ID");
  Q->ParamByName("ID").SetAsInteger(*ARInvoiceID);
  Q->Open();
  TScopeExit Close([&] { Q->Close(); });
  const auto Money = [](const TField* F) {
    return F->IsNull() ? QString()
                       : ToQString(FormatFloat("#,###,##0.00#;(#,###,##0.00#)", F->AsFloat()));
  };
  for (int Row = 0; !Q->Eof(); Q->Next(), ++Row) {
    FGrid->insertRow(Row);
    const TField* Date = Q->FieldByName("PaymentDate");
    const QString Texts[] = {
        ToQString(Q->FieldByName("ChequeNo")->AsString()),
        Date->IsNull() ? QString() : ToQString(FormatDateTime("dd mmm yy", Date->AsDateTime())),
        Money(Q->FieldByName("PaymentAmount")), Money(Q->FieldByName("ChequeAmount"))};
    for (int Column = 0; Column < 4; ++Column) {
      auto* Item = new QTableWidgetItem(Texts[Column]);
      if (Column >= 2) Item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      FGrid->setItem(Row, Column, Item);
    }
  }
}

}  // namespace bv
