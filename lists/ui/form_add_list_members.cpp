/*
 * Collects how members are to be added to a list and hands the choices over as one
 * TAddMembersRequest. The constructor fills the status, service and client pickers, then wires
 * them so that clicking a method's button and picking from its combo both end in MethodChosen.
 * That method empties the pickers of the other methods and switches off the groups that do not
 * apply to a single client. Request reads the widgets at the moment it is called and changes
 * nothing; the adding itself is left to the caller. The services query has to be open before the
 * form is built, or the service picker stays empty.
 */
#include "lists/ui/form_add_list_members.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

namespace {

// The client look-up's columns, as the drop-down shows them.
const std::vector<TGridColumn>& ClientLookupColumns() {
  static const std::vector<TGridColumn> Columns = {
      {"Last_First", 28, "Last_First", true},
      {"Address1", 24, "Address", true},
      {"City", 14, "City", true},
      {"State", 4, "State", true},
      {"ZIP", 8, "ZIP", true},
      {"Phone", 12, "Phone", true},
      {"Client_ID", 8, "Client ID", true},
      {"Status", 4, "Stat", true},
  };
  return Columns;
}

}  // namespace

TFormAddListMembers::TFormAddListMembers(TDataModuleLists& Lists, QWidget* Parent)
    : QDialog(Parent), FLists(Lists) {
  setObjectName("FormAddListMembers");
  setWindowTitle("Add List Members");
  TDataModule1& Module = Lists.Module();
  cairn::TCairnQuery& LookUp = Lists.QueryClientLookUp();
  LookUp.Close();
  Module.OpenQuery(LookUp);

  auto* Layout = new QVBoxLayout(this);
  auto* Methods = new QGroupBox("Select an addition method", this);
  auto* MethodsLayout = new QGridLayout(Methods);
  auto* MethodGroup = new QButtonGroup(Methods);
  FByStatus = new QRadioButton("All clients with the status of:", Methods);
  FByStatus->setObjectName("RadioButtonStatus");
  FByService = new QRadioButton("All clients on selected &service:", Methods);
  FByService->setObjectName("RadioButtonService");
  FByClient = new QRadioButton("A selected &client:", Methods);
  FByClient->setObjectName("RadioButtonClient");
  // The button ids are the TAddMethod values, which lets the idClicked handler below cast an id
  // straight back to a method.
  MethodGroup->addButton(FByStatus, amStatus);
  MethodGroup->addButton(FByService, amService);
  MethodGroup->addButton(FByClient, amClient);
  FStatus = new QComboBox(Methods);
  FStatus->setObjectName("ComboBoxStatus");
  for (const std::string& Entry : AddStatusEntries()) FStatus->addItem(ToQString(Entry));
  FStatus->setCurrentIndex(ActiveStatusEntry);
  FService = new QComboBox(Methods);
  FService->setObjectName("ComboBoxService");
  {
    cairn::TCairnQuery& Services = Lists.QueryServices();
    if (Services.Active()) {
      // The services query belongs to the module, so the scan must not leave it on another row.
      // The bookmark puts it back afterwards; an empty query has no row to mark, and the empty
      // bookmark then skips the return.
      const cairn::TBookmark Start =
          Services.IsEmpty() ? cairn::TBookmark() : Services.GetBookmark();
      for (Services.First(); !Services.Eof(); Services.Next())
        FService->addItem(
            ToQString(ServiceEntryText(Services.FieldByName("Service_Desc")->AsString(),
                                       Services.FieldByName("Service_ID")->AsInteger())));
      if (!Start.empty()) Services.GotoBookmark(Start);
    }
    // A combo selects its first entry when it is filled. Taking that back keeps a service from
    // looking picked before the user has picked one.
    FService->setCurrentIndex(-1);
  }
  FClient = new QComboBox(Methods);
  FClient->setObjectName("LookupClient");
  FClient->setToolTip("Lookup a Client");
  // The combo's own, so that it goes with the combo.
  FClients = new TDataSetGridModel(LookUp, FClient);
  FClients->SetAllFields(true);
  FClients->Reload();
  auto* View = new QTableView(FClient);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->verticalHeader()->hide();
  View->horizontalHeader()->setStretchLastSection(true);
  FClient->setModel(FClients);
  FClient->setView(View);
  // The combo shows the name of the client picked.
  for (int C = 0; C < FClients->columnCount(); ++C)
    if (FClients->headerData(C, Qt::Horizontal, TGridLayoutView::FieldNameRole).toString() ==
        "Last_First")
      FClient->setModelColumn(C);
  // The view has columns only once it has been given the model through the combo, so the widths
  // are applied after setView. The minimum width is read from the header after that, or it would
  // measure the unadjusted columns.
  TGridLayoutView::Apply(*View, ClientLookupColumns());
  View->setMinimumWidth(View->horizontalHeader()->length() + 24);
  // Setting a model selects its first row, which would otherwise stand as the picked client.
  FClient->setCurrentIndex(-1);
  MethodsLayout->addWidget(FByStatus, 0, 0);
  MethodsLayout->addWidget(FStatus, 0, 1);
  MethodsLayout->addWidget(FByService, 1, 0);
  MethodsLayout->addWidget(FService, 1, 1);
  MethodsLayout->addWidget(FByClient, 2, 0);
  MethodsLayout->addWidget(FClient, 2, 1);
  MethodsLayout->setColumnStretch(1, 1);
  Layout->addWidget(Methods);

  FTypeGroup = new QGroupBox("Select the clients' DeliveryType", this);
  FTypeGroup->setObjectName("GroupBoxDeliveryType");
  auto* TypeLayout = new QVBoxLayout(FTypeGroup);
  const char* TypeCaptions[] = {"All &delivery types", "&Ongoing deliveries only",
                                "&Episodic deliveries only"};
  // The index doubles as the TDeliveryTypeChoice value, so the captions must keep the order of
  // that enum: FTypes[1] is dtOngoing and carries "Ongoing deliveries only".
  for (int I = 0; I < 3; ++I) {
    FTypes[I] = new QRadioButton(TypeCaptions[I], FTypeGroup);
    FTypes[I]->setObjectName(QString("RadioButtonDeliveryType%1").arg(I));
    TypeLayout->addWidget(FTypes[I]);
  }
  FTypes[dtAll]->setChecked(true);
  Layout->addWidget(FTypeGroup);

  auto* Marks = new QHBoxLayout;
  FInvitedGroup = new QGroupBox("Populate \"Invited\" checkbox as", this);
  auto* InvitedLayout = new QVBoxLayout(FInvitedGroup);
  FInvited = new QCheckBox(FInvitedGroup);
  FInvited->setObjectName("CheckBoxInvited");
  InvitedLayout->addWidget(FInvited);
  FConfirmedGroup = new QGroupBox("Populate \"Confirmed\" checkbox as", this);
  auto* ConfirmedLayout = new QVBoxLayout(FConfirmedGroup);
  FConfirmed = new QCheckBox(FConfirmedGroup);
  FConfirmed->setObjectName("CheckBoxConfirmed");
  // The third state stands for unknown and is the starting one; Request then leaves Confirmed
  // without a value.
  FConfirmed->setTristate(true);
  FConfirmed->setCheckState(Qt::PartiallyChecked);
  ConfirmedLayout->addWidget(FConfirmed);
  Marks->addWidget(FInvitedGroup);
  Marks->addWidget(FConfirmedGroup);
  Layout->addLayout(Marks);
  AddOKCancel(*this, *Layout);
  UpdateCaptions();

  // idClicked and the combos' activated signal come from the user's actions only, not from
  // setChecked or setCurrentIndex. The combo handlers therefore check their button and call
  // MethodChosen themselves, and the clearing done in MethodChosen does not set them off.
  connect(MethodGroup, &QButtonGroup::idClicked, this,
          [this](int Id) { MethodChosen(static_cast<TAddMethod>(Id)); });
  connect(FStatus, &QComboBox::activated, this, [this] {
    FByStatus->setChecked(true);
    MethodChosen(amStatus);
  });
  connect(FService, &QComboBox::activated, this, [this] {
    FByService->setChecked(true);
    MethodChosen(amService);
  });
  connect(FClient, &QComboBox::activated, this, [this] {
    FByClient->setChecked(true);
    MethodChosen(amClient);
  });
  connect(FInvited, &QCheckBox::stateChanged, this, [this] { UpdateCaptions(); });
  connect(FConfirmed, &QCheckBox::stateChanged, this, [this] { UpdateCaptions(); });
  // Checking the button in code emits no click, so the matching state of the pickers and groups is
  // set by a direct call. The status picker keeps its "Active" entry.
  FByStatus->setChecked(true);
  MethodChosen(amStatus);
}

TFormAddListMembers::~TFormAddListMembers() = default;

// Leaves only the chosen method's picker filled. For amService the status and client pickers go to
// -1 and the three option groups stay enabled; for amClient the status and service pickers go to
// -1 and the groups are disabled.
void TFormAddListMembers::MethodChosen(TAddMethod Method) {
  // Guards against being entered again while the pickers are being emptied.
  if (FClearing) return;
  FClearing = true;
  // The other methods' pickers are emptied without their own change handling.
  {
    const QSignalBlocker A(FStatus), B(FService), C(FClient);
    if (Method != amStatus) FStatus->setCurrentIndex(-1);
    if (Method != amService) FService->setCurrentIndex(-1);
    if (Method != amClient) FClient->setCurrentIndex(-1);
  }
  const bool Bulk = Method != amClient;
  // Disabling a group leaves its buttons and boxes as they were, so Request still reports their
  // values for the client method.
  for (QGroupBox* Group : {FTypeGroup, FInvitedGroup, FConfirmedGroup}) Group->setEnabled(Bulk);
  FClearing = false;
}

// Runs once from the constructor and then on every state change of either box, so the words also
// follow a state set from code.
void TFormAddListMembers::UpdateCaptions() {
  FInvited->setText(FInvited->isChecked() ? "Checked" : "Unchecked");
  switch (FConfirmed->checkState()) {
    case Qt::Checked:
      FConfirmed->setText("Checked");
      break;
    case Qt::Unchecked:
      FConfirmed->setText("Unchecked");
      break;
    default:
      FConfirmed->setText("Unknown");
  }
}

TAddMembersRequest TFormAddListMembers::Request() const {
  TAddMembersRequest R;
  // Status is the fallback when neither of the other two buttons is checked.
  R.Method = FByService->isChecked() ? amService : FByClient->isChecked() ? amClient : amStatus;
  // This is -1 once another method has been chosen, so the entry has meaning only together with
  // Method.
  R.StatusEntry = FStatus->currentIndex();
  // The whole entry text is passed on, and ServiceIDOfEntry gets the number back from it: "Lunch
  // [12]" gives 12. With nothing picked the text is empty.
  R.ServiceEntry = FromQString(FService->currentText());
  // The combo shows FClients itself, so its index is also the row in that model. PersonID stays
  // without a value when nothing is picked or the cell holds no whole number.
  if (FClient->currentIndex() >= 0)
    if (const std::optional<int32_t> ID =
            WholeNumber(FClients->Cell(FClient->currentIndex(), "Person_ID")))
      R.PersonID = ID;
  R.DeliveryType = FTypes[dtOngoing]->isChecked()    ? dtOngoing
                   : FTypes[dtEpisodic]->isChecked() ? dtEpisodic
                                                     : dtAll;
  R.Invited = FInvited->isChecked();
  // Checked gives true and unchecked false, while the partial state leaves no value. MarkText
  // describes these three as "Y", "N" and empty.
  if (FConfirmed->checkState() != Qt::PartiallyChecked)
    R.Confirmed = FConfirmed->checkState() == Qt::Checked;
  return R;
}

}  // namespace bv
