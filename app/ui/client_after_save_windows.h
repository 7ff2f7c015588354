#pragma once
// Gives the client-save follow-ups of the data module their windows: the start-date dialog and
// the list of the household's other members, both modal over Parent.

class QWidget;

namespace bv {

class TDataModule1;

void AttachClientAfterSaveWindows(TDataModule1& Module, QWidget* Owner);

}  // namespace bv
