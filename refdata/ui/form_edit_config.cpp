/*
 * Builds and runs the system configuration dialog, whose tabbed pages edit one configuration row
 * and, on the user preferences page, the user's own staff row. BuildPages creates the controls,
 * most of them bound to a field through TBuild, FormCreate fills the fixed lists, and FormShow
 * loads the rest on the first show and applies the user's rights last. The service keys, the
 * component tree and the meal ticks have no bound control, so they are loaded by hand and written
 * back by hand. Closing goes through done and FormClose, which gathers those values, asks whether
 * to save, then posts or cancels both rows.
 */
#include "refdata/ui/form_edit_config.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "app/service_keys.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/db_spin_edit.h"
#include "app/ui/grid_layout.h"
#include "app/ui/picture_mask.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/window_catalogue.h"
#include "clients/main_window_rules.h"
#include "clients/module_query.h"
#include "deliveries/report_catalogues.h"
#include "deliveries/ui/form_set_default_delivery_items.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "refdata/ui/form_custom_lookup_choices.h"
#include "refdata/ui/form_edit_cond_doc_base.h"
#include "refdata/ui/form_visible_fields.h"
#include "refdata/visible_fields_rules.h"

namespace bv {

namespace {

// Names this window's stored position. FormShow reads and FormClose writes under the same key, so
// changing it loses the positions users already have.
constexpr const char* FormKey = "FormEditConfig";

// Tells whether a row has changes that can be posted or cancelled. Post, Cancel and Edit in this
// form are guarded by it; a closed dataset gives false before its state is asked for.
bool ActiveEditing(const cairn::TDataSet& DataSet) {
  return DataSet.Active() &&
         (DataSet.State() == cairn::dsEdit || DataSet.State() == cairn::dsInsert);
}

// The scroll area takes ownership of the body and is itself unowned until the caller's addTab
// adopts it. A resizable body fills the page and scrolls only when the window is too small for it.
QWidget* Scrolled(QWidget* Body) {
  auto* Scroll = new QScrollArea;
  Scroll->setWidgetResizable(true);
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidget(Body);
  return Scroll;
}

// Counts lines the way SettingLines splits a stored setting, not the wrapped lines seen on screen,
// so the length limit is judged on what would be stored.
int LineCount(const QString& Text) {
  return static_cast<int>(SettingLines(FromQString(Text)).size());
}

}  // namespace

// The data-aware controls of a page, each named after its field and kept by name.
struct TFormEditConfig::TBuild {
  // The form whose FControls map receives each control. The builder itself is a short-lived
  // helper: the controls belong to Parent and outlive it.
  TFormEditConfig& Form;
  cairn::TDataSource* Source;
  QWidget* Parent;
  // Null when the caller places the control itself, as in a city, state and ZIP line. Row then
  // adds nothing and the caption passed is dropped.
  QFormLayout* Layout;

  // Names a control and records it in FControls under the same name. The map holds plain pointers
  // and does not own them; a second control with the same name would replace the first entry.
  template <class T>
  T* Keep(T* Control, const QString& Name) {
    Control->setObjectName(Name);
    Form.FControls[FromQString(Name)] = Control;
    return Control;
  }
  void Row(const QString& Caption, QWidget* Control) {
    if (Layout) Layout->addRow(Caption, Control);
  }
  // Chars limits the width on screen, not the length of the text that can be typed. With 2 the box
  // is at most five average characters wide; with 0 the layout decides.
  TDBEdit* Edit(const QString& Caption, const char* Field, int Chars = 0) {
    auto* E = Keep(new TDBEdit(Parent), QString("DBEdit") + Field);
    E->SetDataSource(Source);
    E->SetDataField(Field);
    if (Chars > 0) E->setMaximumWidth(E->fontMetrics().averageCharWidth() * (Chars + 3));
    Row(Caption, E);
    return E;
  }
  // Holds plain text only, and Tab leaves the box instead of being typed into it. Lines sets the
  // least height: 4 lines at a spacing of 15 give 4 * 15 + 10 = 70 pixels.
  TDBRichEdit* Memo(const QString& Caption, const char* Field, int Lines = 4) {
    auto* M = Keep(new TDBRichEdit(Parent), QString("DBMemo") + Field);
    M->SetDataSource(Source);
    M->SetDataField(Field);
    M->setAcceptRichText(false);
    M->setTabChangesFocus(true);
    M->setMinimumHeight(M->fontMetrics().lineSpacing() * Lines + 10);
    Row(Caption, M);
    return M;
  }
  // Each entry shows its text and carries its code as item data, which the handlers of this form
  // read through currentData. Callers that pass an empty list fill the box later, in FormCreate or
  // FillReportLists.
  TDBComboBox* Choice(const QString& Caption, const char* Field, const TConfigChoices& Choices) {
    auto* C = Keep(new TDBComboBox(Parent), QString("wwDBComboBox") + Field);
    for (const auto& [Text, Code] : Choices) C->addItem(ToQString(Text), ToQString(Code));
    C->SetDataSource(Source);
    C->SetDataField(Field);
    C->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Row(Caption, C);
    return C;
  }
  // Starts without entries; OpenLookups and FillCounselingEvents add them once their datasets are
  // open. The least width of thirty characters is needed because an empty box has no text to size
  // itself by.
  TDBComboBox* Lookup(const QString& Caption, const char* Field) {
    auto* C = Keep(new TDBComboBox(Parent), QString("wwDBLookupCombo") + Field);
    C->SetDataSource(Source);
    C->SetDataField(Field);
    C->setMinimumWidth(C->fontMetrics().averageCharWidth() * 30);
    Row(Caption, C);
    return C;
  }
  // With InRow false the caption goes on the box itself, since no form row carries it, and the
  // caller places the box in its own layout.
  TDBCheckBox* Check(const QString& Caption, const char* Field, bool InRow = true) {
    auto* B =
        Keep(new TDBCheckBox(InRow ? QString() : Caption, Parent), QString("DBCheckBox") + Field);
    B->SetDataSource(Source);
    B->SetDataField(Field);
    if (InRow) {
      // Only the box takes clicks: it keeps its own size beside its caption.
      B->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      Row(Caption, B);
    }
    return B;
  }
  TDBSpinEdit* Spin(const QString& Caption, const char* Field, double Minimum, double Maximum,
                    double Step = 1, int Decimals = 0) {
    auto* S = Keep(new TDBSpinEdit(Parent), QString("wwDBSpinEdit") + Field);
    // The decimals go before the range because the spin box rounds its limits to the decimals in
    // force. The session length asks for two; the other spin boxes take whole numbers.
    S->setDecimals(Decimals);
    S->setRange(Minimum, Maximum);
    S->setSingleStep(Step);
    S->SetDataSource(Source);
    S->SetDataField(Field);
    Row(Caption, S);
    return S;
  }
};

// Only creates things: the four queries made here stay closed until OpenLookups opens them.
// BuildPages must come before FormCreate, which fills the controls it made, and the form is
// registered last, when it is complete.
TFormEditConfig::TFormEditConfig(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FKeys(ServiceKeyStore(Module)),
      FConfigSource(&Module.DataSource("DataSourceConfig")),
      FStaffSource(&Module.DataSource("DataSourceStaff")) {
  setObjectName("FormEditConfig");
  setWindowTitle("System Configuration");
  FCounselingServices = NewModuleQuery(Module, "QueryCounselingServices",
                                       "Select * from Services where Service_Type = 'C'");
  // The service is a parameter, so FillCounselingEvents must set it before each opening.
  FCounselingEvents = NewModuleQuery(Module, "QueryCounselingEvents",
                                     "Select * from EventCds where Service_ID = :Service_ID");
  FCaseManagementEvents = NewModuleQuery(
      Module, "QueryCaseManagementEventTypes",
      "Select Contact_CD, Contact_Desc from Case_Management_Choices where Usage = 'E'");
  FContactMethods = NewModuleQuery(
      Module, "QueryCaseManagementContactMethods",
      "Select Contact_CD, Contact_Desc from Case_Management_Choices where Usage = 'C'");
  BuildPages();
  FormCreate();
  // Lets the client detail rules reach the open form. The pointer is not owning, so the destructor
  // has to take it back.
  FModule.ClientDetailRules().ConfigForm = this;
}

// Unregisters only if this form is still the registered one, so a form created later keeps its
// entry. CloseQueries runs here too, for a form destroyed without passing through FormClose.
TFormEditConfig::~TFormEditConfig() {
  if (FModule.ClientDetailRules().ConfigForm == this)
    FModule.ClientDetailRules().ConfigForm = nullptr;
  CloseQueries();
}

// Runs an action and turns its failure into a log entry and a message. EAbort ends the action
// without a word. The caller goes on afterwards in either case, so code that must know the outcome
// sets a flag inside the action, as FindStaffRow and FormClose do.
template <class F>
void TFormEditConfig::Guarded(const char* Context, F&& Action) {
  try {
    Action();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError(std::string("TFormEditConfig.") + Context, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// RunDialog, when set, takes the place of the modal loop and supplies the result.
// ShowVisibleFields compares that result with QDialog::Accepted, so a replacement must return the
// same codes.
int TFormEditConfig::Run(QDialog& Dialog) {
  return RunDialog ? RunDialog(Dialog) : Dialog.exec();
}

// Call before writing a configuration field. A row already in edit or insert state is left as it
// is, so earlier unsaved changes stay. Handlers also call it for changes not yet written to a
// field, such as a tick in the tree, which makes FormClose ask about saving.
void TFormEditConfig::ConfigEdit() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  if (!ActiveEditing(Config)) Config.Edit();
}

// ---- The pages

void TFormEditConfig::BuildPages() {
  auto* Layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControlConfiguration");
  FPages->setUsesScrollButtons(true);
  Layout->addWidget(FPages, 1);
  // The calls must come in the order of the TConfigPage values: FormCreate, ApplyRights and
  // NavigatorDataSet use those values as tab indexes, while addTab numbers the tabs in the order
  // they are added.
  const auto NewPage = [this](TConfigPage Page, const char* Name) {
    auto* Body = new QWidget;
    Body->setObjectName(Name);
    FPageWidgets[Page] = Body;
    FPages->addTab(Scrolled(Body), ConfigPageCaptions()[Page]);
    return Body;
  };
  const auto Group = [](QWidget* Parent, const QString& Title, const char* Name) {
    auto* G = new QGroupBox(Title, Parent);
    G->setObjectName(Name);
    return G;
  };
  const auto Form = [](QWidget* Parent) {
    auto* F = new QFormLayout(Parent);
    F->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return F;
  };
  const auto Button = [this](QWidget* Parent, const QString& Text, const char* Name,
                             std::function<void()> Click) {
    auto* B = new QPushButton(Text, Parent);
    B->setObjectName(Name);
    // In a dialog a button with auto-default becomes the default one when it gets the focus.
    // Turning it off leaves Close, set as default at the end of BuildPages, as the button that
    // Enter presses.
    B->setAutoDefault(false);
    connect(B, &QPushButton::clicked, this, [Click] { Click(); });
    return B;
  };

  // 1. Organization Defaults
  {
    QWidget* P = NewPage(cpOrganizationDefaults, "TabSheetOrganizationDefaults");
    auto* Outer = new QVBoxLayout(P);
    auto* F = new QFormLayout;
    Outer->addLayout(F);
    Outer->addStretch();
    TBuild B{*this, FConfigSource, P, F};
    B.Edit("Organization &Name", "ORGANIZATN");
    B.Edit("Organization Name for &Delivery Reports", "ORG_REPORT_NAME");
    B.Edit("&Address", "ORG_ADDR");
    auto* City = new QHBoxLayout;
    // A second builder without a layout makes the three boxes of one line; they share the single
    // label added below instead of having captions of their own.
    TBuild Row{*this, FConfigSource, P, nullptr};
    City->addWidget(Row.Edit("", "ORG_CITY"), 3);
    City->addWidget(Row.Edit("", "ORG_STATE", 2), 0);
    FOrgZip = Row.Edit("", "ORG_ZIP", 10);
    City->addWidget(FOrgZip, 1);
    // Kept in a member because ApplyPostalFormat changes its text with the chosen postal format.
    FLabelCityStateZip = new QLabel("City / State / Zip", P);
    FLabelCityStateZip->setObjectName("LabelCityStateZip");
    FLabelCityStateZip->setBuddy(FControls["DBEditORG_CITY"]);
    F->addRow(FLabelCityStateZip, City);
    FOrgPhone = B.Edit("&Phone", "ORG_PHONE");
  }

  // 2. Application Defaults
  {
    QWidget* P = NewPage(cpApplicationDefaults, "TabSheetApplicationDefaults");
    auto* Columns = new QHBoxLayout(P);
    auto* Left = new QVBoxLayout;
    auto* F = new QFormLayout;
    Left->addLayout(F);
    TBuild B{*this, FConfigSource, P, F};
    // Left empty here. FormCreate fills this box and the user's sort order from the index names of
    // the client table.
    FClientSortOrder = B.Choice("Default Client &Sort Order", "DSORT_ORDER", {});
    B.Spin("Truncate &CrossTab Labels at", "TRUNCATE_CROSSTABS", 0, 25);
    B.Spin("Truncate Checklist &Labels at", "TRUNCATE_CHECKLISTS", 0, 50);
    // The stored values are given explicitly here; the other check boxes of this form keep the
    // control's own.
    B.Check("Allow Notes ReEditing:", "ALLOW_NOTES_EDITING")->SetValues("Y", "N");
    B.Choice("&Income Categories", "INCOME_CATEGORIES", IncomeCategoryChoices());
    TDBComboBox* Postal = B.Choice("Postal/Phone &Format", "POSTAL_FORMAT", PostalFormatChoices());
    // The activated signal comes only from a choice made by the user, not from a row being loaded,
    // so FormShow has to apply the format once by itself.
    connect(Postal, &QComboBox::activated, this, [this] { ApplyPostalFormat(); });
    B.Check("Allow Alternate Addresses:", "ENABLE_ALTERNATE_ADDRESSES");
    B.Choice("First Service Date Method:", "FIRST_SERVICE_DATE_METHOD", FirstServiceDateChoices());
    B.Memo("Ethnic/Racial Categories", "ETHNIC_CATEGORIES");
    Left->addStretch();
    Columns->addLayout(Left, 1);

    auto* Middle = new QVBoxLayout;
    auto* TreeLabel = new QLabel("Component &Visibility:", P);
    FTree = new QTreeWidget(P);
    FTree->setObjectName("RzCheckTreeComponentVisibility");
    FTree->setHeaderHidden(true);
    FTree->setMinimumSize(FTree->fontMetrics().averageCharWidth() * 36, 300);
    // The form's eventFilter writes changed ticks into the row when the focus or the mouse leaves
    // the tree.
    FTree->installEventFilter(this);
    FTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    TreeLabel->setBuddy(FTree);
    auto* Repopulate = new QAction("Repopulate Component Visibility Tree", FTree);
    Repopulate->setObjectName("RefreshComponentVisibilityTree1");
    connect(Repopulate, &QAction::triggered, this,
            [this] { RefreshComponentVisibilityTree1Click(); });
    FTree->addAction(Repopulate);
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
      // LoadTree sets check states item by item, which also raises this signal. Without the flag,
      // merely showing the form would count as an edit.
      if (FLoadingTree) return;
      FVisibleComponentsChanged = true;
      // Only puts the row into edit state. The text of the tree is written later by WriteTree, so
      // a run of ticks does not rebuild it each time.
      Guarded("RzCheckTreeComponentVisibilityChange", [this] { ConfigEdit(); });
    });
    Middle->addWidget(TreeLabel);
    Middle->addWidget(FTree, 1);
    Middle->addWidget(Button(P, "&Update Component Tree", "ButtonUpdateComponentTree",
                             [this] { RefreshComponentVisibilityTree1Click(); }));
    Columns->addLayout(Middle, 1);

    auto* Right = new QVBoxLayout;
    QGroupBox* Mapping = Group(P, "Mapping", "GroupBoxMapping");
    auto* MF = Form(Mapping);
    TBuild M{*this, FConfigSource, Mapping, MF};
    M.Memo("Mapping URL for Map tab", "MAPPING_URL", 3);
    // Makes a plain edit that is bound to no field: LoadKeys fills it and SaveAPIEdits reads it
    // back. Only the callback address is shown unmasked.
    const auto KeyEdit = [this](QWidget* Parent, QFormLayout* Layout, const QString& Caption,
                                const char* Name, bool Masked) {
      auto* E = new QLineEdit(Parent);
      E->setObjectName(Name);
      if (Masked) E->setEchoMode(QLineEdit::Password);
      // The keys are secrets: never offered to other programs or kept in undo history.
      E->setContextMenuPolicy(Qt::NoContextMenu);
      Layout->addRow(Caption, E);
      FControls[Name] = E;
      return E;
    };
    // The positions in FKeyEdits are fixed: LoadKeys and SaveAPIEdits address the boxes by number,
    // and number 2 has no counterpart in the key store. Moving a box means changing both methods.
    FKeyEdits[0] = KeyEdit(Mapping, MF, "WorkWave API Key", "EditWorkWaveAPIKey", true);
    FKeyEdits[1] = KeyEdit(Mapping, MF, "Google Maps API Key", "EditGoogleMapsAPIKey", true);
    FKeyEdits[2] = KeyEdit(Mapping, MF, "Additional API Key", "EditAdditionalAPIKey", true);
    Right->addWidget(Mapping);
    QGroupBox* Backup = Group(P, "Cloud Backup", "GroupBoxCloudBackup");
    auto* BF = Form(Backup);
    TBuild C{*this, FConfigSource, Backup, BF};
    C.Choice("Backup Service", "BACKUP_SERVICE", BackupServiceChoices());
    FKeyEdits[3] = KeyEdit(Backup, BF, "Backup API Key", "EditBackupAPIKey", true);
    FKeyEdits[4] = KeyEdit(Backup, BF, "Backup Secret", "EditBackupSecret", true);
    FKeyEdits[5] = KeyEdit(Backup, BF, "Callback URL", "EditCallbackURL", false);
    FKeyEdits[6] =
        KeyEdit(Backup, BF, "Backup Archive Password", "EditBackupArchivePassword", true);
    Right->addWidget(Backup);
    Right->addStretch();
    Columns->addLayout(Right, 1);
  }

  // 3. User-Defined Fields
  {
    QWidget* P = NewPage(cpUserDefinedFields, "TabSheetUserDefinedFields");
    auto* Grid = new QGridLayout(P);
    const QString ListNote = "(This can only accommodate  31 entries!)";
    QGroupBox* Bio = Group(P, "Biographic User-Defined Fields:", "GroupBoxBiographic");
    TBuild B{*this, FConfigSource, Bio, Form(Bio)};
    B.Edit("Label for User-Defined Field 1:", "USER_LABEL_1");
    B.Edit("Label for User-Defined Field 2:", "USER_LABEL_2");
    B.Edit("Label for User-Defined Bio Checklist: ", "USER_LABEL_3");
    // One of the three memos whose length is limited. BuildPages installs the event filter on all
    // of FListMemos at its end, so each slot must be filled by then.
    FListMemos[0] = B.Memo("User-Defined Bio Checklist Items", "USERDEF3");
    B.Layout->addRow(QString(), new QLabel(ListNote, Bio));
    B.Edit("Ethnicity Checkbox Label:", "ETHNICITY_LABEL");
    Grid->addWidget(Bio, 0, 0);
    QGroupBox* Reports = Group(P, "User-Defined Reports:", "GroupBoxUserDefinedReports");
    TBuild R{*this, FConfigSource, Reports, Form(Reports)};
    for (int I = 1; I <= 5; ++I) {
      static const char* const Fields[] = {
          "USER_DEFINED_REPORT01_LABEL", "USER_DEFINED_REPORT02_LABEL",
          "USER_DEFINED_REPORT03_LABEL", "USER_DEFINED_REPORT04_LABEL",
          "USER_DEFINED_REPORT05_LABEL"};
      // The caption counts from 1 and the array from 0: report 1 takes Fields[0].
      R.Edit(QString("Label for User-Defined Report %1:").arg(I), Fields[I - 1]);
    }
    Grid->addWidget(Reports, 0, 1);
    QGroupBox* Services =
        Group(P, "Client Services User-Defined Fields:", "GroupBoxClientServices");
    TBuild S{*this, FConfigSource, Services, Form(Services)};
    S.Edit("Application User-Defined Field Label:", "APP_USER_LABEL_1");
    FListMemos[1] = S.Memo("User-Defined Application Checklist Items:", "APPUSERDEF2");
    S.Layout->addRow(QString(), new QLabel(ListNote, Services));
    S.Edit("Application User-Defined Numeric Label:", "APP_USER_LABEL_3");
    Grid->addWidget(Services, 1, 0);
    auto* RightColumn = new QVBoxLayout;
    QGroupBox* Relationships = Group(P, "Relationships Dialog:", "GroupBoxRelationships");
    TBuild L{*this, FConfigSource, Relationships, Form(Relationships)};
    L.Edit("Label for Aware of Medical Condition:", "AWARE_LABEL");
    L.Edit("Short label for Aware:", "AWARE_SHORT_LABEL", 6);
    RightColumn->addWidget(Relationships);
    QGroupBox* Health = Group(P, "Health/Nutrition User-Defined Fields:", "GroupBoxHealth");
    TBuild H{*this, FConfigSource, Health, Form(Health)};
    H.Edit("Label for User-Defined Checkbox:", "USER_LABEL_4");
    RightColumn->addWidget(Health);
    QGroupBox* Address = Group(P, "Address Panel User-Defined Fields", "GroupBoxAddressPanel");
    TBuild A{*this, FConfigSource, Address, Form(Address)};
    A.Edit("Label for User-Defined Drop-Down box:", "USER_LABEL_5");
    RightColumn->addWidget(Address);
    RightColumn->addStretch();
    Grid->addLayout(RightColumn, 1, 1);
    Grid->setRowStretch(2, 1);
  }

  // 4. Meal Deliveries
  {
    QWidget* P = NewPage(cpMealDeliveries, "TabSheetMealDeliveries");
    auto* Columns = new QHBoxLayout(P);
    auto* Left = new QVBoxLayout;
    auto* F = new QFormLayout;
    Left->addLayout(F);
    TBuild B{*this, FConfigSource, P, F};
    FDefaultService = B.Lookup("Default Service and Delivery Type", "DSERVICE");
    FDefaultDiet = B.Lookup("Default Diet", "DDIET");
    B.Edit("Standard Diet Label", "STD_DIET_LABEL");
    auto* City = new QHBoxLayout;
    TBuild Row{*this, FConfigSource, P, nullptr};
    City->addWidget(Row.Edit("", "DCITY"), 3);
    City->addWidget(Row.Edit("", "DSTATE", 2), 0);
    City->addWidget(Row.Edit("", "DZIP", 10), 1);
    F->addRow("Default City / State / ZIP", City);
    B.Spin("Maximum Diet Modifications Allowed Per Client", "MAXDIETMOD", 0, 99);
    B.Spin("Delivery Advance Preparation Days:", "ADVANCE_PREP_DAYS", 0, 30);
    B.Spin("Months to retain delivery line items:", "LINE_ITEM_RETENTION", 0, 60);
    B.Edit("Label for clients not receiving a delivery:", "NO_DELIVERY_LABEL");
    B.Check("Include Temp. Stopped Clients on Route Sheets:", "INCLUDE_ALL_ACTIVE_CLIENTS");
    B.Check("Suspensions suppress Scheduled Deliveries:", "SUSPEND_SCHEDULED_DELIVERIES");
    B.Memo("Address Override Description Items", "ADDR_OVERRIDE_DESC", 3);
    auto* Font = new QHBoxLayout;
    // Doubles as the font sample: ButtonSetFontClick changes the font of this box, while the name
    // and size go to two other fields.
    FFontDemo = Row.Memo("", "DELIV_DEFAULT_FONT_DEMO", 2);
    Font->addWidget(FFontDemo, 1);
    Font->addWidget(
        Button(P, "Select &Font and Size", "ButtonSetFont", [this] { ButtonSetFontClick(); }));
    F->addRow("Delivery Directions Default Font Size", Font);
    Left->addStretch();
    Columns->addLayout(Left, 3);

    auto* Right = new QVBoxLayout;
    QGroupBox* Days = Group(P, "Organization Service Days", "GroupBoxServiceDays");
    auto* DayRow = new QGridLayout(Days);
    TBuild D{*this, FConfigSource, Days, nullptr};
    static const std::pair<const char*, const char*> DayFields[] = {
        {"Monday", "DMON"}, {"Tuesday", "DTUE"},  {"Wednesday", "DWED"}, {"Thursday", "DTHU"},
        {"Friday", "DFRI"}, {"Saturday", "DSAT"}, {"Sunday", "DSUN"}};
    int Index = 0;
    for (const auto& [Caption, Field] : DayFields) {
      // Four days to a line: Friday has index 4 and starts the second line at column 0, Sunday has
      // index 6 and lands in its column 2.
      DayRow->addWidget(D.Check(Caption, Field, false), Index / 4, Index % 4);
      ++Index;
    }
    Right->addWidget(Days);
    QGroupBox* Items = Group(P, "Default Delivery Items", "GroupBoxDefaultItems");
    auto* ItemsRow = new QHBoxLayout(Items);
    ItemsRow->addWidget(Button(Items, "Set Default &Items", "BitBtnSetDefaultDeliveries",
                               [this] { BitBtnSetDefaultDeliveriesClick(); }));
    ItemsRow->addStretch();
    Right->addWidget(Items);
    QGroupBox* Window = Group(P, "Delivery-Window Entries", "GroupBoxDeliveryWindow");
    auto* WindowLayout = new QVBoxLayout(Window);
    TBuild W{*this, FConfigSource, Window, nullptr};
    WindowLayout->addWidget(W.Memo("", "DELIVERY_WINDOW_ENTRIES", 3));
    Right->addWidget(Window);
    QGroupBox* Special = Group(P, "Special Meals", "GroupBoxSpecialMeals");
    auto* SpecialGrid = new QGridLayout(Special);
    TBuild S{*this, FConfigSource, Special, nullptr};
    SpecialGrid->addWidget(S.Check("Flag Special Meals", "DELIV_REPORT_SHOW_SPEC_LABELS", false), 0,
                           0, 1, 3);
    // Label and abbreviation alternate, so a box is found at Pair * 2 + Part: the abbreviation of
    // the second meal is 1 * 2 + 1 = 3. DBEditSpecial1LabelChange uses the same arithmetic on
    // FSpecialMeals.
    static const char* const SpecialFields[] = {"SPECIAL1_LABEL", "SPECIAL1_ABBREV",
                                                "SPECIAL2_LABEL", "SPECIAL2_ABBREV",
                                                "SPECIAL3_LABEL", "SPECIAL3_ABBREV"};
    static const char* const SpecialCaptions[] = {"Special One", "Special Two", "Special Three"};
    for (int Pair = 0; Pair < 3; ++Pair) {
      SpecialGrid->addWidget(new QLabel(SpecialCaptions[Pair], Special), Pair + 1, 0);
      for (int Part = 0; Part < 2; ++Part) {
        TDBEdit* E = S.Edit("", SpecialFields[Pair * 2 + Part], Part == 0 ? 15 : 2);
        FSpecialMeals[static_cast<size_t>(Pair * 2 + Part)] = E;
        SpecialGrid->addWidget(E, Pair + 1, Part + 1);
        // This signal comes for loaded as well as typed text and only enables or disables boxes.
        // The one below comes for typing alone, and only there may the text of a disabled pair be
        // emptied.
        connect(E, &QLineEdit::textChanged, this, [this] { DBEditSpecial1LabelChange(false); });
        connect(E, &QLineEdit::textEdited, this, [this] { DBEditSpecial1LabelChange(true); });
      }
    }
    SpecialGrid->setColumnStretch(1, 1);
    Right->addWidget(Special);
    QGroupBox* Inclusions = Group(P, "Inclusions On Delivery Reports", "GroupBoxInclusions");
    auto* IF = Form(Inclusions);
    TBuild I{*this, FConfigSource, Inclusions, IF};
    FLineItems = I.Choice("Include Line Items:", "DELIV_REPORT_SHOW_ITEMS", LineItemChoices());
    // Follows any change of the selection, also one made when a row is loaded, so the meal list is
    // shown or hidden to match.
    connect(FLineItems, &QComboBox::currentIndexChanged, this,
            [this] { wwDBComboBoxLineItemsChange(); });
    FMeals = new QListWidget(Inclusions);
    FMeals->setObjectName("QzCheckListBoxMeals");
    // The order of the entries is the order of the flags in the stored mask. ShowMealList and
    // FormClose index a seven-element array by list position, so there may be at most seven.
    for (std::string_view Meal : LineItemMeals()) {
      auto* Item = new QListWidgetItem(ToQString(Meal), FMeals);
      Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      Item->setCheckState(Qt::Unchecked);
    }
    // Room for seven rows plus the frame: a row height of 20 gives 146 pixels. The height is taken
    // from row 0, so the entries must be added first.
    FMeals->setMaximumHeight(FMeals->sizeHintForRow(0) * 7 + 6);
    IF->addRow(QString(), FMeals);
    I.Choice("Include Counts at:", "DELIV_REPORT_SHOW_COUNTS", CountsChoices());
    I.Check("Include Bar Codes", "DELIV_REPORT_SHOW_BARCODES");
    Right->addWidget(Inclusions);
    Right->addStretch();
    Columns->addLayout(Right, 2);
  }

  // 5. Nutritional Counseling
  {
    QWidget* P = NewPage(cpNutritionalCounseling, "TabSheetNutritionalCounseling");
    auto* Outer = new QVBoxLayout(P);
    auto* F = new QFormLayout;
    Outer->addLayout(F);
    TBuild B{*this, FConfigSource, P, F};
    FCounselingService = B.Lookup("Default Service", "DCOUNSELINGSVC");
    // The events offered below depend on the service, so a new choice refills them.
    connect(FCounselingService, &QComboBox::activated, this,
            [this] { wwDBLookupComboDefaultCounselingServiceCloseUp(); });
    FCounselingEvent = B.Lookup("Default Counseling Event", "DCOUNSELINGEVENT");
    // Gets its model only in FormShow, when the hours query is open, and loses it again in
    // CloseQueries.
    FHoursGrid = new QTableView(P);
    FHoursGrid->setObjectName("wwDBGridDefaultCounselingHours");
    FHoursGrid->setMinimumHeight(160);
    FHoursGrid->verticalHeader()->hide();
    F->addRow("Default Hours && Sessions", FHoursGrid);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(Button(P, "Set Assessment Data: Order and Visibility",
                              "ButtonSetAssessmentVisibleFields",
                              [this] { ButtonSetAssessmentVisibleFieldsClick(); }));
    Buttons->addWidget(Button(P, "Set Assessment Drop-Down Choices",
                              "ButtonSetAssessmentDropDownChoices",
                              [this] { ButtonSetDropDownChoicesClick(); }));
    Buttons->addStretch();
    Outer->addLayout(Buttons);
    TBuild Hidden{*this, FConfigSource, P, nullptr};
    FAssessmentVisibleFields = Hidden.Memo("", "ASSESSMENT_VISIBLE_FIELDS", 6);
    // Keep has already recorded the memo under its field name; the entry added here lets it be
    // found under this second name too.
    FAssessmentVisibleFields->setObjectName("DBMemoAssessmentVisibleFields");
    FControls["DBMemoAssessmentVisibleFields"] = FAssessmentVisibleFields;
    // Hidden at first. The button above edits the same field through a dialog, and the page's
    // context menu shows or hides the raw text.
    FAssessmentVisibleFields->hide();
    Outer->addWidget(FAssessmentVisibleFields, 1);
    Outer->addStretch();
    auto* Toggle = new QAction("Assessment fields visible", P);
    Toggle->setObjectName("Assessmentfieldsvisible1");
    connect(Toggle, &QAction::triggered, this, [this] { Assessmentfieldsvisible1Click(); });
    P->addAction(Toggle);
    // Makes the page body offer its own actions, here the toggle, on a right click.
    P->setContextMenuPolicy(Qt::ActionsContextMenu);
  }

  // 6. Client Services
  {
    QWidget* P = NewPage(cpClientServices, "TabSheetClientServices");
    auto* Columns = new QHBoxLayout(P);
    auto* Left = new QFormLayout;
    TBuild B{*this, FConfigSource, P, Left};
    B.Spin("Weeks Until Recertification:", "RECERT_WKS", 0, 520);
    B.Spin("Days Stopped to Become Inactive:", "STOPPED2INACTIVE_DAYS", 0, 3650);
    B.Memo("Relationship List Items:", "RELATIONSHIP_LIST");
    FListMemos[2] = B.Memo("Income List Items", "INCOME_LIST");
    Left->addRow(QString(), new QLabel("(This can only accommodate  31 entries!)", P));
    B.Memo("Application Denial Reasons:", "APP_DENIAL_REASONS");
    B.Memo("Note Categories:", "NOTE_CATEGORIES_LIST");
    Columns->addLayout(Left, 1);
    auto* Right = new QFormLayout;
    TBuild R{*this, FConfigSource, P, Right};
    R.Memo("Document Status Entries:", "DOCUMENT_STATUS_ENTRIES");
    R.Memo("Condition Status Entries:", "CONDITION_STATUS_ENTRIES");
    // Kept in a member because FormCreate widens its drop-down list.
    FFundingConfiguration = R.Choice("Funding tabs configuration:", "FUNDING_CONFIGURATION",
                                     FundingConfigurationChoices());
    R.Choice("Documents Checkbox Choices:", "COMPLETED_STATE", CheckboxStateChoices());
    R.Choice("Conditions Checkbox Choices:", "MEETS_CONDITIONS_STATE", CheckboxStateChoices());
    R.Check("Allow Bypassing Contractual Dates:", "ALLOW_BYPASSING_CONTRACT_DATES");
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(Button(P, "Set Intake &Documents", "ButtonSetDocuments",
                              [this] { ButtonSetDocumentsClick(); }));
    Buttons->addWidget(Button(P, "Set Intake &Conditions", "ButtonSetConditions",
                              [this] { ButtonSetConditionsClick(); }));
    Buttons->addStretch();
    Right->addRow(QString(), Buttons);
    Columns->addLayout(Right, 1);
  }

  // 7. Case Management
  {
    QWidget* P = NewPage(cpCaseManagement, "TabSheetCaseManagement");
    auto* Outer = new QVBoxLayout(P);
    QGroupBox* Napis = Group(P, "NAPIS / NSI / ADL / IADL", "GroupBoxNAPIS");
    auto* NF = Form(Napis);
    TBuild N{*this, FConfigSource, Napis, NF};
    N.Choice("NSI/ADL DefaultTab:", "NSI_ADL_DEFAULT_TAB", NSIDefaultTabChoices());
    TBuild Row{*this, FConfigSource, Napis, nullptr};
    auto* FollowUp = new QHBoxLayout;
    // The three controls that follow, operator, value and days, mean something only for certain
    // choices here; wwDBComboBoxScoreFieldNameChange enables or disables them together through
    // FFollowUp.
    FScoreField = Row.Choice("", "NSI_SCORE_FIELDNAME", ScoreFieldChoices());
    connect(FScoreField, &QComboBox::currentIndexChanged, this,
            [this] { wwDBComboBoxScoreFieldNameChange(); });
    FollowUp->addWidget(FScoreField);
    FFollowUp[0] = Row.Choice("", "NSI_SCORE_COMPARISON_OPERATOR", ScoreComparisonChoices());
    FollowUp->addWidget(FFollowUp[0]);
    FFollowUp[1] = Row.Spin("", "NSI_SCORE_VALUE", 0, 999);
    FollowUp->addWidget(FFollowUp[1]);
    FollowUp->addStretch();
    NF->addRow("Schedule Follow-Up Reminder When", FollowUp);
    FFollowUp[2] = N.Spin("Number of days for follow-up:", "NSI_FOLLOWUP_DAYS", 0, 366);
    auto* NapisButtons = new QHBoxLayout;
    NapisButtons->addWidget(Button(Napis, "Set NAPIS/NSI/ADL/IADL Field Visibility",
                                   "ButtonNAPISVisibility",
                                   [this] { ButtonNAPISVisibilityClick(); }));
    NapisButtons->addWidget(Button(Napis, "Set NAPIS/NSI/ADL/IADL Drop-Down Choices",
                                   "ButtonSetNAPISDropDownChoices",
                                   [this] { ButtonSetDropDownChoicesClick(); }));
    NapisButtons->addStretch();
    NF->addRow(QString(), NapisButtons);
    FNAPISVisibleFields = Row.Memo("", "ADL_VISIBLE_FIELDS", 4);
    FNAPISVisibleFields->setObjectName("DBMemoADLVisibleFields");
    FControls["DBMemoADLVisibleFields"] = FNAPISVisibleFields;
    // Stays out of sight; the field is edited through the dialog that ShowVisibleFields opens.
    FNAPISVisibleFields->hide();
    Outer->addWidget(Napis);
    QGroupBox* Case = Group(P, "Case Management", "GroupBoxCaseManagement");
    auto* CF = Form(Case);
    TBuild C{*this, FConfigSource, Case, CF};
    FCaseManagementEvent = C.Lookup("Default Case Management Event:", "CASE_MGT_DEFAULT_EVENT");
    FContactMethod = C.Lookup("Default Contact Method:", "CASE_MGT_DEFAULT_CONT_METHOD");
    auto* Length = new QHBoxLayout;
    TBuild L{*this, FConfigSource, Case, nullptr};
    // Runs from 0 to 2 in steps of 0.1 and accepts two decimals, so a value such as 0.25 can be
    // typed although the arrows skip it. The label beside it shows the same length as text.
    FSessionLength = L.Spin("", "CASE_MGT_DEFAULT_LENGTH", 0, 2, 0.1, 2);
    connect(FSessionLength, &QDoubleSpinBox::valueChanged, this,
            [this] { wwDBSpinEditCaseManagementDefaultSessionLengthChange(); });
    FSessionLengthText = new QLabel(Case);
    FSessionLengthText->setObjectName("LabelSessionLengthTranslation");
    Length->addWidget(FSessionLength);
    Length->addWidget(FSessionLengthText, 1);
    CF->addRow("Default Session Length:", Length);
    C.Memo("Referrals From list items:", "CASE_MGT_REFERRALS_FROM", 3);
    C.Memo("Referrals To list items:", "CASE_MGT_REFERRALS_TO", 3);
    Outer->addWidget(Case);
    Outer->addStretch();
  }

  // 8. User Preferences
  {
    QWidget* P = NewPage(cpUserPreferences, "TabSheetUserPreferences");
    auto* Columns = new QHBoxLayout(P);
    auto* Left = new QFormLayout;
    FUserName = new QLabel(P);
    FUserName->setObjectName("LabelUserName");
    Left->addRow("Setting Preferences for User:", FUserName);
    // This page is bound to the staff table, not to the configuration. The controls show whatever
    // row that table stands on, so FindStaffRow must place it on the user's row or unbind them.
    TBuild B{*this, FStaffSource, P, Left};
    FUserSortOrder = B.Choice("Preferred &Sort Order:", "DSort_Order", {});
    FPreferredTab = B.Choice("Preferred &Tab:", "DTab", {});
    // Bound only in FormCreate, after its entries are set, and therefore made directly rather than
    // through one of the builder's methods.
    FVisibleTabs = B.Keep(new TQzDbCheckListBox(P), "QzDbCheckListBoxVisibleTabs");
    FVisibleTabs->setToolTip(
        "If no boxes are checked, then ALL tabs will be visible. Otherwise, only tabs "
        "corresponding to checked boxes will be visible.");
    Left->addRow("Set &Visible Tabs:", FVisibleTabs);
    FVisibleTabsCount = new QLabel(P);
    FVisibleTabsCount->setObjectName("LabelVisibleTabsCount");
    Left->addRow(QString(), FVisibleTabsCount);
    connect(FVisibleTabs, &QListWidget::itemChanged, this,
            [this] { QzDbCheckListBoxVisibleTabsClickCheck(); });
    auto* StyleRow = new QHBoxLayout;
    FStyleList = B.Choice("", "Theme", {});
    FStyleList->hide();
    StyleRow->addWidget(FStyleList);
    QPushButton* SetStyle =
        Button(P, "Set Style", "ButtonSetStyle", [this] { ButtonSetStyleClick(); });
    SetStyle->hide();
    StyleRow->addWidget(SetStyle);
    Left->addRow(StyleRow);
    Columns->addLayout(Left, 1);
    FPreferredReportsGroup = Group(P, "Preferred Reports", "GroupBoxPreferredReports");
    auto* RF = Form(FPreferredReportsGroup);
    TBuild R{*this, FStaffSource, FPreferredReportsGroup, RF};
    // The order must match ReportChoiceKinds: FillReportLists pairs the boxes and the kinds by
    // position, so swapping two lines would offer one report's choices under another's caption.
    static const std::pair<const char*, const char*> Reports[] = {
        {"Delivery Report:", "Preferred_Delivery_Report"},
        {"Counseling Report:", "Preferred_Counseling_Report"},
        {"Agency Report:", "Preferred_Agency_Report"},
        {"Alerts/Follow-Up Report:", "Preferred_Alerts_Report"},
        {"Case Management Report:", "Preferred_Case_Management_Report"}};
    for (size_t I = 0; I < 5; ++I)
      FPreferredReports[I] = R.Choice(Reports[I].first, Reports[I].second, {});
    auto* RightColumn = new QVBoxLayout;
    RightColumn->addWidget(FPreferredReportsGroup);
    RightColumn->addStretch();
    Columns->addLayout(RightColumn, 1);
  }

  // 9. System Users
  {
    QWidget* P = NewPage(cpSystemUsers, "TabSheetSystemUsers");
    auto* Outer = new QVBoxLayout(P);
    FStaffGrid = new QTableView(P);
    FStaffGrid->setObjectName("wwDBGridStaff");
    FStaffGrid->verticalHeader()->hide();
    // The rows can be looked at and selected here, not edited in place.
    FStaffGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FStaffGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Outer->addWidget(FStaffGrid, 1);
    auto* Buttons = new QHBoxLayout;
    for (const auto& [Text, Name] :
         {std::pair{"Add User", "ButtonAddUser"}, std::pair{"Edit User", "ButtonEditUser"},
          std::pair{"Delete User", "ButtonDeleteUser"}}) {
      QPushButton* B = Button(P, Text, Name, [] {});
      B->setEnabled(false);
      Buttons->addWidget(B);
    }
    Buttons->addWidget(Button(P, "&Login Activity", "ButtonLoginActivity",
                              [this] { ButtonLoginActivityClick(); }));
    Buttons->addStretch();
    Outer->addLayout(Buttons);
  }

  // The navigator (post and cancel of the row the page shows) and Close.
  auto* Bottom = new QHBoxLayout;
  // Save and Cancel act on one row, the one NavigatorDataSet picks for the current page. Changes
  // pending in the other row stay pending.
  QPushButton* Post = Button(this, "&Save Changes", "NavigatorPost", [this] { NavigatorPost(); });
  Post->setToolTip("Save the changes");
  QPushButton* Cancel =
      Button(this, "Ca&ncel Changes", "NavigatorCancel", [this] { NavigatorCancel(); });
  Cancel->setToolTip("Drop the changes not yet saved");
  Bottom->addWidget(Post);
  Bottom->addWidget(Cancel);
  Bottom->addStretch();
  // Accepting leads to done, which runs FormClose, so this button asks about unsaved changes just
  // as the window's own close button does.
  QPushButton* Close = Button(this, "&Close", "ButtonClose", [this] { accept(); });
  Close->setDefault(true);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  // Connected after the pages are added, because adding the first tab already raises this signal.
  connect(FPages, &QTabWidget::currentChanged, this, [this] { PageControlConfigurationChange(); });

  for (TDBRichEdit* Memo : FListMemos) Memo->installEventFilter(this);
  // Only typing raises textEdited, not the setText calls of LoadKeys. The index is captured by
  // value, as the loop variable is gone when the signal comes.
  for (size_t I = 0; I < FKeyEdits.size(); ++I)
    connect(FKeyEdits[I], &QLineEdit::textEdited, this, [this, I] {
      // The additional key is shown empty and never stored.
      if (FKeysAttached && I != 2) EditAPIIniChange();
    });
  // Wide enough that all nine page tabs show at once, whatever the font.
  resize(std::max(1100, FPages->tabBar()->sizeHint().width() + 40), 680);
}

// ---- Creating and showing

void TFormEditConfig::FormCreate() {
  FPages->setCurrentIndex(cpOrganizationDefaults);
  Guarded("FormCreate", [this] {
    // The sort orders offered are the names of the client table's indexes. The table is opened if
    // need be and left open.
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Active()) FModule.OpenTable(Clients, false);
    cairn::TStringList Names;
    Clients.GetIndexNames(Names);
    for (TDBComboBox* Combo : {FClientSortOrder, FUserSortOrder}) {
      Combo->clear();
      for (int32_t I = 0; I < Names.Count(); ++I) {
        // The trimmed name serves as both the text shown and the value stored; blank names are
        // left out.
        const QString Name = ToQString(Names[I]).trimmed();
        if (!Name.isEmpty()) Combo->addItem(Name, Name);
      }
    }
  });
  // Both tab controls take their captions from ClientTabChoices in the same order. The preferred
  // tab stores the choice's DTab number as text, while the check list is given the captions only.
  QStringList Tabs;
  FPreferredTab->clear();
  for (const TClientTabChoice& Tab : ClientTabChoices()) {
    Tabs << ToQString(Tab.Caption);
    FPreferredTab->addItem(ToQString(Tab.Caption), QString::number(Tab.DTab));
  }
  FVisibleTabs->SetItems(Tabs);
  FStyleList->clear();
  for (const QString& Style : QStyleFactory::keys()) FStyleList->addItem(Style, Style);
  // Selects the style in use. The match ignores case, since a style may report its name in another
  // case than its key; with no match nothing is selected.
  FStyleList->setCurrentIndex(
      FStyleList->findText(QApplication::style()->name(), Qt::MatchFixedString));
  // The funding choices are long: the drop-down is twice the control's width.
  FFundingConfiguration->view()->setMinimumWidth(FFundingConfiguration->sizeHint().width() * 2);
  // Bound only now that the list has its entries from above.
  FVisibleTabs->SetDataSource(FStaffSource);
  FVisibleTabs->SetDataField("Visible_Tabs");
}

void TFormEditConfig::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Loading runs once per form. A spontaneous event comes from the window system, for instance
  // when the window is restored, and must not load again over unsaved changes.
  if (FShown || Event->spontaneous()) return;
  // Set before FormShow, which can call done when the rights are refused; done tests this flag to
  // tell that case from a normal close.
  FShown = true;
  FormShow();
}

// Loads in separately guarded steps, so that one failing dataset is reported and the others still
// load. The order matters: FindStaffRow opens the staff table that the staff grid's model uses,
// and ApplyRights comes after the loading because it picks the page shown and may end the dialog.
void TFormEditConfig::FormShow() {
  try {
    // A position that cannot be read is only logged; the window then opens where it is.
    TPositionedWidget Window(*this);
    SetFormPos(Window, FormKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormEditConfig.FormShow", E.what());
  }
  Guarded("FormShow", [this] {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    if (!Config.Active()) FModule.OpenTable(Config, false);
    const TCheckTreeReadResult Stored =
        ReadCheckTree(Config.FieldByName("VISIBLE_COMPONENTS")->AsString());
    // The problem is shown, and whatever nodes could be read are still loaded.
    if (!Stored.Error.empty()) FModule.Prompt().Show(pkError, Stored.Error);
    // Kept as the starting point for RefreshComponentVisibilityTree, which works from the tree as
    // stored and not from the ticks on screen.
    FOriginalTree = Stored.Nodes;
    LoadTree(FOriginalTree);
    FVisibleComponentsChanged = false;
    ApplyPostalFormat();
  });
  Guarded("FormShow", [this] {
    cairn::TCairnQuery& Hours = FModule.Query("QueryDefaultCounselingHours");
    if (!Hours.Active()) FModule.OpenQuery(Hours);
    FHoursModel = std::make_unique<TDataSetGridModel>(Hours);
    // Hours and sessions can be typed in the grid; the event description is shown only. Errors
    // raised by such an edit go to the prompt set below.
    FHoursModel->SetEditableFields({"Default_Hours", "Default_Sessions"});
    FHoursModel->SetOnError(
        [this](const std::exception& E) { FModule.Prompt().Show(pkError, E.what()); });
    FHoursModel->Reload();
    FHoursGrid->setModel(FHoursModel.get());
    TGridLayoutView::Apply(*FHoursGrid, {{"Event_Desc", 30, "Event", true},
                                         {"Default_Hours", 6, "Hours", false},
                                         {"Default_Sessions", 6, "Sessns", false}});
  });
  FillReportLists();
  FindStaffRow();
  ShowMealList();
  OpenLookups();
  LoadKeys();
  Guarded("FormShow", [this] {
    FStaffModel = std::make_unique<TDataSetGridModel>(*FModule.TableStaff);
    FStaffModel->Reload();
    FStaffGrid->setModel(FStaffModel.get());
    TGridLayoutView::Apply(*FStaffGrid, {{"User_ID", 12, "User ID", true},
                                         {"Staff_Name", 25, "Name", true},
                                         {"Nutritionist", 8, "Nutrition", true},
                                         {"Driver", 6, "Driver", true},
                                         {"Volunteer", 7, "Voluntr", true},
                                         {"PreferredTab", 14, "PreferredTab", true}});
  });
  try {
    // Throws EConfigRightsError when the rights allow no use of the form. This is the one step
    // whose failure ends the show, so it stands outside Guarded.
    ApplyRights();
  } catch (const EConfigRightsError& E) {
    FModule.Prompt().Show(pkError, E.what());
    // The show stops: nothing of the form is offered.
    FPages->setEnabled(false);
    // The pages are disabled first because done takes that as the sign to skip FormClose.
    done(QDialog::Rejected);
    // Closes once more from the event loop. A modal dialog is shown before its loop starts, so the
    // call above can come too early to end that loop.
    QMetaObject::invokeMethod(
        this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
    return;
  }
  // The last three calls bring controls that depend on others into line with the loaded values:
  // the special meal pairs, the follow-up controls and the session length text.
  DBEditSpecial1LabelChange(false);
  wwDBComboBoxScoreFieldNameChange();
  wwDBSpinEditCaseManagementDefaultSessionLengthChange();
}

// Rebuilds the tree from a flat list in which each node gives its depth and parents come before
// their children. Replaces everything shown and does not count as an edit; callers set
// FVisibleComponentsChanged as their case requires.
void TFormEditConfig::LoadTree(const std::vector<TCheckTreeNode>& Nodes) {
  FLoadingTree = true;
  FTree->clear();
  std::vector<QTreeWidgetItem*> Parents;
  for (const TCheckTreeNode& Node : Nodes) {
    const auto Level = static_cast<size_t>(std::max(0, Node.Level));
    // Parents holds the path to the last node added, and cutting it to Level leaves the new node's
    // ancestors. For levels 0, 1, 1, 0 the third node cuts the path to one entry and becomes a
    // sibling of the second; the fourth empties it and becomes a root. A level that jumps too deep
    // hangs under the last node, and a negative one counts as 0.
    Parents.resize(std::min(Parents.size(), Level));
    QTreeWidgetItem* Item =
        Parents.empty() ? new QTreeWidgetItem(FTree) : new QTreeWidgetItem(Parents.back());
    Item->setText(0, ToQString(Node.Text));
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Not used for display here; carried along so that TreeNodes can write it back.
    Item->setData(0, Qt::UserRole, Node.ImageIndex);
    // State 2 is checked and 3 partly checked; any other value shows as unchecked, and TreeNodes
    // writes that back as 1.
    Item->setCheckState(0, Node.State == 2   ? Qt::Checked
                           : Node.State == 3 ? Qt::PartiallyChecked
                                             : Qt::Unchecked);
    Parents.push_back(Item);
  }
  // Groups follow their children once the tree is whole.
  for (QTreeWidgetItemIterator It(FTree); *It; ++It)
    if ((*It)->childCount() > 0) (*It)->setFlags((*It)->flags() | Qt::ItemIsAutoTristate);
  FTree->expandAll();
  // From here on a changed item counts as an edit by the user.
  FLoadingTree = false;
}

// The reverse of LoadTree. The iterator visits a parent before its children, which gives the order
// that LoadTree relies on.
std::vector<TCheckTreeNode> TFormEditConfig::TreeNodes() const {
  std::vector<TCheckTreeNode> Nodes;
  for (QTreeWidgetItemIterator It(FTree); *It; ++It) {
    const QTreeWidgetItem& Item = **It;
    TCheckTreeNode Node;
    // The depth is the number of ancestors: 0 for a root, 2 for a grandchild of a root.
    for (const QTreeWidgetItem* P = Item.parent(); P; P = P->parent()) ++Node.Level;
    const Qt::CheckState State = Item.checkState(0);
    Node.State = State == Qt::Checked ? 2 : State == Qt::PartiallyChecked ? 3 : 1;
    // LoadTree keeps one index per item, so both indexes are written from it.
    Node.ImageIndex = Node.SelectedIndex = Item.data(0, Qt::UserRole).toInt();
    Node.Text = FromQString(Item.text(0));
    Nodes.push_back(std::move(Node));
  }
  return Nodes;
}

// Fits the city label, the ZIP mask and the phone box to the format stored in the row. The label,
// ZIP mask and phone width are optional, and one the format does not give leaves the control as it
// was; the phone mask is set each time. Does nothing while the configuration is closed.
void TFormEditConfig::ApplyPostalFormat() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) return;
  const TConfigPostalFormat Format =
      ConfigPostalFormat(Config.FieldByName("POSTAL_FORMAT")->AsString());
  if (Format.CityCaption) FLabelCityStateZip->setText(ToQString(*Format.CityCaption));
  const auto Mask = [](QLineEdit& Edit, const std::string& Picture) {
    // A line edit does not own its validator, so the old one is deleted here or it would linger as
    // a child of the box. An empty picture leaves the box without a mask.
    delete Edit.validator();
    Edit.setValidator(Picture.empty() ? nullptr : new TPictureValidator(Picture, &Edit));
  };
  if (Format.ZipMask) Mask(*FOrgZip, *Format.ZipMask);
  if (Format.PhoneWidth) {
    // The width of the 96-dot design, and never narrower than a whole number needs.
    const int Needed = FOrgPhone->fontMetrics().horizontalAdvance("999-999-9999 x99999") + 12;
    // Scales the design width to the screen: 120 at 144 dots per inch becomes 180 pixels, unless
    // the sample number needs more.
    FOrgPhone->setFixedWidth(std::max(*Format.PhoneWidth * logicalDpiX() / 96, Needed));
  }
  Mask(*FOrgPhone, Format.PhoneMask);
}

// Offers the reports found for each kind in the data directory. The value stored is the entry's
// position as text, so "2" means the third entry and the order of ReportChoiceEntries is part of
// the stored meaning.
void TFormEditConfig::FillReportLists() {
  const std::string Directory = DataDirectoryPath(FModule);
  for (size_t I = 0; I < ReportChoiceKinds.size(); ++I) {
    TDBComboBox& Combo = *FPreferredReports[I];
    Combo.clear();
    const std::vector<std::string> Entries = ReportChoiceEntries(Directory, ReportChoiceKinds[I]);
    for (size_t Index = 0; Index < Entries.size(); ++Index)
      Combo.addItem(ToQString(Entries[Index]), QString::number(Index));
  }
}

// Places the staff table on the row of the logged-in user, which the preference controls then
// show. ApplyRights calls it again after reopening the table, as that loses the position.
void TFormEditConfig::FindStaffRow() {
  bool Found = false;
  Guarded("FindStaffRow", [&] {
    cairn::TCairnTable& Staff = *FModule.TableStaff;
    if (!Staff.Active()) FModule.OpenTable(Staff, false);
    // An empty user name is not looked up at all. Found also stays false when opening or searching
    // throws, so a failure ends in the same locked page as an unknown user.
    Found = !FModule.cUserName.empty() && Staff.Locate("User_ID", FModule.cUserName, {});
    if (Found) FUserName->setText(ToQString(Staff.FieldByName("Staff_Name")->AsString()));
  });
  if (Found) {
    QzDbCheckListBoxVisibleTabsClickCheck();
    return;
  }
  FUserName->setText(ToQString(PreferencesNotEditableText));
  // Unbound as well, so that no other staff member's preferences show or change.
  for (TDBComboBox* Combo : FPreferredReports) Combo->SetDataSource(nullptr);
  FUserSortOrder->SetDataSource(nullptr);
  FPreferredTab->SetDataSource(nullptr);
  FStyleList->SetDataSource(nullptr);
  FVisibleTabs->SetDataSource(nullptr);
  // The preferred reports are disabled through their group box, which covers all the boxes inside
  // it.
  for (QWidget* W : std::initializer_list<QWidget*>{FUserSortOrder, FVisibleTabs, FPreferredTab,
                                                    FPreferredReportsGroup})
    W->setEnabled(false);
}

void TFormEditConfig::ShowMealList() {
  wwDBComboBoxLineItemsChange();
  Guarded("ShowMealList", [this] {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    // Unpacks the stored number into one flag per list position. FormClose packs the ticks with
    // MealMask, so both must use the same order.
    const std::array<bool, 7> Checked =
        MealsOfMask(Config.FieldByName("MEALS_LINE_ITEMS")->AsInteger());
    for (int I = 0; I < FMeals->count(); ++I)
      FMeals->item(I)->setCheckState(Checked[static_cast<size_t>(I)] ? Qt::Checked : Qt::Unchecked);
  });
}

// Fills the lookup boxes in two guarded blocks, so that trouble with the case management choices
// does not cost the service and diet lists.
void TFormEditConfig::OpenLookups() {
  // Reads the dataset from its first row to the end, showing Text and storing Code. The dataset is
  // left at its end, also in the shared service and diet tables.
  const auto Fill = [](TDBComboBox& Combo, cairn::TDataSet& Rows, const char* Code,
                       const char* Text) {
    Combo.clear();
    for (Rows.First(); !Rows.Eof(); Rows.Next())
      Combo.addItem(ToQString(Rows.FieldByName(Text)->AsString()),
                    ToQString(Rows.FieldByName(Code)->AsString()));
  };
  Guarded("OpenLookups", [&] {
    FModule.OpenQuery(*FCaseManagementEvents);
    Fill(*FCaseManagementEvent, *FCaseManagementEvents, "Contact_CD", "Contact_Desc");
    FModule.OpenQuery(*FContactMethods);
    Fill(*FContactMethod, *FContactMethods, "Contact_CD", "Contact_Desc");
  });
  Guarded("OpenLookups", [&] {
    cairn::TCairnTable& Services = FModule.Table("TableServices");
    if (!Services.Active()) FModule.OpenTable(Services, false);
    Fill(*FDefaultService, Services, "SERVICE_ID", "SERVICE_DESC");
    cairn::TCairnTable& Diets = FModule.Table("TableDietTypes");
    if (!Diets.Active()) FModule.OpenTable(Diets, false);
    Fill(*FDefaultDiet, Diets, "DIET_ID", "DIET_DESC");
    FModule.OpenQuery(*FCounselingServices);
    Fill(*FCounselingService, *FCounselingServices, "SERVICE_ID", "SERVICE_DESC");
  });
  // Stands alone because it reads the chosen service from the configuration row rather than from
  // the lists filled above.
  FillCounselingEvents();
}

void TFormEditConfig::FillCounselingEvents() {
  Guarded("FillCounselingEvents", [this] {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    // The query must be closed before the parameter changes, or it would keep the events of the
    // previous service.
    FCounselingEvents->Close();
    // Taken from the row's field, not from the box, so the method serves both the first load and a
    // new choice.
    FCounselingEvents->ParamByName("Service_ID")
        .SetAsInteger(Config.FieldByName("DCOUNSELINGSVC")->AsInteger());
    FModule.OpenQuery(*FCounselingEvents);
    FCounselingEvent->clear();
    for (FCounselingEvents->First(); !FCounselingEvents->Eof(); FCounselingEvents->Next())
      FCounselingEvent->addItem(ToQString(FCounselingEvents->FieldByName("EVENT_DESC")->AsString()),
                                ToQString(FCounselingEvents->FieldByName("EVENT_ID")->AsString()));
  });
}

// Shows the keys as stored, on the first show and again after Cancel. When loading fails the error
// is shown and the boxes take whatever FKeys then holds.
void TFormEditConfig::LoadKeys() {
  FKeysAttached = false;
  try {
    FKeys.LoadAPIKeys();
  } catch (const std::exception& E) {
    // The message names the file, never a key.
    LogError("TFormEditConfig.LoadKeys", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  FKeyEdits[0]->setText(ToQString(FKeys.WorkWaveAPI));
  FKeyEdits[1]->setText(ToQString(FKeys.GoogleMapsAPI));
  FKeyEdits[2]->clear();
  FKeyEdits[3]->setText(ToQString(FKeys.CloudAPIKey));
  FKeyEdits[4]->setText(ToQString(FKeys.CloudSecret));
  FKeyEdits[5]->setText(ToQString(FKeys.CloudCallbackURL));
  FKeyEdits[6]->setText(ToQString(FKeys.BackupArchivePassword));
  // Only from now on does a change count as an edit.
  FKeysAttached = true;
}

// Shows the tabs the user's rights allow and opens the page the rights name. EConfigRightsError
// passes through to FormShow.
void TFormEditConfig::ApplyRights() {
  const TConfigPageRights Rights = ConfigPagesForRights(FModule.cUserRights);
  for (int Page = 0; Page < ConfigPageCount; ++Page)
    FPages->setTabVisible(Page, Rights.Shown[static_cast<size_t>(Page)]);
  FPages->setCurrentIndex(Rights.Active);
  // A user who starts on the preferences page must be able to edit the staff row. A table open as
  // read-only is closed, switched and opened again, and the user's row is then looked up anew.
  if (Rights.Active == cpUserPreferences) {
    cairn::TCairnTable& Staff = *FModule.TableStaff;
    if (Staff.Active() && Staff.ReadOnly()) {
      Staff.Close();
      Staff.SetReadOnly(false);
      FModule.OpenTable(Staff, false);
      FindStaffRow();
    }
  }
  // Called directly because setCurrentIndex raises no signal when the page is already the current
  // one.
  PageControlConfigurationChange();
}

// ---- Pages, navigator, keys

cairn::TDataSet& TFormEditConfig::NavigatorDataSet() const {
  // Only the preferences page works on the staff table. All other pages, the list of system users
  // included, lead to the configuration row.
  if (FPages->currentIndex() == cpUserPreferences) return *FModule.TableStaff;
  return *FModule.TableConfig;
}

void TFormEditConfig::PageControlConfigurationChange() {
  // Leaving a page writes what its controls hold.
  if (FVisibleComponentsChanged) RzCheckTreeComponentVisibilityExit();
}

// Saves the row of the current page and leaves the window open. Typed service keys are not written
// here; they wait for FormClose.
void TFormEditConfig::NavigatorPost() {
  Guarded("NavigatorPost", [this] {
    // Must come before Post, so that the changed ticks are in the row when it is saved.
    if (FVisibleComponentsChanged) WriteTree();
    cairn::TDataSet& Row = NavigatorDataSet();
    if (ActiveEditing(Row)) Row.Post();
  });
}

// Drops the changes of the current page's row. On the preferences page that is all; otherwise the
// parts without a bound control are reloaded as well, because cancelling the row does not touch
// them.
void TFormEditConfig::NavigatorCancel() {
  Guarded("NavigatorCancel", [this] {
    cairn::TDataSet& Row = NavigatorDataSet();
    // Comes before the reloads below, which read the fields and would otherwise bring back the
    // values just dropped.
    if (ActiveEditing(Row)) Row.Cancel();
    if (&Row == FModule.TableConfig.get()) {
      // The keys typed are dropped with the row's changes, and shown as stored.
      LoadKeys();
      LoadTree(
          ReadCheckTree(FModule.TableConfig->FieldByName("VISIBLE_COMPONENTS")->AsString()).Nodes);
      FVisibleComponentsChanged = false;
      ShowMealList();
    }
  });
}

void TFormEditConfig::EditAPIIniChange() {
  // This flag makes FormClose ask about saving even if no field has changed, and SaveAPIEdits
  // writes nothing without it.
  FKeys.SetlAPIKeysEdited(true);
  Guarded("EditAPIIniChange", [this] { ConfigEdit(); });
}

// Copies the boxes into the key store and has it save them. Without the edited flag it does
// nothing; FormClose clears that flag when the user declines to save, which is how typed keys are
// dropped.
void TFormEditConfig::SaveAPIEdits() {
  if (!FKeys.lAPIKeysEdited()) return;
  FKeys.WorkWaveAPI = FromQString(FKeyEdits[0]->text());
  FKeys.GoogleMapsAPI = FromQString(FKeyEdits[1]->text());
  FKeys.CloudAPIKey = FromQString(FKeyEdits[3]->text());
  FKeys.CloudSecret = FromQString(FKeyEdits[4]->text());
  FKeys.CloudCallbackURL = FromQString(FKeyEdits[5]->text());
  FKeys.BackupArchivePassword = FromQString(FKeyEdits[6]->text());
  FKeys.SaveAPIEdits();
}

void TFormEditConfig::SetlAPIKeysEdited(bool Value) {
  FKeys.SetlAPIKeysEdited(Value);
}

// ---- The editors this form opens

void TFormEditConfig::BitBtnSetDefaultDeliveriesClick() {
  Guarded("BitBtnSetDefaultDeliveriesClick", [this] {
    // Lives only for this call: it is destroyed at the end of the block, before its parent form,
    // and so is never deleted twice. The other editors below work the same way.
    TFormSetDefaultDeliveryItems Dialog(FModule, this);
    Run(Dialog);
  });
}

void TFormEditConfig::ButtonSetDocumentsClick() {
  Guarded("ButtonSetDocumentsClick", [this] {
    TFormEditServiceDocs Dialog(FModule, this);
    Run(Dialog);
  });
}

void TFormEditConfig::ButtonSetConditionsClick() {
  Guarded("ButtonSetConditionsClick", [this] {
    TFormEditServiceConditions Dialog(FModule, this);
    Run(Dialog);
  });
}

void TFormEditConfig::ButtonSetDropDownChoicesClick() {
  Guarded("ButtonSetDropDownChoicesClick", [this] {
    TFormCustomLookupChoices Dialog(FModule, this);
    Run(Dialog);
  });
}

void TFormEditConfig::ButtonLoginActivityClick() {
  Guarded("ButtonLoginActivityClick", [this] {
    // The window is asked for by name, so this form needs no header of it. A null result means the
    // catalogue has no such window, and the user is told so.
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog("TFormBrowseLogins", FModule, this);
    if (!Dialog) {
      FModule.Prompt().Show(pkInformation, NotAvailableText("Login Activity"));
      return;
    }
    Run(*Dialog);
  });
}

// Serves both field dialogs. Assessment choices stay in the edited row until the user saves; NAPIS
// choices are posted at once, because the shared query and its form are rebuilt from the stored
// settings.
void TFormEditConfig::ShowVisibleFields(bool Napis) {
  cairn::TCairnQuery& Data = FModule.Query(Napis ? "QueryNAPIS" : "QueryAssessments");
  const bool WasOpen = Data.Active();
  // Set up before the opening, so it also runs when a later step throws. It closes only an
  // assessment query opened here; the NAPIS query stays open, since its fields are set up again
  // below.
  cairn::TScopeExit CloseAgain([&] {
    if (!WasOpen && !Napis) Data.Close();
  });
  if (!WasOpen) FModule.OpenQuery(Data);
  std::unique_ptr<TVisibleFieldsDlg> Dialog;
  if (Napis)
    Dialog = std::make_unique<TFormNAPISVisibleFieldsDlg>(FModule, this);
  else
    Dialog = std::make_unique<TFormNutrVisibleFields>(FModule, this);
  // The dialog needs its dataset and the name of the configuration field before it runs.
  Dialog->CurDataSet = &Data;
  Dialog->CurMemoField = Napis ? "ADL_VISIBLE_FIELDS" : "ASSESSMENT_VISIBLE_FIELDS";
  if (Run(*Dialog) != QDialog::Accepted) return;
  cairn::TCairnTable& Config = *FModule.TableConfig;
  cairn::TField& Setting = *Config.FieldByName(Dialog->CurMemoField);
  // An empty list is kept as one blank line; the configuration keeps it empty.
  if (Setting.AsString() == " ") {
    // The field can be written only in edit state, which the dialog may have left by posting.
    ConfigEdit();
    Setting.SetAsString("");
  }
  if (!Napis) return;
  // Posts the whole row, so other unsaved configuration changes are saved with it. This must
  // precede the refresh and the two calls after it, which work from what is stored.
  if (ActiveEditing(Config)) Config.Post();
  Config.Refresh();
  FModule.Opener().SetDatasetFieldVisibilityAndLabelsFromStoredSettings("QueryNAPIS");
  FModule.Opener().RecreateNAPISForm();
}

void TFormEditConfig::ButtonSetAssessmentVisibleFieldsClick() {
  Guarded("ButtonSetAssessmentVisibleFieldsClick", [this] { ShowVisibleFields(false); });
}

void TFormEditConfig::ButtonNAPISVisibilityClick() {
  Guarded("ButtonNAPISVisibilityClick", [this] { ShowVisibleFields(true); });
}

void TFormEditConfig::Assessmentfieldsvisible1Click() {
  // Asks isHidden, the memo's own setting, because isVisible would also be false while a parent is
  // not shown.
  FAssessmentVisibleFields->setVisible(FAssessmentVisibleFields->isHidden());
}

void TFormEditConfig::ButtonSetFontClick() {
  Guarded("ButtonSetFontClick", [this] {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    QFont Initial(ToQString(Config.FieldByName("DELIV_DEFAULT_FONT_NAME")->AsString()));
    const int32_t Size = Config.FieldByName("DELIV_DEFAULT_FONT_SIZE")->AsInteger();
    // A size that is not set counts as 10, then the limits apply: 0 gives 10, 6 gives 8 and 20
    // gives 16.
    Initial.setPointSize(std::clamp(Size > 0 ? Size : 10, 8, 16));
    std::optional<QFont> Chosen;
    // A chooser set from outside replaces the font dialog; an empty result means cancelled, and
    // nothing is written.
    if (ChooseFont) {
      Chosen = ChooseFont(Initial);
    } else {
      bool OK = false;
      const QFont Font = QFontDialog::getFont(&OK, Initial, this, "Select Font and Size");
      if (OK) Chosen = Font;
    }
    if (!Chosen) return;
    // The directions print in sizes 8 to 16.
    QFont Font = *Chosen;
    // The dialog lets any size be picked, so the limits are applied again. A font sized in pixels
    // reports -1 and becomes 8.
    Font.setPointSize(std::clamp(Font.pointSize(), 8, 16));
    FFontDemo->setFont(Font);
    ConfigEdit();
    Config.FieldByName("DELIV_DEFAULT_FONT_NAME")->SetAsString(FromQString(Font.family()));
    Config.FieldByName("DELIV_DEFAULT_FONT_SIZE")->SetAsInteger(Font.pointSize());
  });
}

void TFormEditConfig::ButtonSetStyleClick() {
  // Returns null for a name that no style answers to. Otherwise the application takes over the
  // style object and redraws all its windows with it.
  QStyle* Style = QStyleFactory::create(FStyleList->currentText());
  if (!Style) {
    FModule.Prompt().Show(pkError, StyleErrorText);
    return;
  }
  QApplication::setStyle(Style);
}

// ---- Labels and lists

void TFormEditConfig::QzDbCheckListBoxVisibleTabsClickCheck() {
  // Counted afresh on each change. No ticks at all is a valid state, which the list's tooltip
  // explains as all tabs being visible.
  int Checked = 0;
  for (int I = 0; I < FVisibleTabs->count(); ++I)
    if (FVisibleTabs->Checked(I)) ++Checked;
  FVisibleTabsCount->setText(ToQString(VisibleTabsCountText(Checked)));
}

// Returns false after warning about a list that is too long. The text is neither cut nor refused;
// the user is only led back to it.
bool TFormEditConfig::DBMemoLineCountCheck(TDBRichEdit& Memo) {
  if (!ListTooLong(LineCount(Memo.toPlainText()))) return true;
  FModule.Prompt().Show(pkWarning, ListTooLongText);
  // The focus is set back through the event loop because this runs while the memo is still losing
  // it. With the memo as context, the call is dropped if the memo is gone by then.
  QMetaObject::invokeMethod(
      &Memo, [&Memo] { Memo.setFocus(); }, Qt::QueuedConnection);
  return false;
}

// Decides from the first two pairs which later pairs may be used. Typed is true only for the
// user's own typing; a loaded row enables and disables boxes but never empties a stored field.
void TFormEditConfig::DBEditSpecial1LabelChange(bool Typed) {
  const auto Pair = [this](int P) {
    // Trimmed, so a box holding only spaces counts as empty.
    return TSpecialMealPair{
        FromQString(FSpecialMeals[static_cast<size_t>(P * 2)]->text().trimmed()),
        FromQString(FSpecialMeals[static_cast<size_t>(P * 2 + 1)]->text().trimmed())};
  };
  const TSpecialMealsEnabled Enabled = SpecialMealsEnabled(Pair(0), Pair(1));
  const bool Pairs[] = {true, Enabled.Two, Enabled.Three};
  // Starts at the second pair, since the first is always open.
  for (int P = 1; P < 3; ++P) {
    for (int Part = 0; Part < 2; ++Part) {
      TDBEdit& Edit = *FSpecialMeals[static_cast<size_t>(P * 2 + Part)];
      Edit.setEnabled(Pairs[P]);
      if (Pairs[P] || !Typed || Edit.text().isEmpty()) continue;
      // A pair that can no longer be used is emptied.
      Guarded("DBEditSpecial1LabelChange", [&] {
        ConfigEdit();
        FModule.TableConfig->FieldByName(Edit.DataField())->Clear();
      });
    }
  }
}

// Only hides or shows the list. Hidden entries keep their ticks, and FormClose stores them all the
// same.
void TFormEditConfig::wwDBComboBoxLineItemsChange() {
  const QString Code = FLineItems->currentData().toString();
  FMeals->setVisible(MealListShown(FromQString(Code)));
}

void TFormEditConfig::wwDBComboBoxScoreFieldNameChange() {
  // Without a selection there is no code to judge, so the follow-up controls are off.
  const bool Enabled = FScoreField->currentIndex() >= 0 &&
                       FollowUpEnabled(FromQString(FScoreField->currentData().toString()));
  for (QWidget* W : FFollowUp) W->setEnabled(Enabled);
}

void TFormEditConfig::wwDBLookupComboDefaultCounselingServiceCloseUp() {
  FillCounselingEvents();
}

void TFormEditConfig::wwDBSpinEditCaseManagementDefaultSessionLengthChange() {
  FSessionLengthText->setText(ToQString(SessionLengthText(FSessionLength->value())));
}

// ---- The component tree

void TFormEditConfig::WriteTree() {
  // Writes the ticks into the row without posting it. The row must be in edit state before the
  // field is set.
  ConfigEdit();
  FModule.TableConfig->FieldByName("VISIBLE_COMPONENTS")->SetAsString(WriteCheckTree(TreeNodes()));
  // Cleared only after the write; if that throws, the flag stays set and the next page change or
  // close tries again.
  FVisibleComponentsChanged = false;
}

void TFormEditConfig::RzCheckTreeComponentVisibilityExit() {
  if (!FVisibleComponentsChanged) return;
  Guarded("RzCheckTreeComponentVisibilityExit", [this] { WriteTree(); });
}

// Asks first, because repopulating replaces the tree on screen and the ticks changed since loading
// are lost.
void TFormEditConfig::RefreshComponentVisibilityTree1Click() {
  if (FModule.Prompt().Ask(pkConfirmation, RepopulateTreeText, pbYesNo) != paYes) return;
  RefreshComponentVisibilityTree();
}

void TFormEditConfig::RefreshComponentVisibilityTree() {
  LoadTree(RepopulateComponentTree(FOriginalTree));
  // Set by hand, because LoadTree keeps its own changes from counting as edits.
  FVisibleComponentsChanged = true;
  Guarded("RefreshComponentVisibilityTree", [this] { ConfigEdit(); });
}

// Watches the tree and the limited memos. It only reacts and passes each event on, so the controls
// behave as usual.
bool TFormEditConfig::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FTree && (Event->type() == QEvent::FocusOut || Event->type() == QEvent::Leave))
    RzCheckTreeComponentVisibilityExit();
  // While FormClose runs, its own question takes the focus; without this test a long list would
  // raise its warning on top of it.
  if (Event->type() == QEvent::FocusOut && !FClosing) {
    const auto Reason = static_cast<QFocusEvent*>(Event)->reason();
    for (TDBRichEdit* Memo : FListMemos)
      if (Watched == Memo && Reason != Qt::PopupFocusReason &&
          Reason != Qt::ActiveWindowFocusReason)
        DBMemoLineCountCheck(*Memo);
  }
  return QDialog::eventFilter(Watched, Event);
}

// ---- Closing

bool TFormEditConfig::FormClose() {
  // From here to the return the focus checks are off; the scope guard turns them on again on each
  // way out, including a refused close.
  FClosing = true;
  cairn::TScopeExit NotClosing([this] { FClosing = false; });
  try {
    TPositionedWidget Window(*this);
    SaveFormPos(Window, FormKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormEditConfig.FormClose", E.what());
  }
  cairn::TCairnTable& Config = *FModule.TableConfig;
  cairn::TCairnTable& Staff = *FModule.TableStaff;
  bool Closes = true;
  Guarded("FormClose", [&] {
    // With the configuration closed there is nothing to gather or ask about, and the window simply
    // closes.
    if (!Config.Active()) return;
    // A memo that still has the focus may not have passed its text to the field yet, for instance
    // when the window is closed by keyboard. It has to do so before the edit states are tested.
    if (auto* Memo = qobject_cast<TDBRichEdit*>(QApplication::focusWidget())) Memo->UpdateRecord();
    if (FVisibleComponentsChanged) WriteTree();
    std::array<bool, 7> Meals{};
    for (int I = 0; I < FMeals->count(); ++I)
      Meals[static_cast<size_t>(I)] = FMeals->item(I)->checkState() == Qt::Checked;
    const int32_t Mask = MealMask(Meals);
    // Written only if the ticks differ from the stored number; otherwise looking at the form would
    // put the row into edit state and raise the question below.
    if (Mask != Config.FieldByName("MEALS_LINE_ITEMS")->AsInteger()) {
      ConfigEdit();
      Config.FieldByName("MEALS_LINE_ITEMS")->SetAsInteger(Mask);
    }
    // Tested after the steps above, because each of them can put the configuration row into edit
    // state. Typed keys alone are enough to ask.
    if (ActiveEditing(Config) || ActiveEditing(Staff) || FKeys.lAPIKeysEdited()) {
      if (FModule.Prompt().Ask(pkConfirmation, SaveBeforeClosingText, pbYesNo) == paYes) {
        try {
          // The configuration goes first. If the staff row is then refused, the configuration is
          // already saved and the window stays open for the rest.
          if (ActiveEditing(Config)) Config.Post();
          if (ActiveEditing(Staff)) Staff.Post();
        } catch (...) {
          // A refused save keeps the window open with what was typed.
          Closes = false;
          // Passed on so that Guarded reports it; this also skips SaveAPIEdits, and the typed keys
          // stay pending with the window open.
          throw;
        }
      } else {
        if (ActiveEditing(Config)) Config.Cancel();
        if (ActiveEditing(Staff)) Staff.Cancel();
        // Makes the SaveAPIEdits call below do nothing, so the keys are dropped with the rows.
        FKeys.SetlAPIKeysEdited(false);
      }
    }
    // Reached after either answer and when there was nothing to ask; the edited flag alone decides
    // whether keys are written.
    SaveAPIEdits();
  });
  if (!Closes) return false;
  CloseQueries();
  return true;
}

// Runs from FormClose and again from the destructor, so each step must bear repeating and a form
// that was never shown. Errors are logged and go no further, since an exception must not leave a
// destructor.
void TFormEditConfig::CloseQueries() {
  try {
    // The grids let go of the models, and the models are destroyed, before the datasets close, so
    // no view or model reads from a closed dataset.
    FHoursGrid->setModel(nullptr);
    FStaffGrid->setModel(nullptr);
    FHoursModel.reset();
    FStaffModel.reset();
    // A staff row still being edited keeps its table open, as closing it here would decide over
    // unsaved changes.
    if (FModule.TableStaff->Active() && !ActiveEditing(*FModule.TableStaff))
      FModule.TableStaff->Close();
    FModule.Query("QueryDefaultCounselingHours").Close();
    for (cairn::TCairnQuery* Q : {FCounselingServices.get(), FCounselingEvents.get(),
                                  FCaseManagementEvents.get(), FContactMethods.get()})
      Q->Close();
  } catch (const std::exception& E) {
    LogError("TFormEditConfig.CloseQueries", E.what());
  }
}

// Accept, reject and the window's close button all end here, so this is the one place that guards
// unsaved changes. A dialog not on screen is finished without saving or asking.
void TFormEditConfig::done(int Result) {
  if (isVisible() && FShown && !FPages->isEnabled()) {
    // The show stopped at the rights: nothing to save.
    QDialog::done(Result);
    return;
  }
  // A refused close returns without calling the base, so the dialog stays open and a modal run
  // goes on.
  if (isVisible() && !FormClose()) return;
  QDialog::done(Result);
}

}  // namespace bv
