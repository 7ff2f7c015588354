/*
 * Serves all the boxes from one list of descriptors and is itself the event filter of each combo,
 * so one eventFilter answers Delete for them all. Emptying a box means selecting index 0, which
 * relies on Fill having put the blank entry there.
 */
#include "billing/ui/filter_choice_boxes.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

#include "billing/dm_look_ups.h"
#include "billing/ui/billing_lookup_lists.h"
#include "engine/access/table.h"

namespace bv {

TFilterChoiceBoxes::TFilterChoiceBoxes(QWidget& Dialog, std::vector<TBox> Boxes)
    : QObject(&Dialog), FBoxes(std::move(Boxes)) {
  for (const TBox& Box : FBoxes) Box.Combo->installEventFilter(this);
  Fill();
}

void TFilterChoiceBoxes::Fill() {
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    for (const TBox& Box : FBoxes)
      FillChoiceCombo(*Box.Combo, *(LookUps->*Box.Table), Box.Key, Box.Name);
}

void TFilterChoiceBoxes::HidePopups() {
  for (const TBox& Box : FBoxes) Box.Combo->hidePopup();
}

void TFilterChoiceBoxes::Empty() {
  for (const TBox& Box : FBoxes) Box.Combo->setCurrentIndex(0);
}

bool TFilterChoiceBoxes::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete)
    if (auto* Combo = qobject_cast<QComboBox*>(Watched)) {
      Combo->setCurrentIndex(0);
      return true;
    }
  return QObject::eventFilter(Watched, Event);
}

int32_t ChosenID(const QComboBox& Combo) {
  return Combo.currentData().toInt();
}

// The key is passed on as text: 7 goes as "7", while 0 and -1 go as a null string.
void ChooseID(QComboBox& Combo, int32_t ID) {
  ChooseByKey(Combo, ID > 0 ? QString::number(ID) : QString());
}

}  // namespace bv
