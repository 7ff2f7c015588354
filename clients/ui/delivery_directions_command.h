#pragma once
// The delivery directions of the current client: the date and destination dialog, the items the
// client receives that day, and the printout.

#include <QDialog>
#include <functional>

namespace bv {

class TDataModule1;
class TReportPort;

// RunDialog shows a dialog modally and answers its result.
void PrintClientDeliveryDirections(TDataModule1& Module, TReportPort& Report, QWidget* Parent,
                                   const std::function<int(QDialog&)>& RunDialog,
                                   bool PrinterInstalled);

}  // namespace bv
