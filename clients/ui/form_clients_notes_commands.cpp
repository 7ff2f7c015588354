// The main window's commands of the client's notes (with their category filter, attachments and
// printing), follow-up alerts and the alerts browser, the client pop-up, assessments,
// case-management events, the counseling dialog and the daily-living evaluations. They join the
// window's buttons and grids on its first show.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <map>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/command_actions.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "clients/alerts_rules.h"
#include "clients/assessment_rules.h"
#include "clients/client_tab_rules.h"
#include "clients/counseling_rules.h"
#include "clients/main_window_rules.h"
#include "clients/notes_rules.h"
#include "clients/ui/form_assessment.h"
#include "clients/ui/form_browse_alerts.h"
#include "clients/ui/form_client_popup.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_edit_alert.h"
#include "clients/ui/form_edit_note.h"
#include "clients/ui/form_event_dialogs.h"
#include "clients/ui/form_pdf_viewer.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/utils.h"
#include "refdata/ui/form_edit_napis.h"

namespace bv {

namespace {

// The notes grid's Note column shows the rich text as its plain words.
class TNoteTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the painted text changes: the model still holds the stored rich text, and text that is
  // not rich takes the base class's path. Each call for rich text builds and parses its own
  // QTextDocument, so the cost grows with the number of visible notes.
  QString displayText(const QVariant& Value, const QLocale& Locale) const override {
    const std::string Stored = FromQString(Value.toString());
    if (!IsRichText(Stored)) return QStyledItemDelegate::displayText(Value, Locale);
    QTextDocument Document;
    LoadRichText(Document, Stored);
    return Document.toPlainText();
  }
};

// The notes grid's columns: field, title.
constexpr std::pair<const char*, const char*> NotesGridColumns[] = {
    {"NOTE_DATE", "Date"},           {"USER", "User"},
    {"CATEGORY", "Category"},        {"NOTE", "Note"},
    {"ALERT_DATETIME", "Follow-Up"}, {"LAST_UPDATED", "Updated"}};

}  // namespace

// The window's note, alert, assessment, event and evaluation methods reach their rules objects and
// helper windows through this object, held as FNotesCommands. Construction only installs the event
// filter and the alert hook; the widgets are looked up later, in Connect, because they must exist
// by then.
struct TFormClients::TNotesCommands : QObject {
  TNotesCommands(TFormClients& Window, TDataModule1& Module)
      : FWindow(Window),
        FModule(Module),
        Notes(Module),
        Alerts(Module),
        Assessments(Module),
        CaseManagement(Module),
        NAPIS(Module),
        PlatformDialogs(&Window) {
    Window.installEventFilter(this);
    Module.ClientDetailRules().CreateAlert = [this](cairn::TDateTime Due) {
      return FWindow.CreateAlert(Due);
    };
  }
  // The hook and the after-open handler capture this object or the window, so they are replaced
  // first; a later reopening of the pop-up query would otherwise call into a destroyed window. The
  // three helper windows are made without a parent, so Qt does not delete them and they are
  // deleted here. Any that was never opened is still null, which delete accepts.
  ~TNotesCommands() override {
    FModule.ClientDetailRules().CreateAlert = {};
    cairn::TCairnQuery& PopUp = FModule.Query("QueryGetClientAlert");
    PopUp.SetAfterOpen([](cairn::TDataSet& D) {
      TDataModule1::QueryAfterOpen(static_cast<cairn::TCairnQuery&>(D));
    });
    delete Browser;
    delete PopUpWindow;
    delete NAPISEditor;
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Every showing of the window passes here, not just the first; Connect itself ignores the
    // repeats. The event is not consumed, so the window still handles it.
    if (Watched == &FWindow && Event->type() == QEvent::Show) Connect();
    return QObject::eventFilter(Watched, Event);
  }
  void Connect();
  QTableView* Grid(const char* Name) const { return FWindow.findChild<QTableView*>(Name); }
  void Reload(const char* Name) {
    // The cast is unchecked, so each grid named here must have a TDataSetGridModel as its model. A
    // name without a grid is skipped. The name is compared as a string_view because comparing the
    // bare pointers would compare addresses, not text.
    if (QTableView* View = Grid(Name)) static_cast<TDataSetGridModel*>(View->model())->Reload();
    if (std::string_view(Name) == "wwDBGridNotes") ShowNotesColumns();
  }
  // Only the notes grid's own columns show, in their titles, unless the user keeps a layout of
  // the grid. The titles are set either way: a kept title that is only its field's name ("User")
  // shows the grid's title, not the field's label ("Created By").
  void ShowNotesColumns() {
    // Columns are matched by field name in upper case, so the names in NotesGridColumns must stay
    // in upper case. The note's width depends on its place in that list, 3 counting from 0, and
    // reordering the list means changing that number too.
    QTableView* View = Grid("wwDBGridNotes");
    cairn::TCairnQuery& Query = FModule.Query("QueryNotes");
    if (View == nullptr || !Query.Active()) return;
    // The map is sorted by place, so walking it gives the list's order whatever order the query
    // returns its fields in. With NOTE in model column 2 and NOTE_DATE in column 5 it holds 0 -> 5
    // and 3 -> 2, and the date comes first.
    std::map<int, int> ColumnOf;  // place in the list -> model column
    for (int Column = 0; Column < View->model()->columnCount(); ++Column) {
      const QString Name =
          View->model()->headerData(Column, Qt::Horizontal, TGridLayoutView::FieldNameRole)
              .toString()
              .toUpper();
      int Place = -1;
      for (int P = 0; P < int(std::size(NotesGridColumns)); ++P)
        if (Name == NotesGridColumns[P].first) Place = P;
      if (Place < 0) continue;
      View->model()->setHeaderData(Column, Qt::Horizontal, QString(NotesGridColumns[Place].second));
      ColumnOf[Place] = Column;
    }
    // An empty kept layout counts as none and falls through to the default columns.
    if (const auto Kept = FWindow.FGridLayouts.find("wwDBGridNotes");
        Kept != FWindow.FGridLayouts.end() && !Kept->second.empty()) {
      TGridLayoutView::Apply(*View, Kept->second);
      return;
    }
    for (int Column = 0; Column < View->model()->columnCount(); ++Column)
      View->setColumnHidden(Column, true);
    for (const auto& [Place, Logical] : ColumnOf) View->setColumnHidden(Logical, false);
    QHeaderView* Header = View->horizontalHeader();
    int Visual = 0;
    // moveSection works on visual positions, and each move shifts the other sections, so the
    // present position is asked for again on every pass. With columns 5 and 2 wanted in that
    // order, 5 moves from position 5 to 0, which pushes column 2 to position 3, and it then moves
    // from 3 to 1.
    for (const auto& [Place, Logical] : ColumnOf)
      Header->moveSection(Header->visualIndex(Logical), Visual++);
    // The note takes a wide column and wraps; the short columns show their whole text.
    for (const auto& [Place, Logical] : ColumnOf)
      if (Place == 3)
        View->setColumnWidth(Logical, 320);
      else
        View->resizeColumnToContents(Logical);
  }
  // A grid's selected row becomes its dataset's current row.
  void Follow(const char* GridName, const char* DataSetName, std::function<void()> Changed = {});
  // Runs the action through ShowingErrors with the module's prompt. Methods that do not use it,
  // such as ActionAttachFileExecute and BitBtnAddADLClick, let their exceptions pass on to the
  // caller.
  template <class F>
  void Command(F Action) {
    ShowingErrors(FModule.Prompt(), Action);
  }
  // A port given through SetFileDialogs takes precedence over the platform's dialogs. That port is
  // borrowed, not owned: it must outlive its use here, and setting null brings the platform's
  // dialogs back.
  TFileDialogPort& Dialogs() { return FileDialogs ? *FileDialogs : PlatformDialogs; }
  int RunDialog(QDialog& Dialog) { return FWindow.RunDialog(Dialog); }

  TFormClients& FWindow;
  TDataModule1& FModule;
  TNotesRules Notes;
  TAlertsRules Alerts;
  TAssessmentRules Assessments;
  TCaseManagementRules CaseManagement;
  TNAPISRules NAPIS;
  TQtFileDialogs PlatformDialogs;
  TFileDialogPort* FileDialogs = nullptr;
  // These three windows are created on first need and kept for reuse, so each pointer stays null
  // until then and its users must check it.
  TFormBrowseAlerts* Browser = nullptr;
  TFormClientPopUp* PopUpWindow = nullptr;
  TFormEditNAPIS* NAPISEditor = nullptr;
  // Both stay null until Connect runs, and afterwards too if the notes page has no box layout, so
  // every use tests them first.
  QComboBox* CategoryFilter = nullptr;
  QPushButton* FilterButton = nullptr;
  bool Connected = false;
};

TFormClients::TNotesCommands* TFormClients::NewNotesCommands(TFormClients& Window) {
  return new TNotesCommands(Window, Window.FDataModule);
}

// The struct is defined only in this source file. Deleting it where only its declaration is
// visible would not run its destructor, so the window hands the deletion to this function.
void TFormClients::DeleteNotesCommands(TNotesCommands* Commands) {
  delete Commands;
}

// The grid needs its model before this call, because the connection is made to the selection model
// it has now and setting another model would replace that one. DataSetName is kept as a bare
// pointer by the connected function, so it must be a string literal or live as long.
void TFormClients::TNotesCommands::Follow(const char* GridName, const char* DataSetName,
                                          std::function<void()> Changed) {
  QTableView* View = Grid(GridName);
  if (View == nullptr) return;
  connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, DataSetName, Changed](const QModelIndex& Current) {
            cairn::TDataSet& DataSet = FModule.DataSet(DataSetName);
            // A model reset can report an invalid row, and a record being edited or inserted must
            // not lose its place, so in both cases the dataset stays where it is. This also lets a
            // grid be reloaded under an open editor without moving its record.
            if (!Current.isValid() || !DataSet.Active() || DataSet.State() != cairn::dsBrowse)
              return;
            // The grid's row number is taken as the distance from the first record, so the grid
            // must show the records in dataset order. Row 4 becomes First followed by four steps,
            // which lands on the fifth record.
            DataSet.First();
            DataSet.MoveBy(Current.row());
            if (Changed) Changed();
          });
}

void TFormClients::TNotesCommands::Connect() {
  // Without this flag a second showing would connect every button again, and one click would then
  // run its command twice.
  if (Connected) return;
  Connected = true;
  TFormClients& W = FWindow;
  // Buttons are found by object name, and a name that is not in the window is passed over
  // silently, so a renamed button simply stops responding.
  const auto Button = [&W](const char* Name, auto Slot) {
    if (auto* B = W.findChild<QPushButton*>(Name))
      QObject::connect(B, &QPushButton::clicked, &W, Slot);
  };
  Button("ActionAddNote", [&W] { W.ActionAddNoteExecute(); });
  Button("ActionEditNote", [&W] { W.ActionEditNoteExecute(); });
  Button("ActionAttachFile", [&W] { W.ActionAttachFileExecute(); });
  Button("ActionViewFile", [&W] { W.ActionViewFileExecute(); });
  Button("ActionRemoveFile", [&W] { W.ActionRemoveFileExecute(); });
  Button("ActionPrintNotes", [&W] { W.ActionPrintNotesExecute(); });
  Button("ButtonAddAssessment", [&W] { W.ButtonAddAssessmentClick(); });
  Button("ButtonEditAssessment", [&W] { W.ButtonEditAssessmentClick(); });
  Button("ButtonDeleteAssessment", [&W] { W.ButtonDeleteAssessmentClick(); });
  Button("ButtonAddCaseManagement", [&W] { W.BitBtnAddCaseManagementClick(); });
  Button("ButtonEditCaseManagement", [&W] { W.BitBtnEditCaseManagementClick(); });
  Button("ButtonDeleteCaseManagement", [&W] { W.BitBtnDeleteCaseManagementClick(); });
  Button("ButtonAddADL", [&W] { W.BitBtnAddADLClick(true); });
  Button("ButtonEditADL", [&W] { W.BitBtnAddADLClick(false); });
  Button("ButtonDeleteADL", [&W] { W.BitBtnDeleteADLClick(); });
  // A double click runs the same command as the grid's edit button. The press has already made the
  // row current, so Follow has normally moved the dataset to it before the command starts.
  for (const auto& [GridName, Slot] :
       {std::pair<const char*, std::function<void()>>{"wwDBGridNotes",
                                                      [&W] { W.ActionEditNoteExecute(); }},
        {"wwDBGridAssessments", [&W] { W.ButtonEditAssessmentClick(); }},
        {"wwDBGridCaseManagement", [&W] { W.BitBtnEditCaseManagementClick(); }},
        {"wwDBGridNAPIS", [&W] { W.BitBtnAddADLClick(false); }}})
    if (QTableView* View = Grid(GridName))
      QObject::connect(View, &QAbstractItemView::doubleClicked, &W, [Slot] { Slot(); });
  Follow("wwDBGridNotes", "QueryNotes", [&W] { W.wwDBGridNotesRowChanged(); });
  if (QTableView* NotesGrid = Grid("wwDBGridNotes")) {
    NotesGrid->setItemDelegate(new TNoteTextDelegate(NotesGrid));
    NotesGrid->setWordWrap(true);
    NotesGrid->setAlternatingRowColors(true);
    // Rows are three text lines high plus 6 pixels, so a 16-pixel font gives 54 pixels. A longer
    // note is cut off in the grid.
    NotesGrid->verticalHeader()->setDefaultSectionSize(3 * NotesGrid->fontMetrics().height() + 6);
  }
  Follow("wwDBGridAssessments", "QueryAssessments");
  Follow("wwDBGridCaseManagement", "QueryCaseManagement");
  Follow("wwDBGridNAPIS", "QueryNAPIS");

  // The category filter, above the notes' commands: the tab's category box (filled with the
  // configured categories) joins the filter command in one group.
  if (auto* Box = qobject_cast<QBoxLayout*>(W.Page(9)->layout())) {
    auto* Group = new QGroupBox("Limit Notes to this Category:", W.Page(9));
    Group->setObjectName("GroupBoxCategoryFilter");
    auto* Row = new QHBoxLayout(Group);
    // The existing box is reused when the tab has one; adding it to the row's layout moves it into
    // the group.
    CategoryFilter = W.findChild<QComboBox*>("wwDBComboBoxCategoryFilter");
    if (CategoryFilter == nullptr) {
      CategoryFilter = new QComboBox(Group);
      CategoryFilter->setObjectName("wwDBComboBoxCategoryFilter");
    }
    if (auto* Label = W.findChild<QWidget*>("LabelCategoryFilter")) Label->hide();
    // The box must be editable before its line edit is used below, since a box that is not
    // editable has none. NoInsert keeps Return from adding the typed text to the list, so the list
    // changes only through the configured categories and the saved history.
    CategoryFilter->setEditable(true);
    CategoryFilter->setInsertPolicy(QComboBox::NoInsert);
    CategoryFilter->setMinimumWidth(200);
    CategoryFilter->setCurrentText(QString());
    W.ShowCategoryFilterHistory();
    FilterButton = new QPushButton(ToQString(FilterCaption), Group);
    FilterButton->setObjectName("ActionFilterNotes");
    Row->addWidget(CategoryFilter, 1);
    Row->addWidget(FilterButton);
    Row->addStretch(1);
    Box->insertWidget(0, Group);
    QObject::connect(FilterButton, &QPushButton::clicked, &W,
                     [&W] { W.ActionFilterNotesExecute(); });
    QObject::connect(CategoryFilter->lineEdit(), &QLineEdit::returnPressed, &W,
                     [&W] { W.ActionFilterNotesExecute(); });
  }
  // When the rules clear the filter themselves, the box and the button caption must follow, or the
  // window would still appear to be filtering.
  Notes.OnFilterCleared = [this] {
    if (CategoryFilter) CategoryFilter->setCurrentText(QString());
    if (FilterButton) FilterButton->setText(ToQString(FilterCaption));
  };
  // The first note of a client enables the commands that need a note (Edit, Print All ...).
  Notes.OnNoteAdded = [&W] {
    W.EnableDisableActions("EnableDisableNotesActions");
    W.wwDBGridNotesRowChanged();
  };
  // View and Remove follow the current note's attachment after the tab's own enabling.
  if (auto Enable = FModule.ClientWindow.EnableDisableNotesActions)
    FModule.ClientWindow.EnableDisableNotesActions = [Enable, &W] {
      Enable();
      W.wwDBGridNotesRowChanged();
    };
  if (auto* Tabs = W.findChild<QTabWidget*>("RzPageControlMain"))
    QObject::connect(Tabs, &QTabWidget::currentChanged, &W, [this, &W] {
      ShowNotesColumns();
      W.wwDBGridNotesRowChanged();
    });
  CaseManagement.OnChanged = [&W] { W.EnableDisableActions("EnableDisableCaseManagementActions"); };
  NAPIS.OnChanged = [&W] { W.EnableDisableActions("EnableDisableNAPISActions"); };

  // The alert commands.
  if (!W.OnBrowseAlerts) W.OnBrowseAlerts = [&W] { W.ActionBrowseAlertsExecute(); };
  // The pop-up follows each reopening of the client's pop-up query.
  FModule.Query("QueryGetClientAlert").SetAfterOpen([&W](cairn::TDataSet& D) {
    TDataModule1::QueryAfterOpen(static_cast<cairn::TCairnQuery&>(D));
    W.ShowClientPopUp();
  });
  // The query may already have been open before the handler was attached, so the current client's
  // pop-up is brought up once here.
  W.ShowClientPopUp();
}

// ---- Notes

void TFormClients::ActionAddNoteExecute() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    // The right is checked before the rules start a new note, so a refusal leaves no half-made
    // record behind.
    FDataModule.RequireRight(rkWrite);
    C.Notes.AddNote([&] {
      TFormEditNote Editor(FDataModule, C.Notes, this);
      Editor.OnPrintCurrentNote = [this] { PrintNotes(true); };
      Editor.SetNoteState("New");
      // The editor attaches and views files through the window's own commands, so a file attached
      // inside the dialog also refreshes the grid and the buttons behind it.
      Editor.OnAttachFile = [this] { ActionAttachFileExecute(); };
      Editor.OnViewFile = [this] { ActionViewFileExecute(); };
      return RunDialog(Editor) == QDialog::Accepted;
    });
    // The grid is reloaded whether the dialog was accepted or cancelled, and the attachment
    // buttons are then set again for the row that is current.
    C.Reload("wwDBGridNotes");
    wwDBGridNotesRowChanged();
  });
}

void TFormClients::ActionEditNoteExecute() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.Notes.EditNote([&] {
      TFormEditNote Editor(FDataModule, C.Notes, this);
      Editor.OnPrintCurrentNote = [this] { PrintNotes(true); };
      Editor.SetNoteState("Editing");
      Editor.OnAttachFile = [this] { ActionAttachFileExecute(); };
      Editor.OnViewFile = [this] { ActionViewFileExecute(); };
      return RunDialog(Editor) == QDialog::Accepted;
    });
    C.Reload("wwDBGridNotes");
    wwDBGridNotesRowChanged();
  });
}

void TFormClients::ActionFilterNotesExecute() {
  TNotesCommands& C = *FNotesCommands;
  const std::string Value =
      C.CategoryFilter ? FromQString(C.CategoryFilter->currentText()) : std::string();
  // The caption tells whether this press switches the filter on, and it must be read before
  // FilterNotes, which can change it. A press that finds another caption leaves the history alone.
  const bool Filtering = C.Notes.FilterCommandCaption() == FilterCaption;
  C.Notes.FilterNotes(Value);
  if (C.FilterButton) C.FilterButton->setText(ToQString(C.Notes.FilterCommandCaption()));
  C.Reload("wwDBGridNotes");
  wwDBGridNotesRowChanged();
  // Only a category with text in it is remembered, and its outer blanks are dropped, so " Diet "
  // is stored as "Diet".
  if (!Filtering || cairn::TrimBlanks(Value).empty() || !C.CategoryFilter) return;
  // The category used joins the front of the filter's history.
  const std::string Directory = DataDirectoryPath(FDataModule);
  // The filter is already applied at this point, so a failed write costs only the history entry:
  // it is logged and shown, and the box is refreshed from whatever can be read.
  try {
    TIniFile File(Directory + "/Brondevalle.ini");
    File.SetShared(true);
    SaveComboHistory(File, CategoryFilterSection,
                     AddHistoryItem(LoadComboHistory(File, CategoryFilterSection),
                                    cairn::TrimBlanks(Value), CategoryFilterHistoryLimit));
  } catch (const std::exception&) {
    LogException("ActionFilterNotesExecute", std::current_exception());
    FDataModule.Prompt().Show(pkError, IniWriteError(Directory));
  }
  ShowCategoryFilterHistory();
}

void TFormClients::ShowCategoryFilterHistory() {
  QComboBox* Combo = FNotesCommands ? FNotesCommands->CategoryFilter : nullptr;
  // The window may ask before the commands exist or before Connect has found the box; there is
  // nothing to fill then.
  if (Combo == nullptr) return;
  std::vector<std::string> History;
  try {
    History = LoadComboHistory(TIniFile(DataDirectoryPath(FDataModule) + "/Brondevalle.ini"),
                               CategoryFilterSection);
  } catch (const std::exception&) {
    LogException("ShowCategoryFilterHistory", std::current_exception());
  }
  // Removing and inserting items can change the edit text and send signals, so signals are held
  // back and the text the user had is put back at the end.
  const QSignalBlocker Quiet(Combo);
  const QString Shown = Combo->currentText();
  // The entries of an earlier history go, then the history comes first, each entry once.
  for (int I = Combo->count() - 1; I >= 0; --I)
    if (Combo->itemData(I).toString() == "history") Combo->removeItem(I);
  // With the history Diet, Fall and a box of Fall, Home, Diet, Diet is taken from the end and put
  // at 0, then Fall is taken from 1 and put back at 1, giving Diet, Fall, Home. The match is
  // case-sensitive, so "diet" and "Diet" would both stay.
  int At = 0;
  for (const std::string& Entry : History) {
    const QString Text = ToQString(Entry);
    if (const int Old = Combo->findText(Text); Old >= 0) Combo->removeItem(Old);
    Combo->insertItem(At++, Text, QString("history"));
  }
  Combo->setCurrentText(Shown);
}

void TFormClients::ActionPrintNotesExecute() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] { PrintNotes(false); });
}

void TFormClients::ActionAttachFileExecute() {
  TNotesCommands& C = *FNotesCommands;
  FDataModule.RequireRight(rkWrite);
  const std::optional<std::string> File =
      C.Dialogs().OpenFile({"Attach File", std::string(AttachmentFilter), "", ""});
  // Cancelling the file dialog ends the command before the note or the grid is touched.
  if (!File) return;
  // A file that cannot be read leaves the note as it was; its error reaches the application's
  // handler.
  C.Notes.AttachFile(*File);
  C.Reload("wwDBGridNotes");
  wwDBGridNotesRowChanged();
}

void TFormClients::ActionViewFileExecute() {
  TNotesCommands& C = *FNotesCommands;
  // Viewing needs no write right and changes nothing, so the grid is not reloaded.
  TFormPDFViewer Viewer(FDataModule, this);
  Viewer.LoadAttachment(C.Notes.Attachment());
  RunDialog(Viewer);
}

void TFormClients::ActionRemoveFileExecute() {
  TNotesCommands& C = *FNotesCommands;
  FDataModule.RequireRight(rkWrite);
  C.Notes.RemoveFile();
  C.Reload("wwDBGridNotes");
  wwDBGridNotesRowChanged();
}

void TFormClients::ShowNotesColumns() {
  if (FNotesCommands) FNotesCommands->ShowNotesColumns();
}

// This uses FNotesCommands without a null test, unlike ShowNotesColumns, so it may run only once
// the commands exist. It must follow each step that can change the current note or its attachment.
void TFormClients::wwDBGridNotesRowChanged() {
  const bool Attached = FNotesCommands->Notes.HasAttachment();
  for (const char* Name : {"ActionViewFile", "ActionRemoveFile"})
    if (auto* B = findChild<QPushButton*>(Name)) B->setEnabled(Attached);
}

// ---- Alerts and the pop-up

int32_t TFormClients::CreateAlert(cairn::TDateTime AlertDateTime) {
  TNotesCommands& C = *FNotesCommands;
  // The rules supply the alert's number to the callback, and the editor gets its append mode and
  // that number before it is shown. The module's CreateAlert hook also ends here, so an exception
  // travels back to whoever asked for the alert.
  return C.Alerts.CreateAlert(AlertDateTime, [&](int32_t AlertID) {
    TFormEditAlert Editor(FDataModule, this);
    Editor.SetAppendMode(true);
    Editor.SetAlertID(AlertID);
    return RunDialog(Editor) == QDialog::Accepted;
  });
}

int32_t TFormClients::CreateAlertNoInteraction(cairn::TDateTime AlertDateTime) {
  return FNotesCommands->Alerts.CreateAlertNoInteraction(AlertDateTime);
}

void TFormClients::ActionCreateAlertExecute() {
  FNotesCommands->Command([&] {
    FDataModule.RequireRight(rkWrite);
    CreateAlert(cairn::Today() + 1);
  });
}

void TFormClients::ActionBrowseAlertsExecute() {
  TNotesCommands& C = *FNotesCommands;
  // One browser serves every request. It is not modal, so a repeated command brings the same
  // window back to the front instead of opening a second.
  if (C.Browser == nullptr) {
    C.Browser = new TFormBrowseAlerts(FDataModule, nullptr);
    C.Browser->OnReports = [this] {
      if (QAction* Reports = findChild<QAction*>("ActionAlertsReports")) Reports->trigger();
    };
    C.Browser->RunDialog = [this](QDialog& Dialog) { return RunDialog(Dialog); };
  }
  C.Browser->show();
  C.Browser->raise();
  C.Browser->activateWindow();
}

TFormBrowseAlerts* TFormClients::FormBrowseAlerts() const {
  return FNotesCommands->Browser;
}
TFormClientPopUp* TFormClients::FormClientPopUp() const {
  return FNotesCommands->PopUpWindow;
}
void TFormClients::SetFileDialogs(TFileDialogPort* Dialogs) {
  FNotesCommands->FileDialogs = Dialogs;
}

void TFormClients::ShowClientPopUp() {
  TNotesCommands& C = *FNotesCommands;
  cairn::TCairnQuery& PopUp = FDataModule.Query("QueryGetClientAlert");
  const bool Has = PopUp.Active() && !PopUp.IsEmpty();
  if (!Has) {
    if (C.PopUpWindow) C.PopUpWindow->hide();
    return;
  }
  // A pop-up is not raised over a window that is still hidden; the call at the end of Connect
  // makes up for it on the first show.
  if (!isVisible()) return;
  if (C.PopUpWindow == nullptr) C.PopUpWindow = new TFormClientPopUp(FDataModule, nullptr);
  // The focus is noted before the pop-up appears, because showing another window can take it away
  // and typing in the search box would be interrupted.
  QWidget* Focus = QApplication::focusWidget();
  C.PopUpWindow->ShowPopUp();
  C.PopUpWindow->show();
  // The search box keeps its focus while the pop-up comes up.
  if (Focus && Focus->objectName() == "wwIncrementalSearch1") Focus->setFocus();
}

void TFormClients::ActionAddEditClientPopUpExecute() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    BookmarkClients();
    cairn::TCairnQuery& PopUp = FDataModule.Query("QueryGetClientAlert");
    if (!PopUp.Active()) FDataModule.OpenQuery(PopUp);
    // A client without a pop-up gets a new record to edit, so cancelling the dialog also has to
    // discard that empty record.
    if (PopUp.IsEmpty()) PopUp.Append();
    TFormEditAlertPopUp Editor(FDataModule, this);
    const bool OK = RunDialog(Editor) == QDialog::Accepted;
    // Post or Cancel is called only when a change is pending; a dialog that left the record in
    // browse state needs neither.
    if (PopUp.State() == cairn::dsEdit || PopUp.State() == cairn::dsInsert) {
      if (OK)
        PopUp.Post();
      else
        PopUp.Cancel();
    }
    // Closing first makes the reopening a real one, so the after-open handler runs and shows or
    // hides the pop-up according to the stored record.
    PopUp.Close();
    FDataModule.OpenQuery(PopUp);
    SetControlsState(nullptr, true);
  });
}

void TFormClients::ActionDeleteClientPopUpExecute() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    cairn::TCairnQuery& PopUp = FDataModule.Query("QueryGetClientAlert");
    if (!PopUp.Active()) FDataModule.OpenQuery(PopUp);
    BookmarkClients();
    // A false result ends the command with the pop-up window and the query left as they are.
    if (!C.Alerts.DeletePopUp()) return;
    if (C.PopUpWindow) C.PopUpWindow->hide();
    BookmarkClients();
    FDataModule.OpenQuery(PopUp);
    SetControlsState(nullptr, true);
  });
}

// ---- Assessments

void TFormClients::ButtonAddAssessmentClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.Assessments.AddAssessment([&] {
      TFormAssessment Dialog(FDataModule, FFieldTags["QueryAssessments"], this);
      // Dialogs opened from inside the assessment go through the window's RunDialog too, just like
      // the assessment itself.
      Dialog.RunDialog = [this](QDialog& D) { return RunDialog(D); };
      return RunDialog(Dialog) == QDialog::Accepted;
    });
    EnableDisableActions("EnableDisableNutritionAssessments");
    C.Reload("wwDBGridAssessments");
  });
}

void TFormClients::ButtonEditAssessmentClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.Assessments.EditAssessment([&] {
      TFormAssessment Dialog(FDataModule, FFieldTags["QueryAssessments"], this);
      Dialog.RunDialog = [this](QDialog& D) { return RunDialog(D); };
      return RunDialog(Dialog) == QDialog::Accepted;
    });
    EnableDisableActions("EnableDisableNutritionAssessments");
    C.Reload("wwDBGridAssessments");
  });
}

void TFormClients::ButtonDeleteAssessmentClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.Assessments.DeleteAssessment();
    EnableDisableActions("EnableDisableNutritionAssessments");
    C.Reload("wwDBGridAssessments");
  });
}

// ---- Contact events

void TFormClients::BitBtnAddCaseManagementClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.CaseManagement.AddEvent([&] {
      TFormEditCaseManagementEvent Dialog(FDataModule, this);
      return RunDialog(Dialog) == QDialog::Accepted;
    });
    BookmarkClients();
    C.Reload("wwDBGridCaseManagement");
  });
}

void TFormClients::BitBtnEditCaseManagementClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.CaseManagement.EditEvent([&] {
      TFormEditCaseManagementEvent Dialog(FDataModule, this);
      return RunDialog(Dialog) == QDialog::Accepted;
    });
    C.Reload("wwDBGridCaseManagement");
  });
}

void TFormClients::BitBtnDeleteCaseManagementClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.CaseManagement.DeleteEvent();
    BookmarkClients();
    C.Reload("wwDBGridCaseManagement");
    // Deleting an event refreshes the notes grid as well, which adding and editing do not; this
    // reload also sets the notes columns again.
    C.Reload("wwDBGridNotes");
  });
}

bool TFormClients::ShowCounselingEvent() {
  TFormEditCounselingEvent Dialog(FDataModule, this);
  return RunDialog(Dialog) == QDialog::Accepted;
}

// ---- Evaluations

void TFormClients::BitBtnAddADLClick(bool Add) {
  TNotesCommands& C = *FNotesCommands;
  FDataModule.RequireRight(rkWrite);
  // The evaluation editor is built once and reused for both adding and editing, so it carries its
  // state from one use to the next until RecreateNAPISForm replaces it.
  if (C.NAPISEditor == nullptr) C.NAPISEditor = new TFormEditNAPIS(FDataModule, nullptr);
  C.NAPIS.AddOrEdit(Add, [&] { return RunDialog(*C.NAPISEditor) == QDialog::Accepted; });
  C.Reload("wwDBGridNAPIS");
}

void TFormClients::RecreateNAPISForm() {
  TNotesCommands& C = *FNotesCommands;
  // This must not run while the editor is open, because BitBtnAddADLClick is then still working
  // with the object being deleted.
  delete C.NAPISEditor;
  C.NAPISEditor = new TFormEditNAPIS(FDataModule, nullptr);
}

void TFormClients::BitBtnDeleteADLClick() {
  TNotesCommands& C = *FNotesCommands;
  C.Command([&] {
    FDataModule.RequireRight(rkWrite);
    C.NAPIS.Delete();
    C.Reload("wwDBGridNAPIS");
  });
}

}  // namespace bv
