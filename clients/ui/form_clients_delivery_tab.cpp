// The main window's delivery requests: the delivery tab's requests frame, the delivery type's
// choice of its groups, the alternate addresses and scheduled deliveries buttons and the
// verification of delivery conditions in the Utilities menu.
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/ui/form_clients.h"
#include "schedules/delivery_requests_rules.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "ui_form_clients.h"

namespace bv {

void TFormClients::BuildDeliveryTab() {
  QWidget* Sheet = Page(3);
  FFrameDeliveryRequests = new TFrameDeliveryRequests(FDataModule, nullptr, Sheet);
  FFrameDeliveryRequests->RunDialog = [this](QDialog& Dialog) { return RunDialog(Dialog); };
  if (auto* Column = qobject_cast<QBoxLayout*>(Sheet->layout()))
    Column->insertWidget(1, FFrameDeliveryRequests);
  connect(ui->ButtonAddrOverride, &QPushButton::clicked, this,
          [this] { FFrameDeliveryRequests->ActionAddressOverrideExecute(); });
  connect(ui->ButtonExtraDelivery, &QPushButton::clicked, this,
          [this] { FFrameDeliveryRequests->ActionShowScheduledDeliveriesExecute(); });
  if (auto* Type = findChild<QComboBox*>("wwDBComboBoxDeliveryType"))
    connect(Type, &QComboBox::currentTextChanged, this, [this] { wwDBComboBoxDeliveryTypeChange(); });
  if (QMenu* Utilities = ui->MenuBar->findChild<QMenu*>("Utilities1")) {
    auto* Verify = new QAction("&Verify Delivery Conditions", this);
    Verify->setObjectName("ActionVerifyDeliveryConditions");
    Verify->setShortcut(QKeySequence("Ctrl+Alt+V"));
    connect(Verify, &QAction::triggered, this,
            [this] { FFrameDeliveryRequests->ActionVerifyDeliveryConditionsExecute(); });
    Utilities->addAction(Verify);
  }
}

void TFormClients::wwDBComboBoxDeliveryTypeChange() {
  auto* Type = findChild<QComboBox*>("wwDBComboBoxDeliveryType");
  if (!Type || !FFrameDeliveryRequests) return;
  const std::string Shown = FromQString(Type->currentText());
  FFrameDeliveryRequests->wwDBComboBoxDeliveryTypeChange(Shown);
  const TDeliveryTabState State = DeliveryTabState(Shown, cUserRights);
  if (!State.RouteCommands) return;
  for (const char* Name : {"ButtonAddSuspension", "ButtonEditSuspension", "ButtonDeleteSuspension"})
    if (auto* Button = findChild<QWidget*>(Name)) Button->setVisible(*State.RouteCommands);
}

}  // namespace bv
