#pragma once
// The daily run's windows in the window catalogue, registered once at start-up: the module
// window "FormPrepareDeliveries" (the one daily preparation window, freed when closed), the
// driver-messages dialog "TFormEditDeliveryReportMessages", and the alert and case-management
// report options "TFormAlertsRepChoice" and "TFormCaseManagementReportChoice".

namespace bv {

class TDataModule3;
class TReportPort;

void RegisterDeliveriesWindows();
// The alert and case-management report options read the second report data module and print
// through the shared report: the program hands both over once it made them and takes them back
// before they go. Without them those dialogs are not available.
void SetChoiceReportModules(TDataModule3* Data, TReportPort* Report);

}  // namespace bv
