#pragma once
// What the stored-query runner and the query builder share: the result grid's rows for the
// grid export, and the export itself through the "Grid Export Options" dialog (its "Selected
// Records Only:" choice disabled), ending with "Finished exporting the data.".

#include <QDialog>
#include <functional>
#include <string>

#include "app/grid_export.h"

class QWidget;

namespace bv {

class TDataModule1;
class TDataSetGridModel;

inline constexpr const char* FinishedExportingText = "Finished exporting the data.";

// Shows the dialog modally, or, with a hook (tests), shown and handed to it.
using TDialogHook = std::function<void(QDialog& Dialog)>;
int RunModal(QDialog& Dialog, const TDialogHook& Hook);

TGridExport GridContents(const TDataSetGridModel& Model, std::string Title);
// Errors are shown and logged under Context.
void ExportGrid(QWidget* Owner, TDataModule1& Module, const TDataSetGridModel& Model,
                const std::string& Title, const TDialogHook& Hook, const char* Context);

}  // namespace bv
