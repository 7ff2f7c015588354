/*
 * Gathers the input for three batch corrections and hands it to TDeliveryCorrections, which
 * carries them out. Combo boxes start with nothing selected, and OK is enabled from the state of
 * the inputs, worked out again whenever one of them changes. Clicking OK does not close a dialog
 * by itself: the deletion stays open for another round, the shift closes when it succeeds, and the
 * reassignment closes once the attempt is over. An EAbort ends an action without a message, while
 * other standard exceptions are shown through the prompt service.
 */
#include "deliveries/ui/form_delivery_corrections.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"

namespace bv {

namespace {

cairn::TDateTime CorrectionDateOf(const TDBDateEdit* Edit) {
  return TFormDateSelectionBase::FromQDate(Edit->date());
}

// Adding the first entry to an empty combo box makes Qt select it. Setting the index back to -1
// forces a deliberate choice, which the UpdateOK methods test as an index of 0 or more.
QComboBox* NewChoice(QWidget* Parent, const char* Name, const std::vector<std::string>& Entries) {
  auto* Combo = new QComboBox(Parent);
  Combo->setObjectName(Name);
  for (const std::string& E : Entries) Combo->addItem(ToQString(E));
  Combo->setCurrentIndex(-1);
  return Combo;
}

std::vector<std::string> KindEntries() { return {std::begin(CreditKindEntries), std::end(CreditKindEntries)}; }

// OK has the action role, so the button box emits no accepted signal for it; the dialog connects
// the click itself and decides when to close. OK is handed back through the reference, so this
// must be called before anything uses the dialog's ButtonOK.
QDialogButtonBox* NewButtons(QDialog* Dialog, QPushButton*& OK, const char* OKText,
                             const char* CancelText) {
  auto* Buttons = new QDialogButtonBox(Dialog);
  OK = Buttons->addButton(OKText, QDialogButtonBox::ActionRole);
  OK->setObjectName("ButtonOK");
  // Keeps OK from becoming the default button when it gets the focus. Cancel holds that role, so
  // Enter does not start a batch change by accident.
  OK->setAutoDefault(false);
  QPushButton* Cancel = Buttons->addButton(CancelText, QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setDefault(true);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, Dialog, &QDialog::reject);
  return Buttons;
}

}  // namespace

// Entries are added in the order of Clients, so an entry's index is also its index in the vector;
// TFormReassignFunding::OKClick depends on that. The person's ID is stored as the entry's data,
// which the deletion dialog reads instead.
QComboBox* NewClientLookUp(QWidget* Parent, const std::vector<TLookupClient>& Clients,
                           const char* Name, const QString& Caption) {
  auto* Combo = new QComboBox(Parent);
  Combo->setObjectName(Name);
  Combo->setToolTip(Caption);
  Combo->setEditable(true);
  // The box is editable so that a client can be found by typing. Without NoInsert, Enter could add
  // the typed text as a new entry that has no PersonID and no counterpart in Clients.
  Combo->setInsertPolicy(QComboBox::NoInsert);
  for (const TLookupClient& C : Clients)
    Combo->addItem(ToQString(C.LastFirst + "  (" + C.ClientID + ")  " + C.Address1 + ", " +
                             C.City),
                   C.PersonID);
  Combo->setCurrentIndex(-1);
  return Combo;
}

// Builds two pages with their own date, subject and kind, so a choice made on one does not count
// for the other. The qualified bv::ClientLookUp is needed because the member of the same name
// hides the function inside the class.
TFormDeleteDelivery::TFormDeleteDelivery(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FClients(bv::ClientLookUp(Module)) {
  setObjectName("FormDeleteDelivery");
  setWindowTitle("Delete Delivery Credits");
  auto* Layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  const char* DatePrompt = "Select the date for which Deliveries and Items should be deleted:";
  const char* KindPrompt = "Select whether Walk-In deliveries should be included in the deletion";

  auto* ByService = new QWidget(PageControl1);
  auto* S = new QVBoxLayout(ByService);
  // Both pages propose yesterday as the date.
  DateServicePicker = NewDateEdit(ByService, "DateTimePickerService", cairn::Today() - 1);
  // The entry for any service goes in front of those that ServiceEntries supplies.
  std::vector<std::string> Services{std::string(AnyServiceEntry)};
  for (const std::string& E : ServiceEntries(Module, true)) Services.push_back(E);
  RzComboBoxServices = NewChoice(ByService, "RzComboBoxServices", Services);
  RzComboBoxServiceDeliveryType = NewChoice(ByService, "RzComboBoxServiceDeliveryType", KindEntries());
  S->addWidget(new QLabel(DatePrompt, ByService));
  S->addWidget(DateServicePicker);
  S->addWidget(new QLabel("Select the Service for which Deliveries and Items should be deleted:",
                          ByService));
  S->addWidget(RzComboBoxServices);
  S->addWidget(new QLabel(KindPrompt, ByService));
  S->addWidget(RzComboBoxServiceDeliveryType);
  S->addStretch();
  PageControl1->addTab(ByService, "By &Service");

  auto* ByClient = new QWidget(PageControl1);
  auto* C = new QVBoxLayout(ByClient);
  DateClientPicker = NewDateEdit(ByClient, "DateTimePickerClient", cairn::Today() - 1);
  ClientLookUp = NewClientLookUp(ByClient, FClients, "ClientLookUp",
                                 "Locate the Client whose delivery is to be deleted");
  RzComboBoxClientDeliveryType = NewChoice(ByClient, "RzComboBoxClientDeliveryType", KindEntries());
  C->addWidget(new QLabel(DatePrompt, ByClient));
  C->addWidget(DateClientPicker);
  C->addWidget(
      new QLabel("Select the Client for whom Deliveries and Items should be deleted:", ByClient));
  C->addWidget(ClientLookUp);
  C->addWidget(new QLabel(KindPrompt, ByClient));
  C->addWidget(RzComboBoxClientDeliveryType);
  C->addStretch();
  PageControl1->addTab(ByClient, "By &Client");
  Layout->addWidget(PageControl1);
  Layout->addWidget(NewButtons(this, ButtonOK, "&OK", "&Cancel"));
  connect(ButtonOK, &QPushButton::clicked, this, &TFormDeleteDelivery::OKClick);
  for (QComboBox* Combo : {RzComboBoxServices, RzComboBoxServiceDeliveryType, ClientLookUp,
                           RzComboBoxClientDeliveryType})
    connect(Combo, &QComboBox::currentIndexChanged, this, &TFormDeleteDelivery::UpdateOK);
  for (TDBDateEdit* Date : {DateServicePicker, DateClientPicker})
    connect(Date, &TDBDateEdit::dateChanged, this, &TFormDeleteDelivery::UpdateOK);
  // Turning the page changes which inputs count, so OK has to be judged again even though no input
  // changed.
  connect(PageControl1, &QTabWidget::currentChanged, this, &TFormDeleteDelivery::UpdateOK);
  // Nothing is selected yet, so this first call disables OK.
  UpdateOK();
}

// Judges the visible page alone. Page 0 is the one by service because it was added first; OKClick
// makes the same test, so a new order of tabs means changing both.
void TFormDeleteDelivery::UpdateOK() {
  const bool ByService = PageControl1->currentIndex() == 0;
  const bool OK = ByService ? CorrectionDateValid(CorrectionDateOf(DateServicePicker)) &&
                                  RzComboBoxServices->currentIndex() >= 0 &&
                                  RzComboBoxServiceDeliveryType->currentIndex() >= 0
                            : CorrectionDateValid(CorrectionDateOf(DateClientPicker)) &&
                                  ClientLookUp->currentIndex() >= 0 &&
                                  RzComboBoxClientDeliveryType->currentIndex() >= 0;
  ButtonOK->setEnabled(OK);
}

// OK is disabled while the deletion runs, so that a second click cannot start another. UpdateOK at
// the end gives it back if the inputs are still complete, as the dialog stays open.
void TFormDeleteDelivery::OKClick() {
  ButtonOK->setEnabled(false);
  try {
    TDeliveryCorrections Corrections(FModule);
    if (PageControl1->currentIndex() == 0) {
      const std::string Entry = FromQString(RzComboBoxServices->currentText());
      // The service number is read from the brackets in the entry's text; an entry without a whole
      // number there is passed on as 0.
      const std::optional<int32_t> Service = WholeNumber(GetCodeInBrackets(Entry));
      // Dereferencing the kind requires a recognised entry. UpdateOK demands a selected one, and
      // the box is not editable, so its text comes from KindEntries.
      Corrections.DeleteCreditsByService(
          CorrectionDateOf(DateServicePicker), Service.value_or(0), EntryName(Entry),
          *CreditKindOfEntry(FromQString(RzComboBoxServiceDeliveryType->currentText())));
    } else {
      Corrections.DeleteCreditsByClient(
          CorrectionDateOf(DateClientPicker), ClientLookUp->currentData().toInt(),
          *CreditKindOfEntry(FromQString(RzComboBoxClientDeliveryType->currentText())));
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Reached after success, abort and error alike, as the handlers above do not return.
  FModule.Opener().BookmarkClients();
  UpdateOK();
}

// Both dates start as today, so OK is disabled until one of them is changed.
TFormAssignDeliveriesToNewDate::TFormAssignDeliveriesToNewDate(TDataModule1& Module,
                                                               QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormAssignDeliveriesToNewDate");
  setWindowTitle("Shift Deliveries From One Date To Another");
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(new QLabel(
      "This will let you shift all of the deliveries that fall on one date to a new date.", this));
  auto* Form = new QFormLayout;
  DateFrom = NewDateEdit(this, "DateTimePickerOld", cairn::Today());
  DateTo = NewDateEdit(this, "DateTimePickerNew", cairn::Today());
  Form->addRow("Date on which deliveries currently fall:", DateFrom);
  Form->addRow("Date to which the deliveries should be moved:", DateTo);
  Layout->addLayout(Form);
  Layout->addWidget(NewButtons(this, ButtonOK, "OK", "Cancel"));
  // The dates must differ, as a shift onto the same date would move nothing. Either direction is
  // accepted: from 5 May to 3 May as well as from 3 May to 5 May.
  auto Update = [this] { ButtonOK->setEnabled(DateFrom->date() != DateTo->date()); };
  connect(DateFrom, &TDBDateEdit::dateChanged, this, Update);
  connect(DateTo, &TDBDateEdit::dateChanged, this, Update);
  connect(ButtonOK, &QPushButton::clicked, this, &TFormAssignDeliveriesToNewDate::OKClick);
  Update();
}

void TFormAssignDeliveriesToNewDate::OKClick() {
  try {
    // A true result closes the dialog. After false, an abort or an error it stays open with both
    // dates in place, so the user can adjust them and try again.
    if (TDeliveryCorrections(FModule).ShiftDeliveries(CorrectionDateOf(DateFrom),
                                                      CorrectionDateOf(DateTo)))
      accept();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

TFormReassignFunding::TFormReassignFunding(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FClients(bv::ClientLookUp(Module)) {
  setObjectName("FormReassignFunding");
  setWindowTitle("Reassign Funding to Events and Deliveries");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  RzComboBoxService = NewChoice(this, "RzComboBoxService", ServiceEntries(Module, false));
  ClientLookUp = NewClientLookUp(this, FClients, "ClientLookUp",
                                 "Locate the Client whose funding is to be reassigned");
  // Proposes the last 30 days: on 31 March the range starts at 1 March.
  DateStart = NewDateEdit(this, "DateTimePickerStart", cairn::Today() - 30);
  DateEnd = NewDateEdit(this, "DateTimePickerEnd", cairn::Today());
  Form->addRow("&Service:", RzComboBoxService);
  Form->addRow("C&lient:", ClientLookUp);
  Form->addRow("Start of Date Range:", DateStart);
  Form->addRow("End of Date Range:", DateEnd);
  Layout->addLayout(Form);
  auto* Group = new QGroupBox("Select whether to remove funding source or assign to new source", this);
  auto* G = new QVBoxLayout(Group);
  RadioButtonRemove = new QRadioButton("Remove Funding", Group);
  RadioButtonRemove->setObjectName("RadioButtonRemove");
  RadioButtonReassign = new QRadioButton("Reassign Funding to", Group);
  RadioButtonReassign->setObjectName("RadioButtonReassign");
  // Checked before the signals are connected, since UpdateOK uses ButtonOK, which is not created
  // until NewButtons runs further down.
  RadioButtonReassign->setChecked(true);
  RzComboBoxFundingSource = NewChoice(Group, "RzComboBoxFundingSource", FundingEntries(Module));
  G->addWidget(RadioButtonRemove);
  G->addWidget(RadioButtonReassign);
  G->addWidget(RzComboBoxFundingSource);
  Layout->addWidget(Group);
  Layout->addWidget(NewButtons(this, ButtonOK, "&OK", "&Cancel"));
  connect(ButtonOK, &QPushButton::clicked, this, &TFormReassignFunding::OKClick);
  for (QComboBox* Combo : {RzComboBoxService, ClientLookUp, RzComboBoxFundingSource})
    connect(Combo, &QComboBox::currentIndexChanged, this, &TFormReassignFunding::UpdateOK);
  // Changing from one button to the other toggles both, so UpdateOK runs twice; it merely derives
  // the state of OK afresh, so the repeat has no effect.
  for (QRadioButton* Radio : {RadioButtonRemove, RadioButtonReassign})
    connect(Radio, &QRadioButton::toggled, this, &TFormReassignFunding::UpdateOK);
  for (TDBDateEdit* Date : {DateStart, DateEnd})
    connect(Date, &TDBDateEdit::dateChanged, this, &TFormReassignFunding::UpdateOK);
  UpdateOK();
}

// Service, client and two valid dates are required in either mode. A funding source is required
// just for reassigning; with Remove Funding the box may stay empty.
void TFormReassignFunding::UpdateOK() {
  ButtonOK->setEnabled(
      ClientLookUp->currentIndex() >= 0 && CorrectionDateValid(CorrectionDateOf(DateStart)) &&
      CorrectionDateValid(CorrectionDateOf(DateEnd)) && RzComboBoxService->currentIndex() >= 0 &&
      (RadioButtonRemove->isChecked() || RzComboBoxFundingSource->currentIndex() >= 0));
}

void TFormReassignFunding::OKClick() {
  // The index of the lookup entry picks the client from FClients, which works because
  // NewClientLookUp keeps the order. An index out of range leaves the dialog open with nothing
  // done.
  const int Client = ClientLookUp->currentIndex();
  if (Client < 0 || Client >= int(FClients.size())) return;
  const TLookupClient& C = FClients[size_t(Client)];
  const std::string Service = FromQString(RzComboBoxService->currentText());
  // Stays without a value for Remove Funding; for a reassignment it holds the code in brackets
  // from the chosen source.
  std::optional<std::string> Code;
  if (RadioButtonReassign->isChecked())
    Code = GetCodeInBrackets(FromQString(RzComboBoxFundingSource->currentText()));
  try {
    TDeliveryCorrections(FModule).ReassignFunding(
        C.PersonID, C.ClientID, WholeNumber(GetCodeInBrackets(Service)).value_or(0),
        EntryName(Service), CorrectionDateOf(DateStart), CorrectionDateOf(DateEnd), Code);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Also reached after an abort or a reported error, so an accepted dialog tells the caller that
  // the attempt is over, not that funding was changed.
  accept();
}

}  // namespace bv
