#pragma once
// The next-number rules of the billing control tables, one routine per counter:
//
//   counter                  table      an empty field reads as 0; the number taken is
//   NextCustomerNo           CustCtl    1001 when the value is at most 1000 or above 10000000
//   NextCustomerID           CustCtl    10000 when the value is 0
//   NextItemNo               ItemCtl    1001 when the value is at most 1000 or above 10000000
//   NextItemID               ItemCtl    10000 when the value is 0
//   NextInvoiceNo            ARInvCtl   10001 when the value is at most 1000 or above 10000000
//   NextInvoiceID            ARInvCtl   the value as it stands
//   NextPaymentID            ARPmtCtl   the value as it stands
//
// and the field is left at the number taken + 1. Customer, item and invoice numbers are shown as
// the number's decimal text. The synchronisation with the core tables reserves blocks of IDs by
// rules of its own.
//
// Each Take routine works on the control row of a dataset: a row in browse is put into edit
// first (an empty table is edited as a new row), the caller posts. TakeNumbers does the whole
// round the billing windows make: the control table opened exclusively (when another workstation
// is taking a number at that moment, opening fails with the engine's error and nothing is taken),
// its row put in edit, the Take routines run, the row posted; the table is flushed and closed
// whatever happens, and a failed round takes nothing. Inside a transaction of the whole database
// (a run that numbers many invoices in one) the table is opened shared: the transaction's lock
// keeps other workstations from it until the commit, which a rollback undoes with the rest.
//
//   int32_t InvoiceID = 0, InvoiceNo = 0;
//   TakeNumbers(ARInvCtl, [&](cairn::TDataSet& Row) {
//     InvoiceID = TakeNextInvoiceID(Row);
//     InvoiceNo = TakeNextInvoiceNo(Row);
//   });

#include <cstdint>
#include <functional>

namespace cairn {
class TDataSet;
class TCairnTable;
}  // namespace cairn

namespace bv {

int32_t TakeNextCustomerNo(cairn::TDataSet& CustCtl);
int32_t TakeNextCustomerID(cairn::TDataSet& CustCtl);
int32_t TakeNextItemNo(cairn::TDataSet& ItemCtl);
int32_t TakeNextItemID(cairn::TDataSet& ItemCtl);
int32_t TakeNextInvoiceNo(cairn::TDataSet& ARInvCtl);
int32_t TakeNextInvoiceID(cairn::TDataSet& ARInvCtl);
int32_t TakeNextPaymentID(cairn::TDataSet& ARPmtCtl);

void TakeNumbers(cairn::TCairnTable& ControlTable,
                 const std::function<void(cairn::TDataSet& ControlRow)>& Take);
// One number by one routine.
int32_t TakeNumber(cairn::TCairnTable& ControlTable, int32_t (*Take)(cairn::TDataSet&));

}  // namespace bv
