/*
 * Brings planned routes back either from a file, whose columns are matched to fields in a one-row
 * grid, or straight from WorkWave. The first show restores the stored options and mapping. A load
 * then fills FData and FChoices, ShowChoices offers the new names in the grid's cells, and
 * Mappings reads the cells back for the import. The mapping option decides which controls are
 * usable, and the apply button waits for loaded rows only in file mode. Accepting and rejecting
 * both end in done, which stores the options, the mapping and the position once.
 */
#include "routing/ui/form_mapping_import.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/table.h"
#include "routing/busy_window.h"
#include "routing/route_optimisation_rules.h"
#include "routing/workwave_api.h"

namespace bv {

namespace {

// The window position goes under this key into the user's own ini file, while the options go into
// SettingsFile in the data directory.
constexpr std::string_view ImportPositionKey = "FormMappingFileImport";
constexpr std::string_view SettingsFile = "PrepareDeliveries.ini";

}  // namespace

// The signals are connected last, so filling the combo boxes here runs no handler. FDialogs points
// at the owned Qt dialogs until SetFileDialogs replaces it; a replacement is not owned and has to
// outlive its use here. Stored settings are not read until the first show.
TFormMappingImport::TFormMappingImport(TDataModule1& Module, TPrepareDeliveriesRules& Prepared,
                                       cairn::TDateTime Date, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FPrepared(Prepared),
      FDeliveryDate(Date),
      FOwnDialogs(std::make_unique<TQtFileDialogs>(this)),
      FDialogs(FOwnDialogs.get()) {
  setObjectName("FormMappingImport");
  setWindowTitle("Convert and Import Mapping Export File");
  auto* Main = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  FOption = new QComboBox(this);
  FOption->setObjectName("RzComboBoxMappingOption");
  FOption->addItems({"Integrate with WorkWave", "Import a file"});
  Fields->addRow("Select a mapping option:", FOption);
  FFileType = new QComboBox(this);
  FFileType->setObjectName("RzComboBoxFileType");
  FFileType->addItems({"Text (CSV, Tab-Delimited, etc.)", "Excel Spreadsheet"});
  Fields->addRow("File type:", FFileType);
  auto* FileRow = new QHBoxLayout;
  FFileName = new QLineEdit(this);
  FFileName->setObjectName("RzButtonEditImport");
  FFileName->setMinimumWidth(FFileName->fontMetrics().horizontalAdvance('x') * 48);
  FBrowse = new QPushButton("...", this);
  FBrowse->setObjectName("RzButtonEditImportButton");
  // Qt makes push buttons in a dialog auto-default, so without this Enter in the file name field
  // could press one of them.
  FBrowse->setAutoDefault(false);
  FileRow->addWidget(FFileName, 1);
  FileRow->addWidget(FBrowse);
  Fields->addRow("Mapping output file:", FileRow);
  FDate = NewDateEdit(this, "DateTimePicker1", Date);
  // The date is for display only: the WorkWave retrieval uses FDeliveryDate, not this control.
  FDate->setEnabled(false);
  Fields->addRow("Delivery Date:", FDate);
  Main->addLayout(Fields);
  FLoad = new QPushButton("Load Mapping Results", this);
  FLoad->setObjectName("ButtonLoadFile");
  FLoad->setAutoDefault(false);
  FLoad->setEnabled(false);
  Main->addWidget(FLoad, 0, Qt::AlignLeft);

  auto* Mapping =
      new QGroupBox("Assign your import fields to the equivalent Brondevalle fields", this);
  Mapping->setObjectName("cxGrid1Level1");
  auto* MappingLayout = new QVBoxLayout(Mapping);
  auto* Captions = new QHBoxLayout;
  Captions->addWidget(new QLabel("Brondevalle Name:", Mapping));
  Captions->addStretch();
  Captions->addWidget(new QLabel("Name in Imported Data:", Mapping));
  MappingLayout->addLayout(Captions);
  // Column C stands for MappedFieldNames[C] and for Columns[C] of the mapping alike. ShowChoices,
  // Mappings and MappingCell rely on that shared index, so the columns must keep the order of the
  // names.
  FGrid = new QTableWidget(1, int(MappedFieldNames.size()), Mapping);
  FGrid->setObjectName("cxGrid1");
  QStringList Headers;
  for (const char* Field : MappedFieldNames) Headers << Field;
  FGrid->setHorizontalHeaderLabels(Headers);
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setSectionsMovable(false);
  FGrid->setSortingEnabled(false);
  for (int C = 0; C < FGrid->columnCount(); ++C) {
    auto* Cell = new QComboBox(FGrid);
    Cell->setObjectName(QString("Mapping") + MappedFieldNames[size_t(C)]);
    FGrid->setCellWidget(0, C, Cell);
  }
  FGrid->resizeColumnsToContents();
  // Each column keeps the width its contents asked for, but at least 14 letters: with an x of 7
  // pixels a column of 60 grows to 98, and one of 120 stays.
  for (int C = 0; C < FGrid->columnCount(); ++C)
    FGrid->setColumnWidth(
        C, std::max(FGrid->columnWidth(C), FGrid->fontMetrics().horizontalAdvance('x') * 14));
  // Every field in view without scrolling.
  int GridWidth = 2 * FGrid->frameWidth();
  for (int C = 0; C < FGrid->columnCount(); ++C) GridWidth += FGrid->columnWidth(C);
  FGrid->setMinimumWidth(GridWidth);
  // With both bars off a clipped column could not be reached, so this depends on the minimum width
  // summed above and on the fixed height for the header and the single row below.
  FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FGrid->setFixedHeight(FGrid->horizontalHeader()->sizeHint().height() + FGrid->rowHeight(0) +
                        2 * FGrid->frameWidth());
  MappingLayout->addWidget(FGrid);
  Main->addWidget(Mapping);

  auto* Options = new QHBoxLayout;
  FRouting = new QCheckBox("Routing Information", this);
  FRouting->setObjectName("CheckBoxRoutingInfo");
  FRouting->setChecked(true);
  FCoordinates = new QCheckBox("Latitude and Longitude", this);
  FCoordinates->setObjectName("CheckBoxLatitudeLongitude");
  Options->addWidget(FRouting);
  Options->addWidget(FCoordinates);
  Options->addStretch();
  Options->addWidget(new QLabel("Location of Delivery data:", this));
  FLocation = new QComboBox(this);
  FLocation->setObjectName("ComboBoxLocationOfData");
  FLocation->addItems({"Prepare deliveries screen", "Saved deliveries"});
  Options->addWidget(FLocation);
  Main->addLayout(Options);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FApply = new QPushButton("Apply Mapping Results", this);
  FApply->setObjectName("ButtonApply");
  FApply->setAutoDefault(false);
  FClose = new QPushButton("Close", this);
  FClose->setObjectName("ButtonClose");
  FClose->setAutoDefault(false);
  Buttons->addWidget(FApply);
  Buttons->addWidget(FClose);
  Main->addLayout(Buttons);

  connect(FOption, &QComboBox::currentIndexChanged, this,
          [this] { RzComboBoxMappingOptionChange(); });
  // The activated signal comes from the user's choice only. With currentIndexChanged, restoring
  // the stored file type in FormShow would fire the handler.
  connect(FFileType, &QComboBox::activated, this, [this] { RzComboBoxFileTypeClick(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { RzButtonEditImportClick(); });
  // The file name decides whether loading is possible, so every edit goes through the same routine
  // that sets all the enabled states.
  connect(FFileName, &QLineEdit::textChanged, this, [this] { RzComboBoxMappingOptionChange(); });
  connect(FLoad, &QPushButton::clicked, this, [this] { ButtonLoadFileClick(); });
  connect(FRouting, &QCheckBox::clicked, this, [this] { EnableButtonApply(); });
  connect(FCoordinates, &QCheckBox::clicked, this, [this] { EnableButtonApply(); });
  connect(FApply, &QPushButton::clicked, this, [this] { ButtonApplyResultsClick(); });
  // Closing accepts the dialog, which reaches done and so stores the settings.
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
}

TFormMappingImport::~TFormMappingImport() = default;

std::string TFormMappingImport::DataFile(std::string_view Name) const {
  return DataDirectoryFile(FModule, Name);
}

// Gives null for a name that is not among MappedFieldNames; the comparison is exact, including
// case.
QComboBox* TFormMappingImport::MappingCell(std::string_view Field) const {
  for (size_t C = 0; C < MappedFieldNames.size(); ++C)
    if (Field == MappedFieldNames[C]) return qobject_cast<QComboBox*>(FGrid->cellWidget(0, int(C)));
  return nullptr;
}

void TFormMappingImport::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Skipping them, and any later show, keeps FormShow from overwriting what the user has
  // entered since.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

// A failure while reading the stored settings is logged and shown, but the steps after the handler
// still run, so the controls end up consistent with whatever was restored by then.
void TFormMappingImport::FormShow() {
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, ImportPositionKey, FModule.UserIniFileName());
    const std::string MappingFile = DataFile(FieldMappingsFileName);
    // Kept for the message after a load: with a stored mapping the user is asked to verify it,
    // without one to create it.
    bImportFileNameExisted = std::filesystem::exists(MappingFile);
    FStored = bImportFileNameExisted ? ReadFieldMappings(MappingFile) : TFieldMappings{};
    const TIniFile Ini(DataFile(SettingsFile));
    // Both combo boxes have two entries, so the index is forced into 0 to 1. Text that is no
    // number reads as 0: "abc" and "-3" give 0, "7" gives 1.
    const auto Index = [&](std::string_view Key) {
      return std::clamp(std::atoi(Ini.ReadString(MappingImportSection, Key, "0").c_str()), 0, 1);
    };
    {
      // Without the blockers the option handler would run on half-restored settings; it is called
      // once at the end of FormShow instead.
      const QSignalBlocker A(FOption), B(FFileName);
      FOption->setCurrentIndex(Index("RzComboBoxMappingOption"));
      FFileType->setCurrentIndex(Index("RzComboBoxFileType"));
      FFileName->setText(ToQString(Ini.ReadString(MappingImportSection, "ImportFileName", "")));
    }
    WorkWaveDirectory = Ini.ReadString(MappingImportSection, "WorkWaveDirectory", "");
    // A missing entry counts as checked, and a present one only if it is exactly "Checked". In
    // WorkWave mode RzComboBoxMappingOptionChange then replaces both values.
    FRouting->setChecked(Ini.ReadString(MappingImportSection, "CheckBoxRoutingInfo", "Checked") ==
                         "Checked");
    FCoordinates->setChecked(
        Ini.ReadString(MappingImportSection, "CheckBoxLatitudeLongitude", "Checked") == "Checked");
  } catch (const std::exception& E) {
    LogError("TFormMappingImport.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Without prepared rows the only possible target is the saved deliveries, so that entry is
  // selected and the choice locked.
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  const bool HasRows = Mem.Active() && Mem.RecordCount() > 0;
  if (!HasRows) FLocation->setCurrentIndex(1);
  FLocation->setEnabled(HasRows);
  ShowChoices();
  RzComboBoxMappingOptionChange();
}

void TFormMappingImport::ShowChoices() {
  for (size_t C = 0; C < MappedFieldNames.size(); ++C) {
    QComboBox* Cell = qobject_cast<QComboBox*>(FGrid->cellWidget(0, int(C)));
    // The cell's current choice goes before the stored one, so a second load keeps what the user
    // picked. On the first show the cells are empty and FStored supplies the text. It has to be
    // read before the clear below, which discards the selection.
    const QString Current =
        Cell->currentIndex() >= 0 ? Cell->currentText() : ToQString(FStored.Columns[C]);
    Cell->clear();
    // Ignoring a field is a choice of its own at index 0, distinct from index -1, where the cell
    // is still unanswered.
    Cell->addItem(ToQString(std::string(IgnoreChoice)));
    for (const std::string& Choice : FChoices) Cell->addItem(ToQString(Choice));
    // findText matches the whole text including case by default, so a stored "zip" does not select
    // a column called "Zip".
    Cell->setCurrentIndex(Current.isEmpty() ? -1 : Cell->findText(Current));
    // A stored choice the loaded file does not have stays shown, to be chosen again.
    if (!Current.isEmpty() && Cell->currentIndex() < 0) {
      Cell->addItem(Current);
      Cell->setCurrentIndex(Cell->count() - 1);
    }
  }
}

// An unanswered cell gives an empty string, while an ignored field gives the text of IgnoreChoice.
// This difference is what lets the import see that a mapping is still incomplete.
TFieldMappings TFormMappingImport::Mappings() const {
  TFieldMappings M;
  for (size_t C = 0; C < MappedFieldNames.size(); ++C) {
    const QComboBox* Cell = qobject_cast<QComboBox*>(FGrid->cellWidget(0, int(C)));
    M.Columns[C] = Cell->currentIndex() < 0 ? std::string() : FromQString(Cell->currentText());
  }
  return M;
}

// Sets the state of all controls that depend on the mapping option, and is safe to call
// repeatedly.
void TFormMappingImport::RzComboBoxMappingOptionChange() {
  const bool File = FOption->currentIndex() == 1;
  if (!File) {
    // The WorkWave path reads neither check box, so they are set to fixed values and locked.
    // Switching back to a file unlocks them but leaves these values in place.
    FRouting->setChecked(true);
    FCoordinates->setChecked(false);
    FApply->setText("Retrieve Mapping");
    FApply->setEnabled(true);
  } else {
    FApply->setText("Apply Mapping Results");
    EnableButtonApply();
  }
  FFileType->setEnabled(File);
  FGrid->setEnabled(File);
  FRouting->setEnabled(File);
  FCoordinates->setEnabled(File);
  FLoad->setEnabled(File && !FFileName->text().isEmpty());
  FDate->setEnabled(false);
}

void TFormMappingImport::RzComboBoxFileTypeClick() {
  // A name chosen for one file type does not fit the other. Clearing it also fires textChanged,
  // which turns the load button off.
  FFileName->clear();
}

void TFormMappingImport::RzButtonEditImportClick() {
  const bool Spreadsheet = FFileType->currentIndex() == 1;
  // The filter follows the file type, and the directory is the one remembered when the window was
  // last closed. If no file comes back, the name in the field stays.
  const std::optional<std::string> File = FDialogs->OpenFile(
      {"Mapping output file",
       Spreadsheet ? "Excel|*.xls;*.xlsx" : "CSV|*.csv|Text|*.txt|Tab-Delimited|*.tab",
       WorkWaveDirectory, "*.csv"});
  if (File) FFileName->setText(ToQString(*File));
  FLoad->setEnabled(FOption->currentIndex() == 1 && !FFileName->text().isEmpty());
}

void TFormMappingImport::ButtonLoadFileClick() {
  try {
    const std::string File = FromQString(FFileName->text());
    const bool Spreadsheet = FFileType->currentIndex() == 1;
    // The check's result is not used, so it can reject a name only by throwing, which ends in the
    // error message below before the progress window opens.
    CheckRoutingFileName(File, Spreadsheet);
    TNoticeProgress Progress(FModule, "Importing...", 0);
    // The number of rows is not known beforehand: the progress starts with a total of 0, and each
    // call raises the total to the count reached so far.
    const TImportProgress Step = [&Progress](int64_t Done) {
      Progress.SetTotal(Done);
      Progress.Step();
      return true;
    };
    // A file that does not read leaves the rows and choices of the last load as they were.
    TImportData Loaded =
        Spreadsheet ? ReadRoutingSpreadsheet(File, Step) : ReadRoutingTextFile(File, Step);
    FData = std::move(Loaded);
    // The choices must be rebuilt before ShowChoices, which fills the cells from FChoices.
    FChoices.clear();
    for (const TImportField& Field : FData.Fields) FChoices.push_back(Field.Name);
    ShowChoices();
    if (FData.Rows.empty())
      FModule.Prompt().Show(pkWarning, NoImportRowsText);
    else
      FModule.Prompt().Show(
          pkInformation, std::string(ImportedMappingDataText) + "\r\n" +
                             (bImportFileNameExisted
                                  ? "Next: Verify that the imported data fields are mapped to the "
                                  : "Next: Map the imported data fields to the ") +
                             "\r\nequivalent Brondevalle fields.");
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Runs after a failed load too. FData then still holds the earlier rows, so a previous good load
  // stays applicable.
  EnableButtonApply();
}

void TFormMappingImport::EnableButtonApply() {
  if (FOption->currentIndex() == 0) {
    FApply->setEnabled(true);
    return;
  }
  // A file import needs loaded rows and at least one kind of data to write: 20 rows with both
  // boxes cleared leave the button off, and so does a file without rows.
  FApply->setEnabled(!FData.Rows.empty() && (FRouting->isChecked() || FCoordinates->isChecked()));
}

void TFormMappingImport::ButtonApplyResultsClick() {
  // Off while the work runs, so that a click handled during a message or busy window cannot start
  // it a second time.
  FApply->setEnabled(false);
  if (FOption->currentIndex() == 1)
    ImportResultsFromAFile();
  else
    ApplyWorkWaveResults();
  FApply->setEnabled(true);
}

void TFormMappingImport::ImportResultsFromAFile() {
  const TFieldMappings M = Mappings();
  // Checked before anything is written: a single unanswered cell stops the whole import.
  if (!M.Complete()) {
    FModule.Prompt().Show(pkWarning, BlankMappingText);
    return;
  }
  FStored = M;
  try {
    // Routing goes first and each part reports its own success. If routing fails, the coordinates
    // are skipped; if the coordinates fail, the routing has already been reported as imported.
    if (FRouting->isChecked()) {
      ApplyRoutingInformation(FModule, FData, M,
                              FLocation->currentIndex() == 1 ? TRoutingTarget::SavedDeliveries
                                                             : TRoutingTarget::PreparedDeliveries,
                              FPrepared.MemTableDeliveriesSQLName());
      FModule.Prompt().Show(pkInformation, RoutingImportedText);
    }
    if (FCoordinates->isChecked()) {
      ApplyCoordinates(FModule, FData, M);
      FModule.Prompt().Show(pkInformation, CoordinatesImportedText);
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("TFormMappingImport.ImportResultsFromAFile", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  // The import is given the prepared deliveries by their SQL name, not this open table, so the
  // table has to reread its rows. This also happens after a failure.
  cairn::TCairnTable& Mem = FPrepared.MemTableDeliveries();
  if (Mem.Active()) Mem.Refresh();
}

void TFormMappingImport::ApplyWorkWaveResults() {
  try {
    TWorkwaveConnection Connection = ReadWorkwaveConnection(DataDirectoryFile(FModule, ""));
    // The busy callback has to be set before the connection is moved into the rules object on the
    // next line.
    Connection.OnBusy = NoticeBusyWindow(FModule, "Retrieving the routes from WorkWave");
    TRouteOptimisationRules Retrieve(FModule, FPrepared, std::move(Connection));
    Retrieve.ApplyWorkWaveResults(FDeliveryDate);
  } catch (const cairn::EAbort&) {
  } catch (const EExecMethodAPI& E) {
    // Stands ahead of the general handler because C++ takes the first one that matches; this way
    // service errors get their own prefix.
    LogError("TFormMappingImport.ApplyWorkWaveResults", E.what());
    FModule.Prompt().Show(pkError, std::string("WorkWave error ") + E.what());
  } catch (const std::exception& E) {
    LogError("TFormMappingImport.ApplyWorkWaveResults", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormMappingImport::FormClose() {
  // A mapping with no answer at all is not written, so closing an untouched window does not
  // replace a stored mapping with blanks. One answered cell is enough to write it, complete or
  // not.
  const TFieldMappings M = Mappings();
  if (std::any_of(M.Columns.begin(), M.Columns.end(),
                  [](const std::string& C) { return !C.empty(); }))
    WriteFieldMappings(M, DataFile(FieldMappingsFileName));
  const std::string File = FromQString(FFileName->text());
  // Derived from the file name for the next browse: "C:/Maps/day.csv" gives "C:/Maps", a bare
  // "day.csv" gives ".", and an empty field gives an empty directory.
  WorkWaveDirectory =
      File.empty() ? std::string() : FromQString(QFileInfo(FFileName->text()).path());
  TIniFile Ini(DataFile(SettingsFile));
  Ini.WriteString(MappingImportSection, "RzComboBoxFileType",
                  std::to_string(FFileType->currentIndex()));
  Ini.WriteString(MappingImportSection, "WorkWaveDirectory", WorkWaveDirectory);
  Ini.WriteString(MappingImportSection, "ImportFileName", File);
  Ini.WriteString(MappingImportSection, "RzComboBoxMappingOption",
                  std::to_string(FOption->currentIndex()));
  // The words must match those FormShow compares with, where everything but "Checked" means
  // unchecked.
  Ini.WriteString(MappingImportSection, "CheckBoxRoutingInfo",
                  FRouting->isChecked() ? "Checked" : "Unchecked");
  Ini.WriteString(MappingImportSection, "CheckBoxLatitudeLongitude",
                  FCoordinates->isChecked() ? "Checked" : "Unchecked");
  TPositionedWidget Window(*this);
  SaveFormPos(Window, ImportPositionKey, FModule.UserIniFileName());
}

void TFormMappingImport::done(int Result) {
  if (!FClosed) {
    // Set before FormClose, so a failed save is not tried again on another call. The error is
    // shown, but the dialog still closes.
    FClosed = true;
    try {
      FormClose();
    } catch (const std::exception& E) {
      LogError("TFormMappingImport.FormClose", E.what());
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  QDialog::done(Result);
}

}  // namespace bv
