/*
 * Offers the mapping options for a set of deliveries and lets the user edit each route's flags and
 * its starting and ending locations. FRules holds the route rows: ShowRoutes copies them into the
 * grid, and CellChanged writes edits straight back, with FShowing keeping the filling of the grid
 * from being taken for an edit. OK builds the selected routes, installs a callback for the
 * WorkWave upload and the directions, and then starts ProcedeWithMapping. Closing stores the
 * position, the option and the file name once.
 */
#include "routing/ui/form_mapping_options_for_deliveries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/engine.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"
#include "routing/busy_window.h"
#include "routing/mapping_options.h"
#include "routing/order_routes_rules.h"
#include "routing/route_optimisation_rules.h"
#include "routing/ui/form_google_routing.h"

namespace bv {

namespace {

constexpr const char* MappingPositionKey = "FormMappingForDeliveries";

// The grid's columns: the route, its three flags and the starting location, then the ending
// flag and location.
constexpr int ColRoute = 0, ColGenerate = 1, ColOptimize = 2, ColAddStarting = 3, ColStarting = 4;
constexpr int LocationColumns = 6;  // code, name, address, city, state, ZIP
// The later positions follow from the earlier ones: with ColStarting at 4 and six location
// columns, ColAddEnding is 10, ColEnding 11 and ColumnCount 17. A column added in front shifts
// them all, and the titles in the constructor must follow the same order.
constexpr int ColAddEnding = ColStarting + LocationColumns;
constexpr int ColEnding = ColAddEnding + 1;
constexpr int ColumnCount = ColEnding + LocationColumns;

// Part counts in the order of the location columns, 0 for the code up to 5 for the ZIP, and is not
// range-checked. The result points into L, so callers can both read and assign through it.
std::string* LocationPart(TRouteLocation& L, int Part) {
  std::string* Parts[] = {&L.Dist_Center_Cd, &L.Name, &L.Address, &L.City, &L.State, &L.ZIP};
  return Parts[Part];
}

// Gives the flag behind a grid column, or null if the column holds none, so it also serves as the
// test for check box columns.
bool* FlagOf(TRouteUsed& Row, int Column) {
  switch (Column) {
    case ColGenerate:
      return &Row.Generate;
    case ColOptimize:
      return &Row.Optimize;
    case ColAddStarting:
      return &Row.Include_Starting;
    case ColAddEnding:
      return &Row.Include_Ending;
    default:
      return nullptr;
  }
}

}  // namespace

// Builds and connects all controls before FormShow fills them, so handlers already react to the
// restored option. DeliveriesSQLName is kept as the source of the routes and used again for the
// mapping. FDialogs points at the owned dialogs unless it is redirected elsewhere.
TFormMappingOptionsForDeliveries::TFormMappingOptionsForDeliveries(TDataModule1& Module,
                                                                   std::string DeliveriesSQLName,
                                                                   QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FDeliveriesSQLName(std::move(DeliveriesSQLName)),
      FRules(Module),
      FOwnDialogs(std::make_unique<TQtFileDialogs>(this)),
      FDialogs(FOwnDialogs.get()) {
  setObjectName("FormMappingOptionsForDeliveries");
  setWindowTitle("Mapping Options");
  auto* Layout = new QVBoxLayout(this);

  auto* Top = new QHBoxLayout;
  auto* OptionGroup = new QGroupBox("Select a mapping option", this);
  auto* OptionLayout = new QVBoxLayout(OptionGroup);
  FOption = new QComboBox(OptionGroup);
  FOption->setObjectName("RzComboBoxMappingOption");
  for (const std::string& Caption : DeliveriesMappingOptionCaptions())
    FOption->addItem(ToQString(Caption));
  // Qt selects the first entry as soon as it is added; this takes the selection back, so nothing
  // is chosen until FormShow finds a valid stored option.
  FOption->setCurrentIndex(-1);
  OptionLayout->addWidget(FOption);
  FOptimize = new QCheckBox("&Optimize and Retrieve Stops", OptionGroup);
  FOptimize->setObjectName("CheckBoxOptimizeAndRetrieve");
  OptionLayout->addWidget(FOptimize);
  // The route-planning upload reads it; it is never offered.
  FRetain = new QCheckBox("Optimize only, retain currently assigned routes", OptionGroup);
  FRetain->setObjectName("CheckBoxRetainRoutes");
  FRetain->hide();
  OptionLayout->addWidget(FRetain);
  Top->addWidget(OptionGroup, 1);

  auto* LabelGroup = new QGroupBox("Pushpin Labels", this);
  auto* LabelLayout = new QVBoxLayout(LabelGroup);
  FLabels = new QComboBox(LabelGroup);
  FLabels->setObjectName("RzComboBoxLabelOptions");
  // Here the automatic selection of the first entry is kept, so a label is chosen from the start.
  // The choice is not stored on closing.
  for (const std::string& Caption : PushpinLabelCaptions()) FLabels->addItem(ToQString(Caption));
  LabelLayout->addWidget(FLabels);
  LabelLayout->addStretch(1);
  Top->addWidget(LabelGroup, 1);
  Layout->addLayout(Top);

  auto* FileGroup = new QGroupBox("Export File Name", this);
  FileGroup->setObjectName("GroupBoxFileName");
  auto* FileRow = new QHBoxLayout(FileGroup);
  FFileName = new QLineEdit(FileGroup);
  FFileName->setObjectName("RzButtonEditFileName");
  FBrowse = new QPushButton("...", FileGroup);
  FBrowse->setObjectName("RzButtonEditFileNameButton");
  FBrowse->setAutoDefault(false);
  FileRow->addWidget(FFileName, 1);
  FileRow->addWidget(FBrowse);
  Layout->addWidget(FileGroup);

  FGrid = new QTableWidget(0, ColumnCount, this);
  FGrid->setObjectName("wwDBGridGenerateOptions");
  QStringList Titles = {"Rte", "Generate\nDirections", "Optimize", "Add\nStarting"};
  const QStringList Parts = {"Code", "Name", "Address", "City", "State", "ZIP"};
  // Only the first column of a group carries the heading; the others begin with a line break so
  // that their names line up on the second line: "Starting Location\nCode", then "\nName".
  for (int I = 0; I < LocationColumns; ++I)
    Titles << (I == 0 ? "Starting Location\n" : "\n") + Parts[I];
  Titles << "Add\nEnding";
  for (int I = 0; I < LocationColumns; ++I)
    Titles << (I == 0 ? "Ending Location\n" : "\n") + Parts[I];
  FGrid->setHorizontalHeaderLabels(Titles);
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  Layout->addWidget(FGrid, 1);

  FPopup = new QMenu(this);
  FPopup->setObjectName("PopupMenuGenerateOptions");
  AddCommand("Select all routes for routing", {TRouteFlag::Generate}, true);
  AddCommand("Deselect all routes for routing", {TRouteFlag::Generate}, false);
  FPopup->addSeparator();
  AddCommand("Select all routes for mapping and optimization",
             {TRouteFlag::Generate, TRouteFlag::Optimize}, true);
  AddCommand("Deselect all routes for mapping and optimization",
             {TRouteFlag::Generate, TRouteFlag::Optimize}, false);
  FPopup->addSeparator();
  AddCommand("Assign the starting location to all routes", {TRouteFlag::Include_Starting}, true);
  AddCommand("Remove  the starting location to all routes", {TRouteFlag::Include_Starting}, false);
  FPopup->addSeparator();
  AddCommand("Assign the ending location to all routes", {TRouteFlag::Include_Ending}, true);
  AddCommand("Remove  the ending location to all routes", {TRouteFlag::Include_Ending}, false);
  // The signal's point is relative to the grid's viewport, not to the grid with its headers, so it
  // has to be converted through the viewport.
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { FPopup->popup(FGrid->viewport()->mapToGlobal(P)); });

  auto* Buttons = new QDialogButtonBox(this);
  // A button with the action role neither accepts nor rejects the dialog, so OK only runs
  // BtnOKClick, which does not close the window itself.
  FOK = Buttons->addButton("OK", QDialogButtonBox::ActionRole);
  FOK->setObjectName("BtnOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("BtnCancel");
  connect(FOK, &QPushButton::clicked, this, &TFormMappingOptionsForDeliveries::BtnOKClick);
  connect(Buttons, &QDialogButtonBox::rejected, this, [this] {
    // Set before reject, so that the pressed button is already known when done runs.
    cWhichButton = "ButtonCancel";
    reject();
  });
  Layout->addWidget(Buttons);

  connect(FOption, &QComboBox::currentIndexChanged, this, [this] { OptionChange(); });
  connect(FFileName, &QLineEdit::textChanged, this, [this] { EnableOKButton(); });
  connect(FLabels, &QComboBox::currentIndexChanged, this, [this] {
    FOptimize->setEnabled(DeliveriesLabelAllowsOptimize(FLabels->currentIndex()));
  });
  connect(FBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(FGrid, &QTableWidget::cellChanged, this, &TFormMappingOptionsForDeliveries::CellChanged);
  // A check box toggles with one click anywhere in its cell.
  connect(FGrid, &QTableWidget::cellClicked, this, [this](int Row, int Column) {
    QTableWidgetItem* Item = FGrid->item(Row, Column);
    // Probe is only there to ask whether the column holds a flag; its values are not used.
    TRouteUsed Probe;
    if (Item == nullptr || FlagOf(Probe, Column) == nullptr) return;
    // Changing the state fires cellChanged, and CellChanged then stores the flag in the route. No
    // separate write is needed here.
    Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  FormShow();
  // The default size comes first, so that it cannot override a position and size restored by
  // SetFormPos.
  resize(1100, 460);
  TPositionedWidget Position(*this);
  SetFormPos(Position, MappingPositionKey, FModule.UserIniFileName());
}

TFormMappingOptionsForDeliveries::~TFormMappingOptionsForDeliveries() = default;

std::string TFormMappingOptionsForDeliveries::IniFileName() const {
  return DataDirectoryFile(FModule, "Brondevalle.ini");
}

void TFormMappingOptionsForDeliveries::AddCommand(const char* Caption,
                                                  std::initializer_list<TRouteFlag> Flags,
                                                  bool Value) {
  // An initializer list only refers to a temporary array that is gone after the call, while the
  // menu action runs much later, so the flags are copied into a vector for the lambda to keep.
  const std::vector<TRouteFlag> Kept(Flags);
  FPopup->addAction(Caption, this, [this, Kept, Value] {
    // The rules change the routes, not the grid, so the whole grid is filled again afterwards;
    // painting is held back until that is done.
    FGrid->setUpdatesEnabled(false);
    for (const TRouteFlag Flag : Kept) FRules.SetAll({Flag}, Value);
    ShowRoutes();
    FGrid->setUpdatesEnabled(true);
  });
}

// Runs from the constructor, so the exception thrown on failure means that the window is never
// created. The caller receives it with the original message appended.
void TFormMappingOptionsForDeliveries::FormShow() {
  cWhichButton.clear();
  try {
    FRules.Open(FDeliveriesSQLName);
    ShowRoutes();
    const TDeliveriesMappingSettings S = ReadDeliveriesMappingSettings(TIniFile(IniFileName()));
    // A stored option outside the list selects nothing: with three entries, 0 to 2 are accepted,
    // while 3 or -1 gives -1.
    FOption->setCurrentIndex(S.Action >= 0 && S.Action < FOption->count() ? S.Action : -1);
    FFileName->setText(ToQString(S.FileName));
  } catch (const std::exception& E) {
    throw cairn::Exception(
        std::string("Unexpected error while creating the Mapping Options form: ") + E.what());
  }
  // Called explicitly because setCurrentIndex sends no signal when the index stays at -1, and the
  // controls would keep their initial states.
  OptionChange();
  // OptionChange looks at the option alone, so the label's condition is added afterwards: the box
  // is enabled only if both allow it.
  FOptimize->setEnabled(FOptimize->isEnabled() &&
                        DeliveriesLabelAllowsOptimize(FLabels->currentIndex()));
}

void TFormMappingOptionsForDeliveries::ShowRoutes() {
  // Filling cells fires cellChanged for each of them; with the flag set, CellChanged ignores these
  // signals.
  FShowing = true;
  FGrid->setRowCount(static_cast<int>(FRules.Routes().size()));
  for (int Row = 0; Row < FGrid->rowCount(); ++Row) ShowRow(Row);
  FGrid->resizeColumnsToContents();
  FShowing = false;
}

void TFormMappingOptionsForDeliveries::ShowRow(int Row) {
  // The former value is put back at the end instead of false, because ShowRoutes calls this for
  // every row and needs the flag to stay set until its last one. CenterCloseUp calls it with the
  // flag clear.
  const bool Was = FShowing;
  FShowing = true;
  TRouteUsed& R = FRules.Routes()[static_cast<size_t>(Row)];
  // The table takes ownership of each new item and deletes the one it replaces, so showing a row
  // again leaks nothing.
  const auto Text = [this, Row](int Column, const std::string& Value, bool Editable) {
    auto* Item = new QTableWidgetItem(ToQString(Value));
    if (!Editable) Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
    FGrid->setItem(Row, Column, Item);
  };
  Text(ColRoute, R.Route_ID, false);
  for (const int Column : {ColGenerate, ColOptimize, ColAddStarting, ColAddEnding}) {
    auto* Item = new QTableWidgetItem;
    // The cell's click toggles it (not the indicator alone).
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Item->setCheckState(*FlagOf(R, Column) ? Qt::Checked : Qt::Unchecked);
    FGrid->setItem(Row, Column, Item);
  }
  for (const bool Starting : {true, false}) {
    TRouteLocation& L = Starting ? R.Starting : R.Ending;
    const int First = Starting ? ColStarting : ColEnding;
    // Starts at 1 because the code, part 0, is shown by the combo box placed in the first column
    // of the group.
    for (int Part = 1; Part < LocationColumns; ++Part)
      Text(First + Part, *LocationPart(L, Part), true);
    // The box is created once per cell and reused when the row is shown again, so its signal is
    // connected once. The connection captures the row number, which would go stale if rows were
    // sorted or moved.
    QComboBox* Box = CenterBox(Row, Starting);
    if (Box == nullptr) {
      Box = new QComboBox(FGrid);
      Box->setObjectName(Starting ? "wwDBLookupComboStartingCD" : "wwDBLookupComboEndingCD");
      Box->addItem("");
      for (const TRouteLocation& C : FRules.Centers()) Box->addItem(ToQString(C.Dist_Center_Cd));
      FGrid->setCellWidget(Row, First, Box);
      connect(Box, &QComboBox::activated, this,
              [this, Row, Starting] { CenterCloseUp(Row, Starting); });
    }
    const QSignalBlocker Quiet(Box);
    // A code that is not among the centers is not found, and -1 becomes 0, the blank entry. Only
    // the display is affected: the route keeps its code until the user picks an entry.
    Box->setCurrentIndex(std::max(Box->findText(ToQString(L.Dist_Center_Cd)), 0));
  }
  FShowing = Was;
}

QComboBox* TFormMappingOptionsForDeliveries::CenterBox(int Row, bool Starting) const {
  return qobject_cast<QComboBox*>(FGrid->cellWidget(Row, Starting ? ColStarting : ColEnding));
}

void TFormMappingOptionsForDeliveries::CellChanged(int Row, int Column) {
  // Ignores changes made by the program itself and rows without a matching route.
  if (FShowing || Row < 0 || Row >= static_cast<int>(FRules.Routes().size())) return;
  TRouteUsed& R = FRules.Routes()[static_cast<size_t>(Row)];
  const QTableWidgetItem* Item = FGrid->item(Row, Column);
  if (Item == nullptr) return;
  if (bool* Flag = FlagOf(R, Column)) {
    *Flag = Item->checkState() == Qt::Checked;
    return;
  }
  // The bounds leave out the two code columns, whose combo boxes report through CenterCloseUp, and
  // the route column, which is read-only.
  const bool Starting = Column > ColStarting && Column < ColAddEnding;
  const bool Ending = Column > ColEnding;
  if (!Starting && !Ending) return;
  // The distance from the group's first column is the part: column 7 is 7 - 4 = 3, the starting
  // city, and column 13 is 13 - 11 = 2, the ending address.
  TRouteLocation& L = Starting ? R.Starting : R.Ending;
  *LocationPart(L, Column - (Starting ? ColStarting : ColEnding)) = FromQString(Item->text());
}

// The code is empty if the blank entry was picked. The rules apply the choice to the route, and
// the row is then shown again so that the grid matches what they set.
void TFormMappingOptionsForDeliveries::CenterCloseUp(int Row, bool Starting) {
  const std::string Code = FromQString(CenterBox(Row, Starting)->currentText());
  if (Starting)
    FRules.ChooseStartingCenter(static_cast<size_t>(Row), Code);
  else
    FRules.ChooseEndingCenter(static_cast<size_t>(Row), Code);
  ShowRow(Row);
}

// The index may be -1 when nothing is selected, so the rule has to answer for that too. The OK
// button comes last because it depends on the same option.
void TFormMappingOptionsForDeliveries::OptionChange() {
  const TDeliveriesOptionState S = DeliveriesMappingOptionState(FOption->currentIndex());
  FFileName->setEnabled(S.FileEnabled);
  FBrowse->setEnabled(S.FileEnabled);
  FOptimize->setEnabled(S.OptimizeEnabled);
  FRetain->setEnabled(S.RetainRoutesEnabled);
  EnableOKButton();
}

void TFormMappingOptionsForDeliveries::EnableOKButton() {
  // The rule may give no answer, and then the button keeps its present state; this is why the
  // result is optional and not a plain bool.
  if (const std::optional<bool> Enabled =
          DeliveriesOKEnabled(FOption->currentIndex(), !FFileName->text().isEmpty()))
    FOK->setEnabled(*Enabled);
}

void TFormMappingOptionsForDeliveries::Browse() {
  const std::optional<std::string> File = FDialogs->SaveFile(
      {"Save route information to ",
       "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All Files|*.*",
       FromQString(FFileName->text()), "txt"});
  // If no file comes back, the name typed before stays in the field.
  if (File) FFileName->setText(ToQString(*File));
  EnableOKButton();
}

// Takes a snapshot of the controls, with the option and the label as list positions. RetainRoutes
// comes from the hidden box, so it stays false unless code checks it.
TDeliveriesMappingRequest TFormMappingOptionsForDeliveries::Request() const {
  TDeliveriesMappingRequest R;
  R.Option = FOption->currentIndex();
  R.FileName = FromQString(FFileName->text());
  R.LabelIndex = FLabels->currentIndex();
  R.Optimize = FOptimize->isChecked();
  R.RetainRoutes = FRetain->isChecked();
  return R;
}

void TFormMappingOptionsForDeliveries::BtnOKClick() {
  cWhichButton = "ButtonOK";
  // Collects the chosen routes from the current flags and locations, so it has to come before
  // ProcedeWithMapping.
  FRules.BuildSelectedRoutes();
  const TGeocodeLookup Lookup = GeocoderLookup(FModule.AfterSaveHooks.Geocoder);
  // Must be set before ProcedeWithMapping is called. It is replaced on every OK and holds its own
  // copy of the lookup. Option 1 is the upload; whatever else arrives here is treated as
  // directions for a single route.
  FRules.OnOtherOption = [this, Lookup](TMappingData& Data, const TRouteUsed& Route, bool First,
                                        const TDeliveriesMappingRequest& Request) {
    if (Request.Option == 1) {
      // One upload carries every chosen route.
      if (!First) return;
      // The upload works on the prepared deliveries; without them the user is told that the
      // option, named by its caption, is not available.
      if (!FPrepared) {
        FModule.Prompt().Show(pkInformation,
                              NotAvailableText(DeliveriesMappingOptionCaptions()[1]));
        return;
      }
      TWorkwaveConnection Connection = ReadWorkwaveConnection(DataDirectoryFile(FModule, ""));
      Connection.OnBusy = NoticeBusyWindow(FModule, "Sending the deliveries to WorkWave");
      TRouteOptimisationRules Upload(FModule, *FPrepared, std::move(Connection));
      Upload.SendDataToWorkWave(Data, FDeliveryDate, Request.RetainRoutes, Request.Optimize);
      return;
    }
    // Directions: one route at a time, the table holding only the route on view; the window
    // is closed before the next route's table is built.
    Data.MemMappingData().Close();
    TOrderRoutesRules Directions(FModule);
    Directions.cRoute = Route.Route_ID;
    // The route code goes into SQL text and is therefore quoted. If no table is built, this route
    // is left out and no window opens for it.
    if (!FRules.BuildMappingTable(Directions.Mapping(), Route,
                                  cairn::TCairnEngine::QuotedSQLStr(Route.Route_ID),
                                  FDeliveriesSQLName, Request, Lookup))
      return;
    // The day's stored directions of the route give way to those the window shows.
    if (FPrepared) FRules.DeleteStoredDirections(Route.Route_ID, FDeliveryDate);
    // Directions is declared before the window that refers to it and so is destroyed after it.
    // exec returns only when the window is closed, which keeps the routes one after another; a set
    // OnDirectionsWindow receives the window in place of exec.
    TFormGoogleRouting Window(FModule, Directions, Request.Optimize, this);
    Window.setWindowTitle(ToQString("Directions for route " + Route.Route_ID));
    if (OnDirectionsWindow)
      OnDirectionsWindow(Window);
    else
      Window.exec();
  };
  try {
    FRules.ProcedeWithMapping(FDeliveriesSQLName, Request(), Lookup);
  } catch (const cairn::EAbort&) {
    // Cancelled in the busy window: nothing was written.
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormMappingOptionsForDeliveries::done(int Result) {
  if (!FClosed) {
    // Set first, so that the settings are stored once even if done is called again. They are
    // stored after Cancel as well, and an error here is only logged, so it never keeps the window
    // from closing.
    FClosed = true;
    try {
      TPositionedWidget Position(*this);
      SaveFormPos(Position, MappingPositionKey, FModule.UserIniFileName());
      TIniFile Ini(IniFileName());
      // With no option selected, -1 is written, which FormShow reads back as no selection.
      WriteDeliveriesMappingSettings(Ini,
                                     {FOption->currentIndex(), FromQString(FFileName->text())});
    } catch (const std::exception& E) {
      LogError("TFormMappingOptionsForDeliveries.FormClose", E.what());
    }
  }
  QDialog::done(Result);
}

}  // namespace bv
