/*
 * Fills the window catalogue with factories for the administrator's dialogs, each under its form
 * class name. Registering creates no window: the catalogue keeps the functions, and a dialog is
 * built when its factory is called with the data module and an owner. The query, chart, merge and
 * browse windows are added by their own registration functions.
 */
#include "admin/ui/admin_windows.h"

#include "admin/scanner_library.h"
#include "admin/ui/form_archive_options.h"
#include "admin/ui/form_backup_status.h"
#include "admin/ui/form_consolidate_dupes.h"
#include "admin/ui/form_intelligent_browse.h"
#include "admin/ui/form_scanner_reader.h"
#include "admin/ui/merge_windows.h"
#include "admin/ui/query_chart_windows.h"
#include "app/ui/window_catalogue.h"

namespace bv {

void RegisterAdminWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  // The name is the key for opening the dialog, so it must match the text the opening command
  // uses.
  Catalogue.RegisterDialog("TFormConsolidateDupeClients",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             return std::make_unique<TFormConsolidateDupeClients>(Module, Owner);
                           });
  Catalogue.RegisterDialog("TFormConsolidateDupeIndividuals",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             return std::make_unique<TFormConsolidateDupeIndividuals>(Module,
                                                                                      Owner);
                           });
  Catalogue.RegisterDialog("TFormBackupStatus",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             return std::make_unique<TFormBackupStatus>(Module, Owner);
                           });
  Catalogue.RegisterDialog("TFormScannerReader", [](TDataModule1& Module, QWidget* Owner) {
    // The library is asked for inside the factory, so it is loaded when this dialog is first built
    // and not at start-up. The pointer may be null and is passed on as it is.
    return std::unique_ptr<QDialog>(new TFormScannerReader(Module, ProgramScannerLibrary(), Owner));
  });
  RegisterQueryAndChartWindows();
  RegisterMergeWindows();
  Catalogue.RegisterDialog("TFormArchiveOptions", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormArchiveOptions(Module, Owner));
  });
  RegisterIntelligentBrowseWindows();
}

}  // namespace bv
