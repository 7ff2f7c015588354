#pragma once
// The daily run's windows in the window catalogue, registered once at start-up: the module
// window "FormPrepareDeliveries" (the one daily preparation window, freed when closed) and the
// driver-messages dialog "TFormEditDeliveryReportMessages".

namespace bv {

void RegisterDeliveriesWindows();

}  // namespace bv
