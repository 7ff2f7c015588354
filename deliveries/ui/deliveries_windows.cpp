/*
 * Connects window names to the code that creates them, so the catalogue can open the windows by
 * name. Registration only stores the factories; each one looks up what it needs when it is called.
 * A factory whose data or report is absent returns null instead of a dialog. Two sources feed
 * them: the pointers set by SetChoiceReportModules, and the delivery report options window found
 * through its Global().
 */
#include "deliveries/ui/deliveries_windows.h"

#include "app/ui/window_catalogue.h"
#include "deliveries/report_designer_data.h"
#include "deliveries/ui/form_agency_report_choice.h"
#include "deliveries/ui/form_alerts_report_choice.h"
#include "deliveries/ui/form_case_management_report_choice.h"
#include "deliveries/ui/form_counseling_report_choice.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "deliveries/ui/form_prepare_deliveries.h"

namespace bv {

namespace {
// Borrowed pointers, never deleted here. The factories read them at each call, so registration may
// come before they are set, and setting them to null makes the dependent dialogs unavailable
// again.
TDataModule3* ChoiceData = nullptr;
TReportPort* ChoiceReport = nullptr;
}  // namespace

void SetChoiceReportModules(TDataModule3* Data, TReportPort* Report) {
  ChoiceData = Data;
  ChoiceReport = Report;
  // Taken back as the program ends: the designer's default database goes with them.
  if (!Report) TdaCairnSession::FreeDefaultDatabase();
}

void RegisterDeliveriesWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterModuleWindow("FormPrepareDeliveries", [](TDataModule1& Module) -> QWidget* {
    auto* Form = new TFormPrepareDeliveries(Module);
    // Qt deletes the form when it closes, so the raw pointer returned needs no other owner.
    // SetGlobal makes it known as the one preparation window.
    Form->setAttribute(Qt::WA_DeleteOnClose);
    TFormPrepareDeliveries::SetGlobal(Form);
    return Form;
  });
  Catalogue.RegisterDialog(
      "TFormEditDeliveryReportMessages", [](TDataModule1& Module, QWidget* Owner) {
        // Built as a unique_ptr to QDialog so that the lambda's deduced return type is the base
        // class. The factories below name that type themselves because they can also return
        // nullptr.
        return std::unique_ptr<QDialog>(new TFormEditDeliveryReportMessages(Module, Owner));
      });
  Catalogue.RegisterDialog(
      "TFormAlertsRepChoice", [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
        if (!ChoiceData || !ChoiceReport) return nullptr;
        return std::make_unique<TFormAlertsRepChoice>(Module, *ChoiceData, *ChoiceReport, Owner);
      });
  Catalogue.RegisterDialog("TFormCaseManagementReportChoice",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             if (!ChoiceData || !ChoiceReport) return nullptr;
                             return std::make_unique<TFormCaseManagementReportChoice>(
                                 Module, *ChoiceData, *ChoiceReport, Owner);
                           });
  Catalogue.RegisterDialog(
      "TmyEndUserSolution", [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
        // The designer needs only the report, so it opens even when no data module is set.
        if (!ChoiceReport) return nullptr;
        return std::make_unique<TmyEndUserSolution>(Module, *ChoiceReport, Owner);
      });
  // The counseling and agency options read the report data of the program's one delivery
  // report options window and print through its report.
  Catalogue.RegisterDialog(
      "TFormCounselingReportChoice",
      [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
        // Looked up on every call, since the options window may have been opened or closed since
        // registration.
        TFormDeliveryReportChoice* Delivery = TFormDeliveryReportChoice::Global();
        if (!Delivery) return nullptr;
        return std::make_unique<TFormCounselingReportChoice>(Module, Delivery->Rules().Reports(),
                                                             Delivery->Rules().Report(), Owner);
      });
  Catalogue.RegisterDialog(
      "TFormAgencyReportChoice",
      [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
        TFormDeliveryReportChoice* Delivery = TFormDeliveryReportChoice::Global();
        if (!Delivery) return nullptr;
        return std::make_unique<TFormAgencyReportChoice>(Module, Delivery->Rules().Reports(),
                                                         Delivery->Rules().Report(), Owner);
      });
}

}  // namespace bv
