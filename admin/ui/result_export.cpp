/*
 * Copies a result grid into plain strings and writes it to the file and format chosen in an
 * options dialog, with success and failure both ending in a prompt.
 */
#include "admin/ui/result_export.h"

#include <QApplication>
#include <QCheckBox>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/qt_text.h"
#include "deliveries/ui/form_grid_export_options.h"

namespace bv {

int RunModal(QDialog& Dialog, const TDialogHook& Hook) {
  if (Hook) {
    Dialog.show();
    Hook(Dialog);
    // With a hook no modal loop runs, so the result is whatever the hook left by accepting or
    // rejecting the dialog.
    return Dialog.result();
  }
  return Dialog.exec();
}

TGridExport GridContents(const TDataSetGridModel& Model, std::string Title) {
  TGridExport Grid;
  Grid.Title = std::move(Title);
  for (int C = 0; C < Model.columnCount(); ++C)
    Grid.Columns.push_back(
        FromQString(Model.headerData(C, Qt::Horizontal, Qt::DisplayRole).toString()));
  for (int R = 0; R < Model.rowCount(); ++R) {
    std::vector<std::string> Row;
    for (int C = 0; C < Model.columnCount(); ++C)
      Row.push_back(Model.Cell(R, Model.ColumnField(C)));
    Grid.Rows.push_back(std::move(Row));
  }
  return Grid;
}

void ExportGrid(QWidget* Owner, TDataModule1& Module, const TDataSetGridModel& Model,
                const std::string& Title, const TDialogHook& Hook, const char* Context) {
  TFormGridExportOptions Dialog(Owner);
  Dialog.RzCheckBoxSelectedRecordsOnly()->setEnabled(false);
  try {
    // Cancelling ends quietly: nothing is written and no prompt appears.
    if (RunModal(Dialog, Hook) != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      WriteGridExport(GridContents(Model, Title), Dialog.GetExportType(), Dialog.GetFileName());
    } catch (...) {
      // The cursor is restored on this path too before the outer handler logs the error and shows
      // its prompt.
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
    Module.Prompt().Show(pkInformation, FinishedExportingText);
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    Module.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
