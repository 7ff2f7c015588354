#pragma once
// "Credit Walk-In Clients and Episodic/Scheduled Deliveries": the preparation window's frame
// over the list of uncredited requests up to a date, which staff check and adjust (date, route
// and stop) before saving it as deliveries.

#include <vector>

#include "deliveries/crediting_rules.h"
#include "deliveries/ui/form_prepare_deliveries.h"

class QAction;

namespace bv {

class TFormCreditWalkIns : public TFormPrepareDeliveries {
  Q_OBJECT
 public:
  explicit TFormCreditWalkIns(TDataModule1& Module, QWidget* Parent = nullptr);

  void PrepareClick();
  void SaveClick();
  // "Delete episodic events of selected Client": the request review of the current row's
  // client; a deletion there prepares the list again.
  void DeleteEpisodicClick();

  const std::vector<TCreditRow>& Rows() const { return FRows; }
  bool Saved() const { return FSaved; }

 protected:
  // The position is kept under "CreditWalkIns" in the user ini file.
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void FillGrid();
  // The grid's edits of date, route and stop, taken into the rows before a save.
  void TakeGridEdits();
  TCreditingRules FRules;
  std::vector<TCreditRow> FRows;
  bool FSaved = false;
  QPushButton* ButtonPrepare;
  QPushButton* ButtonSave;
  QAction* ActionPrepare;
  QAction* ActionSave;
  QAction* ActionDeleteEpisodic;
};

}  // namespace bv
