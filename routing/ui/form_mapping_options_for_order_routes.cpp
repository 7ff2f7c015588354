/*
 * Builds the dialog in code, fills it from the configuration table, the Locations table and the
 * saved ini settings, and hands the choices back as a TMappingRequest. The constructor creates the
 * controls, connects their signals and only then runs FormShow, so the handlers already act while
 * saved values are put in. MappingOptionState and LabelAllowsOptimize decide what is shown and
 * enabled; the handlers apply their answers. Accepting and rejecting both end in done(), which can
 * hold the dialog open for a missing file name and otherwise writes the choices back to the ini
 * file.
 */
#include "routing/ui/form_mapping_options_for_order_routes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"
#include "routing/mapping_options.h"

namespace bv {

namespace {

// The three arrays run in parallel: one index gives the edit, its label and its caption.
// CenterChange writes its values by the same index, so its two field lists must keep this order
// too: name, address, city, state, ZIP.
const char* const LocationEdits[] = {"EditName", "EditAddress", "EditCity", "EditState", "EditZip"};
const char* const LocationLabels[] = {"LabelName", "LabelAddress", "LabelCity", "LabelState",
                                      "LabelZip"};
const char* const LocationCaptions[] = {"Name:", "Address:", "City:", "State:", "ZIP:"};

}  // namespace

// FOwnDialogs is declared before FDialogs in the class, so it exists when FDialogs takes its
// pointer; swapping the declarations would break this. SetFileDialogs later redirects only
// FDialogs.
TFormMappingOptionsForOrderRoutes::TFormMappingOptionsForOrderRoutes(TDataModule1& Module,
                                                                     QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FOwnDialogs(std::make_unique<TQtFileDialogs>(this)),
      FDialogs(FOwnDialogs.get()) {
  setObjectName("FormMappingOptionsForOrderRoutes");
  setWindowTitle("Mapping Options");
  auto* Layout = new QVBoxLayout(this);

  auto* OptionGroup = new QGroupBox("Select the mapping option", this);
  auto* OptionLayout = new QVBoxLayout(OptionGroup);
  FOption = new QComboBox(OptionGroup);
  FOption->setObjectName("RzComboBoxMappingOption");
  // The position of a caption is its meaning elsewhere: the index is saved as Action, sent as
  // Option, compared with 0 and 1 in LabelChange and with 3 in done().
  for (const std::string& Caption : MappingOptionCaptions()) FOption->addItem(ToQString(Caption));
  OptionLayout->addWidget(FOption);
  Layout->addWidget(OptionGroup);

  auto* LabelGroup = new QGroupBox("Pushpin Labels", this);
  auto* LabelLayout = new QVBoxLayout(LabelGroup);
  FLabels = new QComboBox(LabelGroup);
  FLabels->setObjectName("RzComboBoxLabelOptions");
  for (const std::string& Caption : PushpinLabelCaptions()) FLabels->addItem(ToQString(Caption));
  LabelLayout->addWidget(FLabels);
  Layout->addWidget(LabelGroup);

  auto* Location = new QGroupBox("Starting and Ending Location", this);
  Location->setObjectName("GroupBoxStartingLocation");
  auto* LocationLayout = new QVBoxLayout(Location);
  FCenters = new QComboBox(Location);
  FCenters->setObjectName("RzComboBoxDistCenters");
  LocationLayout->addWidget(FCenters);
  auto* Form = new QFormLayout;
  // Edit() and Label() find these controls by the object names given here, so the names must be
  // set before FormShow runs.
  for (size_t I = 0; I < std::size(LocationEdits); ++I) {
    auto* Edit = new QLineEdit(Location);
    Edit->setObjectName(LocationEdits[I]);
    auto* Caption = new QLabel(LocationCaptions[I], Location);
    Caption->setObjectName(LocationLabels[I]);
    Caption->setBuddy(Edit);
    Form->addRow(Caption, Edit);
  }
  LocationLayout->addLayout(Form);
  auto* Boxes = new QHBoxLayout;
  FStart = new QCheckBox("Include &Starting", Location);
  FStart->setObjectName("RzCheckBoxIncludeStartingLocation");
  FStart->setChecked(true);
  FEnd = new QCheckBox("Include &Ending", Location);
  FEnd->setObjectName("RzCheckBoxIncludeEndingLocation");
  FEnd->setChecked(true);
  Boxes->addWidget(FStart);
  Boxes->addWidget(FEnd);
  Boxes->addStretch(1);
  LocationLayout->addLayout(Boxes);
  Layout->addWidget(Location);

  FFileGroup = new QGroupBox("Export File Name", this);
  FFileGroup->setObjectName("GroupBoxFileName");
  auto* FileLayout = new QVBoxLayout(FFileGroup);
  auto* FileRow = new QHBoxLayout;
  FFileName = new QLineEdit(FFileGroup);
  FFileName->setObjectName("RzButtonEditFileName");
  FBrowse = new QPushButton("...", FFileGroup);
  FBrowse->setObjectName("RzButtonEditFileNameButton");
  // Push buttons in a dialog are auto-default, so with the focus on it this one would take Enter
  // away from OK.
  FBrowse->setAutoDefault(false);
  FileRow->addWidget(FFileName, 1);
  FileRow->addWidget(FBrowse);
  FileLayout->addLayout(FileRow);
  FOptimize = new QCheckBox("&Optimize and Retrieve Stops", FFileGroup);
  FOptimize->setObjectName("CheckBoxOptimizeAndRetrieve");
  FileLayout->addWidget(FOptimize);
  Layout->addWidget(FFileGroup);

  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    cWhichButton = "ButtonOK";
    accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, [this] {
    cWhichButton = "ButtonCancel";
    reject();
  });
  Layout->addWidget(Buttons);

  // The boxes were filled before this point, so adding the captions fired none of these handlers.
  // The changes FormShow makes do fire them.
  connect(FOption, &QComboBox::currentIndexChanged, this, [this] { OptionChange(true); });
  connect(FFileName, &QLineEdit::textChanged, this, [this] { FileNameChange(); });
  connect(FLabels, &QComboBox::currentIndexChanged, this, [this] { LabelChange(); });
  connect(FCenters, &QComboBox::currentIndexChanged, this, [this] { CenterChange(); });
  // clicked comes from the user and not from setChecked, so restoring the saved ticks in FormShow
  // does not copy one box to the other. A click on the starting box sets both; a click on the
  // ending box changes that one alone, so the two can still differ.
  connect(FStart, &QCheckBox::clicked, this, [this](bool Checked) {
    FEnd->setChecked(Checked);
    EnableLocation();
  });
  connect(FEnd, &QCheckBox::clicked, this, [this] { EnableLocation(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  FormShow();
}

TFormMappingOptionsForOrderRoutes::~TFormMappingOptionsForOrderRoutes() = default;

// The search goes through nested children and gives null for an unknown name. The callers here use
// the result unchecked, so they must pass names from the arrays above.
QLineEdit* TFormMappingOptionsForOrderRoutes::Edit(const char* Name) const {
  return findChild<QLineEdit*>(Name);
}

QLabel* TFormMappingOptionsForOrderRoutes::Label(const char* Name) const {
  return findChild<QLabel*>(Name);
}

std::string TFormMappingOptionsForOrderRoutes::IniFileName() const {
  return DataDirectoryFile(FModule, "Brondevalle.ini");
}

// Loads in a fixed order: captions, list of centres, then saved choices, since a saved centre
// index can only be checked against the finished list. FLoading keeps OptionChange from prompting
// meanwhile.
void TFormMappingOptionsForOrderRoutes::FormShow() {
  FLoading = true;
  try {
    const cairn::TCairnTable& Config = *FModule.TableConfig;
    // Gives empty text when the table is closed, the field is absent or its value is null, so a
    // configuration without the field does not stop the dialog.
    const auto ConfigText = [&Config](const char* Field) {
      const cairn::TField* F = Config.Active() ? Config.FindField(Field) : nullptr;
      return F && !F->IsNull() ? ToQString(F->AsString()) : QString();
    };
    if (const std::optional<TPostalCaptions> Captions =
            PostalCaptionsFor(FromQString(ConfigText("Postal_Format")))) {
      Label("LabelCity")->setText(ToQString(Captions->City));
      Label("LabelState")->setText(ToQString(Captions->State));
      Label("LabelZip")->setText(ToQString(Captions->ZIP));
    }
    // Index 0 stands for the organisation's own address. Adding it to the empty box makes it
    // current and so fires CenterChange, which for index 0 reads the configuration table and
    // leaves QueryGeneric alone.
    FCenters->addItem(OrganizationAddressEntry);
    cairn::TCairnQuery& Centers = FModule.Query("QueryGeneric");
    Centers.Close();
    Centers.SetSQLText("select * from Locations where Distribution_Center");
    Centers.Open();
    // CenterChange uses this same QueryGeneric for a centre, so the list is read to its end and
    // closed before a saved centre is selected.
    for (; !Centers.Eof(); Centers.Next())
      FCenters->addItem(ToQString(Centers.FieldByName("Location_CD")->AsString() + " - " +
                                  Centers.FieldByName("Location")->AsString()));
    Centers.Close();
    CenterChange();
    const TMappingOptionsSettings S = ReadMappingOptionsSettings(TIniFile(IniFileName()));
    // A saved index is used only if the list still has that entry. With three centres the list
    // below has four entries, so a saved 3 is kept while a saved 4 falls back to 0.
    FOption->setCurrentIndex(S.Action >= 0 && S.Action < FOption->count() ? S.Action : 0);
    FFileName->setText(ToQString(S.FileName));
    FOptimize->setChecked(S.OptimizeAndRetrieve);
    FLabels->setCurrentIndex(
        S.LabelOptions >= 0 && S.LabelOptions < FLabels->count() ? S.LabelOptions : 0);
    FCenters->setCurrentIndex(
        S.DistCenters >= 0 && S.DistCenters < FCenters->count() ? S.DistCenters : 0);
    FStart->setChecked(S.IncludeStartingLocation);
    FEnd->setChecked(S.IncludeEndingLocation);
    // Called directly because setChecked does not fire the clicked handlers.
    EnableLocation();
    // Called directly because setting an index that is already current fires no signal. It also
    // removes a restored optimise tick that the restored label does not allow.
    LabelChange();
  } catch (const std::exception& E) {
    // This runs inside the constructor, so the exception leaves the caller without a dialog.
    FLoading = false;
    throw cairn::Exception(
        std::string("Unexpected error while creating the MapPoint Options form: ") + E.what());
  }
  // Comes last because it reads the option, the file name and the label together, and sets the
  // visibility even when no restored value differed from the initial one.
  OptionChange(false);
  FLoading = false;
}

void TFormMappingOptionsForOrderRoutes::OptionChange(bool Announce) {
  const TMappingOptionState S =
      MappingOptionState(FOption->currentIndex(), !FFileName->text().isEmpty());
  FFileGroup->setTitle(ToQString(S.FileGroupCaption));
  FFileName->setVisible(S.FileShown);
  FBrowse->setVisible(S.FileShown);
  FOptimize->setVisible(S.OptimizeShown);
  // The option and the label must both allow optimising; either one alone can switch the box off.
  FOptimize->setEnabled(S.OptimizeEnabled && LabelAllowsOptimize(FLabels->currentIndex()));
  FOK->setEnabled(S.OKEnabled);
  if (S.NotImplemented && Announce && !FLoading)
    FModule.Prompt().Show(pkInformation, NotYetImplementedText);
}

// Typing affects only whether OK is available; what is visible depends on the option and is left
// to OptionChange.
void TFormMappingOptionsForOrderRoutes::FileNameChange() {
  FOK->setEnabled(
      MappingOptionState(FOption->currentIndex(), !FFileName->text().isEmpty()).OKEnabled);
}

void TFormMappingOptionsForOrderRoutes::LabelChange() {
  if (LabelAllowsOptimize(FLabels->currentIndex())) {
    FOptimize->setEnabled(FOption->currentIndex() == 0 || FOption->currentIndex() == 1);
    return;
  }
  FOptimize->setChecked(false);
  // isHidden tells whether the box itself was hidden, whereas isVisible would also be false while
  // the dialog is not yet on screen, as during FormShow.
  if (!FOptimize->isHidden()) FOptimize->setEnabled(false);
}

// Fills the five location edits from the configuration table for index 0 or no choice, otherwise
// from the chosen centre. What the user typed there is replaced.
void TFormMappingOptionsForOrderRoutes::CenterChange() {
  QStringList Values;
  if (FCenters->currentIndex() <= 0) {
    const cairn::TCairnTable& Config = *FModule.TableConfig;
    for (const char* Field : {"Organizatn", "Org_Addr", "Org_City", "Org_State", "Org_ZIP"}) {
      const cairn::TField* F = Config.Active() ? Config.FindField(Field) : nullptr;
      Values << (F && !F->IsNull() ? ToQString(F->AsString()) : QString());
    }
  } else {
    const std::string Entry = FromQString(FCenters->currentText());
    // Cuts the code out of the entry FormShow composed: in "DC1 - North" the first hyphen is at
    // position 4, which leaves "DC1 " and, trimmed, "DC1".
    const std::string Code = std::string(cairn::TrimBlanks(Entry.substr(0, Entry.find('-'))));
    cairn::TCairnQuery& Centers = FModule.Query("QueryGeneric");
    Centers.Close();
    Centers.SetSQLText(
        "select * from Locations where Distribution_Center and Location_CD = :Location_CD");
    Centers.ParamByName("Location_CD").SetAsString(Code);
    Centers.Open();
    const bool Found = !Centers.Eof();
    if (Found)
      for (const char* Field :
           {"Location", "Location_Address", "Location_City", "Location_State", "Location_ZIP"})
        Values << ToQString(Centers.FieldByName(Field)->AsString());
    Centers.Close();
    // A centre no longer in the table leaves the edits as they were; the shared query is already
    // closed by then.
    if (!Found) return;
  }
  for (size_t I = 0; I < std::size(LocationEdits); ++I)
    Edit(LocationEdits[I])->setText(Values.value(static_cast<int>(I)));
}

// One ticked box is enough to need the address. Disabled edits keep their text, and Request still
// passes it on beside the two cleared flags.
void TFormMappingOptionsForOrderRoutes::EnableLocation() {
  const bool Any = FStart->isChecked() || FEnd->isChecked();
  FCenters->setEnabled(Any);
  for (const char* Name : LocationEdits) Edit(Name)->setEnabled(Any);
}

void TFormMappingOptionsForOrderRoutes::Browse() {
  const std::optional<std::string> File = FDialogs->SaveFile(
      {"Save route information to ",
       "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All Files|*.*",
       FromQString(FFileName->text()), "txt"});
  // No answer keeps the present name. A new name fires FileNameChange, which updates OK.
  if (File) FFileName->setText(ToQString(*File));
}

// Reads the controls and not the ini file, so it works after the dialog has closed for as long as
// the object lives.
TMappingRequest TFormMappingOptionsForOrderRoutes::Request() const {
  TMappingRequest R;
  R.Option = FOption->currentIndex();
  R.IncludeStarting = FStart->isChecked();
  R.IncludeEnding = FEnd->isChecked();
  R.Optimize = FOptimize->isChecked();
  R.Name = FromQString(Edit("EditName")->text());
  R.Address = FromQString(Edit("EditAddress")->text());
  R.City = FromQString(Edit("EditCity")->text());
  R.State = FromQString(Edit("EditState")->text());
  R.ZIP = FromQString(Edit("EditZip")->text());
  R.FileName = FromQString(FFileName->text());
  R.LabelIndex = FLabels->currentIndex();
  return R;
}

void TFormMappingOptionsForOrderRoutes::done(int Result) {
  // Option 3 needs a file name. Returning without QDialog::done keeps the dialog open; a cancel
  // skips the test and can close with the name empty.
  if (Result == QDialog::Accepted && FOption->currentIndex() == 3 && FFileName->text().isEmpty()) {
    FModule.Prompt().Show(pkWarning, ExportFileMissingText);
    return;
  }
  // The choices are saved on cancel too. A failed write is logged and does not keep the dialog
  // open.
  try {
    TIniFile Ini(IniFileName());
    TMappingOptionsSettings S;
    S.Action = FOption->currentIndex();
    S.FileName = FromQString(FFileName->text());
    S.OptimizeAndRetrieve = FOptimize->isChecked();
    S.LabelOptions = FLabels->currentIndex();
    S.DistCenters = FCenters->currentIndex();
    S.IncludeStartingLocation = FStart->isChecked();
    S.IncludeEndingLocation = FEnd->isChecked();
    WriteMappingOptionsSettings(Ini, S);
  } catch (const std::exception& E) {
    LogError("TFormMappingOptionsForOrderRoutes.FormClose", E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
