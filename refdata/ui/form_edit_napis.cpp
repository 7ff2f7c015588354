/*
 * Lays out a data-bound entry form at run time from a plan computed out of the NAPIS query's
 * fields and the visible-field setting. The constructor makes the fixed frame, one grid per place,
 * and restores the last window position and panel heights. Build then turns each plan entry into a
 * label and a control bound to DataSourceNAPIS, either at once if the query is open or at the
 * first show. Rebuild throws those controls away and plans again, while the frame stays. The
 * commands work on the same query and post a pending edit first, so scores and print-outs come
 * from saved data. Hiding the dialog writes back the sizes that the next construction reads.
 */
#include "refdata/ui/form_edit_napis.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "refdata/ui/db_calculator.h"
#include "refdata/visible_fields_rules.h"

namespace bv {

namespace {

constexpr const char* IniSection = "NAPIS";
constexpr int DefaultHeaderHeight = 53;
constexpr int DefaultFooterHeight = 52;

// Takes a stored number only if the whole text is one: "60" gives 60, while "60px" stops after two
// of its four characters and gives Default. Empty, non-numeric and out-of-range text makes
// std::stoi throw, which also ends in Default.
int IniNumber(const TIniFile& Ini, const char* Key, int Default) {
  const std::string Text = Ini.ReadString(IniSection, Key, std::to_string(Default));
  try {
    size_t Used = 0;
    const int Value = std::stoi(Text, &Used);
    return Used == Text.size() ? Value : Default;
  } catch (const std::exception&) {
    return Default;
  }
}

}  // namespace

TFormEditNAPIS::TFormEditNAPIS(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FReport(std::make_unique<TReportPort>()) {
  setObjectName("FormEditNAPIS");
  setWindowTitle("Manage NAPIS Entry");
  resize(900, 640);
  auto* Layout = new QVBoxLayout(this);
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName("SplitterNAPIS");
  FSplitter->setChildrenCollapsible(false);
  // Body comes in without a parent and belongs to the scroll area from setWidget on. Its grid's
  // parentWidget() is still Body, which Place and Build rely on to find the parent for new
  // controls.
  const auto Scrolled = [this](QWidget* Body, const char* Name) {
    auto* Scroll = new QScrollArea(FSplitter);
    Scroll->setObjectName(Name);
    Scroll->setWidgetResizable(true);
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidget(Body);
    return Scroll;
  };
  FHeader = new QWidget;
  FHeader->setObjectName("RzSizePanelTop");
  FSplitter->addWidget(Scrolled(FHeader, "ScrollHeader"));
  FPages = new QTabWidget(FSplitter);
  FPages->setObjectName("RzPageControl1");
  FSplitter->addWidget(FPages);
  FFooter = new QWidget;
  FFooter->setObjectName("RzSizePanelBottom");
  FSplitter->addWidget(Scrolled(FFooter, "ScrollFooter"));
  // Index 1 is the tab widget, so the pages take up the extra height when the dialog grows, and
  // the header and footer keep theirs.
  FSplitter->setStretchFactor(1, 1);
  FGrids[0] = new QGridLayout(FHeader);
  const std::vector<std::string>& Captions = NAPISPageCaptions();
  // Grid I + 1 belongs to page I, so the six captions fill grids 1 to 6, between the header at 0
  // and the footer at 7. The number of captions has to stay in step with these fixed indexes and
  // with those in Place.
  for (size_t I = 0; I < Captions.size(); ++I) {
    auto* Page = new QWidget;
    Page->setObjectName(QString("TabSheet%1").arg(I + 1));
    FGrids[I + 1] = new QGridLayout(Page);
    auto* Scroll = new QScrollArea(FPages);
    Scroll->setWidgetResizable(true);
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidget(Page);
    FPages->addTab(Scroll, ToQString(Captions[I]));
  }
  FGrids[7] = new QGridLayout(FFooter);
  Layout->addWidget(FSplitter, 1);

  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* Scores = Buttons->addButton("Calculate &Scores", QDialogButtonBox::ActionRole);
  Scores->setObjectName("ButtonCalcScores");
  QPushButton* Print = Buttons->addButton("&Print Assessment", QDialogButtonBox::ActionRole);
  Print->setObjectName("ButtonPrintAssessment");
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  // OK just accepts and leaves a pending edit in the query for the caller to save, whereas Cancel
  // goes through ButtonCancelClick to drop the edit first.
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(Scores, &QPushButton::clicked, this, [this] { ActionCalcScoresExecute(); });
  connect(Print, &QPushButton::clicked, this, [this] { ActionPrintAssessmentExecute(); });
  Layout->addWidget(Buttons);

  auto* ActionCalcScores = new QAction("Calculate &Scores", this);
  ActionCalcScores->setObjectName("ActionCalcScores");
  connect(ActionCalcScores, &QAction::triggered, this, [this] { ActionCalcScoresExecute(); });
  auto* ActionPrint = new QAction("&Print Assessment", this);
  ActionPrint->setObjectName("ActionPrintAssessment");
  connect(ActionPrint, &QAction::triggered, this, [this] { ActionPrintAssessmentExecute(); });
  // With this policy a right click lists the actions added to the dialog itself, so the two
  // addAction calls are what fill the menu.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  addAction(ActionCalcScores);
  addAction(ActionPrint);

  // The position and the panels' heights of the last visit.
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, "NAPIS", FModule.UserIniFileName());
    FPositioned = true;
  } catch (const std::exception& E) {
    LogError("TFormEditNAPIS", E.what());
  }
  const TIniFile Ini(FModule.UserIniFileName());
  const int Header = IniNumber(Ini, "RzSizePanelTopHeight", DefaultHeaderHeight);
  const int Footer = IniNumber(Ini, "RzSizePanelBottomHeight", DefaultFooterHeight);
  // Sizes go in splitter order: header, pages, footer. A stored height under 40 is raised, so 10
  // becomes 40 and a panel cannot come back too thin to use.
  FSplitter->setSizes({std::max(Header, 40), 400, std::max(Footer, 40)});

  // The plan is drawn from the query's fields, so with a closed query the building waits for
  // showEvent.
  if (FModule.Query("QueryNAPIS").Active()) Build();
}

// Has to be defined here, where TReportPort is a complete type: the header merely forward-declares
// it, and the unique_ptr member needs the full type to delete it.
TFormEditNAPIS::~TFormEditNAPIS() {
  LogMessage("TFormEditNAPIS destroyed");
}

// Returns the widget that holds the controls, not the scroll area around it. A tag outside 0 to 7
// gives nullptr, so callers must check.
QWidget* TFormEditNAPIS::Place(int Tag) const {
  if (Tag == 0) return FHeader;
  if (Tag == 7) return FFooter;
  if (Tag >= 1 && Tag <= 6) return FGrids[static_cast<size_t>(Tag)]->parentWidget();
  return nullptr;
}

// Deletes at once instead of with deleteLater, because the new controls may carry the same object
// names and AssignComboProperties looks combos up by name. Deleting a widget also takes it out of
// its grid. Pointers to earlier controls are invalid after this call.
void TFormEditNAPIS::Rebuild() {
  for (QWidget* Control : FBuilt) delete Control;
  FBuilt.clear();
  FLayout.clear();
  Build();
}

void TFormEditNAPIS::Build() {
  // Set before the work starts, so showEvent does not build a second set of controls on top of
  // this one.
  FLaidOut = true;
  cairn::TCairnQuery& NAPIS = FModule.Query("QueryNAPIS");
  cairn::TDataSource& Source = FModule.DataSource("DataSourceNAPIS");
  cairn::TCairnTable& Config = *FModule.TableConfig;
  std::map<std::string, int32_t> Tags;
  // A setting that cannot be read is logged and does not stop the form: the plan is then made from
  // an empty tag map.
  try {
    if (!Config.Active()) FModule.OpenTable(Config, false);
    Tags = FieldTagsOfSetting(Config.FieldByName("ADL_VISIBLE_FIELDS")->AsString());
  } catch (const std::exception& E) {
    LogError("TFormEditNAPIS", E.what());
  }
  // A caller's DotsPerInch wins, then the screen's value, then 96. Since the constructor may
  // already have built the form, a value set afterwards takes effect at the next Rebuild.
  double Dpi = DotsPerInch;
  if (Dpi <= 0) Dpi = screen() ? screen()->logicalDotsPerInch() : 96;
  const int RowHeight = NAPISRowHeight(Dpi);
  FLayout = PlanNAPISLayout(NAPIS, Tags, RowHeight);
  // Column 0 holds labels, column 1 controls, and the empty column 2 takes the spare width so that
  // controls keep to the left.
  for (QGridLayout* Grid : FGrids) {
    Grid->setColumnMinimumWidth(0, 75);
    Grid->setColumnStretch(2, 1);
    Grid->setVerticalSpacing(2);
  }
  for (const TNAPISControlPlan& Plan : FLayout) {
    // A negative place means no page, so the dialog itself becomes the parent and still owns the
    // control.
    QWidget* Parent =
        Plan.Place >= 0 ? FGrids[static_cast<size_t>(Plan.Place)]->parentWidget() : this;
    QWidget* Control = nullptr;
    switch (Plan.Kind) {
      case nkComboBox: {
        auto* Combo = new TDBComboBox(Parent);
        Combo->SetDataSource(&Source);
        Combo->SetDataField(Plan.FieldName);
        Control = Combo;
        break;
      }
      case nkEdit:
      case nkCurrency: {
        // The calculator is handled as a TDBEdit, so both kinds share the binding below.
        TDBEdit* Edit = Plan.Kind == nkCurrency ? new TDBCalculator(Parent) : new TDBEdit(Parent);
        Edit->SetDataSource(&Source);
        Edit->SetDataField(Plan.FieldName);
        Control = Edit;
        break;
      }
      case nkMemo: {
        auto* Memo = new TDBRichEdit(Parent);
        Memo->SetDataSource(&Source);
        Memo->SetDataField(Plan.FieldName);
        Control = Memo;
        break;
      }
      case nkDate: {
        auto* Date = new TDBDateEdit(Parent);
        Date->SetDataSource(&Source);
        Date->SetDataField(Plan.FieldName);
        Date->setAlignment(Qt::AlignLeft);
        Control = Date;
        break;
      }
      case nkCheckBox: {
        auto* Check = new TDBCheckBox(QString(), Parent);
        Check->SetValues("Y", "N");
        Check->SetDataSource(&Source);
        Check->SetDataField(Plan.FieldName);
        Control = Check;
        break;
      }
      case nkNone:
        break;
    }
    if (!Control) continue;
    Control->setObjectName(ToQString(Plan.Name));
    if (Plan.Width > 0) Control->setFixedWidth(Plan.Width);
    if (Plan.Height > 0) Control->setFixedHeight(Plan.Height);
    auto* Label = new QLabel(ToQString(Plan.Caption), Parent);
    Label->setObjectName("Label" + ToQString(Plan.Name));
    Label->setBuddy(Control);
    // Both go into FBuilt, since that list is what Rebuild deletes. A widget left out would
    // survive beside its replacement.
    FBuilt.push_back(Label);
    FBuilt.push_back(Control);
    // Must follow setObjectName, because the combo is found again by that name.
    if (Plan.Kind == nkComboBox) AssignComboProperties(Control->objectName(), Plan.FieldName);
    if (Plan.Place < 0) {
      // Made and bound, but on no page.
      Control->hide();
      Label->hide();
      continue;
    }
    QGridLayout* Grid = FGrids[static_cast<size_t>(Plan.Place)];
    // Plan rows count from 1 and grid rows from 0. A memo at row 4 therefore covers grid rows 3, 4
    // and 5, and the plan has to leave rows 5 and 6 free in that place.
    const int Span = Plan.Kind == nkMemo ? 3 : 1;
    Grid->addWidget(Label, Plan.Row - 1, 0, Qt::AlignLeft | Qt::AlignTop);
    Grid->addWidget(Control, Plan.Row - 1, 1, Span, 1, Qt::AlignLeft | Qt::AlignTop);
    for (int R = 0; R < Span; ++R) Grid->setRowMinimumHeight(Plan.Row - 1 + R, RowHeight);
  }
  // The row after the last one takes the leftover height, which keeps the planned rows packed at
  // the top instead of spread out.
  for (QGridLayout* Grid : FGrids) Grid->setRowStretch(Grid->rowCount(), 1);
}

// Refills the list from the agency's choices, showing the choice text and carrying its code as
// item data. A failure is logged and shown, and the form goes on with whatever items were added so
// far.
void TFormEditNAPIS::AssignComboProperties(const QString& ComboBoxName,
                                           const std::string& FieldName) {
  auto* Combo = findChild<TDBComboBox*>(ComboBoxName);
  if (!Combo) return;
  Combo->clear();
  try {
    for (const auto& [Choice, Code] : NAPISChoices(FModule, FieldName))
      Combo->addItem(ToQString(Choice), ToQString(Code));
  } catch (const std::exception& E) {
    LogError("AssignComboProperties", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormEditNAPIS::showEvent(QShowEvent* Event) {
  if (!FLaidOut) Build();
  QDialog::showEvent(Event);
  // Focus goes to the first control that can take it. The isVisibleTo test passes over fields that
  // are on no page and those on tabs that are not in front.
  for (QWidget* Control : FBuilt)
    if (Control->isVisibleTo(this) && Control->focusPolicy() != Qt::NoFocus &&
        !qobject_cast<QLabel*>(Control)) {
      Control->setFocus();
      break;
    }
}

// Runs however the dialog was closed, so a cancelled visit also keeps its sizes. Errors stop here
// and are logged, as an exception must not escape into Qt's event handling.
void TFormEditNAPIS::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  try {
    TPositionedWidget Window(*this);
    SaveFormPos(Window, "NAPIS", FModule.UserIniFileName());
    TIniFile Ini(FModule.UserIniFileName());
    const QList<int> Sizes = FSplitter->sizes();
    Ini.WriteString(IniSection, "RzSizePanelTopHeight", std::to_string(Sizes.value(0)));
    Ini.WriteString(IniSection, "RzSizePanelBottomHeight", std::to_string(Sizes.value(2)));
    Ini.WriteString(IniSection, "RzPageControl1TabIndex", std::to_string(FPages->currentIndex()));
  } catch (const std::exception& E) {
    LogError("TFormEditNAPIS.FormHide", E.what());
  }
}

void TFormEditNAPIS::ButtonCancelClick() {
  cairn::TCairnQuery& NAPIS = FModule.Query("QueryNAPIS");
  // The edit is dropped before reject() ends the dialog, so the caller finds no pending change to
  // save.
  if (NAPIS.Active() && Editing(NAPIS)) NAPIS.Cancel();
  reject();
}

void TFormEditNAPIS::ActionCalcScoresExecute() {
  cairn::TCairnQuery& NAPIS = FModule.Query("QueryNAPIS");
  try {
    if (!NAPIS.Active()) return;
    // Saving runs the stored scoring statement and may offer a follow-up reminder.
    if (Editing(NAPIS)) NAPIS.Post();
    // Reads the record again so that values written by the scoring statement reach the controls.
    // With no edit pending nothing is posted, and this is the whole effect.
    NAPIS.Refresh();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionCalcScoresExecute", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormEditNAPIS::ActionPrintAssessmentExecute() {
  try {
    int Destination = 0;
    {
      TFormReportDestination Dialog(this);
      const int Result = RunDialog ? RunDialog(Dialog) : Dialog.exec();
      if (Result != QDialog::Accepted) return;
      Destination = Dialog.ItemIndex();
    }
    cairn::TCairnQuery& NAPIS = FModule.Query("QueryNAPIS");
    // Posts first so that the report shows what is on the screen. An EAbort from the post ends the
    // command silently, and other errors are logged and shown.
    if (NAPIS.Active() && Editing(NAPIS)) NAPIS.Post();
    std::string FileName = DataDirectoryPath(FModule);
    // Adds the separator only where it is missing: "/data" and "/data/" both give "/data/" plus
    // the template name. An empty directory leaves the bare name, which is then relative to the
    // current directory.
    if (!FileName.empty() && FileName.back() != '/') FileName += '/';
    FileName += NAPISReportTemplate;
    TReportPort& Report = *FReport;
    Report.Reset();
    if (!Report.LoadFromFile(FileName)) {
      FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
      return;
    }
    // The screening and its client as they stand; the report leaves both open.
    TDBPipeline Screening("DBPipelineNSIADLIADL", FModule.DataSource("DataSourceNAPIS"));
    Screening.SetCurrentRecordOnly();
    Screening.SetCloseDataSource(false);
    TDBPipeline Client("DBPipelineClient", FModule.DataSource("DataSourceClients"));
    Client.SetCurrentRecordOnly();
    Client.SetCloseDataSource(false);
    // The report gets addresses of two local objects, so printing and the Reset after it have to
    // happen before this block ends.
    Report.Pipelines = {&Screening, &Client};
    Report.Device = Destination == 1 ? rdPrinter : rdScreen;
    Report.DocumentName = "NSI/ADL/IADL Assessment";
    Report.Print();
    Report.Reset();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionPrintAssessmentExecute", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
