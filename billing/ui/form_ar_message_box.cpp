/*
 * Dresses the inherited notice window for a billing run: own name and caption, a percentage bar,
 * its three parts shown.
 */
#include "billing/ui/form_ar_message_box.h"

#include <QLabel>
#include <QProgressBar>

namespace bv {

TFormARMessageBox::TFormARMessageBox(QWidget* Parent) : TFormMessage(Parent) {
  setObjectName("FormARMessageBox");
  setWindowTitle("Brondevalle Corvestra");
  RzProgressBarSaveStatus()->setRange(0, 100);
  Label1()->show();
  LabelRecordCount()->show();
  RzProgressBarSaveStatus()->show();
}

}  // namespace bv
