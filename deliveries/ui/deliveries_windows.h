#pragma once
// The daily run's windows in the window catalogue, registered once at start-up: the module
// window "FormPrepareDeliveries" (the one daily preparation window, freed when closed), the
// driver-messages dialog "TFormEditDeliveryReportMessages", the alert and case-management report
// options "TFormAlertsRepChoice" and "TFormCaseManagementReportChoice", and the counseling and
// agency report options "TFormCounselingReportChoice" and "TFormAgencyReportChoice", which work
// on the report data of the program's one delivery report options window (not available
// without it), and the report designer "TmyEndUserSolution", which previews through the shared
// report.

namespace bv {

class TDataModule3;
class TReportPort;

void RegisterDeliveriesWindows();
// The alert and case-management report options read the second report data module and print
// through the shared report: the program hands both over once it made them and takes them back
// before they go. Without them those dialogs are not available.
void SetChoiceReportModules(TDataModule3* Data, TReportPort* Report);

}  // namespace bv
