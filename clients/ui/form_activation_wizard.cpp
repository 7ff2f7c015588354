/*
 * Leads the user through a stack of pages and hands the answers to FRules, which holds the working
 * values and judges them. FormShow fills the controls from FRules; ReadControls copies them back
 * before a page is checked, the custom items are opened or the dialog closes. Code that changes
 * controls raises FSetting, so that the signals this causes are not taken for the user's choices.
 * Finish, Exit, Escape and the window frame lead to TryClose, where FRules can still refuse. The
 * custom items dialog and the adapter handed to that closing check work on the same
 * TItemsWizardRules.
 */
#include "clients/ui/form_activation_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "clients/activation_items.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "schedules/ui/form_items_wizard.h"

namespace bv {

namespace {

// Index 0 is Monday, the same order as FRules.Weekdays and FRules.WeekdayEnabled. The names become
// part of the check boxes' object names.
constexpr const char* DayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
// The underlined letters differ (M, T, W, H, F, A, U), so an Alt key reaches one day without
// ambiguity.
constexpr const char* DayCaptions[] = {"&Monday", "&Tuesday", "&Wednesday", "T&hursday",
                                       "&Friday", "S&aturday", "S&unday"};

QLabel* Prompt(const char* Text, QWidget* Parent) {
  auto* Label = new QLabel(Text, Parent);
  Label->setWordWrap(true);
  QFont Font = Label->font();
  Font.setBold(true);
  Label->setFont(Font);
  return Label;
}

}  // namespace

// Looks through the top-level windows for the cold bag group and answers for the first one found,
// or false when there is none. isVisibleTo(Top) asks whether the group would show with its window,
// so a window that is itself hidden at the moment does not turn the answer to false.
bool TFormActivationWizard::MainWindowShowsColdBag() {
  for (QWidget* Top : QApplication::topLevelWidgets())
    if (QWidget* Group = Top->findChild<QWidget*>("GroupBoxColdBag"))
      return Group->isVisibleTo(Top);
  return false;
}

TFormActivationWizard::TFormActivationWizard(TDataModule1& Module, bool ColdBagShown,
                                             QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module), FColdBagShown(ColdBagShown) {
  setObjectName("FormActivationWizard");
  setWindowTitle("Client Activation Wizard");
  auto* Layout = new QVBoxLayout(this);
  FPages = new QStackedWidget(this);
  FPages->setObjectName("PageControl1");
  Layout->addWidget(FPages, 1);
  // The order of these calls fixes the page numbers, which ButtonNextClick, PageProblem and
  // ActivationButtonsForPage rely on. A page put in between would shift the ones after it.
  auto AddPage = [this](const char* Name) {
    auto* Page = new QWidget(FPages);
    Page->setObjectName(Name);
    FPages->addWidget(Page);
    auto* PageLayout = new QVBoxLayout(Page);
    return PageLayout;
  };

  // 0: welcome.
  QVBoxLayout* P = AddPage("TabSheetWelcome");
  P->addWidget(Prompt("Welcome to the Brondevalle Client Activation wizard. This wizard will help "
                      "ensure that all of the required fields are completed in order to properly "
                      "start a new client on a delivery service.",
                      this));
  P->addWidget(new QLabel("Click the Start button to start the wizard or Exit to close the wizard.",
                          this));
  P->addStretch();

  // 1: service and frequency.
  P = AddPage("TabSheetService");
  auto* ServiceLabel = Prompt("Place the client on which &delivery service?", this);
  FService = new QComboBox(this);
  FService->setObjectName("wwDBComboBoxService");
  ServiceLabel->setBuddy(FService);
  auto* FrequencyLabel = Prompt("Select a delivery &frequency:", this);
  FFrequency = new QComboBox(this);
  FFrequency->setObjectName("wwDBComboBoxFrequency");
  FFrequency->addItem("Ongoing", "O");
  FFrequency->addItem("Episodic", "E");
  FFrequency->setCurrentIndex(-1);
  FrequencyLabel->setBuddy(FFrequency);
  for (QWidget* W : std::initializer_list<QWidget*>{ServiceLabel, FService, FrequencyLabel,
                                                    FFrequency})
    P->addWidget(W);
  P->addStretch();

  // 2: diets and cold bag.
  P = AddPage("TabSheetDiet");
  auto* DietLabel = Prompt("Select the &diet restrictions that apply to this client.", this);
  FDiets = new QListWidget(this);
  FDiets->setObjectName("QzDbCheckListBoxDietRestrictions");
  DietLabel->setBuddy(FDiets);
  P->addWidget(DietLabel);
  P->addWidget(FDiets, 1);
  FColdBagLabel = Prompt("Select a &Cold Bag Code:", this);
  FColdBagLabel->setObjectName("LabelColdBag");
  auto* BagRow = new QHBoxLayout;
  FColdBag = new QComboBox(this);
  FColdBag->setObjectName("wwDBLookupComboColdBag");
  FColdBagLabel->setBuddy(FColdBag);
  FGetBagCode = new QPushButton("&Look Up Code", this);
  FGetBagCode->setObjectName("ButtonGetBagCode");
  BagRow->addWidget(FColdBag, 1);
  BagRow->addWidget(FGetBagCode);
  P->addWidget(FColdBagLabel);
  P->addLayout(BagRow);

  // 3: custom items.
  P = AddPage("TabSheetItems");
  P->addWidget(Prompt("If this client is to receive OTHER than the default delivery items, then "
                      "select those items here.",
                      this));
  FCustomItems = new QPushButton("&Launch the Custom Items Wizard", this);
  FCustomItems->setObjectName("ButtonSetCustomItems");
  P->addWidget(FCustomItems, 0, Qt::AlignLeft);
  P->addStretch();

  // 4: start date.
  P = AddPage("TabSheetStartDate");
  auto* StartLabel = Prompt("On what &date should this client's meals start?", this);
  FStartDate = new TDBDateEdit(this);
  FStartDate->setObjectName("wwDBDateTimePickerStartDate");
  // Left empty, the closing check names the missing start date.
  FStartDate->SetAllowEmpty(true);
  StartLabel->setBuddy(FStartDate);
  P->addWidget(StartLabel);
  P->addWidget(FStartDate, 0, Qt::AlignLeft);
  P->addStretch();

  // 5: route and stop.
  P = AddPage("TabSheetRoute");
  auto* RouteLabel = Prompt("What is the default &route for this client?", this);
  FRoute = new QComboBox(this);
  FRoute->setObjectName("wwDBLookupComboRoute");
  FRoute->setMinimumWidth(260);
  RouteLabel->setBuddy(FRoute);
  auto* StopLabel = Prompt("And what is the default &stop (if known)?", this);
  FStop = new QDoubleSpinBox(this);
  FStop->setObjectName("wwDBSpinEditStop");
  FStop->setRange(0, 9999);
  FStop->setSingleStep(1);
  // A typed 12.5 is kept as it is, while the arrows move by whole numbers.
  FStop->setDecimals(2);
  StopLabel->setBuddy(FStop);
  auto* RouteRow = new QHBoxLayout;
  auto* RouteDescription = new QLabel(this);
  RouteDescription->setObjectName("LabelRouteDesc");
  RouteRow->addWidget(FRoute);
  RouteRow->addWidget(RouteDescription, 1);
  // The description comes from column 1 of the model that FormShow puts behind the combo box; with
  // no route chosen (index -1) the label is emptied.
  connect(FRoute, &QComboBox::currentIndexChanged, this, [this, RouteDescription](int Index) {
    const QModelIndex Description = FRoute->model()->index(Index, 1);
    RouteDescription->setText(Index >= 0 ? Description.data().toString() : QString());
  });
  P->addWidget(RouteLabel);
  P->addLayout(RouteRow);
  P->addSpacing(12);
  P->addWidget(StopLabel);
  P->addWidget(FStop, 0, Qt::AlignLeft);
  P->addStretch();

  // 6: weekdays.
  P = AddPage("TabSheetDays");
  FDaysPrompt = Prompt(WeekdayPromptText.data(), this);
  FDaysPrompt->setObjectName("LabelDaysPrompt");
  P->addWidget(FDaysPrompt);
  auto* DaysGrid = new QGridLayout;
  for (int Day = 0; Day < 7; ++Day) {
    FDays[Day] = new QCheckBox(DayCaptions[Day], this);
    FDays[Day]->setObjectName(QString("CheckBox") + DayNames[Day]);
    // Fills downwards, four to a column: Thursday (3) lands in row 3 of column 0, Friday (4) in
    // row 0 of column 1.
    DaysGrid->addWidget(FDays[Day], Day % 4, Day / 4);
  }
  P->addLayout(DaysGrid);
  FEpisodicDates = new QPushButton("Select &Delivery Dates", this);
  FEpisodicDates->setObjectName("ButtonSetEpisodicDates");
  FEpisodicDates->setEnabled(false);
  P->addWidget(FEpisodicDates, 0, Qt::AlignLeft);
  P->addStretch();

  // 7: funding.
  P = AddPage("TabSheetFunding");
  auto* FundingLabel = Prompt("What &funding source should apply?", this);
  FFunding = new QComboBox(this);
  FFunding->setObjectName("wwDBComboBoxFunding");
  FFunding->setEditable(true);
  FFunding->setMinimumWidth(260);
  FundingLabel->setBuddy(FFunding);
  P->addWidget(FundingLabel);
  P->addWidget(FFunding, 0, Qt::AlignLeft);
  P->addStretch();

  // 8: finish.
  P = AddPage("TabSheetFinish");
  P->addWidget(Prompt("Congratulations! Click Finish and you will have ensured that this client "
                      "will receive meals!",
                      this));
  P->addWidget(new QLabel("Click Exit to leave the wizard without starting this client.", this));
  P->addStretch();

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto Button = [&](const char* Name, const char* Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take over Enter. PageControl1Change chooses the default for the page instead.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
    return B;
  };
  FStart = Button("ButtonStart", "&Start");
  FPrior = Button("ButtonPrior", "&Prior");
  FNext = Button("ButtonNext", "&Next");
  FFinish = Button("ButtonFinish", "F&inish");
  FExit = Button("ButtonExit", "E&xit");
  Layout->addLayout(Buttons);

  connect(FStart, &QPushButton::clicked, this, &TFormActivationWizard::ButtonStartClick);
  connect(FNext, &QPushButton::clicked, this, &TFormActivationWizard::ButtonNextClick);
  connect(FPrior, &QPushButton::clicked, this, &TFormActivationWizard::ButtonPriorClick);
  connect(FFinish, &QPushButton::clicked, this, &TFormActivationWizard::ButtonFinishClick);
  connect(FExit, &QPushButton::clicked, this, &TFormActivationWizard::ButtonExitClick);
  connect(FGetBagCode, &QPushButton::clicked, this, &TFormActivationWizard::GetBagCodeClick);
  connect(FCustomItems, &QPushButton::clicked, this,
          &TFormActivationWizard::SetCustomItemsClick);
  // Connected before the list is filled; the itemChanged signals FormShow causes are dropped by
  // DietClickCheck because FSetting is set.
  connect(FDiets, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* Item) { DietClickCheck(FDiets->row(Item)); });

  // Has to run before the items rules are made below, since they are given Working.Svcs_Used as it
  // stands after this call.
  FormShow();
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  // 0 stands for no client when the table is closed or empty.
  const int32_t PersonID =
      Clients.Active() && !Clients.IsEmpty() ? Clients.FieldByName("PERSON_ID")->AsInteger() : 0;
  FItemsRules = std::make_unique<TItemsWizardRules>(Module, PersonID, FRules.Working.Svcs_Used);
  FItemsRules->SetItemsCloseButton = [this](const std::string& Button) {
    SetItemsCloseButton(Button);
  };
  FItemsAdapter = std::make_unique<TItemsWizardActivationItems>(*FItemsRules);
  FItemsWizard = std::make_unique<TFormItemsWizardForActivationWizard>(Module, *FItemsRules, this);
  // The dialog is run through this member, looked up at each launch, so another way of showing it
  // can be put in its place later.
  RunItemsWizard = [](QDialog& Dialog) { return Dialog.exec(); };
  SetItemsWizard(
      [this](int32_t SvcsUsed) {
        // The service may have been changed on page 1 since the rules were built, so the current
        // one is passed in at each launch.
        FItemsRules->iSvcsUsed = SvcsUsed;
        RunItemsWizard(*FItemsWizard);
      },
      FItemsAdapter.get());
  connect(FService, &QComboBox::currentIndexChanged, this, &TFormActivationWizard::ServiceChange);
  connect(FFrequency, &QComboBox::currentIndexChanged, this,
          &TFormActivationWizard::FrequencyChange);
  SetPageIndex(0);
  // Leaving now loses nothing.
  ReadControls();
  FRules.MarkShown();
  resize(560, 400);
}

TFormActivationWizard::~TFormActivationWizard() {
  // The wizard and the adapter were both built on *FItemsRules, so the rules are released last.
  FItemsWizard.reset();
  FItemsAdapter.reset();
  FItemsRules.reset();
}

void TFormActivationWizard::FormShow() {
  // While this is set, ServiceChange and DietClickCheck return at once and FrequencyChange leaves
  // Working.Delivery_Type alone.
  FSetting = true;
  FRules.FormShow(FColdBagShown);
  const TActivationWorking& W = FRules.Working;
  FService->clear();
  for (const TWizardChoice& Service : FRules.Services)
    FService->addItem(ToQString(Service.Text), ToQString(Service.Value));
  // The service values are stored as text, so the number is turned into text to be found. A
  // service not in the list gives -1, nothing selected.
  FService->setCurrentIndex(FService->findData(QString::number(W.Svcs_Used)));
  FFrequency->setCurrentIndex(FFrequency->findData(ToQString(W.Delivery_Type)));
  for (int Day = 0; Day < 7; ++Day) FDays[Day]->setChecked(FRules.Weekdays[size_t(Day)]);
  FFunding->clear();
  for (const TWizardChoice& Source : FRules.Fundings) {
    // The code and the name, each in a column of its own.
    const std::string Shown = Source.Text.substr(0, Source.Text.find('\t')) + "  " + Source.Value;
    FFunding->addItem(ToQString(Shown), ToQString(Source.Value));
  }
  // Adding items selects the first one, so the selection is removed; FundingText then stays empty
  // until the user picks or types a source.
  FFunding->setCurrentIndex(-1);
  FDiets->clear();
  for (size_t I = 0; I < FRules.Diets.size(); ++I) {
    auto* Item = new QListWidgetItem(ToQString(FRules.Diets[I]), FDiets);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(FRules.DietChecked[I] ? Qt::Checked : Qt::Unchecked);
  }
  for (int Day = 0; Day < 7; ++Day) FDays[Day]->setEnabled(FRules.WeekdayEnabled[size_t(Day)]);
  for (QWidget* W2 : std::initializer_list<QWidget*>{FColdBagLabel, FColdBag, FGetBagCode})
    W2->setVisible(FRules.ColdBagVisible);
  FColdBag->clear();
  // An empty first entry with ID 0 means no bag. The std::max(0, ...) calls fall back to it when
  // findData answers -1.
  FColdBag->addItem(QString(), 0);
  FRoute->clear();
  try {
    cairn::TCairnQuery& Bags = FModule.Query("QueryColdBagCodes");
    // The query belongs to the data module and may already be open, so it is opened on demand,
    // rewound with First and left open after the loop. The routes are handled the same way.
    if (!Bags.Active()) FModule.OpenQuery(Bags);
    for (Bags.First(); !Bags.Eof(); Bags.Next())
      FColdBag->addItem(ToQString(Bags.FieldByName("Bag_Code")->AsString()),
                        Bags.FieldByName("Record_ID")->AsInteger());
    // Two columns, so the drop-down can show ID and description side by side while the closed
    // combo box shows the ID from column 0.
    auto* Model = new QStandardItemModel(0, 2, FRoute);
    cairn::TCairnQuery& Routes = FModule.Query("QueryRoutes");
    if (!Routes.Active()) FModule.OpenQuery(Routes);
    for (Routes.First(); !Routes.Eof(); Routes.Next())
      Model->appendRow({new QStandardItem(ToQString(Routes.FieldByName("Route_ID")->AsString())),
                        new QStandardItem(ToQString(Routes.FieldByName("Route_Desc")->AsString()))});
    auto* View = new QTreeView(FRoute);
    View->setHeaderHidden(true);
    View->setRootIsDecorated(false);
    FRoute->setModel(Model);
    FRoute->setView(View);
    FRoute->setModelColumn(0);
  } catch (const std::exception& E) {
    // The dialog still opens with what was loaded so far. When the cold bag codes fail, the routes
    // are not read either.
    FModule.Prompt().Show(pkError, E.what());
  }
  FColdBag->setCurrentIndex(std::max(0, FColdBag->findData(W.Cold_Bag_ID)));
  FRoute->setCurrentIndex(FRoute->findText(ToQString(W.Def_Rte)));
  FStop->setValue(W.Def_Stop);
  if (W.Start_Dte) FStartDate->SetValue(*W.Start_Dte);
  // Stays off until SetItemsWizard supplies something to launch.
  FCustomItems->setEnabled(false);
  // Called while FSetting is still set: it adapts the visible day controls without writing the
  // frequency back into Working.
  FrequencyChange();
  FSetting = false;
}

int TFormActivationWizard::PageIndex() const { return FPages->currentIndex(); }

void TFormActivationWizard::SetPageIndex(int Index) {
  FPages->setCurrentIndex(Index);
  // No signal of the page stack is connected, so the buttons are updated here; changing FPages
  // directly would leave them as they were for the old page.
  PageControl1Change();
}

void TFormActivationWizard::PageControl1Change() {
  const TActivationButtons B = ActivationButtonsForPage(PageIndex());
  const std::pair<QPushButton*, bool> States[] = {
      {FStart, B.Start}, {FPrior, B.Prior}, {FNext, B.Next}, {FFinish, B.Finish}, {FExit, B.Exit}};
  for (const auto& [Button, Shown] : States) {
    Button->setVisible(Shown);
    Button->setEnabled(Shown);
  }
  // Enter follows the page: Start where it is offered, else Finish, else Next.
  QPushButton* Default = B.Start ? FStart : B.Finish ? FFinish : FNext;
  Default->setDefault(true);
}

void TFormActivationWizard::ButtonStartClick() { SetPageIndex(1); }

void TFormActivationWizard::ButtonNextClick() {
  if (PageIndex() >= WizardLastPage) return;
  // A page is left with its required choice made; a date is read first (an impossible one is
  // refused where it was typed).
  if (PageIndex() == 4 && !FStartDate->CheckDate()) return;
  // PageProblem judges the values in FRules, not the controls, so they have to be copied first.
  ReadControls();
  if (const std::string_view Problem = FRules.PageProblem(PageIndex()); !Problem.empty()) {
    FModule.Prompt().Show(pkWarning, Problem);
    // Focus goes to the control that needs attention. On page 1 that is the service if none is
    // chosen, otherwise the frequency; a problem on a page other than 1, 4 and 5 falls to the
    // funding.
    QWidget* Choice =
        PageIndex() == 1
            ? (FService->currentIndex() < 0 ? static_cast<QWidget*>(FService) : FFrequency)
        : PageIndex() == 4 ? static_cast<QWidget*>(FStartDate)
        : PageIndex() == 5 ? static_cast<QWidget*>(FRoute)
                           : FFunding;
    Choice->setFocus();
    return;
  }
  SetPageIndex(PageIndex() + 1);
}

void TFormActivationWizard::ButtonPriorClick() {
  if (PageIndex() > 0) SetPageIndex(PageIndex() - 1);
}

void TFormActivationWizard::ServiceChange() {
  if (FSetting) return;
  const int32_t ServiceID = FService->currentData().toString().toInt();
  // The start date shown decides whether it is still the one proposed.
  FRules.Working.Start_Dte = FStartDate->Value();
  FRules.ServiceChanged(ServiceID);
  // The rules' answers are copied back under FSetting, so the frequency combo's signal does not
  // write into Working halfway through.
  FSetting = true;
  for (int Day = 0; Day < 7; ++Day) FDays[Day]->setChecked(FRules.Weekdays[size_t(Day)]);
  FFrequency->setCurrentIndex(FFrequency->findData(ToQString(FRules.Working.Delivery_Type)));
  if (FRules.Working.Start_Dte != FStartDate->Value())
    FStartDate->SetValue(FRules.Working.Start_Dte);
  FSetting = false;
  // Runs after FSetting is cleared, so Delivery_Type is taken from what the combo now shows; a
  // type the list does not know becomes empty.
  FrequencyChange();
}

void TFormActivationWizard::FrequencyChange() {
  const std::string Frequency = FromQString(FFrequency->currentData().toString());
  if (!FSetting) FRules.Working.Delivery_Type = Frequency;
  const TFrequencyControls Controls = FrequencyControlsFor(Frequency);
  for (QCheckBox* Box : FDays) Box->setVisible(Controls.Weekdays);
  // Weekday and episodic clients share this label and differ in its text; it is hidden when
  // neither kind of control applies.
  FDaysPrompt->setVisible(Controls.Weekdays || Controls.Episodic);
  FDaysPrompt->setText(Controls.Episodic ? EpisodicPromptText.data() : WeekdayPromptText.data());
  FEpisodicDates->setVisible(Controls.Episodic);
}

void TFormActivationWizard::DietClickCheck(int Index) {
  if (FSetting || Index < 0 || size_t(Index) >= FRules.DietChecked.size()) return;
  // The click is stored first, then DietClicked may adjust other entries, and at last the whole
  // list is redrawn from DietChecked. The redraw emits itemChanged itself, which FSetting keeps
  // from coming back in here.
  FRules.DietChecked[size_t(Index)] = FDiets->item(Index)->checkState() == Qt::Checked;
  FRules.DietClicked(Index);
  FSetting = true;
  for (int I = 0; I < FDiets->count(); ++I)
    FDiets->item(I)->setCheckState(FRules.DietChecked[size_t(I)] ? Qt::Checked : Qt::Unchecked);
  FSetting = false;
}

void TFormActivationWizard::GetBagCodeClick() {
  // The combo box is touched only after a successful look-up; an ID it does not list selects the
  // empty entry.
  if (FRules.LookUpBagCode())
    FColdBag->setCurrentIndex(std::max(0, FColdBag->findData(FRules.Working.Cold_Bag_ID)));
}

void TFormActivationWizard::SetCustomItemsClick() {
  // Makes sure the service passed on is the one now shown.
  ReadControls();
  if (FShowItemsWizard) FShowItemsWizard(FRules.Working.Svcs_Used);
}

void TFormActivationWizard::SetItemsWizard(std::function<void(int32_t SvcsUsed)> Show,
                                           TActivationItems* Items) {
  FShowItemsWizard = std::move(Show);
  // Kept as a plain pointer and handed to FormCloseQuery, so the object has to live until the
  // dialog has closed. An empty Show disables the button again.
  FItems = Items;
  FCustomItems->setEnabled(static_cast<bool>(FShowItemsWizard));
}

void TFormActivationWizard::ReadControls() {
  TActivationWorking& W = FRules.Working;
  FRules.ServiceText = FromQString(FService->currentText());
  // With no service selected the previous Svcs_Used is kept rather than overwritten with 0.
  if (FService->currentIndex() >= 0) W.Svcs_Used = FService->currentData().toString().toInt();
  W.Cold_Bag_ID = FColdBag->currentData().toInt();
  W.Def_Rte = FromQString(FRoute->currentText());
  W.Def_Stop = FStop->value();
  W.Start_Dte = FStartDate->Value();
  for (int Day = 0; Day < 7; ++Day) FRules.Weekdays[size_t(Day)] = FDays[Day]->isChecked();
  // The funding box is editable. Text equal to a listed entry, such as "A1  County", yields its
  // stored value "County"; other text is passed on as typed, for FRules to judge.
  const int Chosen = FFunding->findText(FFunding->currentText());
  FRules.FundingText = Chosen >= 0 ? FromQString(FFunding->itemData(Chosen).toString())
                                   : FromQString(FFunding->currentText());
}

bool TFormActivationWizard::TryClose() {
  // Once closing has been agreed, later calls answer true without running the check and its
  // effects a second time.
  if (FClosing) return true;
  ReadControls();
  bool ResultOK = false;
  if (!FRules.FormCloseQuery(ResultOK, FItems)) return false;
  // Set before done, so that a close event arriving from there on is accepted without a question.
  FClosing = true;
  QDialog::done(ResultOK ? QDialog::Accepted : QDialog::Rejected);
  return true;
}

void TFormActivationWizard::ButtonFinishClick() {
  FRules.cWhichButton = "Finish";
  TryClose();
}

void TFormActivationWizard::ButtonExitClick() {
  FRules.cWhichButton = "Exit";
  TryClose();
}

bool TFormActivationWizard::MayLeave() {
  ReadControls();
  // With nothing changed the question is skipped and leaving is allowed at once.
  return !FRules.Changed() ||
         FModule.Prompt().Ask(pkConfirmation, LeaveWizardText, pbYesNo) == paYes;
}

// Escape is Exit, asked first once something was chosen (an open drop-down takes its own).
void TFormActivationWizard::reject() {
  // Agreeing to leave is not the end of it: ButtonExitClick still goes through the closing check,
  // which can keep the dialog open.
  if (MayLeave()) ButtonExitClick();
}

// The window's frame asks the closing check; with everything there it would leave without
// starting the client, so it asks as Escape does.
void TFormActivationWizard::closeEvent(QCloseEvent* Event) {
  if (FClosing) {
    Event->accept();
    return;
  }
  ReadControls();
  if (FRules.Complete()) {
    // Declining the question ignores the event, which keeps the window open with the answers as
    // they are.
    if (!MayLeave()) {
      Event->ignore();
      return;
    }
    // Replaces a name left by an earlier attempt, such as a Finish that was refused.
    FRules.cWhichButton = "Exit";
  }
  if (TryClose())
    Event->accept();
  else
    Event->ignore();
}

}  // namespace bv
