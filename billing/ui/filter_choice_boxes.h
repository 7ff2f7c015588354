#pragma once
// The choice boxes of a billing filter dialog, handled alike: each is filled from its lookup
// table (FillChoiceCombo: an empty first entry, then the names keyed by their IDs) when the dialog
// is made and again each time it is shown, the choices kept; the Delete key in one empties it;
// OK closes their lists before the filter is read; Reset empties them all.
//
//   FBoxes = new TFilterChoiceBoxes(*this, {{FCurrency, &TdmLookUps::tblCurrency, "CurrencyID",
//                                            "CurrencyName"}});

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QWidget;

namespace cairn {
class TCairnTable;
}

namespace bv {

class TdmLookUps;

class TFilterChoiceBoxes : public QObject {
 public:
  struct TBox {
    QComboBox* Combo;
    std::unique_ptr<cairn::TCairnTable> TdmLookUps::*Table;
    const char* Key;
    const char* Name;
  };
  // Fills the boxes; they and the pieces belong to Dialog.
  TFilterChoiceBoxes(QWidget& Dialog, std::vector<TBox> Boxes);

  // Reads every box's names again (nothing while the billing lookups are closed).
  void Fill();
  void HidePopups();
  void Empty();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  std::vector<TBox> FBoxes;
};

// The ID of the box's entry: 0 for the empty one.
int32_t ChosenID(const QComboBox& Combo);
// Selects the entry of that ID: the empty one for 0 or less, or an ID not there.
void ChooseID(QComboBox& Combo, int32_t ID);

}  // namespace bv
