/*
 * Collects the choices for an invoice run, checks them with the user, runs the generation and
 * reports the result. Showing the window fills it with default dates, a fresh item tree and the
 * stored choices; hiding it stores the choices again. Options is the one place where the controls
 * become a TGenerateOptions, used for the questions, the run and the saving alike. OK goes through
 * the date check, the confirmation and the synchronisation questions in that order, and a refusal
 * at any of them leaves the window open. Once a run has been tried, the window closes whether it
 * succeeded or failed.
 */
#include "billing/ui/form_generate_invoices.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/transaction_scope.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "billing/data_module_corvestra.h"
#include "billing/invoice_generation.h"
#include "billing/ui/form_ar_message_box.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Used for both reading and writing the window position, so the two must stay the same.
constexpr const char* PositionKey = "GenerateInvoices";

QComboBox* NewCombo(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items) {
  auto* Combo = new QComboBox(Parent);
  Combo->setObjectName(Name);
  for (const char* Item : Items) Combo->addItem(Item);
  return Combo;
}

// The hourglass for the length of a run.
class TRunCursor {
 public:
  TRunCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TRunCursor() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time and take away an override that belongs to
  // someone else.
  TRunCursor(const TRunCursor&) = delete;
  TRunCursor& operator=(const TRunCursor&) = delete;
};

}  // namespace

// The window is a top-level one in spite of its parent, through Qt::Window. The constructor only
// builds and connects; dates, tree and stored choices are set by FormShow. The writer factory is
// kept and called once for each run.
TFormGenerateInvoices::TFormGenerateInvoices(TDataModule1& Core, TDataModuleCorvestra& Billing,
                                             TWriterFactory Writer, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core), FBilling(Billing), FWriter(std::move(Writer)) {
  setObjectName("FormGenerateInvoices");
  setWindowTitle("Generate Invoices");

  auto* Layout = new QVBoxLayout(this);
  auto* Period = new QGroupBox("Period", this);
  auto* PeriodLayout = new QGridLayout(Period);
  FStart = NewDateEdit(Period, "DateTimePickerStart", std::nullopt);
  FEnd = NewDateEdit(Period, "DateTimePickerEnd", std::nullopt);
  PeriodLayout->addWidget(new QLabel("Start date:", Period), 0, 0);
  PeriodLayout->addWidget(FStart, 0, 1);
  PeriodLayout->addWidget(new QLabel("End date:", Period), 0, 2);
  PeriodLayout->addWidget(FEnd, 0, 3);
  PeriodLayout->setColumnStretch(4, 1);
  Layout->addWidget(Period);

  auto* Items = new QGroupBox("Items", this);
  auto* ItemsLayout = new QVBoxLayout(Items);
  FIncludeAll = new QRadioButton("Include all delivered items", Items);
  FIncludeAll->setObjectName("RadioButtonIncludeAll");
  FInclude = new QRadioButton("Include only this/these item(s)", Items);
  FInclude->setObjectName("RadioButtonInclude");
  FExclude = new QRadioButton("Exclude this/these item(s)", Items);
  FExclude->setObjectName("RadioButtonExclude");
  // The group makes the three buttons exclude one another, so setting one clears the others and
  // Options can test them in turn.
  auto* Choice = new QButtonGroup(Items);
  for (QRadioButton* B : {FIncludeAll, FInclude, FExclude}) {
    Choice->addButton(B);
    ItemsLayout->addWidget(B);
  }
  FIncludeAll->setChecked(true);
  FTree = new QTreeWidget(Items);
  FTree->setObjectName("RzCheckTreeMealItems");
  FTree->setHeaderHidden(true);
  FTree->setMinimumHeight(220);
  ItemsLayout->addWidget(FTree, 1);
  Layout->addWidget(Items, 1);

  auto* OptionsBox = new QWidget(this);
  auto* Options = new QGridLayout(OptionsBox);
  Options->setContentsMargins(0, 0, 0, 0);
  // In these three combos the position is the value: Options casts the index to the enumeration
  // and FormShow sets it from the settings. Entries must keep the order of the enumerations.
  FBillingMethod = NewCombo(OptionsBox, "RzComboBoxBillingMethod",
                            {"Meal Billing Only", "Pledges Only", "Billing and Pledges"});
  FPledgeOption =
      NewCombo(OptionsBox, "RzComboBoxTimePledgeOption",
               {"Per-Item pledges", "Per-Day pledges", "Monthly pledges", "Yearly pledges"});
  FPayers = NewCombo(
      OptionsBox, "RzComboBoxPayersToInclude",
      {"Private Pay Only", "Private Pay and Third-Party Funders", "Third-Party Funders Only"});
  FPostToHistory = new QCheckBox("Yes", OptionsBox);
  FPostToHistory->setObjectName("wwCheckBoxPostToHistory");
  FInvoiceDate = NewDateEdit(OptionsBox, "DateTimePickerInvoiceDate", std::nullopt);
  int Row = 0;
  // Puts the caption and its control on one row; Row advances only in the second call, after the
  // label has used it.
  auto AddRow = [&](const char* Caption, QWidget* Control) {
    auto* Label = new QLabel(Caption, OptionsBox);
    Label->setBuddy(Control);
    Options->addWidget(Label, Row, 0);
    Options->addWidget(Control, Row++, 1);
  };
  AddRow("Generate invoices for:", FBillingMethod);
  AddRow("Calculate pledges by using:", FPledgeOption);
  AddRow("Include the following payers:", FPayers);
  AddRow("Record the invoice to Client History?", FPostToHistory);
  AddRow("Date the invoices as of:", FInvoiceDate);
  Options->setColumnStretch(1, 1);
  Layout->addWidget(OptionsBox);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("ButtonCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Layout->addLayout(Buttons);

  // The main window connects its synchronisations to these.
  FSyncClients = new QAction("Synchronize Clients", this);
  FSyncClients->setObjectName("ActionSynchronizeClients");
  FSyncItems = new QAction("Synchronize Items", this);
  FSyncItems->setObjectName("ActionSynchronizeItems");

  // Links the two dates so that a change of one can adjust the other by the two rules given;
  // FormShow sets both at once through SetRange.
  FPeriod = new TDateRangePair(*FStart, *FEnd, EndAfterStartChanged, StartAfterEndChanged);
  connect(FBillingMethod, &QComboBox::currentIndexChanged, this,
          [this] { BillingChoiceChanged(); });
  // Clicking in the tree while all items are included would have no meaning, so the choice moves
  // to "Include only". An "Exclude" already chosen stays. The signal comes from clicks, so filling
  // the tree in BuildTree does not trigger it.
  connect(FTree, &QTreeWidget::itemClicked, this, [this] {
    if (FIncludeAll->isChecked()) FInclude->setChecked(true);
  });
  connect(FOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  // Closing hides the window, so Cancel also stores the choices through hideEvent; it cancels the
  // run, not the settings.
  connect(FCancel, &QPushButton::clicked, this, [this] { close(); });
  resize(520, 640);
}

TFormGenerateInvoices::~TFormGenerateInvoices() = default;

// Restoring a minimised window sends a spontaneous event; refilling the form then would throw away
// dates and ticks the user had set.
void TFormGenerateInvoices::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (Event->spontaneous()) return;
  FormShow();
}

// FShown lets the choices be saved once for each showing, and keeps a hide without an earlier
// FormShow from storing the untouched controls. Minimising is spontaneous and saves nothing.
void TFormGenerateInvoices::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous() && FShown) {
    FShown = false;
    SaveChoices();
  }
  QWidget::hideEvent(Event);
}

// The dates are set before the try block, so they are there even if the items or settings cannot
// be read. In that case the error is shown, and the window stays usable with the controls as far
// as they were set.
void TFormGenerateInvoices::FormShow() {
  FShown = true;
  cairn::TDateTime Start = 0, End = 0;
  PreviousMonth(cairn::Today(), Start, End);
  FPeriod->SetRange(Start, End);
  FInvoiceDate->SetValue(cairn::Today());
  try {
    BuildTree();
    const TGenerateInvoicesSettings S =
        ReadGenerateInvoicesSettings(TIniFile(DataDirectoryFile(FCore, "Brondevalle.ini")));
    (S.ItemChoice == icExclude       ? FExclude
     : S.ItemChoice == icIncludeOnly ? FInclude
                                     : FIncludeAll)
        ->setChecked(true);
    FBillingMethod->setCurrentIndex(S.Choice);
    FPledgeOption->setCurrentIndex(S.PledgeOption);
    FPayers->setCurrentIndex(S.Payers);
    FPostToHistory->setChecked(S.PostToHistory);
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  // Called directly because setCurrentIndex emits no change signal when the stored choice equals
  // the current one, and the pledge combo would then keep a stale state.
  BillingChoiceChanged();
  TPositionedWidget Position(*this);
  SetFormPos(Position, PositionKey, FCore.UserIniFileName());
}

// Rebuilds the tree from the current items on each show, so ticks from an earlier showing are
// gone. The tree owns its nodes, and clear deletes them.
void TFormGenerateInvoices::BuildTree() {
  FTree->clear();
  for (const TItemTreeCategory& Category : ItemTree(FCore)) {
    auto* Node = new QTreeWidgetItem(FTree, {ToQString(Category.Caption)});
    // With auto-tristate Qt derives the category's box from its items and passes a click on it
    // down: ticking a category ticks all its items, and ticking one of two leaves it partly
    // ticked.
    Node->setFlags(Node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    Node->setCheckState(0, Qt::Unchecked);
    for (const std::string& Item : Category.Items) {
      auto* Leaf = new QTreeWidgetItem(Node, {ToQString(Item)});
      Leaf->setFlags(Leaf->flags() | Qt::ItemIsUserCheckable);
      Leaf->setCheckState(0, Qt::Unchecked);
    }
  }
}

// Stores the five choices, but neither the dates nor the ticked items. It runs while the window is
// being hidden; a failure goes to the log and the window still closes.
void TFormGenerateInvoices::SaveChoices() {
  try {
    TPositionedWidget Position(*this);
    SaveFormPos(Position, PositionKey, FCore.UserIniFileName());
    TIniFile Ini(DataDirectoryFile(FCore, "Brondevalle.ini"));
    const TGenerateOptions O = Options();
    WriteGenerateInvoicesSettings(
        Ini, {O.ItemChoice, O.Choice, O.PledgeOption, O.Payers, O.PostToHistory});
  } catch (const std::exception& E) {
    LogError("TFormGenerateInvoices.FormClose", E.what());
  }
}

void TFormGenerateInvoices::BillingChoiceChanged() {
  // The combo is greyed out but keeps its value, and Options still reads it, so the pledge choice
  // survives a change to meal billing and back.
  FPledgeOption->setEnabled(FBillingMethod->currentIndex() != gcMealBillingOnly);
}

// Gives a value for each field even when a date is empty, because SaveChoices calls it without any
// check. ButtonOKClick refuses empty dates before the run, so the 0 fallback is not used there.
TGenerateOptions TFormGenerateInvoices::Options() const {
  TGenerateOptions O;
  O.StartDate = FStart->Value().value_or(0);
  O.EndDate = FEnd->Value().value_or(0);
  O.InvoiceDate = FInvoiceDate->Value().value_or(cairn::Today());
  O.ItemChoice = FExclude->isChecked()   ? icExclude
                 : FInclude->isChecked() ? icIncludeOnly
                                         : icIncludeAll;
  std::vector<std::string> Checked;
  // Categories have a check state too, so their captions are collected along with the items: a
  // category with both of its two items ticked gives three texts. CheckedItemNumbers receives them
  // all.
  for (QTreeWidgetItemIterator It(FTree, QTreeWidgetItemIterator::Checked); *It; ++It)
    Checked.push_back(FromQString((*It)->text(0)));
  O.CheckedItems = CheckedItemNumbers(Checked);
  // A combo with nothing selected has index -1; max turns that into 0, the first entry, before the
  // cast.
  O.Choice = static_cast<TGenerateChoice>(std::max(FBillingMethod->currentIndex(), 0));
  O.PledgeOption = static_cast<TPledgeOption>(std::max(FPledgeOption->currentIndex(), 0));
  O.Payers = static_cast<TPayersChoice>(std::max(FPayers->currentIndex(), 0));
  O.PostToHistory = FPostToHistory->isChecked();
  return O;
}

// Asks one question either way: a warning if InvoicesGeneratedBefore reports the period, the plain
// question otherwise. Anything but Yes stops the run. Exceptions from the lookup are left to
// ButtonOKClick.
bool TFormGenerateInvoices::Confirmed() {
  const TGenerateOptions O = Options();
  if (InvoicesGeneratedBefore(FCore, O.StartDate, O.EndDate))
    return FCore.Prompt().Ask(pkWarning, GeneratedAgainWarningText(O.StartDate, O.EndDate),
                              pbYesNo) == paYes;
  return FCore.Prompt().Ask(pkConfirmation, ProceedQuestionText(O.StartDate, O.EndDate), pbYesNo) ==
         paYes;
}

// Returns false when the run must not go on. The first three results end it with a message; items
// behind must be synchronised or the run is refused; synchronising customers is offered but may be
// declined.
bool TFormGenerateInvoices::SynchronisationChecked() {
  const TSyncCheck Check = InvoiceSyncCheck(FCore);
  switch (Check) {
    case scBothEmpty:
    case scNoCustomers:
    case scNoItems:
      FCore.Prompt().Show(pkWarning, SyncCheckText(Check));
      return false;
    case scItemsBehind:
      if (FCore.Prompt().Ask(pkConfirmation, SyncCheckText(Check), pbYesNo) != paYes) {
        FCore.Prompt().Show(pkWarning, ItemsMustBeSyncedText);
        return false;
      }
      // trigger() emits the action's signal; slots connected in Qt's default way on the same
      // thread finish before it returns, so the customer question comes after the item
      // synchronisation.
      FSyncItems->trigger();
      break;
    case scAskCustomers:
      break;
  }
  if (FCore.Prompt().Ask(pkConfirmation, SyncCheckText(scAskCustomers), pbYesNo) == paYes)
    FSyncClients->trigger();
  return true;
}

void TFormGenerateInvoices::ButtonOKClick() {
  // The progress handler below processes events during the run, so a second click could otherwise
  // start a run inside the first. The guard enables the button again on every way out.
  FOK->setEnabled(false);
  cairn::TScopeExit Enable([this] { FOK->setEnabled(true); });
  if (!FStart->Value() || !FEnd->Value() || !FInvoiceDate->Value()) {
    FCore.Prompt().Show(pkError, PeriodDatesRequiredText);
    return;
  }
  try {
    if (!Confirmed() || !SynchronisationChecked()) return;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return;
  }
  // Read once, after the questions; the run works on this copy whatever happens to the controls
  // meanwhile.
  const TGenerateOptions O = Options();
  TFormARMessageBox Box(this);
  // Keeps input away from the other windows while events are processed during the run.
  Box.setWindowModality(Qt::ApplicationModal);
  Box.LabelRecordCount()->hide();
  try {
    // Must be declared before Run, which is given a reference to it: locals are destroyed in
    // reverse order, so the writer outlives the run.
    std::unique_ptr<TInvoiceWriter> Writer = FWriter();
    TInvoiceGeneration Run(FBilling, *Writer);
    Run.OnWarning = [this](std::string_view Text) { FCore.Prompt().Show(pkWarning, Text); };
    // The run occupies the event loop, so processEvents is what lets the box appear and repaint.
    // The box is shown at the first report, not before.
    Run.OnProgress = [&Box](std::string_view Caption, int Percent) {
      Box.Label1()->setText(ToQString(Caption));
      Box.RzProgressBarSaveStatus()->setValue(Percent);
      if (!Box.isVisible()) Box.show();
      QApplication::processEvents();
    };
    TGenerationResult Result;
    {
      // The inner block ends the hourglass before any result is shown, and also before the catch
      // block when Run throws.
      TRunCursor Cursor;
      Result = Run.Run(O);
    }
    Box.hide();
    if (Result.NoPairs) {
      FCore.Prompt().Show(pkInformation, NoClientRecordsText);
    } else {
      FCore.Prompt().Show(pkInformation, CompletedText(Result.Count));
      // Refused invoices do not make the run a failure: the count is reported first, then the
      // refusals in one message, a line for each.
      if (!Result.Refusals.empty()) {
        std::string Text = "These invoices were not generated:";
        for (const std::string& Refusal : Result.Refusals) Text += "\r\n" + Refusal;
        FCore.Prompt().Show(pkWarning, Text);
      }
    }
  } catch (const std::exception& E) {
    // The box may still be up if the run failed midway; it is hidden before the error is shown.
    Box.hide();
    FCore.Prompt().Show(pkError, std::string(E.what()) + "\r\n" + TransactionFailedInsideText);
  }
  // Reached after a finished run, after one with no client records and after a failure; the close
  // stores the choices through hideEvent.
  close();
}

}  // namespace bv
