/*
 * Shows the result of an intelligent browse in a grid, with an options dialog, a disease filter,
 * exports and a second window for household statistics. SelectDates drives it: it stores the
 * layout of the old view, runs the options dialog, passes the choices to FBrowse->Run and lets
 * ShowView bind the new table to the grid. The grid is given the address of a table held by
 * FBrowse, so it is cleared before a new run or a close. FLoaded tells whether a finished view is
 * on show, whose layout may be saved. Options, layouts and window positions are kept in the user's
 * ini file between sessions.
 */
#include "admin/ui/form_intelligent_browse.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "admin/ui/browse_grid.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/opener.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Day 0 of cairn::TDateTime is 30 December 1899, so 2 is 1 January 1900. The cast drops the time
// of day: 45292.75 gives 1 January 2024.
QDate QDateOf(cairn::TDateTime Date) {
  return QDate(1899, 12, 30).addDays(int64_t(Date));
}

// The way back from QDateOf for whole days: 1 January 1900 gives 2. An invalid date gives 0, since
// daysTo returns 0 for it.
cairn::TDateTime DateOf(const QDate& Date) {
  return cairn::TDateTime(QDate(1899, 12, 30).daysTo(Date));
}

std::optional<std::string> AskSaveFile(QWidget* Owner, const TSaveFileHook& Hook,
                                       const std::string& Caption, const std::string& DefaultExt,
                                       const std::string& Filter) {
  // A hook replaces the dialog completely and gets the arguments as they came, with the filter
  // still in its "Name|pattern" form.
  if (Hook) return Hook(Caption, DefaultExt, Filter);
  // The platform's filter "Name|pattern|..." in Qt's "Name (pattern);;..." form.
  QStringList Parts = ToQString(Filter).split('|');
  QStringList Filters;
  // Takes the parts in pairs: "Text|*.txt|All|*.*" becomes "Text (*.txt)" and "All (*.*)". A last
  // name without a pattern is dropped.
  for (int I = 0; I + 1 < Parts.size(); I += 2) Filters << Parts[I] + " (" + Parts[I + 1] + ")";
  QFileDialog Dialog(Owner, ToQString(Caption));
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilters(Filters);
  // Qt wants the bare suffix, so "*.xlsx" is cut to "xlsx". The dialog adds it to a name typed
  // without one.
  Dialog.setDefaultSuffix(ToQString(DefaultExt).remove("*."));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQString(Dialog.selectedFiles().first());
}

// The user-defined columns' captions, shown only while the main window shows their fields.
void SetUserDefinedColumns(TDataModule1& Module, TBrowseGrid& Grid) {
  for (const TUserDefinedColumn& Column : UserDefinedColumns(Module)) {
    Grid.SetColumnCaption(Column.Column, Column.Caption);
    Grid.SetColumnHidden(Column.Column,
                         !Module.Opener().UserDefinedClientFieldShown(Column.Number));
  }
}

// A push button in a QDialog is auto-default unless told otherwise, so Enter could press it. This
// turns that off.
QPushButton* NoDefaultButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* B = new QPushButton(Text, Parent);
  B->setObjectName(Name);
  B->setAutoDefault(false);
  return B;
}

}  // namespace

// ---- Options

TFormDateRange2::TFormDateRange2(TDataModule1& Module, QWidget* Parent)
    : TFormDateRange(Module, Parent) {
  setObjectName("FormDateRange2");
  setWindowTitle("Intelligent Browse Options");
  FSection = std::string(BrowseOptionsSection);
  FServiceGroup->setTitle("Options for the analysis:");
  ComboBoxService()->clear();
  // The order of the names must match TBrowseService, because Options() casts the index to it and
  // ServiceChanged compares the index with its values. The same goes for the disease names below
  // and TDiseaseFiltering.
  for (const std::string& Name : BrowseServiceNames()) ComboBoxService()->addItem(ToQString(Name));
  // This cast and the one for Outer below rely on the base class having used vertical box layouts;
  // nothing checks that at run time.
  auto* Layout = static_cast<QVBoxLayout*>(FServiceGroup->layout());
  Layout->insertWidget(0, new QLabel("Select a Service", FServiceGroup));
  auto* DiseaseLabel = new QLabel("Disease Filtering", FServiceGroup);
  FDiseases = new QComboBox(FServiceGroup);
  FDiseases->setObjectName("ComboBoxDiseases");
  for (const std::string& Name : DiseaseFilteringNames()) FDiseases->addItem(ToQString(Name));
  DiseaseLabel->setBuddy(FDiseases);
  FUnduplicated = new QCheckBox("Unduplicated Clients", FServiceGroup);
  FUnduplicated->setObjectName("CheckBoxUnduplicated");
  Layout->addWidget(DiseaseLabel);
  Layout->addWidget(FDiseases);
  Layout->addWidget(FUnduplicated);
  // The options come first, the range after them.
  auto* Outer = static_cast<QVBoxLayout*>(layout());
  // removeWidget takes the group out of the layout but leaves its parent as it is, so it can go
  // back in at the top.
  Outer->removeWidget(FServiceGroup);
  Outer->insertWidget(0, FServiceGroup);
  // Connected after the box is filled, so the selection made by adding the first item does not run
  // ServiceChanged here. showEvent calls it once the stored options are in.
  connect(ComboBoxService(), &QComboBox::currentIndexChanged, this, [this] { ServiceChanged(); });
  connect(DateTimePickerStart(), &TDBDateEdit::dateChanged, this,
          [this] { DateTimePickerStartChange(); });
  connect(DateTimePickerEnd(), &TDBDateEdit::dateChanged, this,
          [this] { DateTimePickerEndChange(); });
}

// Fits the dialog to the chosen service: the unduplicated box is for bsMeals alone, and
// bsAllClients needs no dates. With nothing chosen the index is -1, so the dates show and OK is
// off.
void TFormDateRange2::ServiceChanged() {
  const int Service = ComboBoxService()->currentIndex();
  FUnduplicated->setVisible(Service == bsMeals);
  FDateRange->setVisible(Service != bsAllClients);
  ButtonOK()->setEnabled(Service >= 0);
}

TBrowseOptions TFormDateRange2::Options() const {
  TBrowseOptions Options;
  // An index of -1 is raised to 0, so nothing chosen is read as the first value and not cast to
  // one outside the enum.
  Options.Service = static_cast<TBrowseService>(std::max(0, ComboBoxService()->currentIndex()));
  Options.Diseases = static_cast<TDiseaseFiltering>(std::max(0, FDiseases->currentIndex()));
  Options.UnduplicatedClients = FUnduplicated->isChecked();
  Options.Start = DateOf(DateTimePickerStart()->date());
  Options.End = DateOf(DateTimePickerEnd()->date());
  return Options;
}

// Calls the handler of QDialog directly, so any show handling of TFormDateRange is passed over and
// the stored options are loaded here instead.
void TFormDateRange2::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimised window returns.
  // Reading the file then would overwrite what the user has changed since.
  if (Event->spontaneous()) return;
  try {
    const TBrowseOptions Stored =
        ReadBrowseOptions(TIniFile(FModule.UserIniFileName()), cairn::Today());
    ComboBoxService()->setCurrentIndex(Stored.Service);
    FDiseases->setCurrentIndex(Stored.Diseases);
    FUnduplicated->setChecked(Stored.UnduplicatedClients);
    DateTimePickerStart()->setDate(QDateOf(Stored.Start));
    DateTimePickerEnd()->setDate(QDateOf(Stored.End));
  } catch (const std::exception& E) {
    LogError("TFormDateRange2.FormShow", E.what());
  }
  // Called here as well because setCurrentIndex signals nothing when the stored service is already
  // current, and a failed read may not reach it at all.
  ServiceChanged();
  ButtonCancel()->setEnabled(true);
}

// Runs however the dialog was left, so the choices are stored after Cancel too, and the next
// showEvent reads them back.
void TFormDateRange2::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) try {
      TIniFile Ini(FModule.UserIniFileName());
      WriteBrowseOptions(Ini, Options());
    } catch (const std::exception& E) {
      LogError("TFormDateRange2.FormHide", E.what());
    }
  QDialog::hideEvent(Event);
}

// ---- Exports

void ExportBrowseGrid(QWidget* Owner, TDataModule1& Module, const TBrowseGrid& Grid, bool Excel,
                      bool ExpandGroups, const TSaveFileHook& AskFile, const char* Context) {
  // Asks for the file, writes it and reports the end. A cancelled dialog or an empty name returns
  // with no message; a failure is logged under Context and shown.
  try {
    const std::optional<std::string> FileName =
        Excel ? AskSaveFile(Owner, AskFile, "Save Intelligent Browse to Excel", "*.xlsx",
                            "Excel files *.xlsx|*.xlsx|All Files|*.*")
              : AskSaveFile(Owner, AskFile, "Save Intelligent Browse to Text", "*.txt",
                            "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All "
                            "Files|*.*");
    if (!FileName || FileName->empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The inner try makes sure that the wait cursor comes off on any exception before the outer
    // handler shows its message. The bare throw passes the same exception on.
    try {
      if (Excel)
        WriteExcelWorkbook(Grid.Contents("Intelligent Browse", ExpandGroups), *FileName);
      else
        // Text always has every group expanded, a tab between values and each one quoted.
        WriteGridExport(Grid.Contents("Intelligent Browse", true), "B", *FileName);
    } catch (...) {
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
    Module.Prompt().Show(pkInformation, FinishedExportingText);
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    Module.Prompt().Show(pkError, E.what());
  }
}

// ---- Household member statistics

TFormIntelBrowseHouseholdStats::TFormIntelBrowseHouseholdStats(TDataModule1& Module,
                                                               TIntelligentBrowse& Browse,
                                                               QWidget* Parent)
    : QDialog(Parent), FModule(Module), FBrowse(Browse) {
  setObjectName("FormIntelBrowseHouseholdStats");
  setWindowTitle("Household Member Statistics");
  resize(820, 480);
  auto* Refresh = NoDefaultButton(this, "ButtonRefresh", "Refresh Data");
  auto* Excel = NoDefaultButton(this, "ButtonExcel", "Export to Excel");
  auto* Text = NoDefaultButton(this, "ButtonText", "Export to Delimited Text");
  FExpand = new QCheckBox("Expand all groupings", this);
  FExpand->setObjectName("CheckBoxExpand");
  FExpand->setChecked(true);
  auto* Close = NoDefaultButton(this, "ButtonClose", "Close");
  auto* Bar = new QHBoxLayout;
  for (QWidget* W : std::initializer_list<QWidget*>{Refresh, Excel, Text, FExpand})
    Bar->addWidget(W);
  Bar->addStretch();
  Bar->addWidget(Close);
  FGrid = new TBrowseGrid(this);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Bar);
  Layout->addWidget(FGrid, 1);
  // The constructor loads no data; the grid stays empty until RefreshData runs, from this button
  // or from DisplayHouseholdStats.
  connect(Refresh, &QPushButton::clicked, this, [this] { RefreshData(); });
  connect(Excel, &QPushButton::clicked, this, [this] {
    ExportBrowseGrid(this, FModule, *FGrid, true, FExpand->isChecked(), AskFile,
                     "TFormIntelBrowseHouseholdStats.ExportToExcel");
  });
  connect(Text, &QPushButton::clicked, this, [this] {
    ExportBrowseGrid(this, FModule, *FGrid, false, true, AskFile,
                     "TFormIntelBrowseHouseholdStats.ExportToText");
  });
  connect(Close, &QPushButton::clicked, this, &QDialog::close);
  // A stored position that cannot be used is logged and nothing more, so the window still opens,
  // with the size set above.
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, "IntelBrowseHouseholdStats", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormIntelBrowseHouseholdStats.FormCreate", E.what());
  }
}

// Closing just hides this window, as its owner keeps it for the next time, so the position is
// saved when it is destroyed. The exception is caught because one leaving a destructor would end
// the program.
TFormIntelBrowseHouseholdStats::~TFormIntelBrowseHouseholdStats() {
  try {
    SaveFormPos(TPositionedWidget(*this), "IntelBrowseHouseholdStats", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormIntelBrowseHouseholdStats.FormDestroy", E.what());
  }
}

// The grid gets the address of FTable, so it is emptied before the table is replaced, and the
// table is a member so that it outlives this call. If the statistics cannot be read, the grid
// stays empty.
void TFormIntelBrowseHouseholdStats::RefreshData() {
  setWindowTitle("Household Member Meal Deliveries");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    FGrid->Clear();
    FTable = FBrowse.HouseholdStatistics();
    FGrid->SetColumnCaption("Number_Deliveries", "# Deliveries");
    FGrid->SetColumnCaption("Number_Meals", "# Meals");
    FGrid->SetTable(&FTable, HouseholdSummaries());
    SetUserDefinedColumns(FModule, *FGrid);
  } catch (const std::exception& E) {
    QApplication::restoreOverrideCursor();
    LogException("TFormIntelBrowseHouseholdStats.RefreshData", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  QApplication::restoreOverrideCursor();
}

void TFormIntelBrowseHouseholdStats::closeEvent(QCloseEvent* Event) {
  try {
    // The grid lets go of the rows before the statistics behind them are closed. A failure is
    // logged and does not keep the window open.
    FGrid->Clear();
    FBrowse.CloseHouseholdStatistics();
  } catch (const std::exception& E) {
    LogError("TFormIntelBrowseHouseholdStats.FormClose", E.what());
  }
  QDialog::closeEvent(Event);
}

// ---- The browse

TFormIntelligentBrowse::TFormIntelligentBrowse(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormIntelligentBrowse");
  setWindowTitle("Intelligent Browse");
  resize(1000, 640);
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  auto* Menu = new QMenuBar(this);
  QMenu* Data = Menu->addMenu("&Data");
  QAction* SelectDatesAction = Data->addAction("Select Dates", this, [this] { SelectDates(); });
  SelectDatesAction->setObjectName("ActionSelectDates");
  QAction* PrintAction = Data->addAction("&Print");
  PrintAction->setEnabled(false);
  Data->addSeparator();
  Data->addAction("&Close", this, &QDialog::close);

  FSelectDates = NoDefaultButton(this, "ButtonSelectDates", "Select Dates");
  FExcel = NoDefaultButton(this, "ButtonExcel", "Export to Excel");
  FText = NoDefaultButton(this, "ButtonText", "Export to Delimited Text");
  FExpand = new QCheckBox("Expand all groupings", this);
  FExpand->setObjectName("CheckBoxExpand");
  FExpand->setChecked(true);
  FHousehold = NoDefaultButton(this, "ButtonHouseholdStats", "Display Household Stats");
  // SelectDates shows this button after a run whose service has household statistics.
  FHousehold->setVisible(false);
  FPrint = NoDefaultButton(this, "ButtonPrint", "&Print");
  FPrint->setEnabled(false);
  FClose = NoDefaultButton(this, "ButtonClose", "&Close");
  auto* Bar = new QHBoxLayout;
  for (QWidget* W :
       std::initializer_list<QWidget*>{FSelectDates, FExcel, FText, FExpand, FHousehold})
    Bar->addWidget(W);
  Bar->addStretch();
  Bar->addWidget(FPrint);
  Bar->addWidget(FClose);

  auto* DiseasePane = new QWidget(this);
  FDiseaseLabel = new QLabel("Disease List for Filtering Clients", DiseasePane);
  FDiseaseList = new QListWidget(DiseasePane);
  FDiseaseList->setObjectName("GridDiseases");
  FDiseaseList->setFlow(QListView::LeftToRight);
  FDiseaseList->setWrapping(true);
  FDiseaseList->setMaximumHeight(90);
  FDiseaseLabel->setBuddy(FDiseaseList);
  auto* DiseaseLayout = new QVBoxLayout(DiseasePane);
  DiseaseLayout->setContentsMargins(0, 0, 0, 0);
  DiseaseLayout->addWidget(FDiseaseLabel);
  DiseaseLayout->addWidget(FDiseaseList);
  // SelectDates finds the panel by this name, as no member points to it. Changing it here alone
  // would make findChild return null there.
  DiseasePane->setObjectName("PanelDiseases");
  DiseasePane->setVisible(false);

  FGrid = new TBrowseGrid(this);
  FGrid->setObjectName("GridBrowse");
  FGrid->setVisible(false);
  FClientDiseases = new QTableWidget(this);
  FClientDiseases->setObjectName("GridClientDiseases");
  FClientDiseases->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FClientDiseases->setMaximumHeight(110);
  FClientDiseases->setVisible(false);

  auto* Layout = new QVBoxLayout(this);
  Layout->setMenuBar(Menu);
  Layout->addLayout(Bar);
  Layout->addWidget(DiseasePane);
  Layout->addWidget(FGrid, 1);
  Layout->addWidget(FClientDiseases);

  connect(FSelectDates, &QPushButton::clicked, this, [this] { SelectDates(); });
  connect(FExcel, &QPushButton::clicked, this, [this] { ExportToExcel(); });
  connect(FText, &QPushButton::clicked, this, [this] { ExportToText(); });
  connect(FHousehold, &QPushButton::clicked, this, [this] { DisplayHouseholdStats(); });
  connect(FClose, &QPushButton::clicked, this, &QDialog::close);
  // Applies the filter on each tick. SelectDates blocks this signal while it rebuilds the list.
  connect(FDiseaseList, &QListWidget::itemChanged, this, [this] { DiseaseFilterChanged(); });
  connect(FGrid, &TBrowseGrid::CurrentRowChanged, this,
          [this](int Row) { ShowClientDiseases(Row); });

  // FormCreate: the position, the placeholder client row, the options dialog.
  try {
    // A position that cannot be restored is logged, and the window opens without it.
    TPositionedWidget Window(*this);
    SetFormPos(Window, "IntelligentBrowse", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormIntelligentBrowse.FormCreate", E.what());
  }
  // Made outside the try, so a failure leaves the constructor: the other methods use FBrowse and
  // FOptions without a null check. FOptions has this window as its parent too, but the members are
  // destroyed before Qt deletes the children, and the dialog then takes itself off the parent's
  // list.
  FBrowse = std::make_unique<TIntelligentBrowse>(FModule);
  FOptions = std::make_unique<TFormDateRange2>(FModule, this);
}

TFormIntelligentBrowse::~TFormIntelligentBrowse() {
  // The statistics window was given a reference to *FBrowse. As a child it would be deleted by the
  // base destructor, after FBrowse is gone, so it is deleted here first.
  delete FHouseholdStats;
  FHouseholdStats = nullptr;
  try {
    SaveFormPos(TPositionedWidget(*this), "IntelligentBrowse", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormIntelligentBrowse.FormDestroy", E.what());
  }
}

void TFormIntelligentBrowse::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Opens the options by itself on the first real show only. The call is queued so that the window
  // is up before the modal dialog starts.
  if (FShown || Event->spontaneous()) return;
  FShown = true;
  QMetaObject::invokeMethod(
      this, [this] { SelectDates(); }, Qt::QueuedConnection);
}

// An exception skips the steps that remain, but it is logged and the window still closes through
// QDialog::done.
void TFormIntelligentBrowse::done(int Result) {
  // Every way of closing (the button, the window's close box, Esc) ends here.
  try {
    if (FHouseholdStats && FHouseholdStats->isVisible()) FHouseholdStats->close();
    // The order matters: the layout is saved while the grid still has its view and FLoaded is set.
    // Then FLoaded is cleared, so a later StoreLayouts does nothing, and the grid is emptied
    // before FBrowse closes the data behind it.
    StoreLayouts();
    FLoaded = false;
    FGrid->Clear();
    FBrowse->Close();
  } catch (const std::exception& E) {
    LogError("TFormIntelligentBrowse.FormClose", E.what());
  }
  QDialog::done(Result);
}

// Gives each service an ini section of its own, such as "IntelligentBrowse_Meals". Views is
// indexed by TBrowseService, so a value added to or moved in that enum needs the same change here.
// The service comes from FBrowse, that is from the view on show, not from what the options dialog
// holds.
std::string TFormIntelligentBrowse::LayoutSection() const {
  static const char* const Views[] = {"Meals", "Counseling", "AllServices", "AllClients",
                                      "Assessments"};
  return std::string("IntelligentBrowse_") + Views[FBrowse->Options().Service];
}

void TFormIntelligentBrowse::StoreLayouts() {
  // Without a finished view there is no layout worth keeping, and saving the empty grid would
  // overwrite the stored one.
  if (!FLoaded) return;
  TIniFile Ini(FModule.UserIniFileName());
  FGrid->SaveLayout(Ini, LayoutSection());
}

void TFormIntelligentBrowse::SelectDates() {
  try {
    // Must come before Run, since LayoutSection takes the service from FBrowse and would then name
    // the new view's section for the old layout. A failure is logged and does not stop the new
    // selection.
    StoreLayouts();
  } catch (const std::exception& E) {
    LogError("TFormIntelligentBrowse.StoreLayouts", E.what());
  }
  // Cancelling leaves the view on show as it is, with FLoaded still set.
  if (RunModal(*FOptions, OnDialogShown) != QDialog::Accepted) return;
  const TBrowseOptions Options = FOptions->Options();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // The old view is taken down before Run replaces its data. If Run throws, the grid stays
    // hidden and FLoaded false, so no layout is saved for a view that never came up.
    FGrid->Clear();
    FGrid->setVisible(false);
    FHousehold->setVisible(false);
    FClientDiseases->setVisible(false);
    FLoaded = false;
    const bool Filtering = Options.Diseases != dfNone;
    findChild<QWidget*>("PanelDiseases")->setVisible(Filtering);
    setWindowTitle(ToQString(BrowseCaption(Options)));
    FBrowse->Run(Options);
    if (Filtering) {
      // The diseases chosen before stay chosen while they are still listed.
      std::set<int32_t> Chosen;
      // Collected by ID before the list is cleared. With 3 and 7 ticked and a new list of 7 and 9,
      // 7 is ticked again, 9 is not, and 3 is dropped.
      for (int I = 0; I < FDiseaseList->count(); ++I)
        if (FDiseaseList->item(I)->checkState() == Qt::Checked)
          Chosen.insert(FDiseaseList->item(I)->data(Qt::UserRole).toInt());
      // Keeps itemChanged from applying the filter for each row added. The block ends with this
      // scope, and the filter is applied once after ShowView.
      const QSignalBlocker Block(FDiseaseList);
      FDiseaseList->clear();
      for (const TDisease& Disease : FBrowse->Diseases()) {
        auto* Item = new QListWidgetItem(ToQString(Disease.Name), FDiseaseList);
        Item->setData(Qt::UserRole, Disease.ID);
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        Item->setCheckState(Chosen.count(Disease.ID) ? Qt::Checked : Qt::Unchecked);
      }
    }
    ShowView();
    // Has to follow ShowView, which gives the grid the table and the row filter that Refilter
    // works with.
    if (Filtering) DiseaseFilterChanged();
    const bool Households = Options.Service == bsMeals || Options.Service == bsAllServices;
    FHousehold->setVisible(Households);
    // A statistics window left open from an earlier run is closed when the new service offers
    // none.
    if (!Households && FHouseholdStats && FHouseholdStats->isVisible()) FHouseholdStats->close();
  } catch (const std::exception& E) {
    QApplication::restoreOverrideCursor();
    LogException("TFormIntelligentBrowse.SelectDates", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  QApplication::restoreOverrideCursor();
}

// Binds the table of the last run to the grid, lets FBrowse->Accepts decide which rows show, and
// restores the layout stored for the service.
void TFormIntelligentBrowse::ShowView() {
  const TBrowseService Service = FBrowse->Options().Service;
  FGrid->SetTable(&FBrowse->Table(), ViewSummaries(Service),
                  [this](size_t Row) { return FBrowse->Accepts(Row); });
  const TIniFile Ini(FModule.UserIniFileName());
  // For bsMeals a false result brings the warning and a second try with false as the last
  // argument. For the other services it passes without a message.
  if (!FGrid->RestoreLayout(Ini, LayoutSection()) && Service == bsMeals) {
    FModule.Prompt().Show(pkWarning,
                          "Due to an internal error, your prior filter has been deactivated.\r\n"
                          "It may erroneously still appear in the filter bar.");
    FGrid->RestoreLayout(Ini, LayoutSection(), false);
  }
  // Comes after the layout, so the captions and hidden states set here have the last word over
  // what was restored.
  SetUserDefinedColumns(FModule, *FGrid);
  FGrid->setVisible(true);
  // Set last, so an exception on the way leaves it false and StoreLayouts will not save a
  // half-built view.
  FLoaded = true;
}

// Passes the IDs of all ticked diseases to FBrowse and has the grid filter its rows again through
// Accepts, so no new Run is needed. With nothing ticked an empty list is passed.
void TFormIntelligentBrowse::DiseaseFilterChanged() {
  try {
    std::vector<int32_t> Chosen;
    for (int I = 0; I < FDiseaseList->count(); ++I)
      if (FDiseaseList->item(I)->checkState() == Qt::Checked)
        Chosen.push_back(FDiseaseList->item(I)->data(Qt::UserRole).toInt());
    FBrowse->SetDiseaseFilter(Chosen);
    FGrid->Refilter();
  } catch (const std::exception& E) {
    LogException("TFormIntelligentBrowse.DiseaseFilterChanged", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Shows the diseases of the client in the grid's current row, or hides the lower table when the
// run had no disease filtering. TableRow is an index into Table.Rows; a negative one, or a table
// without a Person_ID column, leaves the lower table empty.
void TFormIntelligentBrowse::ShowClientDiseases(int TableRow) {
  const bool Filtering = FBrowse->Options().Diseases != dfNone;
  FClientDiseases->setVisible(Filtering);
  if (!Filtering) return;
  FClientDiseases->clear();
  // clear() removes the items and headers but keeps the dimensions, so the rows have to go
  // separately.
  FClientDiseases->setRowCount(0);
  const TBrowseTable& Table = FBrowse->Table();
  const int Person = Table.ColumnIndex("Person_ID");
  if (TableRow < 0 || Person < 0) return;
  try {
    // stoi throws if the ID is empty or does not start with a number. The catch below then logs it
    // without a prompt, since a message on each row change would get in the way, and the table
    // stays empty.
    const TBrowseTable Details =
        FBrowse->ClientDiseases(std::stoi(Table.Rows[static_cast<size_t>(TableRow)][Person]));
    FClientDiseases->setColumnCount(static_cast<int>(Details.Columns.size()));
    QStringList Captions;
    for (const std::string& Column : Details.Columns) Captions << ToQString(Column);
    FClientDiseases->setHorizontalHeaderLabels(Captions);
    FClientDiseases->setRowCount(static_cast<int>(Details.Rows.size()));
    // The row and column counts are set before this, because setItem needs the cell to exist. The
    // table then owns the items, so nothing here deletes them.
    for (size_t R = 0; R < Details.Rows.size(); ++R)
      for (size_t C = 0; C < Details.Columns.size(); ++C)
        FClientDiseases->setItem(static_cast<int>(R), static_cast<int>(C),
                                 new QTableWidgetItem(ToQString(Details.Rows[R][C])));
  } catch (const std::exception& E) {
    LogError("TFormIntelligentBrowse.ShowClientDiseases", E.what());
  }
}

void TFormIntelligentBrowse::ExportToExcel() {
  ExportBrowseGrid(this, FModule, *FGrid, true, FExpand->isChecked(), AskFile,
                   "TFormIntelligentBrowse.ExportToExcel");
}

// The expand box is not read here: for text ExportBrowseGrid expands the groups itself, whatever
// this argument says.
void TFormIntelligentBrowse::ExportToText() {
  ExportBrowseGrid(this, FModule, *FGrid, false, true, AskFile,
                   "TFormIntelligentBrowse.ExportToText");
}

// Creates the window on first use and keeps it for later calls. The file hook is handed over at
// that moment only, so one set afterwards does not reach it.
void TFormIntelligentBrowse::DisplayHouseholdStats() {
  if (!FHouseholdStats) {
    FHouseholdStats = new TFormIntelBrowseHouseholdStats(FModule, *FBrowse, this);
    FHouseholdStats->AskFile = AskFile;
  }
  FHouseholdStats->show();
  // Runs on every call, also when the window is already open, so the figures match the latest
  // browse.
  FHouseholdStats->RefreshData();
}

// Has to run before the catalogue is asked for this name. The lambda captures nothing, so it stays
// valid after this function returns, and the explicit unique_ptr<QDialog> gives it the base class
// as its return type.
void RegisterIntelligentBrowseWindows() {
  TWindowCatalogue::Instance().RegisterDialog(
      "TFormIntelligentBrowse", [](TDataModule1& Module, QWidget* Owner) {
        return std::unique_ptr<QDialog>(std::make_unique<TFormIntelligentBrowse>(Module, Owner));
      });
}

}  // namespace bv
