// The main window's delivery requests: the delivery tab's requests frame, the delivery type's
// choice of its groups, the alternate addresses and scheduled deliveries buttons, the
// verification of delivery conditions in the Utilities menu, and the "Permanent"/"Alternate"
// tabs of the address and directions.
#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <tuple>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "clients/ui/form_clients.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/delivery_requests_rules.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "ui_form_clients.h"

namespace bv {

// Needs the pages of BuildClientPages: page 3 becomes the frame's parent, and the delivery type
// combo is found by its name. Without that combo its change signal stays unconnected.
void TFormClients::BuildDeliveryTab() {
  QWidget* Sheet = Page(3);
  FFrameDeliveryRequests = new TFrameDeliveryRequests(FDataModule, FReportPort.get(), Sheet);
  FFrameDeliveryRequests->RunDialog = [this](QDialog& Dialog) { return RunDialog(Dialog); };
  // Index 1 puts the frame directly below the grid of generated controls, which BuildClientPages
  // inserts as the first item of this page's column.
  if (auto* Column = qobject_cast<QBoxLayout*>(Sheet->layout()))
    Column->insertWidget(1, FFrameDeliveryRequests);
  connect(ui->ButtonAddrOverride, &QPushButton::clicked, this,
          [this] { FFrameDeliveryRequests->ActionAddressOverrideExecute(); });
  connect(ui->ButtonExtraDelivery, &QPushButton::clicked, this,
          [this] { FFrameDeliveryRequests->ActionShowScheduledDeliveriesExecute(); });
  if (auto* Type = findChild<QComboBox*>("wwDBComboBoxDeliveryType"))
    connect(Type, &QComboBox::currentTextChanged, this,
            [this] { wwDBComboBoxDeliveryTypeChange(); });
  // Both tabs are added before currentChanged is connected, so the change caused by adding the
  // first tab does not run the handler. The bar stays hidden until FollowAlternateAddress shows
  // it.
  auto* AddressTabs = new QTabBar(ui->RzPanelClientArea);
  AddressTabs->setObjectName("RzTabControlAlternateAddress");
  AddressTabs->addTab("Permanent");
  AddressTabs->addTab("Alternate");
  AddressTabs->hide();
  ui->LayoutClient->addWidget(AddressTabs, 6, 1);
  connect(AddressTabs, &QTabBar::currentChanged, this,
          [this] { RzTabControlAlternateAddressChange(); });
  connect(ui->RzTabControlAlternateDirections, &QTabBar::currentChanged, this,
          [this] { RzTabControlAlternateDirectionsChange(); });
}

void TFormClients::wwDBComboBoxDeliveryTypeChange() {
  auto* Type = findChild<QComboBox*>("wwDBComboBoxDeliveryType");
  if (!Type || !FFrameDeliveryRequests) return;
  const std::string Shown = FromQString(Type->currentText());
  FFrameDeliveryRequests->wwDBComboBoxDeliveryTypeChange(Shown);
  const TDeliveryTabState State = DeliveryTabState(Shown, cUserRights);
  // An empty RouteCommands means the delivery type has no say over the suspension buttons, which
  // then keep their visibility. Otherwise its value is the visibility the three buttons get.
  if (!State.RouteCommands) return;
  for (const char* Name : {"ButtonAddSuspension", "ButtonEditSuspension", "ButtonDeleteSuspension"})
    if (auto* Button = findChild<QWidget*>(Name)) Button->setVisible(*State.RouteCommands);
}

namespace {

// Saves an edit of the shown alternate address; a refusal is shown and the edit stays.
void PostShownAddress(TDataModule1& Module) {
  cairn::TDataSet& Shown = Module.DataSet("QueryAlternateAddressDisplay");
  if (!Shown.Active() || (Shown.State() != cairn::dsEdit && Shown.State() != cairn::dsInsert))
    return;
  // EAbort is caught first and dropped without a message; other exceptions are shown to the user.
  // In both cases the caller goes on.
  try {
    Shown.Post();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
}

}  // namespace

void TFormClients::FollowAlternateAddress(bool Shown) {
  auto* Tabs = findChild<QTabBar*>("RzTabControlAlternateAddress");
  if (!Tabs) return;
  Tabs->setVisible(Shown);
  const int Index = Shown ? 1 : 0;
  // setCurrentIndex signals a real change only. When the wanted tab is already current the handler
  // is called directly, so the address edits are bound again either way.
  if (Tabs->currentIndex() == Index)
    RzTabControlAlternateAddressChange();
  else
    Tabs->setCurrentIndex(Index);
}

void TFormClients::RzTabControlAlternateAddressChange() {
  auto* Tabs = findChild<QTabBar*>("RzTabControlAlternateAddress");
  if (!Tabs) return;
  // Posted before the edits below move to another source, while they still belong to the row being
  // changed.
  PostShownAddress(FDataModule);
  try {
    // Both conditions are needed: on tab 1 with a closed query the edits fall back to the client's
    // own address, for example ADDRESS1 from DataSourceClients.
    const bool Alternate =
        Tabs->currentIndex() == 1 && FDataModule.DataSet("QueryAlternateAddressDisplay").Active();
    cairn::TDataSource& Source = FDataModule.DataSource(
        Alternate ? "DataSourceAlternateAddressDisplay" : "DataSourceClients");
    // ZIP appears twice because the lookup and the plain postal edit share the column;
    // ApplyMasksAndFormatting shows one of the two.
    const std::tuple<TDBEdit*, const char*, const char*> Edits[] = {
        {ui->DBEditAddress1, "ADDRESS1", "Address1"},
        {ui->DBEditAddress2, "ADDRESS2", "Address2"},
        {ui->DBEditCity, "CITY", "City"},
        {ui->DBEditState, "STATE", "State"},
        {ui->wwDBLookupComboDlgZIPs, "ZIP", "ZIP"},
        {ui->wwDBEditPostal, "ZIP", "ZIP"}};
    for (const auto& [Edit, ClientField, AddressField] : Edits) {
      Edit->SetDataSource(&Source);
      Edit->SetDataField(Alternate ? AddressField : ClientField);
    }
    // The directions follow the address tab. A real change here runs
    // RzTabControlAlternateDirectionsChange through its signal.
    if (Tabs->currentIndex() < ui->RzTabControlAlternateDirections->count())
      ui->RzTabControlAlternateDirections->setCurrentIndex(Tabs->currentIndex());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::RzTabControlAlternateDirectionsChange() {
  PostShownAddress(FDataModule);
  try {
    cairn::TDataSet& Shown = FDataModule.DataSet("QueryAlternateAddressDisplay");
    const cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    std::string Text;
    // The alternate directions need tab 1 and a row in the query. Without a row the client's
    // directions are shown, and without a client row the text stays empty, which clears the
    // editor.
    if (ui->RzTabControlAlternateDirections->currentIndex() == 1 && Shown.Active() &&
        !Shown.IsEmpty())
      Text = Shown.FieldByName("Directions")->AsString();
    else if (Clients.Active() && !Clients.IsEmpty())
      Text = Clients.FieldByName("DIRECTIONS")->AsString();
    LoadRichText(*ui->DBRichEditDirections->document(), Text);
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
