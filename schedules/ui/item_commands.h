#pragma once
// The item windows as the main window opens them for its current client: the client's own
// items of the service, the items wizard (after the client record is saved or its edit
// dropped) and the special-meal dates. Run shows a dialog modally (or hands it to a test).

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

namespace bv {

class TDataModule1;

using TRunDialog = std::function<int(QDialog& Dialog)>;

// Returns whether the client now has items of its own for the service (the bold state).
bool ShowClientItems(TDataModule1& Module, int32_t PersonID, const std::string& ClientID,
                     int32_t SvcsUsed, QWidget* Parent, const TRunDialog& Run);
// Nothing happens when the user cancels the question about the record being edited.
void ShowItemsWizard(TDataModule1& Module, int32_t PersonID, int32_t SvcsUsed, QWidget* Parent,
                     const TRunDialog& Run);
void ShowSpecialMealDates(TDataModule1& Module, QWidget* Parent, const TRunDialog& Run);

}  // namespace bv
