/*
 * Lets the user edit the override addresses of the current client in a dialog, where a live query
 * holds the rows, a grid lists them and the controls show the current one. A change in a control
 * goes through Modified, which puts the query into edit state and writes the field; PostPending
 * saves the row after BeforePost has checked it. After a change of row or state, FillGrid, ShowRow
 * and SetControlsStatus bring the window back in step with the query. FShowing is shared by all of
 * this: while it is set, signals from the controls and scrolling of the query are ignored, so that
 * drawing a row never writes to it.
 */
#include "schedules/ui/form_address_override.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTextEdit>
#include <algorithm>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/picture_mask.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "deliveries/ui/form_print_all.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/address_override_rules.h"
#include "schedules/alternate_routes_rules.h"
#include "schedules/statement.h"
#include "schedules/ui/form_mapped_address.h"
#include "schedules/ui/form_rich_text_editor.h"
#include "ui_form_address_override.h"

namespace bv {

namespace {

// FormShow restores the window position under this key and FormClose saves it there, so both must
// use the same one.
constexpr const char* PositionKey = "AddressOverride";

// The captions are what the user sees; the codes travel as item data, are stored in Override_Type,
// and are what ShowRow searches for.
const std::pair<const char*, const char*> TypeItems[] = {
    {"Ongoing Day-of-the-Week", "O"},
    {"Temporary Address", "T"},
    {"Single Date (takes precedence over all others)", "D"},
    {"Mailing Address Only", "M"}};
const std::pair<const char*, const char*> DayItems[] = {
    {"Sunday", "SUN"},   {"Monday", "MON"}, {"Tuesday", "TUE"},  {"Wednesday", "WED"},
    {"Thursday", "THU"}, {"Friday", "FRI"}, {"Saturday", "SAT"}};

// A missing column and a null both give an empty string, so a table without the column just shows
// a blank.
std::string Text(const cairn::TDataSet& Row, const char* Field) {
  const cairn::TField* F = Row.FindField(Field);
  return F && !F->IsNull() ? F->AsString() : std::string();
}

// The time of day is cut off, so a column holding 14:30 on some day is shown and checked as that
// day alone.
std::optional<cairn::TDateTime> Date(const cairn::TDataSet& Row, const char* Field) {
  const cairn::TField* F = Row.FindField(Field);
  if (!F || F->IsNull()) return std::nullopt;
  return cairn::DateOf(F->AsDateTime());
}

// Columns an installation's table may lack are written only where they exist.
void SetIfPresent(cairn::TDataSet& Row, const char* Field, const std::function<void(cairn::TField&)>& Set) {
  if (cairn::TField* F = Row.FindField(Field)) Set(*F);
}

// Collects the fields that the override rules work on, for the check before a save and for a
// change of type.
TOverrideValues RowValues(const cairn::TDataSet& Row) {
  TOverrideValues V;
  V.OverrideType = Text(Row, "Override_Type");
  V.DOW = Text(Row, "DOW");
  V.DelivDate = Date(Row, "Deliv_Date");
  V.EffectiveDate = Date(Row, "Effective_Date");
  V.ExpireDate = Date(Row, "Expire_Date");
  V.Route = Text(Row, "Route");
  return V;
}

// No date is stored as null. Unlike SetIfPresent, this takes the column to be there.
void WriteDate(cairn::TDataSet& Row, const char* Field, const std::optional<cairn::TDateTime>& D) {
  cairn::TField* F = Row.FieldByName(Field);
  if (D) F->SetAsDateTime(*D);
  else F->Clear();
}

}  // namespace

// Builds the query, the choices, the actions and the signal connections. No rows are read yet;
// that waits for FormShow, when the client is known.
TFormAddressOverride::TFormAddressOverride(TDataModule1& Module, TReportPort* Report,
                                           QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FReport(Report),
      FQuery(std::make_unique<cairn::TCairnQuery>()),
      FSource(std::make_unique<cairn::TDataSource>()),
      ui(std::make_unique<Ui::TFormAddressOverride>()) {
  ui->setupUi(this);
  const cairn::TCairnQuery& Any = Module.Query("QueryInsertHistory");
  FQuery->SetName("QueryGetAddrOverrides");
  FQuery->SetSessionName(Any.SessionName());
  FQuery->SetDatabaseName(Any.DatabaseName());
  // The result must be editable, because Edit, Append, Post and Delete are called on this query
  // directly.
  FQuery->SetRequestLive(true);
  FQuery->SetSQLText("select * from Address_Overrides where Person_id = :Person_ID ");
  // The check hangs on the query, so it runs for a Post from whatever place. Deleting takes it off
  // for a moment and puts it back.
  FQuery->SetBeforePost([this](cairn::TDataSet& D) { BeforePost(D); });
  FQuery->SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E,
                                cairn::TDataAction& Action) { FModule.TablePostError(D, E, Action); });
  // The controls follow when the query moves. FillGrid and the Append calls set FShowing first, so
  // that this does not redraw for a row in passing or one not yet filled in.
  FQuery->SetAfterScroll([this](cairn::TDataSet&) {
    if (FShowing) return;
    ShowRow();
    SetControlsStatus();
  });
  // The report's pipeline reads the current address through this source.
  FSource->SetDataSet(FQuery.get());

  QTableWidget& Grid = *ui->wwDBGridOverrides;
  Grid.setColumnCount(5);
  Grid.setHorizontalHeaderLabels(
      {"Description", "Single Date", "Ongoing\nDOW", "Ongoing\nEffective", "Ongoing\nExpires"});
  Grid.verticalHeader()->hide();
  Grid.horizontalHeader()->setStretchLastSection(true);
  ui->LayoutEdit->setColumnStretch(1, 1);
  ui->LayoutEdit->setColumnStretch(3, 1);
  ui->wwDBComboBoxDescription->setMinimumContentsLength(20);

  for (const auto& [Caption, Code] : TypeItems) ui->wwDBComboBoxType->addItem(Caption, Code);
  for (const auto& [Caption, Code] : DayItems) ui->wwDBComboBoxDOW->addItem(Caption, Code);
  // The blank entry lets the user take a route away again by storing an empty code.
  ui->wwDBLookupComboRoute->addItem("", QString());
  for (const auto& [ID, Desc] : ReadRoutes(Module))
    ui->wwDBLookupComboRoute->addItem(ToQString(ID + "  " + Desc), ToQString(ID));
  // A date may be left blank (an expiry), with its weekday beside it.
  for (TDBDateEdit* Edit : {ui->wwDBDateTimePickerDelivDate, ui->wwDBDateTimePickerEffDate,
                            ui->wwDBDateTimePickerExpDate}) {
    Edit->SetAllowEmpty(true);
    Edit->SetShowWeekday(true);
  }

  // The actions of the buttons and the grid's pop-up menu.
  struct TAction {
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    // A pointer to the method to run, so one loop can make and connect all the actions.
    void (TFormAddressOverride::*Run)();
  };
  const TAction Actions[] = {
      {"ActionAddAddress", "&Add Address", "Ctrl+A", &TFormAddressOverride::ActionAddAddressExecute},
      {"ActionDuplicateAddress", "D&uplicate Address", "",
       &TFormAddressOverride::ActionDuplicateAddressExecute},
      {"ActionDeleteAddress", "&Delete Address", "", &TFormAddressOverride::ActionDeleteAddressExecute},
      {"ActionLocateAddressForSpecificDate", "&Locate address for specific date", "Ctrl+L",
       &TFormAddressOverride::ActionLocateAddressForSpecificDateExecute},
      {"ActionOpenMapWindow", "Locate address on map", "Ctrl+M",
       &TFormAddressOverride::ActionOpenMapWindowExecute},
      {"ActionPrintDeliveryDirections", "Print Delivery Directions", "Ctrl+D",
       &TFormAddressOverride::ActionPrintDeliveryDirectionsExecute}};
  Grid.setContextMenuPolicy(Qt::ActionsContextMenu);
  for (const TAction& A : Actions) {
    auto* Action = new QAction(A.Caption, this);
    // SetControlsStatus finds the actions by these names to enable or disable them.
    Action->setObjectName(A.Name);
    if (*A.Shortcut) Action->setShortcut(QKeySequence(A.Shortcut));
    // The action goes on the dialog so that its shortcut works from other controls too, and on the
    // grid to appear in the pop-up menu.
    addAction(Action);
    Grid.addAction(Action);
    // The method pointer is copied into the lambda because the table of actions is gone when the
    // constructor returns.
    connect(Action, &QAction::triggered, this, [this, Run = A.Run] { (this->*Run)(); });
  }
  connect(ui->ButtonAdd, &QPushButton::clicked, this, [this] { ActionAddAddressExecute(); });
  connect(ui->ButtonDuplicate, &QPushButton::clicked, this,
          [this] { ActionDuplicateAddressExecute(); });
  connect(ui->ButtonDelete, &QPushButton::clicked, this, [this] { ActionDeleteAddressExecute(); });
  connect(ui->NavigatorPost, &QPushButton::clicked, this, [this] { PostPending(); });
  connect(ui->ButtonClose, &QPushButton::clicked, this, [this] { FormClose(); });
  // Selecting a row by mouse or keyboard moves the query; selections made while the window is
  // being drawn do not.
  connect(&Grid, &QTableWidget::itemSelectionChanged, this, [this] {
    if (!FShowing) GoToRow(ui->wwDBGridOverrides->currentRow());
  });
  // textChanged also fires when text is loaded by code. ShowRow holds that off with FShowing,
  // while the directions editor relies on it to get its result stored.
  connect(ui->wwDBRichEditDirections, &QTextEdit::textChanged, this, [this] {
    Modified("Directions", [this](cairn::TDataSet& Row) {
      Row.FieldByName("Directions")
          ->SetAsString(StoredRichText(*ui->wwDBRichEditDirections->document()));
    });
  });
  BindControls();
  // Mouse events of a QTextEdit arrive at its viewport, so the double-click has to be caught
  // there.
  ui->wwDBRichEditDirections->viewport()->installEventFilter(this);
  // The dialogs are run through callable members, and the actions see only the answer: true when
  // the dialog was accepted, false for anything else.
  ShowDirectionsEditor = [](TFormRichTextEditor& Editor) { return Editor.exec() == QDialog::Accepted; };

  ShowLocateDate = [](TFormDateSelectionBase& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  ShowMap = [](TFormMappedAddress& Dialog) { Dialog.exec(); };
  ShowDirectionsOptions = [](TFormDeliveryDirectionsOptions& Dialog) {
    return Dialog.exec() == QDialog::Accepted;
  };
  HasPrinter = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };
}

TFormAddressOverride::~TFormAddressOverride() {
  // The controls outlive the query by a little; what they signal then writes nothing.
  FShowing = true;
  FQuery->SetAfterScroll(nullptr);
  FQuery->Close();
}

void TFormAddressOverride::BindControls() {
  // textEdited fires for the user's typing but not for setText, so filling these edits in ShowRow
  // sends no write back.
  const auto LineEdit = [this](QLineEdit* Edit, const char* Field) {
    connect(Edit, &QLineEdit::textEdited, this, [this, Edit, Field] {
      Modified(Field, [Edit, Field](cairn::TDataSet& Row) {
        Row.FieldByName(Field)->SetAsString(FromQString(Edit->text()));
      });
    });
  };
  LineEdit(ui->DBEditAddress1, "Address1");
  LineEdit(ui->DBEditAddress2, "Address2");
  LineEdit(ui->DBEditCity, "City");
  LineEdit(ui->DBEditState, "State");
  // Both edits write the same column. The postal layout chosen in FormShow decides which of the
  // two is visible.
  LineEdit(ui->wwDBLookupComboDlgZIP, "ZIP");
  LineEdit(ui->wwDBEditPostal, "ZIP");
  LineEdit(ui->DBEditPhoneDesc, "Phone_Desc");
  LineEdit(ui->DBEditPhone, "Phone");
  for (auto [Edit, Field] : {std::pair{ui->DBEditLatitude, "Latitude"},
                             std::pair{ui->DBEditLongitude, "Longitude"}})
    connect(Edit, &QLineEdit::textEdited, this, [this, Edit, Field] {
      Modified(Field, [Edit, Field](cairn::TDataSet& Row) {
        cairn::TField* F = Row.FieldByName(Field);
        const QString T = Edit->text().trimmed();
        bool OK = false;
        const double Value = T.toDouble(&OK);
        // Text that isn't a number clears the field: "45.5" is stored as 45.5, while an empty edit
        // or a lone "-" gives null. The edit itself isn't redrawn, so typing can go on from "-" to
        // "-93.2".
        if (OK) F->SetAsFloat(Value);
        else F->Clear();
      });
    });
  // Looking up the city waits until the edit is left or Enter is pressed, so it doesn't run for a
  // half-typed ZIP.
  connect(ui->wwDBLookupComboDlgZIP, &QLineEdit::editingFinished, this, [this] { ZipChosen(); });
  // This signal covers both typed and chosen descriptions, but also fires when ShowRow sets the
  // text; there FShowing stops the write.
  connect(ui->wwDBComboBoxDescription, &QComboBox::currentTextChanged, this, [this] {
    Modified("Addr_Desc", [this](cairn::TDataSet& Row) {
      Row.FieldByName("Addr_Desc")->SetAsString(FromQString(ui->wwDBComboBoxDescription->currentText()));
    });
  });
  // activated comes only from a choice by the user, so setting the index in ShowRow does not count
  // as a change of type.
  connect(ui->wwDBComboBoxType, &QComboBox::activated, this, [this](int Index) {
    wwDBComboBoxTypeChange(FromQString(ui->wwDBComboBoxType->itemData(Index).toString()));
  });
  connect(ui->wwDBComboBoxDOW, &QComboBox::activated, this, [this](int Index) {
    Modified("DOW", [this, Index](cairn::TDataSet& Row) {
      Row.FieldByName("DOW")->SetAsString(FromQString(ui->wwDBComboBoxDOW->itemData(Index).toString()));
    });
  });
  connect(ui->wwDBLookupComboRoute, &QComboBox::activated, this, [this](int Index) {
    Modified("Route", [this, Index](cairn::TDataSet& Row) {
      Row.FieldByName("Route")
          ->SetAsString(FromQString(ui->wwDBLookupComboRoute->itemData(Index).toString()));
    });
  });
  // setValue raises this signal as well, so showing a row's stop depends on FShowing to leave the
  // row unedited.
  connect(ui->wwDBSpinEditStop, &QDoubleSpinBox::valueChanged, this, [this](double Value) {
    Modified("Stop", [Value](cairn::TDataSet& Row) { Row.FieldByName("Stop")->SetAsFloat(Value); });
  });
  for (auto [Edit, Field] : {std::pair{ui->wwDBDateTimePickerDelivDate, "Deliv_Date"},
                             std::pair{ui->wwDBDateTimePickerEffDate, "Effective_Date"},
                             std::pair{ui->wwDBDateTimePickerExpDate, "Expire_Date"}})
    connect(Edit, &TDBDateEdit::dateChanged, this,
            [this, Edit, Field] { SetDateControl(*Edit, Field); });
}

void TFormAddressOverride::SetDateControl(TDBDateEdit& Edit, const char* Field) {
  Modified(Field, [&Edit, Field](cairn::TDataSet& Row) { WriteDate(Row, Field, Edit.Value()); });
}

// Gives false at the first date edit that refuses its text. PostPending and FormClose then stop,
// leaving the row and the dialog as they are.
bool TFormAddressOverride::CommitDates() {
  // A date typed and not yet left (a shortcut saves) is read first.
  for (TDBDateEdit* Edit : {ui->wwDBDateTimePickerDelivDate, ui->wwDBDateTimePickerEffDate,
                            ui->wwDBDateTimePickerExpDate})
    if (!Edit->CheckDate()) return false;
  return true;
}

void TFormAddressOverride::wwDBRichEditDirectionsDblClick() {
  // Without a current row the directions are disabled and there is nothing to write to.
  if (!ui->wwDBRichEditDirections->isEnabled()) return;
  TFormRichTextEditor Editor("Edit Address Override Directions",
                             StoredRichText(*ui->wwDBRichEditDirections->document()), this);
  // The larger editor starts with the same default font, which FormShow may have taken from the
  // configuration.
  Editor.Editor().document()->setDefaultFont(ui->wwDBRichEditDirections->document()->defaultFont());
  if (!ShowDirectionsEditor(Editor)) return;
  // The directions control writes its field when its text changes.
  LoadRichText(*ui->wwDBRichEditDirections->document(), Editor.Stored());
}

bool TFormAddressOverride::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonDblClick &&
      Watched == ui->wwDBRichEditDirections->viewport()) {
    wwDBRichEditDirectionsDblClick();
    // The event is used up here, so the text edit doesn't also select the word under the mouse.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

// True for a changed row and for a new one not yet saved; the query has to be open before its
// state counts.
bool TFormAddressOverride::Editing() const {
  return FQuery->Active() &&
         (FQuery->State() == cairn::dsEdit || FQuery->State() == cairn::dsInsert);
}

// The way by which the controls reach the row. The first change puts the row into edit state, and
// later ones find it there. If the edit or the write fails, ShowRow puts the query's values back
// into the controls, so the window doesn't show something the row doesn't hold.
void TFormAddressOverride::Modified(const char* Field,
                                    const std::function<void(cairn::TDataSet& Row)>& Write) {
  if (FShowing || !FQuery->Active()) return;
  try {
    if (!Editing()) {
      // An open query without rows has nothing to edit. A first address being added passes, since
      // inserting already counts as editing.
      if (FQuery->IsEmpty()) return;
      FQuery->Edit();
    }
    Write(*FQuery);
  } catch (const cairn::EAbort&) {
    // EAbort is the silent exception: the change ends without a message.
    ShowRow();
  } catch (const std::exception& E) {
    LogError(Field, E.what());
    FModule.Prompt().Show(pkError, E.what());
    ShowRow();
  }
}

void TFormAddressOverride::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous event comes from the window system, for instance when a minimized window is
  // restored, and must not load everything again.
  if (!Event->spontaneous()) FormShow();
}

// Reads the client, sets up the controls by the configuration and opens the rows. The position,
// the settings and the rows each have their own try block, so a failure in one still lets the
// following ones run.
void TFormAddressOverride::FormShow() {
  TPositionedWidget Window(*this);
  try {
    SetFormPos(Window, PositionKey, FModule.UserIniFileName());
  } catch (const std::exception&) {
    // A damaged position leaves the window where it is.
  }
  const cairn::TCairnTable& Clients = FModule.Table("TableClients");
  std::string Configured, PostalFormat, FontName;
  int FontSize = 0;
  try {
    // Taken from the client table's current row at each showing; new addresses, the search by date
    // and the report use these values later.
    FPersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
    FClientID = Clients.FieldByName("CLIENT_ID")->AsString();
    FHouseholdID = Clients.FieldByName("HOUSEHOLD_ID")->AsInteger();
    FDeliveryType = Clients.FieldByName("DELIVERY_TYPE")->AsString();
    FSvcsUsed = Clients.FieldByName("SVCS_USED")->AsInteger();
    TStatement(FModule).ForEach(
        "select ADDR_OVERRIDE_DESC, POSTAL_FORMAT, DELIV_DEFAULT_FONT_NAME, "
        "DELIV_DEFAULT_FONT_SIZE from Config",
        {}, [&](cairn::TDataSet& Row) {
          // The columns are read by position, so their order in the select must match these
          // indexes.
          Configured = Row.Fields()[0]->AsString();
          PostalFormat = Row.Fields()[1]->AsString();
          FontName = Row.Fields()[2]->AsString();
          // A null size becomes 0, which below means that the default font is left alone.
          FontSize = Row.Fields()[3]->IsNull() ? 0 : Row.Fields()[3]->AsInteger();
        });
  } catch (const std::exception& E) {
    LogError("FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  {
    // Clearing and filling the list changes its text. Without the blocker that would count as an
    // edit of Addr_Desc.
    const QSignalBlocker Block(ui->wwDBComboBoxDescription);
    ui->wwDBComboBoxDescription->clear();
    for (const std::string& Choice : OverrideDescriptionChoices(Configured))
      ui->wwDBComboBoxDescription->addItem(ToQString(Choice));
  }
  // The postal format decides the caption, which code edit is shown and the masks for postal code
  // and phone. A format without a layout keeps the ZIP edit and hides the other.
  if (const std::optional<TOverridePostalLayout> Layout = OverridePostalLayout(PostalFormat)) {
    ui->LabelCityStateZip->setText(ToQString(Layout->CityCaption));
    ui->wwDBLookupComboDlgZIP->setVisible(Layout->ZipLookup);
    ui->wwDBEditPostal->setVisible(!Layout->ZipLookup);
    // An empty mask takes the validator away, so the edit then accepts free text.
    ui->wwDBEditPostal->setValidator(
        Layout->PostalMask.empty() ? nullptr : new TPictureValidator(Layout->PostalMask, this));
    ui->DBEditPhone->setValidator(
        Layout->PhoneMask.empty() ? nullptr : new TPictureValidator(Layout->PhoneMask, this));
  } else {
    ui->wwDBEditPostal->hide();
  }
  if (!FontName.empty() && FontSize > 0)
    ui->wwDBRichEditDirections->document()->setDefaultFont(QFont(ToQString(FontName), FontSize));

  try {
    // The query is closed before the person is set, so that opening it reads the rows of the
    // client now current.
    FQuery->Close();
    FQuery->ParamByName("Person_ID").SetAsInteger(FPersonID);
    FModule.OpenQuery(*FQuery);
    // The edits take what their columns hold; the masked ones keep their masks.
    for (auto [Edit, Field] :
         {std::pair{ui->DBEditAddress1, "Address1"}, std::pair{ui->DBEditAddress2, "Address2"},
          std::pair{ui->DBEditCity, "City"}, std::pair{ui->DBEditState, "State"},
          std::pair{ui->wwDBLookupComboDlgZIP, "ZIP"}, std::pair{ui->DBEditPhoneDesc, "Phone_Desc"},
          std::pair{ui->DBEditLatitude, "Latitude"}, std::pair{ui->DBEditLongitude, "Longitude"}})
      if (const cairn::TField* F = FQuery->FindField(Field))
        if (QValidator* Limits = NewFieldValidator(*Edit, *F)) Edit->setValidator(Limits);
  } catch (const std::exception& E) {
    LogError("QueryGetAddrOverrides", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // These run even when opening failed: the grid is then emptied, the controls go blank and the
  // ones that need a row are disabled.
  FillGrid();
  ShowRow();
  SetControlsStatus();
}

void TFormAddressOverride::hideEvent(QHideEvent* Event) {
  FQuery->Close();
  QDialog::hideEvent(Event);
}

// Escape and the window's close button end in reject, so they too pass through the question about
// an unsaved row.
void TFormAddressOverride::reject() { FormClose(); }

// Stores the position, reads dates still being typed, then settles an unsaved row before closing.
// A date that can't be read keeps the dialog open.
void TFormAddressOverride::FormClose() {
  TPositionedWidget Window(*this);
  try {
    SaveFormPos(Window, PositionKey, FModule.UserIniFileName());
  } catch (const std::exception&) {
  }
  if (!CommitDates()) return;
  if (Editing()) {
    if (FModule.Prompt().Ask(pkConfirmation, SaveAddressQuestionText, pbOKCancel) == paOK) {
      // A refused save keeps the dialog open on the row being edited.
      if (!PostPending()) return;
    } else {
      // Any answer but OK drops the changes and still closes the dialog.
      FQuery->Cancel();
    }
  }
  done(QDialog::Accepted);
}

void TFormAddressOverride::BeforePost(cairn::TDataSet& Row) {
  SetIfPresent(Row, "Last_Updated", [](cairn::TField& F) { F.SetAsDateTime(cairn::Now()); });
  // The check sees the row as it would be stored. Its message is shown here, and Abort then stops
  // the Post with an exception that PostPending swallows, so the user isn't told twice.
  if (const std::optional<std::string_view> Error = OverrideValidationError(RowValues(Row))) {
    FModule.Prompt().Show(pkWarning, *Error);
    cairn::Abort();
  }
}

// True means that nothing is left unsaved, also when there was nothing to save. Callers that are
// about to move, add or close go on only then.
bool TFormAddressOverride::PostPending() {
  if (!CommitDates()) return false;
  if (!Editing()) return true;
  bool Posted = false;
  try {
    FQuery->Post();
    Posted = true;
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("QueryGetAddrOverrides", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Done after either outcome: a saved row leads to a full reload of the grid, while a refused one
  // is still being edited and only has its own line redrawn.
  FillGrid();
  SetControlsStatus();
  return Posted;
}

// Works in two ways: with a row being edited it rewrites that line alone, otherwise it reads all
// rows again and comes back to the current one.
void TFormAddressOverride::FillGrid() {
  QTableWidget& Grid = *ui->wwDBGridOverrides;
  FShowing = true;
  // Holds until the method returns, so the selectRow calls at the ends below don't reach GoToRow,
  // even though FShowing is already false by then.
  const QSignalBlocker Block(Grid);
  if (!FQuery->Active()) {
    Grid.setRowCount(0);
    FSavedRows = 0;
    FShowing = false;
    return;
  }
  const std::string DateFormat = cairn::FormatSettings().ShortDateFormat;
  const auto DateText = [&](const cairn::TDataSet& Row, const char* Field) {
    const std::optional<cairn::TDateTime> D = Date(Row, Field);
    return D ? cairn::FormatDateTime(DateFormat, *D) : std::string();
  };
  const auto Fill = [&](int R, const cairn::TDataSet& Row) {
    // The order must match the grid's column headings.
    const std::string Values[] = {Text(Row, "Addr_Desc"), DateText(Row, "Deliv_Date"),
                                  Text(Row, "DOW"), DateText(Row, "Effective_Date"),
                                  DateText(Row, "Expire_Date")};
    for (int Col = 0; Col < 5; ++Col)
      Grid.setItem(R, Col, new QTableWidgetItem(ToQString(Values[Col])));
  };
  int Current = -1;
  if (Editing()) {
    // Moving through the rows would save the one being edited: only its own grid row is
    // written, a new one as the grid's last.
    int Row = FQuery->State() == cairn::dsInsert ? FSavedRows : Grid.currentRow();
    // FSavedRows doesn't count the new row. With 3 saved rows the new one is row 3 and the grid
    // gets 4 lines; a second call comes to the same result and adds no further line.
    if (FQuery->State() == cairn::dsInsert) Grid.setRowCount(FSavedRows + 1);
    if (Row >= 0 && Row < Grid.rowCount()) Fill(Row, *FQuery);
    FShowing = false;
    if (Row >= 0) Grid.selectRow(Row);
    return;
  }
  Grid.setRowCount(0);
  // The walk below moves the query, so its place is kept as a bookmark for returning, and its
  // Record_ID for finding the matching grid line.
  const cairn::TBookmark Here = FQuery->GetBookmark();
  std::vector<int32_t> IDs;
  try {
    const int32_t HereID = FQuery->IsEmpty() ? 0 : FQuery->FieldByName("Record_ID")->AsInteger();
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
      const int R = Grid.rowCount();
      Grid.setRowCount(R + 1);
      Fill(R, *FQuery);
      if (FQuery->FieldByName("Record_ID")->AsInteger() == HereID) Current = R;
    }
    FSavedRows = Grid.rowCount();
  SizeColumns();
    // Falls back to the first row when the bookmark is empty or no longer points to a row.
    if (!Here.empty() && FQuery->BookmarkValid(Here)) FQuery->GotoBookmark(Here);
    else FQuery->First();
  } catch (const std::exception& E) {
    // A failed reading is only logged, and the grid keeps the lines filled so far.
    LogError("FillGrid", E.what());
  }
  FShowing = false;
  if (Current >= 0) Grid.selectRow(Current);
}

void TFormAddressOverride::SizeColumns() {
  // Widths in characters, widened to the headings and the values.
  QTableWidget& Grid = *ui->wwDBGridOverrides;
  Grid.resizeColumnsToContents();
  const int Char = Grid.fontMetrics().averageCharWidth();
  const int Widths[] = {25, 10, 6, 10, 10};
  // The contents set the width unless the minimum is larger. With an average character of 7 pixels
  // the description gets at least 25 * 7 + 12 = 187.
  for (int Col = 0; Col < 5; ++Col)
    Grid.setColumnWidth(Col, std::max(Grid.columnWidth(Col), Char * Widths[Col] + 12));
}

int TFormAddressOverride::CurrentRow() const { return ui->wwDBGridOverrides->currentRow(); }

// Turns a grid line into a query position by counting, so the grid must hold the rows in the
// query's order. A row being edited has to be saved before the query may leave it.
void TFormAddressOverride::GoToRow(int Row) {
  if (Row < 0 || !FQuery->Active()) return;
  // The last line is the new row itself, where the query already stands; going there must not save
  // it.
  if (FQuery->State() == cairn::dsInsert && Row == ui->wwDBGridOverrides->rowCount() - 1) return;
  // Leaving the row saves it; a refused save keeps it.
  if (Editing() && !PostPending()) {
    FShowing = true;
    ui->wwDBGridOverrides->selectRow(FQuery->State() == cairn::dsInsert
                                         ? ui->wwDBGridOverrides->rowCount() - 1
                                         : std::max(0, FQuery->RecNo() - 1));
    FShowing = false;
    return;
  }
  try {
    FQuery->First();
    FQuery->MoveBy(Row);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ShowRow();
  SetControlsStatus();
}

// Copies the current row into the controls, or blanks them when there is none. FShowing is a plain
// flag, not a count: it is false on return, so a caller that still needs it must set it again.
void TFormAddressOverride::ShowRow() {
  FShowing = true;
  // A row being added counts even when the person has no saved ones.
  const bool HasRow = FQuery->Active() && (!FQuery->IsEmpty() || FQuery->State() == cairn::dsInsert);
  const cairn::TDataSet& Row = *FQuery;
  const auto Get = [&](const char* Field) { return HasRow ? Text(Row, Field) : std::string(); };
  const auto SetCombo = [](QComboBox* Combo, const std::string& Code) {
    // Index -1 leaves the combo without a choice. A code that is not in the list ends the same
    // way, since findData then gives -1.
    Combo->setCurrentIndex(Code.empty() ? -1 : Combo->findData(ToQString(Code)));
  };
  ui->wwDBComboBoxDescription->setCurrentText(ToQString(Get("Addr_Desc")));
  SetCombo(ui->wwDBComboBoxType, Get("Override_Type"));
  SetCombo(ui->wwDBComboBoxDOW, Get("DOW"));
  SetCombo(ui->wwDBLookupComboRoute, Get("Route"));
  for (auto [Edit, Field] : {std::pair{ui->wwDBDateTimePickerDelivDate, "Deliv_Date"},
                             std::pair{ui->wwDBDateTimePickerEffDate, "Effective_Date"},
                             std::pair{ui->wwDBDateTimePickerExpDate, "Expire_Date"}}) {
    const std::optional<cairn::TDateTime> D = HasRow ? Date(Row, Field) : std::nullopt;
    Edit->SetValue(D);
  }
  ui->DBEditAddress1->setText(ToQString(Get("Address1")));
  ui->DBEditAddress2->setText(ToQString(Get("Address2")));
  ui->DBEditCity->setText(ToQString(Get("City")));
  ui->DBEditState->setText(ToQString(Get("State")));
  ui->wwDBLookupComboDlgZIP->setText(ToQString(Get("ZIP")));
  ui->wwDBEditPostal->setText(ToQString(Get("ZIP")));
  ui->DBEditPhoneDesc->setText(ToQString(Get("Phone_Desc")));
  ui->DBEditPhone->setText(ToQString(Get("Phone")));
  ui->DBEditLatitude->setText(ToQString(Get("Latitude")));
  ui->DBEditLongitude->setText(ToQString(Get("Longitude")));
  const cairn::TField* Stop = HasRow ? Row.FindField("Stop") : nullptr;
  // A null or missing stop is shown as 0 but not stored as 0, because FShowing holds back the
  // write.
  ui->wwDBSpinEditStop->setValue(Stop && !Stop->IsNull() ? Stop->AsFloat() : 0);
  const std::string Directions = Get("Directions");
  LoadRichText(*ui->wwDBRichEditDirections->document(), Directions);
  ui->DBTextCreatedBy->setText(ToQString(Get("Created_By")));
  const std::optional<cairn::TDateTime> Created = HasRow ? Date(Row, "Create_Date") : std::nullopt;
  ui->DBTextCreateDate->setText(
      Created ? ToQString(cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat, *Created))
              : QString());
  FShowing = false;
}

// Two things are decided here: having a row enables the controls, and the row's override type
// chooses which of the date, weekday and delivery controls are visible.
void TFormAddressOverride::SetControlsStatus() {
  const bool HasRows = FQuery->Active() && (!FQuery->IsEmpty() || FQuery->State() == cairn::dsInsert);
  const TOverrideControls Shown =
      OverrideControls(HasRows ? Text(*FQuery, "Override_Type") : std::string());
  for (QWidget* W : std::initializer_list<QWidget*>{
           ui->wwDBComboBoxDescription, ui->wwDBComboBoxType, ui->DBEditAddress1,
           ui->DBEditAddress2, ui->DBEditCity, ui->DBEditState, ui->wwDBLookupComboDlgZIP,
           ui->wwDBEditPostal, ui->DBEditPhoneDesc, ui->DBEditPhone, ui->DBEditLatitude,
           ui->DBEditLongitude, ui->ButtonDuplicate, ui->ButtonDelete, ui->NavigatorPost})
    W->setEnabled(HasRows);
  for (const char* Name : {"ActionDuplicateAddress", "ActionDeleteAddress",
                           "ActionLocateAddressForSpecificDate", "ActionOpenMapWindow",
                           "ActionPrintDeliveryDirections"})
    findChild<QAction*>(Name)->setEnabled(HasRows);
  const auto Show = [HasRows](bool Visible, std::initializer_list<QWidget*> Widgets) {
    for (QWidget* W : Widgets) {
      W->setVisible(Visible);
      W->setEnabled(HasRows);
    }
  };
  Show(Shown.SingleDate, {ui->LabelDelivDate, ui->wwDBDateTimePickerDelivDate});
  Show(Shown.Weekday, {ui->LabelDOW, ui->wwDBComboBoxDOW});
  Show(Shown.Period, {ui->LabelEffDate, ui->wwDBDateTimePickerEffDate, ui->LabelExpDate,
                      ui->wwDBDateTimePickerExpDate});
  Show(Shown.Delivery, {ui->LabelDirections, ui->wwDBRichEditDirections, ui->LabelRoute,
                        ui->wwDBLookupComboRoute, ui->wwDBSpinEditStop});
}

// A new type can change the weekday and the dates, so the rules work on a copy of the values and
// the results are then written back together.
void TFormAddressOverride::wwDBComboBoxTypeChange(const std::string& NewType) {
  Modified("Override_Type", [&](cairn::TDataSet& Row) {
    TOverrideValues V = RowValues(Row);
    ChangeOverrideType(V, NewType);
    Row.FieldByName("Override_Type")->SetAsString(NewType);
    Row.FieldByName("DOW")->SetAsString(V.DOW);
    // An empty weekday ends as null and not as an empty string.
    if (V.DOW.empty()) Row.FieldByName("DOW")->Clear();
    WriteDate(Row, "Deliv_Date", V.DelivDate);
    WriteDate(Row, "Effective_Date", V.EffectiveDate);
    WriteDate(Row, "Expire_Date", V.ExpireDate);
  });
  // The controls don't follow writes to the query by themselves, and the new type may need other
  // controls to be visible.
  ShowRow();
  SetControlsStatus();
}

void TFormAddressOverride::HouseholdNotice(std::string_view Text) {
  // The notice is meant for clients in a household; an ID of 0 or less shows nothing.
  if (FHouseholdID > 0) FModule.Prompt().Show(pkInformation, Text);
}

void TFormAddressOverride::ActionAddAddressExecute() {
  try {
    // A pending row is saved first, and if that is refused no new one is started.
    if (!PostPending()) return;
    const TOverrideValues V = NewOverrideValues(cairn::Today());
    // Append moves the query to the blank row. The flag keeps the scroll handler from drawing it
    // before the starting values are in.
    FShowing = true;
    FQuery->Append();
    FShowing = false;
    cairn::TDataSet& Row = *FQuery;
    SetIfPresent(Row, "Client_ID", [this](cairn::TField& F) { F.SetAsString(FClientID); });
    Row.FieldByName("Person_ID")->SetAsInteger(FPersonID);
    Row.FieldByName("Override_Type")->SetAsString(V.OverrideType);
    WriteDate(Row, "Effective_Date", V.EffectiveDate);
    SetIfPresent(Row, "Create_Date", [](cairn::TField& F) { F.SetAsDateTime(cairn::Today()); });
    SetIfPresent(Row, "Last_Updated", [](cairn::TField& F) { F.SetAsDateTime(cairn::Now()); });
    SetIfPresent(Row, "Created_By", [this](cairn::TField& F) { F.SetAsString(FModule.cUserFullName); });
    // The query is inserting, so this only adds one line at the grid's end.
    FillGrid();
    ShowRow();
    SetControlsStatus();
    if (ui->wwDBComboBoxDescription->isEnabled()) ui->wwDBComboBoxDescription->setFocus();
    HouseholdNotice(HouseholdAddNoticeText);
  } catch (const std::exception& E) {
    // If Append throws, the flag would stay set and the controls would no longer write anything.
    FShowing = false;
    LogError("ActionAddAddress", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormAddressOverride::ActionDuplicateAddressExecute() {
  try {
    if (Editing()) {
      // With OK the row is saved and then copied as edited; with any other answer the edits are
      // dropped and the copy is made from the saved row.
      if (FModule.Prompt().Ask(pkConfirmation, SaveAddressQuestionText, pbOKCancel) == paOK) {
        if (!PostPending()) return;
      } else {
        FQuery->Cancel();
        FillGrid();
      }
    }
    if (!FQuery->Active() || FQuery->IsEmpty() || FQuery->Eof()) {
      FModule.Prompt().Show(pkWarning, NothingToCopyText);
      return;
    }
    TAddressOverride Copy;
    // The values are taken out before Append, which moves the query off the row being copied.
    // Type, weekday and dates are not among them.
    Copy.Address1 = Text(*FQuery, "Address1");
    Copy.Address2 = Text(*FQuery, "Address2");
    Copy.City = Text(*FQuery, "City");
    Copy.State = Text(*FQuery, "State");
    Copy.ZIP = Text(*FQuery, "ZIP");
    Copy.Phone_Desc = Text(*FQuery, "Phone_Desc");
    Copy.Phone = Text(*FQuery, "Phone");
    Copy.Directions = Text(*FQuery, "Directions");
    Copy.Route = Text(*FQuery, "Route");
    FShowing = true;
    FQuery->Append();
    FShowing = false;
    cairn::TDataSet& Row = *FQuery;
    for (const auto& [Field, Value] :
         {std::pair{"Address1", &Copy.Address1}, std::pair{"Address2", &Copy.Address2},
          std::pair{"City", &Copy.City}, std::pair{"State", &Copy.State},
          std::pair{"ZIP", &Copy.ZIP}, std::pair{"Phone_Desc", &Copy.Phone_Desc},
          std::pair{"Phone", &Copy.Phone}, std::pair{"Directions", &Copy.Directions},
          std::pair{"Route", &Copy.Route}})
      if (!Value->empty()) Row.FieldByName(Field)->SetAsString(*Value);
    SetIfPresent(Row, "Client_ID", [this](cairn::TField& F) { F.SetAsString(FClientID); });
    Row.FieldByName("Person_ID")->SetAsInteger(FPersonID);
    SetIfPresent(Row, "Create_Date", [](cairn::TField& F) { F.SetAsDateTime(cairn::Today()); });
    SetIfPresent(Row, "Created_By", [this](cairn::TField& F) { F.SetAsString(FModule.cUserFullName); });
    // The checks stop this save and leave the copy open to be completed.
    PostPending();
    // Shown whether or not the save succeeded, so a refused copy stands ready in the controls.
    ShowRow();
    SetControlsStatus();
  } catch (const std::exception& E) {
    FShowing = false;
    LogError("ActionDuplicateAddress", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormAddressOverride::ActionDeleteAddressExecute() {
  if (FModule.Prompt().Ask(pkConfirmation, DeleteAddressQuestionText, pbOKCancel) != paOK) return;
  try {
    // A row only being added is dropped; a saved one is deleted as it stands, checks aside.
    if (FQuery->State() == cairn::dsInsert) {
      FQuery->Cancel();
    } else {
      // A row with unsaved edits is posted before it is deleted, and the check could refuse that
      // Post. It is therefore taken off for these two steps.
      FQuery->SetBeforePost(nullptr);
      try {
        if (Editing()) FQuery->Post();
        if (!FQuery->IsEmpty()) FQuery->Delete();
      } catch (...) {
        // The check has to come back on the failure path as well, or later saves would go through
        // without it.
        FQuery->SetBeforePost([this](cairn::TDataSet& D) { BeforePost(D); });
        throw;
      }
      FQuery->SetBeforePost([this](cairn::TDataSet& D) { BeforePost(D); });
    }
    FillGrid();
    ShowRow();
    SetControlsStatus();
    HouseholdNotice(HouseholdDeleteNoticeText);
  } catch (const std::exception& E) {
    LogError("ActionDeleteAddress", E.what());
    FModule.Prompt().Show(pkError, E.what());
    // The query may have changed before the failure, so the window is drawn again from what it
    // holds now.
    FillGrid();
    ShowRow();
    SetControlsStatus();
  }
}

void TFormAddressOverride::ActionLocateAddressForSpecificDateExecute() {
  try {
    TFormDateSelectionBase Dialog(this);
    Dialog.setWindowTitle("Select a date for the address");
    if (!ShowLocateDate(Dialog)) return;
    const std::optional<int32_t> ID = OverrideInForce(FModule, FPersonID, Dialog.SelectedDate());
    if (!ID) {
      FModule.Prompt().Show(pkWarning, NoOverrideForDateText);
      return;
    }
    // The query is about to move, so the row being edited has to be saved first; a refused save
    // stays where it is.
    if (!PostPending()) return;
    if (!FQuery->Locate("Record_ID", cairn::Variant(*ID), {})) {
      FModule.Prompt().Show(pkWarning, RecordNotLocatedText);
      return;
    }
    // The full reload finds the located row by its Record_ID and selects its line in the grid.
    FillGrid();
    ShowRow();
    SetControlsStatus();
  } catch (const std::exception& E) {
    LogError("ActionLocateAddressForSpecificDate", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormAddressOverride::ActionOpenMapWindowExecute() {
  TMapAddress Address;
  // The address comes from the controls and not from the row, so the map uses what the user sees
  // at that moment.
  Address.Address1 = FromQString(ui->DBEditAddress1->text());
  Address.City = FromQString(ui->DBEditCity->text());
  Address.State = FromQString(ui->DBEditState->text());
  // The ZIP edit is used when it is visible or when neither is; the postal edit only when it alone
  // is shown.
  Address.PostalCode = FromQString(ui->wwDBLookupComboDlgZIP->isVisible() || !ui->wwDBEditPostal->isVisible()
                                       ? ui->wwDBLookupComboDlgZIP->text()
                                       : ui->wwDBEditPostal->text());
  TFormMappedAddress Map(FModule, Address, this);
  ShowMap(Map);
}

void TFormAddressOverride::ActionPrintDeliveryDirectionsExecute() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TFormDeliveryDirectionsOptions Options(this);
  TFormPrintAll PrintAll(FModule, this);
  QApplication::restoreOverrideCursor();
  try {
    if (!ShowDirectionsOptions(Options)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
      // The destructor gives the cursor back on leaving the try block, also after an exception,
      // and so before the handler shows its message.
      ~TRestore() { QApplication::restoreOverrideCursor(); }
    } Restore;
    const cairn::TDateTime Day = Options.SelectedDate();
    PrintAll.GetItemsForDeliveryReport(FPersonID, FDeliveryType == "O" ? "S" : "E", Day,
                                       GetDayAbbreviation(Day), FSvcsUsed);
    std::string Directory = FModule.CairnDatabase1.Directory();
    // The template's path is built from the database directory with forward slashes throughout.
    std::replace(Directory.begin(), Directory.end(), '\\', '/');
    const std::string Template = OverrideDirectionsTemplate(Directory);
    if (!FReport) {
      FModule.Prompt().Show(pkWarning, NoReportPrinterText);
    } else if (FReport->LoadFromFile(Template)) {
      TDBPipeline Pipeline("DBPipelineAddressOverride", *FSource);
      // Both ends of the range are the current record, so the directions are printed for the
      // selected address and not for all of the person's.
      Pipeline.SetRangeBegin(rbCurrentRecord);
      Pipeline.SetRangeEnd(reCurrentRecord);
      // The dialog goes on using the query after printing, so the pipeline must leave it open.
      Pipeline.SetCloseDataSource(false);
      FReport->Pipelines = PrintAll.Pipelines();
      // The report holds a pointer to a local object, so printing has to be finished before this
      // block ends.
      FReport->Pipelines.push_back(&Pipeline);
      // Without a printer the report goes to the screen whatever was chosen. Otherwise destination
      // 0 means the screen and other values the printer.
      FReport->Device = !HasPrinter() ? rdScreen : Options.Destination() != 0 ? rdPrinter : rdScreen;
      FReport->Print();
      FReport->Reset();
    } else {
      FModule.Prompt().Show(pkWarning,
                            "The report template " + Template + " could not be found.");
    }
  } catch (const std::exception& E) {
    LogError("ActionPrintDeliveryDirections", E.what());
    FModule.Prompt().Show(pkError, E.what());
    if (FReport) FReport->Reset();
  }
  PrintAll.CloseItems();
}

// Fills in city and state for the ZIP just entered; the ZIP itself was already written while it
// was typed.
void TFormAddressOverride::ZipChosen() {
  const std::string Zip = FromQString(ui->wwDBLookupComboDlgZIP->text().trimmed());
  if (Zip.empty() || FShowing) return;
  try {
    std::string City, State;
    bool Found = false;
    TStatement(FModule).ForEach("select CITY, ST from Zips where ZIP = :ZIP",
                                {{"ZIP", Zip}}, [&](cairn::TDataSet& Row) {
                                  // Several places can share a ZIP; the first row read is used.
                                  if (Found) return;
                                  Found = true;
                                  City = Row.Fields()[0]->AsString();
                                  State = Row.Fields()[1]->AsString();
                                });
    // For an unknown ZIP the city and state stay as the user typed them.
    if (!Found) return;
    Modified("ZIP", [&](cairn::TDataSet& Row) {
      Row.FieldByName("City")->SetAsString(City);
      Row.FieldByName("State")->SetAsString(State);
    });
    // The write changed the row only, so the city and state edits have to be filled from it.
    ShowRow();
  } catch (const std::exception& E) {
    // The lookup is only a help in typing, so a failure is logged without disturbing the user.
    LogError("ZIP", E.what());
  }
}

}  // namespace bv
