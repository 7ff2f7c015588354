/*
 * Collects dates, services, routes and a destination for a delivery report and runs the chosen
 * report while the dialog stays open. Showing the dialog refills its lists, restores the stored
 * choices and selects a report, in that order; closing it stores the choices again. OK copies the
 * widgets into a plain request for the report rules, which call back through hooks set in the
 * constructor when a report needs a further dialog. During a run the disabled Cancel button
 * doubles as the flag that keeps the dialog from closing.
 */
#include "deliveries/ui/form_delivery_report_choice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/ui/check_combo.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/count_reports.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_support.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_delivery_diet_criteria.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_item_limitation.h"
#include "deliveries/ui/form_label_limit2.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Used for both reading and writing, so a change here would lose the choices users have stored.
constexpr const char* ReportChoiceSection = "FormDeliveryReportChoice";
// The form that Global returns: the first one built while none is registered. Its destructor
// clears the pointer, and a second form built in the meantime neither replaces nor clears it.
TFormDeliveryReportChoice* ReportChoiceForm = nullptr;

// An empty picker is passed on as 0.
cairn::TDateTime ReportDateOf(const TDBDateEdit* Picker) {
  return Picker->Value().value_or(0);
}

// "DateRangeType" is a page index: anything else is refused as the conversion does.
int PageIndexOf(const std::string& Text) {
  // toInt reports failure for empty text, letters or a number too large for int. " 1 " is trimmed
  // and gives 1, while "x" throws.
  bool OK = false;
  const int Value = QString::fromStdString(Text).trimmed().toInt(&OK);
  if (!OK) throw cairn::Exception("'" + Text + "' is not a valid integer value");
  return Value;
}

}  // namespace

TFormDeliveryReportChoice* TFormDeliveryReportChoice::Global() {
  return ReportChoiceForm;
}

// FCountReports is built from *FRules, so FRules must be declared before it in the class: members
// are initialised in the order of declaration, whatever the order written here.
TFormDeliveryReportChoice::TFormDeliveryReportChoice(TDataModule1& Module, TDataModule2& Reports,
                                                     TReportPort& Report, QWidget* Parent)
    : TBaseForm(Parent),
      FModule(Module),
      FRules(std::make_unique<TDeliveryReports>(Module, Reports, Report)),
      FCountReports(std::make_unique<TDeliveryCountReports>(*FRules)) {
  setObjectName("FormDeliveryReportChoice");
  setWindowTitle("Delivery Report Options");
  auto* Layout = new QVBoxLayout(this);

  FPages = new QTabWidget(this);
  FPages->setObjectName("RzPageControlDateRangeType");
  auto* RangePage = new QWidget(FPages);
  RangePage->setObjectName("TabSheetDateRange");
  auto* SeparatePage = new QWidget(FPages);
  SeparatePage->setObjectName("TabSheetNonContiguousDates");
  FPages->addTab(RangePage, "Date Range");
  FPages->addTab(SeparatePage, "Non-Contiguous Dates");
  auto* RangeGrid = new QGridLayout(RangePage);
  auto* SeparateGrid = new QGridLayout(SeparatePage);
  const char* Labels[] = {"From", "To (and including)", "1:", "2:", "3:", "4:"};
  // Pickers 0 and 1 are the range, 2 to 5 the separate dates, while object names count from 1. For
  // I = 3 the picker is "wwDBDateTimePicker4" with the label "2:", in row 1 of the second page.
  for (int I = 0; I < 6; ++I) {
    QWidget* Page = I < 2 ? RangePage : SeparatePage;
    auto* Picker = new TDBDateEdit(Page);
    Picker->setObjectName(QString("wwDBDateTimePicker%1").arg(I + 1));
    Picker->SetShowWeekday(true);
    Picker->SetDisplayFormat(ReportDateDisplay());
    // Only the separate dates may be left empty.
    Picker->SetAllowEmpty(I >= 2);
    Picker->setMinimumDate(QDate(1900, 1, 1));
    auto* Label = new QLabel(Labels[I], Page);
    Label->setBuddy(Picker);
    QGridLayout* Grid = I < 2 ? RangeGrid : SeparateGrid;
    const int Row = I < 2 ? I : I - 2;
    Grid->addWidget(Label, Row, 0);
    Grid->addWidget(Picker, Row, 1);
    FPickers[size_t(I)] = Picker;
  }
  // Row 2 lies below the two range pickers and takes the spare height, which keeps them at the top
  // of a page sized for four rows.
  RangeGrid->setRowStretch(2, 1);
  Layout->addWidget(FPages);

  auto* ReportGroup = new QGroupBox("Report Choice", this);
  ReportGroup->setObjectName("GroupBoxReportChoice");
  auto* ReportLayout = new QVBoxLayout(ReportGroup);
  auto* ReportLabel = new QLabel("Select a report to run:", ReportGroup);
  FReportName = new QComboBox(ReportGroup);
  FReportName->setObjectName("RzComboBoxReportName");
  FReportName->setMaxVisibleItems(26);
  ReportLabel->setBuddy(FReportName);
  ReportLayout->addWidget(ReportLabel);
  ReportLayout->addWidget(FReportName);
  Layout->addWidget(ReportGroup);

  FServicesGroup = new QGroupBox("Limit the report to specific services?", this);
  FServicesGroup->setObjectName("GroupBoxServices");
  auto* ServicesLayout = new QVBoxLayout(FServicesGroup);
  FServices = new TCheckedComboBox(FServicesGroup);
  FServices->setObjectName("CheckedComboBoxServices");
  ServicesLayout->addWidget(FServices);
  Layout->addWidget(FServicesGroup);

  FRouteLimit = new QGroupBox("Route Selection", this);
  FRouteLimit->setObjectName("GroupBoxRouteLimit");
  auto* RouteLayout = new QVBoxLayout(FRouteLimit);
  auto* IncludeRow = new QHBoxLayout;
  FInclude = new QRadioButton("Include these", FRouteLimit);
  FInclude->setObjectName("RzRadioButtonIncludeRoutes");
  FInclude->setChecked(true);
  FExclude = new QRadioButton("Exclude these", FRouteLimit);
  FExclude->setObjectName("RzRadioButtonExcludeRoutes");
  IncludeRow->addWidget(FInclude);
  IncludeRow->addWidget(FExclude);
  RouteLayout->addLayout(IncludeRow);
  // The second pair of radio buttons needs a parent of its own. Qt makes the radio buttons of one
  // parent exclude each other, so in FRouteLimit itself choosing "Distribution Centers" would
  // clear "Include these".
  auto* Kinds = new QGroupBox(FRouteLimit);
  Kinds->setObjectName("GroupBoxRoutesDistCtrs");
  auto* KindsLayout = new QVBoxLayout(Kinds);
  auto* KindRow = new QHBoxLayout;
  FRoutesMode = new QRadioButton("Routes", Kinds);
  FRoutesMode->setObjectName("RadioButtonRoutes");
  FRoutesMode->setChecked(true);
  FCentersMode = new QRadioButton("Distribution Centers", Kinds);
  FCentersMode->setObjectName("RadioButtonDistCenters");
  KindRow->addWidget(FRoutesMode);
  KindRow->addWidget(FCentersMode);
  KindsLayout->addLayout(KindRow);
  FRoutes = new TCheckedComboBox(Kinds);
  FRoutes->setObjectName("CheckedComboBoxRoute");
  KindsLayout->addWidget(FRoutes);
  RouteLayout->addWidget(Kinds);
  Layout->addWidget(FRouteLimit);
  for (TCheckedComboBox* List : {FServices, FRoutes}) {
    List->SetCapSelectAll("&Select All");
    List->SetCapDeSelectAll("&DeSelect All");
    List->SetPrompt(&Module.Prompt());
    // As tall as a drop-down list: the box has no height of its own.
    List->setMinimumHeight(FReportName->sizeHint().height());
  }

  auto* Destination = new QGroupBox("Select a Destination", this);
  Destination->setObjectName("GroupBoxDestination");
  auto* DestinationLayout = new QVBoxLayout(Destination);
  FScreen = new QRadioButton("Screen", Destination);
  FScreen->setObjectName("RzRadioButtonScreen");
  FScreen->setChecked(true);
  FPrinter = new QRadioButton("Printer and/or Export to a File", Destination);
  FPrinter->setObjectName("RzRadioButtonPrinter");
  FDuplex = new QCheckBox("Format for duplex printing", Destination);
  FDuplex->setObjectName("CheckBoxDuplex");
  DestinationLayout->addWidget(FScreen);
  DestinationLayout->addWidget(FPrinter);
  DestinationLayout->addWidget(FDuplex);
  Layout->addWidget(Destination);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FCancel = new QPushButton("&Cancel", this);
  FCancel->setObjectName("ButtonCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Layout->addLayout(Buttons);

  FPopup = new QMenu(this);
  FPopup->setObjectName("PopupMenu1");
  FPopup
      ->addAction("Edit Report Driver Messages", this, [this] { EditReportDriverMessages1Click(); })
      ->setObjectName("EditReportDriverMessages1");
  FPopup->addSeparator();
  FPopup->addAction("Report Designer", this, [this] { ReportDesigner1Click(); })
      ->setObjectName("ReportDesigner1");
  FPopup->addSeparator();
  FPopup->addAction("Close", this, [this] { Close1Click(); })->setObjectName("Close1");

  // OK is not connected to accept, so the dialog stays open for another report. Cancel goes
  // through reject, which ends in done.
  connect(FOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FReportName, &QComboBox::currentIndexChanged, this,
          [this] { RzComboBoxReportNameChange(); });
  // clicked, unlike toggled, is not raised by setChecked and comes only from the button pressed,
  // so one switch loads the list once. FormShow has to call the handler itself.
  for (QRadioButton* Kind : {FRoutesMode, FCentersMode})
    connect(Kind, &QRadioButton::clicked, this, [this] { RzRadioGroupRoutesOrCentersClick(); });
  // A start after the end drags the end along, an end before the start drags the start back.
  new TDateRangePair(*FPickers[0], *FPickers[1], LaterDate, EarlierDate);
  // A date change in any of the four separate pickers updates the others. Only pickers 3 to 5 are
  // watched for focus, because the first separate date has no earlier one to be proposed from.
  for (size_t I = 2; I < 6; ++I) {
    connect(FPickers[I], &TDBDateEdit::dateChanged, this,
            [this] { wwDBDateTimePickerNonContiguousChange(); });
    if (I > 2) FPickers[I]->installEventFilter(this);
  }

  // The label and item dialogs are asked by the report rules.
  FRules->ChooseLabels = [this] {
    TFormLabelLimit2 Dialog(FModule, this);
    TLabelChoice Choice;
    {
      // The inner block bounds the scope guard, so the cursor is restored as soon as exec returns
      // or throws, before the results are read.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
      Choice.Accepted = Dialog.exec() == QDialog::Accepted;
    }
    if (Choice.Accepted) {
      // Taken over only on OK; after Cancel these fields keep the defaults of TLabelChoice. The
      // sort index below is read in both cases.
      Choice.Limit = Dialog.cLimit;
      Choice.Diet = Dialog.nDiet;
      Choice.FilterAll = Dialog.lFilterAll;
    }
    Choice.SortIndex = Dialog.RzComboBoxSortOrder()->currentIndex();
    return Choice;
  };
  // Reports 4 to 24, and the diet criteria of report 20: the dialog lives while the report
  // prints, since the report's titles come from it.
  FRules->OtherReport = [this](TDeliveryReports&, int Index) { FCountReports->Generate(Index); };
  FCountReports->ChooseDiets = [this] {
    // The dialog has two possible owners: this form as its Qt parent and the shared pointer.
    // QPointer turns null when Qt deletes the dialog first, and the deleter then skips the second
    // delete.
    QPointer<TFormDeliveryDietCriteria> Guard = new TFormDeliveryDietCriteria(FModule, this);
    std::shared_ptr<TFormDeliveryDietCriteria> Dialog(Guard.data(),
                                                      [Guard](TFormDeliveryDietCriteria*) {
                                                        if (Guard) delete Guard.data();
                                                      });
    TDietCriteriaChoice Choice;
    // The fields below are filled even after Cancel, so the caller has to look at Accepted first.
    Choice.Accepted = Dialog->exec() == QDialog::Accepted;
    Choice.All = Dialog->RadioButtonAll()->isChecked();
    Choice.Diet = Dialog->nDiet;
    Choice.SortIndex = Dialog->RzComboBoxSortOrder()->currentIndex();
    // The captured shared pointer keeps the dialog alive as long as this function or a copy of it
    // exists; the last copy to go deletes the dialog.
    Choice.Titles = [Dialog](const std::string& FieldName) {
      return Dialog->SetDietRestrictionTitles(FieldName);
    };
    return Choice;
  };
  FRules->ChooseItem = [this]() -> std::optional<std::string> {
    TFormItemLimitation Dialog(FModule, this);
    // nullopt means cancelled, which keeps it distinct from an accepted but empty item text.
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FromQString(Dialog.RzComboBoxItems()->currentText());
  };

  // FormCreate: both first pickers start tomorrow; the later separate dates start empty.
  const cairn::TDateTime Tomorrow = cairn::Today() + 1;
  FPickers[0]->SetValue(Tomorrow);
  FPickers[1]->SetValue(Tomorrow);
  FPickers[2]->SetValue(Tomorrow);
  // Called directly so that the later pickers get their enabled state even if setting the values
  // raised no change signal.
  wwDBDateTimePickerNonContiguousChange();
  if (!ReportChoiceForm) ReportChoiceForm = this;
}

TFormDeliveryReportChoice::~TFormDeliveryReportChoice() {
  if (ReportChoiceForm == this) ReportChoiceForm = nullptr;
}

void TFormDeliveryReportChoice::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Running FormShow for them would refill the lists and replace what the user has
  // picked.
  if (!Event->spontaneous()) FormShow();
}

void TFormDeliveryReportChoice::closeEvent(QCloseEvent* Event) {
  // The close box: as Cancel.
  if (!FCancel->isEnabled()) {
    // A close event starts out accepted, so returning without ignore would let the window close
    // during a run.
    Event->ignore();
    return;
  }
  TBaseForm::closeEvent(Event);
}

// Cancel and Escape both arrive here through reject. The choices are stored before the base class
// closes the dialog.
void TFormDeliveryReportChoice::done(int Result) {
  // Only a closing result closes: OK runs reports and stays.
  if (!FCancel->isEnabled()) return;
  FormClose();
  TBaseForm::done(Result);
}

void TFormDeliveryReportChoice::contextMenuEvent(QContextMenuEvent* Event) {
  // popup returns at once and the chosen action runs later, so the menu has to outlive this call;
  // it is a child of the form.
  FPopup->popup(Event->globalPos());
}

// Translates the picker into its place among the separate dates, counted from 0: FPickers[4] gives
// 2. The event then goes on to the base class, so focus is handled as usual.
bool TFormDeliveryReportChoice::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn)
    for (int I = 3; I < 6; ++I)
      if (Watched == FPickers[size_t(I)]) SeparatePickerEnter(I - 2);
  return TBaseForm::eventFilter(Watched, Event);
}

// ---- Show and close

void TFormDeliveryReportChoice::FormShow() {
  const int Current = FReportName->currentIndex();
  try {
    PopulateServiceCheckedComboBox();
    // Clearing and refilling would raise currentIndexChanged for passing states. The guard lifts
    // the block at the end of the try block, also after an exception.
    FReportName->blockSignals(true);
    cairn::TScopeExit Unblock([this] { FReportName->blockSignals(false); });
    FReportName->clear();
    // The built-in captions come first because the position in the box is the report index that
    // the rules work with. The user's own entries follow, so they do not shift those numbers.
    for (const std::string& Caption : DeliveryReportCaptions())
      FReportName->addItem(ToQString(Caption));
    for (const std::string& Entry : UserDeliveryReportEntries(DataDirectoryFile(FModule, "")))
      FReportName->addItem(ToQString(Entry));
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  try {
    // Needs the service list filled above, since the stored ticks are applied by position. An
    // error is shown and the steps below still run.
    GetIniSettings(DataDirectoryFile(FModule, "Brondevalle.ini"));
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.GetIniSettings", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Loads the route list, which also sets the report box back to its first entry. The report must
  // therefore be selected after this call.
  RzRadioGroupRoutesOrCentersClick();
  int Preference = 0;
  try {
    // A failure is only logged, and the preference then stays 0.
    Preference = FRules->PreferredReport();
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.FormShow", E.what());
  }
  // The route load has just put the box at 0 if it has entries, so the last argument is then 0;
  // Current counts only when the box is empty.
  FReportName->setCurrentIndex(SelectedDeliveryReport(
      Preference, iIniSelectedReport, FReportName->count(),
      FReportName->currentIndex() >= 0 ? FReportName->currentIndex() : std::max(Current, 0)));
  // setCurrentIndex signals only a real change, so with an unchanged index the controls would not
  // be set without this call.
  RzComboBoxReportNameChange();
  FOK->setEnabled(true);
  FCancel->setEnabled(true);
}

// Errors are logged and shown but not passed on, so done goes on to close the dialog.
void TFormDeliveryReportChoice::FormClose() {
  try {
    FModule.CloseTable(FRules->Reports().Table("MemTableLabels"));
    SetIniSettings(DataDirectoryFile(FModule, "Brondevalle.ini"));
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.FormClose", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormDeliveryReportChoice::GetIniSettings(const std::string& cIniFile) {
  const TIniFile Ini(cIniFile);
  iIniSelectedReport = StoredIndex(Ini.ReadString(ReportChoiceSection, "ReportChoice", "0"));
  const int64_t Services =
      QString::fromStdString(Ini.ReadString(ReportChoiceSection, "ServiceChoices", "0"))
          .trimmed()
          .toLongLong();
  if (Services > 0)
    for (int I = 0; I < int(FServices->Items().size()); ++I)
      FServices->SetChecked(I, (Services >> (I % 32)) & 1);
  const std::string Destination = Ini.ReadString(ReportChoiceSection, "PrintDestination", "Screen");
  // The comparison is exact; any other text leaves the buttons unchanged.
  if (Destination == "Screen") FScreen->setChecked(true);
  if (Destination == "Printer") FPrinter->setChecked(true);
  // Text that is no number throws, so this is read last, when the other choices have been applied.
  // A number without a matching page is ignored.
  const int Page = PageIndexOf(Ini.ReadString(ReportChoiceSection, "DateRangeType", "0"));
  if (Page >= 0 && Page < FPages->count()) FPages->setCurrentIndex(Page);
}

void TFormDeliveryReportChoice::SetIniSettings(const std::string& cIniFile) {
  TIniFile Ini(cIniFile);
  Ini.WriteString(ReportChoiceSection, "ReportChoice", std::to_string(FReportName->currentIndex()));
  // Builds the mask that GetIniSettings reads: services 0 and 2 ticked give 1 | 4 = 5. It is
  // unsigned so that shifting into bit 31 is well defined.
  uint32_t Services = 0;
  for (int I = 0; I < int(FServices->Items().size()); ++I)
    if (FServices->IsChecked(I)) Services |= uint32_t(1) << (I % 32);
  Ini.WriteString(ReportChoiceSection, "ServiceChoices", std::to_string(Services));
  Ini.WriteString(ReportChoiceSection, "PrintDestination",
                  FScreen->isChecked() ? "Screen" : "Printer");
  Ini.WriteString(ReportChoiceSection, "DateRangeType", std::to_string(FPages->currentIndex()));
}

// ---- Lists

void TFormDeliveryReportChoice::PopulateServiceCheckedComboBox() {
  QStringList Items;
  // An exception here is left to FormShow to report, whereas the route list below reports its own.
  for (const std::string& Item : FRules->DeliveryServiceItems()) Items << ToQString(Item);
  FServices->SetItems(Items);
}

void TFormDeliveryReportChoice::PopulateRouteCheckedComboBox(const std::string& RoutesOrDistCtrs) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
  try {
    QStringList Items;
    // Any text other than "Routes" asks for the distribution centers.
    for (const std::string& Item : FRules->RouteItems(RoutesOrDistCtrs != "Routes"))
      Items << ToQString(Item);
    FRoutes->SetItems(Items);
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.PopulateRouteCheckedComboBox", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Also runs after a failed load. As the routes-or-centers handler comes through here, switching
  // between the two puts the report choice back to the first entry; -1 leaves an empty box without
  // a selection.
  FReportName->setCurrentIndex(FReportName->count() ? 0 : -1);
}

void TFormDeliveryReportChoice::RzRadioGroupRoutesOrCentersClick() {
  const bool Centers = FCentersMode->isChecked();
  FInclude->setText(Centers ? "Include these centers" : "Include these routes");
  FExclude->setText(Centers ? "Exclude these centers" : "Exclude these routes");
  PopulateRouteCheckedComboBox(Centers ? "DistCtrs" : "Routes");
  FInclude->show();
  FExclude->show();
  update();
}

void TFormDeliveryReportChoice::RzComboBoxReportNameChange() {
  // Disabling a control does not clear it: its value stays and Request still sends it, so the
  // rules have to know which values a report uses.
  const TDeliveryReportControls Controls = DeliveryReportControls(FReportName->currentIndex());
  FPickers[0]->setEnabled(Controls.RangePickers);
  FPickers[1]->setEnabled(Controls.RangePickers);
  for (QWidget* Control : std::initializer_list<QWidget*>{FServices, FRoutesMode, FCentersMode,
                                                          FInclude, FExclude, FRoutes})
    Control->setEnabled(Controls.Lists);
  FDuplex->setEnabled(Controls.Duplex);
}

// ---- Dates

std::array<cairn::TDateTime, 4> TFormDeliveryReportChoice::SeparateDates() const {
  return {ReportDateOf(FPickers[2]), ReportDateOf(FPickers[3]), ReportDateOf(FPickers[4]),
          ReportDateOf(FPickers[5])};
}

void TFormDeliveryReportChoice::wwDBDateTimePickerNonContiguousChange() {
  // SetValue below raises dateChanged, which leads back here. The flag stops that inner call from
  // working on half-updated dates, and the guard resets it even after an exception.
  if (FInSeparateChange) return;
  FInSeparateChange = true;
  cairn::TScopeExit Done([this] { FInSeparateChange = false; });
  const std::array<cairn::TDateTime, 4> Dates = SeparateDatesAfterChange(SeparateDates());
  // Dates are only removed here, not moved: where the rules return no date, a filled picker is
  // emptied, and one already empty is skipped. The loop starts at 1, so the first separate date is
  // left alone.
  for (size_t I = 1; I < 4; ++I)
    if (!PickerDateSet(Dates[I]) && FPickers[I + 2]->Value())
      FPickers[I + 2]->SetValue(std::nullopt);
  // Enabled[0] is not used, so the first separate picker keeps its state.
  const std::array<bool, 4> Enabled = SeparatePickersEnabled(Dates);
  for (size_t I = 1; I < 4; ++I) FPickers[I + 2]->setEnabled(Enabled[I]);
}

// Index runs from 1 to 3, and 2 means FPickers[4]. Without a proposal the picker keeps its value.
// A proposed date that changes the picker goes through the change handler, which updates the later
// pickers.
void TFormDeliveryReportChoice::SeparatePickerEnter(int Index) {
  if (const std::optional<cairn::TDateTime> Date = ProposedSeparateDate(SeparateDates(), Index))
    FPickers[size_t(Index) + 2]->SetValue(*Date);
}

// ---- OK and the pop-up

TDeliveryReportRequest TFormDeliveryReportChoice::Request() const {
  // Copies the widgets' state into plain values, so the rules need no access to the dialog.
  // Services and ServicesChecked run in parallel and include the unticked items, as do the two
  // route lists; for ticks on the first and third of three services, the flags are true, false,
  // true.
  TDeliveryReportRequest R;
  R.ReportIndex = FReportName->currentIndex();
  R.ReportCaption = FromQString(FReportName->currentText());
  // 1 is the second tab added in the constructor. Both sets of dates are sent whichever page is
  // open, and this flag tells them apart.
  R.SeparateDates = FPages->currentIndex() == 1;
  R.Picker1 = ReportDateOf(FPickers[0]);
  R.Picker2 = ReportDateOf(FPickers[1]);
  R.SeparatePickers = SeparateDates();
  for (int I = 0; I < int(FServices->Items().size()); ++I) {
    R.Services.push_back(FromQString(FServices->Items()[I]));
    R.ServicesChecked.push_back(FServices->IsChecked(I));
  }
  R.ServicesText = FromQString(FServices->GetText());
  R.CentersMode = FCentersMode->isChecked();
  R.ExcludeRoutes = FExclude->isChecked();
  for (int I = 0; I < int(FRoutes->Items().size()); ++I) {
    R.Routes.push_back(FromQString(FRoutes->Items()[I]));
    R.RoutesChecked.push_back(FRoutes->IsChecked(I));
  }
  R.RoutesText = FromQString(FRoutes->GetText());
  R.Screen = FScreen->isChecked();
  R.Duplex = FDuplex->isChecked();
  return R;
}

void TFormDeliveryReportChoice::ButtonOKClick() {
  FOK->setEnabled(false);
  // closeEvent and done test this button, so disabling it blocks closing as well as Cancel.
  FCancel->setEnabled(false);
  // Declared before the run so that both buttons come back however the run ends; otherwise the
  // dialog could no longer be closed.
  cairn::TScopeExit Enable([this] {
    FOK->setEnabled(true);
    FCancel->setEnabled(true);
  });
  try {
    FRules->Run(Request());
  } catch (const std::exception& E) {
    // What no report builder caught, as the application shows it.
    LogError("TFormDeliveryReportChoice.ButtonOKClick", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormDeliveryReportChoice::EditReportDriverMessages1Click() {
  try {
    TFormEditDeliveryReportMessages Dialog(FModule, this);
    Dialog.exec();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormDeliveryReportChoice::ReportDesigner1Click() {
  // Created without a Qt parent, which leaves the unique pointer as the only owner. A null result
  // means there is no such window to open, and the user is told so.
  std::unique_ptr<QDialog> Designer =
      TWindowCatalogue::Instance().CreateDialog("TmyEndUserSolution", FModule, nullptr);
  if (!Designer) {
    FModule.Prompt().Show(pkInformation, NotAvailableText("Report Designer"));
    return;
  }
  Designer->exec();
}

void TFormDeliveryReportChoice::Close1Click() {
  // click does nothing on a disabled button, so the menu entry is held back during a run just as
  // Cancel is.
  FCancel->click();
}

}  // namespace bv
