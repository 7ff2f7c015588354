#pragma once
// The billing windows the program opens: the billing main window under "FormARSystem" in the
// window catalogue (the main window's Plug-Ins > Corvestra), and every billing window the
// billing main window opens by its component name. Called once at start-up.

namespace bv {

void RegisterBillingWindows();
// The invoice print, PDF, print setup and posting windows (part of RegisterBillingWindows).
void RegisterInvoicePrintWindows();

}  // namespace bv
