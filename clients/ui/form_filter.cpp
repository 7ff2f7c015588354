/*
 * Turns two groups of radio buttons into a status and a suspension choice. Each status click runs
 * RadioGroupStatusClick, which adjusts the suspension group to the new status and the connection
 * method. The caller reads the choices from the accessors.
 */
#include "clients/ui/form_filter.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPushButton>

#include "ui_form_filter.h"

namespace bv {

TFilterForm::TFilterForm(std::string ConnectionMethod, QWidget* Parent)
    : QDialog(Parent),
      FConnectionMethod(std::move(ConnectionMethod)),
      ui(std::make_unique<Ui::TFilterForm>()) {
  ui->setupUi(this);
  setObjectName("FilterForm");
  FStatus = new QButtonGroup(this);
  int Id = 0;
  // The ids run from 0 to 4 in this order and StatusChoice casts them to TStatusChoice, so the
  // list must keep the order of the enum; the suspension buttons below work the same way.
  for (QRadioButton* Radio : {ui->RadioActive, ui->RadioStopped, ui->RadioInactive,
                              ui->RadioWaitList, ui->RadioAllStatuses}) {
    FStatus->addButton(Radio, Id++);
    Radio->installEventFilter(this);
  }
  FSuspension = new QButtonGroup(this);
  Id = 0;
  for (QRadioButton* Radio : {ui->RadioNotSuspended, ui->RadioSuspended, ui->RadioAllSuspensions})
    FSuspension->addButton(Radio, Id++);
  connect(FStatus, &QButtonGroup::idClicked, this, [this] { RadioGroupStatusClick(); });
  ui->RadioGroupStatus->installEventFilter(this);
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFilterForm::~TFilterForm() = default;

TStatusChoice TFilterForm::StatusChoice() const {
  return static_cast<TStatusChoice>(FStatus->checkedId());
}

TSuspensionChoice TFilterForm::SuspensionChoice() const {
  return static_cast<TSuspensionChoice>(FSuspension->checkedId());
}

void TFilterForm::RadioGroupStatusClick() {
  const bool Enabled = SuspensionChoiceEnabled(StatusChoice(), FConnectionMethod);
  // Moves to "all" before the group may be disabled, so no earlier suspension choice lingers in
  // Filter().
  if (StatusChoice() != scActive) ui->RadioAllSuspensions->setChecked(true);
  ui->RadioGroupSuspensionStatus->setEnabled(Enabled);
}

bool TFilterForm::eventFilter(QObject* Watched, QEvent* Event) {
  // A double-click on the status group closes the dialog with OK.
  if (Event->type() == QEvent::MouseButtonDblClick) {
    accept();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace bv
