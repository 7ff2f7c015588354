/*
 * Asks for a date and a destination, collects the client's items for that day and prints the
 * directions. The items are fetched and held by a TFormPrintAll that is never shown here and
 * merely lends its pipelines to the report.
 */
#include "clients/ui/delivery_directions_command.h"

#include <QApplication>

#include "clients/client_report_rules.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "deliveries/ui/form_print_all.h"
#include "engine/support/scope_exit.h"

namespace bv {

void PrintClientDeliveryDirections(TDataModule1& Module, TReportPort& Report, QWidget* Parent,
                                   const std::function<int(QDialog&)>& RunDialog,
                                   bool PrinterInstalled) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool Busy = true;
  cairn::TScopeExit RestoreCursor([&] {
    if (Busy) QApplication::restoreOverrideCursor();
  });
  TFormPrintAll PrintAll(Module, Parent);
  TFormDeliveryDirectionsOptions Options(Parent);
  QApplication::restoreOverrideCursor();
  // The cursor is already back for the dialog; clearing Busy stops the guard from popping a second
  // override cursor.
  Busy = false;
  if (RunDialog(Options) != QDialog::Accepted) return;
  const TDeliveryDirectionsRequest Request = DeliveryDirectionsRequest(Module, Options.SelectedDate());
  // Set up before the fetch, so the items are closed even when fetching or printing throws.
  cairn::TScopeExit CloseItems([&] { PrintAll.CloseItems(); });
  PrintAll.GetItemsForDeliveryReport(Request.PersonID, Request.ScheduleType, Request.Date,
                                     Request.Day, Request.ServiceID);
  PrintDeliveryDirections(Module, Report, Options.Destination() == 1, PrinterInstalled,
                          PrintAll.Pipelines());
}

}  // namespace bv
