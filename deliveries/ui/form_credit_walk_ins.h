#pragma once
// "Credit Walk-In Clients and Episodic/Scheduled Deliveries": the preparation window's frame
// over the list of uncredited requests up to a date, which staff check and adjust (date, route
// and stop, in the grid) before saving it as deliveries. The list is a memory table of the
// window's own, so the daily preparation may stay open beside it.

#include <vector>

#include "deliveries/crediting_rules.h"
#include "deliveries/ui/form_prepare_deliveries.h"

class QAction;

namespace bv {

class TFormCreditWalkIns : public TFormPrepareDeliveries {
  Q_OBJECT
 public:
  explicit TFormCreditWalkIns(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormCreditWalkIns() override;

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
  // The list's rows in the grid, which edits their date, route and stop in place.
  void FillGrid();
  TCreditingRules FRules;
  bool FGridShown = false;
  std::vector<TCreditRow> FRows;
  bool FSaved = false;
  QPushButton* ButtonPrepare;
  QPushButton* ButtonSave;
  QAction* ActionPrepare;
  QAction* ActionSave;
  QAction* ActionDeleteEpisodic;
};

}  // namespace bv
