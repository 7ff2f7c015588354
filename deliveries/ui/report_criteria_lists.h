#pragma once
// The diet check lists of the report criteria dialogs: one checkable line per diet, in the
// Diets table's order.

#include <vector>

class QListWidget;

namespace bv {

class TDataModule1;

// Fills the list from the Diets table; a failure is shown and logged, and the list keeps what
// was filled.
void FillDietList(TDataModule1& Module, QListWidget& List);
std::vector<bool> CheckedLines(const QListWidget& List);

}  // namespace bv
