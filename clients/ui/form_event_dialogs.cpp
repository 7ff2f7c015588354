/*
 * Builds the counseling and case management dialogs over the current rows of their data sources.
 * Most fields are bound to the source in the constructors; the time spent and the two referral
 * boxes are plain Qt widgets whose handlers write to the row and which showEvent must fill.
 * showEvent also refills the pick lists from the database each time. On closing, done passes the
 * result and the button recorded in cWhichButton to the rules object, which can refuse, and then
 * stores the dialog's position. The data sources must have their datasets before a dialog is
 * constructed, and the datasets must outlive it.
 */
#include "clients/ui/form_event_dialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/counseling_rules.h"
#include "clients/ui/dialog_support.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"

namespace bv {

namespace {

// Fills a pick list from a statement's first two columns (code, text).
void FillChoices(TDataModule1& Module, TDBComboBox& Combo, const std::string& SQL) {
  // The query is shared through the module, so whatever it still holds is closed before the new
  // statement is set, and it is closed again once the list is filled.
  cairn::TCairnQuery& Query = Module.Query("QueryTempHolder");
  Query.Close();
  Query.SetSQLText(SQL);
  Query.Open();
  Combo.clear();
  // The second column becomes the visible text and the first the item's data: "select Staff_ID,
  // Staff_Name" shows the name and keeps the ID behind it.
  for (Query.First(); !Query.Eof(); Query.Next())
    Combo.addItem(ToQString(Query.Fields()[1]->AsString()),
                  ToQString(Query.Fields()[0]->AsString()));
  Query.Close();
}

void Bind(TDBComboBox& Combo, cairn::TDataSource& Source, const char* Field) {
  Combo.SetDataSource(&Source);
  Combo.SetDataField(Field);
}

// Returns an edit already tied to its field. Parent owns it, so callers only have to place it in a
// layout.
TDBEdit* BoundEdit(QWidget* Parent, cairn::TDataSource& Source, const char* Field,
                   const char* Name) {
  auto* Edit = new TDBEdit(Parent);
  Edit->setObjectName(Name);
  Edit->SetDataSource(&Source);
  Edit->SetDataField(Field);
  return Edit;
}

// The buddy makes the letter after "&" in Text a shortcut to the field: Alt+D for "Event &Date:"
// moves the focus to the date.
void AddRow(QFormLayout& Form, QWidget* Parent, const char* Text, QWidget* Field) {
  auto* Label = new QLabel(Text, Parent);
  Label->setBuddy(Field);
  Form.addRow(Label, Field);
}

// The OK and Cancel row at the foot of a dialog; OK is the default button.
std::pair<QPushButton*, QPushButton*> AddOKCancel(QDialog* Dialog, QVBoxLayout* Layout,
                                                  const char* CancelCaption) {
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  auto* OK = new QPushButton("OK", Dialog);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton(CancelCaption, Dialog);
  Cancel->setObjectName("ButtonCancel");
  // A focused Cancel does not take over as the default button, so Enter still means OK.
  Cancel->setAutoDefault(false);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  return {OK, Cancel};
}

}  // namespace

// Edits Time_Spent by hand instead of through a bound control. A change of the spin box is written
// to the row, and ShowField copies the field back with FShowing set, so that showing a value is
// not taken for an edit. The widget does not follow the row by itself: its owner has to call
// ShowField after the row or the field changes. The dataset is held by reference and must outlive
// the widget.
class TTimeSpentEditor : public QWidget {
 public:
  TTimeSpentEditor(cairn::TDataSet& Row, double Maximum, QWidget* Parent)
      : QWidget(Parent), FRow(Row) {
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    FSpin = new QDoubleSpinBox(this);
    FSpin->setObjectName("wwDBSpinEditHours");
    FSpin->setRange(0, Maximum);
    // The arrows move in quarter hours, from 1.00 to 1.25, but a typed value such as 1.10 is
    // accepted as well.
    FSpin->setSingleStep(0.25);
    FSpin->setDecimals(2);
    FText = new QLabel(this);
    FText->setObjectName("LabelTimeTranslation");
    Layout->addWidget(FSpin);
    Layout->addWidget(FText, 1);
    connect(FSpin, &QDoubleSpinBox::valueChanged, this, [this](double Value) {
      // The reading is renewed before the test below, so it also follows values that come from
      // ShowField.
      FText->setText(ToQString(TimeSpentText(Value)));
      if (FShowing || !FRow.Active()) return;
      if (!Editing(FRow)) FRow.Edit();
      FRow.FieldByName("Time_Spent")->SetAsFloat(Value);
    });
  }
  void ShowField() {
    FShowing = true;
    // A closed dataset shows 0. A stored value above the maximum is shown cut down, 30 as 24 with
    // a maximum of 24, while the row keeps 30 because FShowing stops the write.
    FSpin->setValue(FRow.Active() ? FRow.FieldByName("Time_Spent")->AsFloat() : 0);
    // The spin box emits nothing when the value stays the same. A new box already stands at 0, so
    // without this line a first showing of 0 would leave the label empty.
    FText->setText(ToQString(TimeSpentText(FSpin->value())));
    FShowing = false;
  }
  QDoubleSpinBox* Spin() const { return FSpin; }
  QString Text() const { return FText->text(); }

 private:
  cairn::TDataSet& FRow;
  QDoubleSpinBox* FSpin;
  QLabel* FText;
  bool FShowing = false;
};

// ---- Counseling

TFormEditCounselingEvent::TFormEditCounselingEvent(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TCounselingEventRules>(Module)) {
  setObjectName("FormEditCounselingEvent");
  setWindowTitle(ToQString(CounselingCaption));
  setMinimumWidth(460);
  cairn::TDataSource& Source = Module.DataSource("DataSourceQueryCounselingEvents");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  auto* Date = new TFieldDateTimeEdit(false, this);
  Date->setObjectName("wwDBDateTimePickerEventDate");
  Date->Bind(Source.DataSet(), "Event_Date");
  FEventType = new TDBComboBox(this);
  FEventType->setObjectName("wwDBLookupComboEventType");
  FLocation = new TDBComboBox(this);
  FLocation->setObjectName("wwDBLookupComboLocation");
  FCounselor = new TDBComboBox(this);
  FCounselor->setObjectName("wwDBLookupComboCounselor");
  FFunding = new TDBComboBox(this);
  FFunding->setObjectName("wwDBLookupComboFunding");
  AddRow(*Form, this, "Event &Date:", Date);
  AddRow(*Form, this, "Event &Type:", FEventType);
  AddRow(*Form, this, "&Location:", FLocation);
  AddRow(*Form, this, "Coun&selor:", FCounselor);
  AddRow(*Form, this, "&Funding Source:", FFunding);
  AddRow(*Form, this,
         "&Number of Sessions:", BoundEdit(this, Source, "Num_Sessions", "DBEditSessions"));
  // The two attendance counts share one panel, so that a single setVisible shows or hides both
  // with their labels.
  FAttendance = new QWidget(this);
  FAttendance->setObjectName("PanelAttendance");
  auto* Attend = new QFormLayout(FAttendance);
  Attend->setContentsMargins(0, 0, 0, 0);
  AddRow(*Attend, FAttendance, "Number of C&onsumers:",
         BoundEdit(FAttendance, Source, "Num_Consumers", "DBEditConsumers"));
  AddRow(*Attend, FAttendance, "Number of &Professionals:",
         BoundEdit(FAttendance, Source, "Num_Professionals", "DBEditProfessionals"));
  Form->addRow(FAttendance);
  FTime = new TTimeSpentEditor(*Source.DataSet(), 24, this);
  AddRow(*Form, this, "T&ime Spent, in hours:", FTime);
  AddRow(*Form, this, "Co&mments:", BoundEdit(this, Source, "Comments", "DBEditComments"));
  auto* FollowUp = new TFieldDateTimeEdit(false, this);
  FollowUp->setObjectName("wwDBDateTimePickerFollowUp");
  FollowUp->Bind(Source.DataSet(), "Fllw_Up_Dt");
  AddRow(*Form, this, "Follow-&Up Date:", FollowUp);
  AddRow(*Form, this, "&Entered By:", BoundEdit(this, Source, "Staff_Member", "DBEditStaffMember"));
  Layout->addLayout(Form);
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  std::tie(OK, Cancel) = AddOKCancel(this, Layout, "Cancel");
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  // Closing with Escape does not pass through here; done recognises it by the result instead.
  connect(Cancel, &QPushButton::clicked, this, [this] {
    cWhichButton = "Cancel";
    reject();
  });
  // activated comes only from a choice by the user. Filling the list or showing the row's value
  // must not run EventTypeChange, which passes the type on to the rules as a new choice.
  connect(FEventType, &QComboBox::activated, this, [this] { EventTypeChange(); });
  Bind(*FEventType, Source, "Event_ID");
  Bind(*FLocation, Source, "Loc_Code");
  Bind(*FCounselor, Source, "Counselor_ID");
  Bind(*FFunding, Source, "Funding_Desc");
}

TFormEditCounselingEvent::~TFormEditCounselingEvent() = default;

// Gives the text of the chosen event type, or an empty string when nothing is selected. The
// attendance panel and the rules work from this text, not from the Event_ID stored in the row.
std::string TFormEditCounselingEvent::EventDescription() const {
  return FEventType->currentIndex() < 0 ? std::string() : FromQString(FEventType->currentText());
}

void TFormEditCounselingEvent::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Clears what an earlier showing left behind: a remembered "Cancel" would make done treat a
  // later OK as a cancel.
  cWhichButton = "None";
  // The inner join lists only events that belong to a service of type 'C'; an event without a
  // matching service is left out.
  FillChoices(FModule, *FEventType,
              "select E.Event_ID, E.Event_Desc from EventCds E join Services S on S.Service_ID = "
              "E.Service_ID where S.Service_Type = 'C' order by E.Event_Desc");
  FillChoices(FModule, *FLocation,
              "select location_ID,  Location from Locations where Counseling_Location order by "
              "Location");
  FillChoices(FModule, *FCounselor,
              "select Staff_ID, Staff_Name from staff where (nutritionist) order by staff_name");
  FillChoices(FModule, *FFunding, "select Fund_CD, FUND_SRCE from FundSrcs order by Fund_CD");
  // The description is read from the combo box, so this has to come after the list of event types
  // is filled.
  FAttendance->setVisible(IsGroupEventType(EventDescription()));
  FTime->ShowField();
  RestoreDialogPosition(*this, "FormCounselingEvent", FModule);
}

void TFormEditCounselingEvent::EventTypeChange() {
  const std::string Description = EventDescription();
  FAttendance->setVisible(IsGroupEventType(Description));
  FRules->EventTypeChosen(Description);
  // EventTypeChosen may have changed the time in the row, which the editor would not notice by
  // itself.
  FTime->ShowField();
}

QString TFormEditCounselingEvent::TimeText() const {
  return FTime->Text();
}

void TFormEditCounselingEvent::done(int Result) {
  // The first argument is true for Cancel and for any other rejection. Otherwise the rules also
  // get the description and whether a location and a counselor are selected; a refusal returns
  // before QDialog::done and leaves the dialog open.
  if (!FRules->CanClose(cWhichButton == "Cancel" || Result != Accepted, EventDescription(),
                        FLocation->currentIndex() >= 0, FCounselor->currentIndex() >= 0))
    return;
  // A failure in Closing is shown but does not hold the dialog open; refusing to close is the part
  // of CanClose.
  try {
    FRules->Closing(EventDescription());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  StoreDialogPosition(*this, "FormCounselingEvent", FModule);
  QDialog::done(Result);
}

// ---- Case management

TFormEditCaseManagementEvent::TFormEditCaseManagementEvent(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TCaseManagementRules>(Module)) {
  setObjectName("FormEditCaseManagementEvent");
  setWindowTitle(ToQString(CaseManagementCaption));
  setMinimumWidth(460);
  cairn::TDataSource& Source = Module.DataSource("DataSourceCaseManagement");
  // The time editor and the referral handlers keep this reference, so they go on using the same
  // dataset for as long as the dialog lives.
  cairn::TDataSet& Row = *Source.DataSet();
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  auto* Date = new TFieldDateTimeEdit(false, this);
  Date->setObjectName("wwDBDateTimePickerEventDate");
  Date->Bind(&Row, "Event_Date");
  FEventCode = new TDBComboBox(this);
  FEventCode->setObjectName("wwDBLookupComboEventCode");
  FContactType = new TDBComboBox(this);
  FContactType->setObjectName("wwDBComboBoxContactType");
  FContactMethod = new TDBComboBox(this);
  FContactMethod->setObjectName("wwDBComboBoxContactMethod");
  FLocation = new TDBComboBox(this);
  FLocation->setObjectName("wwDBLookupComboLocation");
  FCaseManager = new TDBComboBox(this);
  FCaseManager->setObjectName("wwDBLookupComboCaseManager");
  FReferredFrom = new QComboBox(this);
  FReferredFrom->setObjectName("wwDBComboBoxReferredFrom");
  // Editable, so that a referral that is not in the list can be typed in; the same holds for the
  // box below.
  FReferredFrom->setEditable(true);
  FReferredTo = new QComboBox(this);
  FReferredTo->setObjectName("wwDBComboBoxReferredTo");
  FReferredTo->setEditable(true);
  FTime = new TTimeSpentEditor(Row, 12, this);
  AddRow(*Form, this, "Event &Date:", Date);
  AddRow(*Form, this, "E&vent:", FEventCode);
  AddRow(*Form, this, "Contact &Type:", FContactType);
  AddRow(*Form, this, "Contact &Method:", FContactMethod);
  AddRow(*Form, this, "&Location:", FLocation);
  AddRow(*Form, this, "Case Mana&ger:", FCaseManager);
  AddRow(*Form, this, "Referred &From:", FReferredFrom);
  AddRow(*Form, this, "Referred T&o:", FReferredTo);
  AddRow(*Form, this, "Time Spent, in hours:", FTime);
  AddRow(*Form, this, "Co&mments:", BoundEdit(this, Source, "Comments", "DBEditComments"));
  auto* FollowUp = new TFieldDateTimeEdit(false, this);
  FollowUp->setObjectName("wwDBDateTimePickerFollowUp");
  FollowUp->Bind(&Row, "Fllw_Up_Dt");
  AddRow(*Form, this, "Follow-&Up Date:", FollowUp);
  auto* Completed = new TDBCheckBox("", this);
  Completed->setObjectName("DBCheckBoxCompleted");
  Completed->SetDataSource(&Source);
  Completed->SetDataField("Fllw_Compl");
  AddRow(*Form, this, "Com&pleted:", Completed);
  AddRow(*Form, this, "&Entered By:", BoundEdit(this, Source, "Staff_Member", "DBEditStaffMember"));
  Layout->addLayout(Form);
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  std::tie(OK, Cancel) = AddOKCancel(this, Layout, "&Cancel");
  connect(OK, &QPushButton::clicked, this, [this] {
    // Set before accept, because accept calls done at once and done reads it.
    cWhichButton = "OK";
    accept();
  });
  connect(Cancel, &QPushButton::clicked, this, [this] {
    cWhichButton = "Cancel";
    reject();
  });
  // Ties a plain combo box to a text field of the row. The inner handler outlives this lambda: its
  // Row refers to the dataset itself, and Field is a copied pointer to a string literal, so both
  // stay valid.
  const auto Referral = [this, &Row](QComboBox* Combo, const char* Field) {
    connect(Combo, &QComboBox::currentTextChanged, this, [&Row, Field](const QString& Text) {
      if (!Row.Active()) return;
      // At most 50 bytes are stored; a plain 60-letter entry loses its last 10 letters in the row,
      // though the box still shows them.
      const std::string Value = FromQString(Text).substr(0, 50);
      // Text equal to the field does not start an edit, so choosing "Clinic" again over a stored
      // "Clinic" leaves the row alone.
      if (Value == Row.FieldByName(Field)->AsString()) return;
      if (!Editing(Row)) Row.Edit();
      Row.FieldByName(Field)->SetAsString(Value);
    });
  };
  Referral(FReferredFrom, "Referred_From");
  Referral(FReferredTo, "Referred_To");
  Bind(*FEventCode, Source, "Event_ID");
  Bind(*FContactType, Source, "Contact_Type");
  Bind(*FContactMethod, Source, "Contact_Method");
  Bind(*FLocation, Source, "Loc_Code");
  Bind(*FCaseManager, Source, "Counselor_ID");
}

TFormEditCaseManagementEvent::~TFormEditCaseManagementEvent() = default;

void TFormEditCaseManagementEvent::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  try {
    FillChoices(FModule, *FLocation,
                "select location_ID,  Location from Locations where Counseling_Location order by "
                "Location");
    FillChoices(FModule, *FCaseManager,
                "select Staff_ID, Staff_Name from staff where (Case_Manager) order by staff_name");
    // Events with Service_ID -1 are listed beside those of type 'M'. The outer join keeps them
    // even if Services has no row with that ID; an inner join would drop them.
    FillChoices(FModule, *FEventCode,
                "select E.Event_ID, E.Event_Desc from EventCds E left outer join Services S on "
                "S.Service_ID = E.Service_ID where S.Service_Type = 'M' or E.Service_ID = -1 "
                "order by E.Event_Desc");
    // The two contact lists come from the same rules call and differ by the usage code, "E" for
    // the type and "C" for the method. The description is shown and the code kept as the item's
    // data.
    for (auto [Combo, Usage] : {std::pair{FContactType, "E"}, std::pair{FContactMethod, "C"}}) {
      Combo->clear();
      for (const TCodeChoice& Choice : FRules->ContactChoices(Usage))
        Combo->addItem(ToQString(Choice.Description), ToQString(Choice.Code));
    }
    cairn::TDataSet& Row = *FModule.DataSource("DataSourceCaseManagement").DataSet();
    for (auto [Combo, From, Field] : {std::tuple{FReferredFrom, true, "Referred_From"},
                                      std::tuple{FReferredTo, false, "Referred_To"}}) {
      // Clearing and refilling emit currentTextChanged, and the referral handler would write those
      // passing texts, an empty one first, over the stored referral. The block lasts for one pass
      // of the loop.
      const QSignalBlocker Quiet(Combo);
      Combo->clear();
      for (const std::string& Line : FRules->Referrals(From)) Combo->addItem(ToQString(Line));
      Combo->setCurrentText(Row.Active() ? ToQString(Row.FieldByName(Field)->AsString())
                                         : QString());
    }
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Stands outside the try block, so the time is shown even when a list could not be filled.
  FTime->ShowField();
  RestoreDialogPosition(*this, "CaseManagementEvent", FModule);
}

QString TFormEditCaseManagementEvent::TimeText() const {
  return FTime->Text();
}

void TFormEditCaseManagementEvent::done(int Result) {
  // Stricter than the counseling dialog: anything but the OK button counts as a cancel, even an
  // accept that comes from elsewhere. For OK the rules are told whether a contact type and a case
  // manager are selected.
  if (!FRules->CanClose(cWhichButton != "OK" || Result != Accepted,
                        FContactType->currentIndex() >= 0, FCaseManager->currentIndex() >= 0))
    return;
  StoreDialogPosition(*this, "CaseManagementEvent", FModule);
  QDialog::done(Result);
}

}  // namespace bv
