/*
 * Fills a check list with one unticked line per diet and reads the ticks back as flags by row, so
 * that flag 0 belongs to the first line filled in.
 */
#include "deliveries/ui/report_criteria_lists.h"

#include <QListWidget>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"

namespace bv {

void FillDietList(TDataModule1& Module, QListWidget& List) {
  List.clear();
  try {
    for (const std::string& Line : DietListLines(Module)) {
      // Passing the list to the constructor appends the item and makes the list its owner.
      auto* Item = new QListWidgetItem(ToQString(Line), &List);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(Qt::Unchecked);
    }
  } catch (const std::exception& E) {
    LogError("FillDietList", E.what());
    Module.Prompt().Show(pkError, E.what());
  }
}

std::vector<bool> CheckedLines(const QListWidget& List) {
  std::vector<bool> Checked;
  for (int I = 0; I < List.count(); ++I)
    Checked.push_back(List.item(I)->checkState() == Qt::Checked);
  return Checked;
}

}  // namespace bv
