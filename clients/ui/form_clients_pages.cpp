// The client pages' inner page controls and splitters (relationships, health and counseling,
// case management, the services page's lists), the editor of the selected service application,
// "Clear Routes && Stops", the commands a reader does not see, and the splitter positions,
// panel height and inner pages kept in the user ini file.
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_spin_edit.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "clients/ui/row_editors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/alternate_routes_rules.h"
#include "schedules/ui/frame_delivery_requests.h"

namespace bv {

namespace {

// A splitter's kept position: the first pane's percent of the splitter, or the last pane's
// height. It holds, through every resize of the window, until the user moves the splitter (a
// page not yet shown has no size to hold it against); until then the value read is the one kept.
class TSplitterSetting : public QObject {
 public:
  // With skPercent the kept value is the first pane's share of the panes together; with skLastPane
  // it is the last pane's size in pixels.
  enum TKind { skPercent, skLastPane };
  // The splitter is the parent, so it owns this object and deletes it with itself. The plain
  // pointers in TPageLayout therefore stay valid just as long as their splitters do.
  TSplitterSetting(QSplitter& Splitter, TKind Kind)
      : QObject(&Splitter), FSplitter(Splitter), FKind(Kind) {
    Splitter.installEventFilter(this);
    // Qt emits splitterMoved when a handle is dragged, not when setSizes is called, so the sizes
    // set in Apply never count as the user's own move.
    connect(&Splitter, &QSplitter::splitterMoved, this, [this] { FMoved = true; });
  }
  // A new value overrides an earlier move by the user. On a page not laid out yet Apply finds a
  // total of zero and returns; the Resize or Show event that comes later applies the value then.
  void Set(int Value) {
    FValue = Value;
    FMoved = false;
    Apply();
  }
  // The kept value is returned unchanged unless the user moved the splitter. Reading the sizes
  // each time instead would let a pane's minimum size, or the rounding to whole pixels, slowly
  // change what is saved.
  int Value() const {
    const QList<int> Sizes = FSplitter.sizes();
    int Total = 0;
    for (int Size : Sizes) Total += Size;
    if (!FMoved || Total <= 0 || Sizes.size() < 2) return FValue;
    if (FKind == skLastPane) return Sizes.back();
    // Adding half the total rounds to the nearest percent: panes of 400 and 200 give (40000 + 300)
    // / 600 = 67, where plain division would give 66.
    return (Sizes.front() * 100 + Total / 2) / Total;
  }

 protected:
  // The filter sees the event before the splitter does, so the sizes are still the old ones here
  // and the work is put off to the next turn of the event loop. The timer has this object as its
  // context, so a pending call is dropped when the object is destroyed. The event itself always
  // goes on to the splitter.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Once the splitter has laid its panes out in its new size.
    if (!FMoved && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show))
      QTimer::singleShot(0, this, [this] { Apply(); });
    return QObject::eventFilter(Watched, Event);
  }

 private:
  // FMoved is tested again because the user may have moved the splitter between the event and the
  // delayed call. With other than two panes the value has no clear meaning and nothing is set.
  void Apply() {
    const QList<int> Sizes = FSplitter.sizes();
    int Total = 0;
    for (int Size : Sizes) Total += Size;
    if (FMoved || Total <= 0 || Sizes.size() != 2) return;
    // For panes of 800 pixels together, 30 percent gives a first pane of 240, and a last pane of
    // 150 gives a first pane of 650. The clamps keep a damaged or outsized kept value within the
    // splitter: a height of 900 in 800 leaves 0 for the first pane, which the splitter then raises
    // to that pane's minimum if it may not collapse.
    const int First = FKind == skPercent ? Total * std::clamp(FValue, 0, 100) / 100
                                         : Total - std::clamp(FValue, 0, Total);
    // Repeated Resize and Show events each queue a call; those that find the size already right
    // change nothing.
    if (Sizes.front() != First) FSplitter.setSizes({First, Total - First});
  }

  QSplitter& FSplitter;
  TKind FKind;
  int FValue = 0;
  bool FMoved = false;
};

// Takes Widget out of whichever layout under Layout holds it.
bool TakeWidget(QLayout* Layout, QWidget* Widget) {
  // The null test also ends the recursion, since Item->layout() is null for an item that holds a
  // widget or a spacer.
  if (!Layout || !Widget) return false;
  for (int I = 0; I < Layout->count(); ++I) {
    QLayoutItem* Item = Layout->itemAt(I);
    if (Item->widget() == Widget) {
      // takeAt hands the item to the caller, who must delete it. This frees only the layout's
      // wrapper; the widget lives on under its parent widget, ready to go into another layout.
      delete Layout->takeAt(I);
      return true;
    }
    if (TakeWidget(Item->layout(), Widget)) return true;
  }
  return false;
}

// Takes out the layout under Layout that holds Widget itself.
QLayout* TakeLayoutOf(QLayout* Layout, QWidget* Widget) {
  // A null result means that Widget is missing, is not under Layout, or sits directly in Layout
  // itself, because only the child layouts are examined.
  if (!Layout || !Widget) return nullptr;
  for (int I = 0; I < Layout->count(); ++I) {
    QLayout* Child = Layout->itemAt(I)->layout();
    if (!Child) continue;
    // indexOf looks only at a layout's direct items, so the layout found is the innermost one, the
    // row with the button and its neighbours, and not a larger layout around it.
    if (Child->indexOf(Widget) >= 0) {
      // For a nested layout the item taken out is the layout object itself, so unlike in
      // TakeWidget it must not be deleted here.
      Layout->takeAt(I);
      // Qt refuses to add a layout that still has a parent. From here until the caller's addLayout
      // nobody else owns the row.
      Child->setParent(nullptr);
      return Child;
    }
    if (QLayout* Inner = TakeLayoutOf(Child, Widget)) return Inner;
  }
  return nullptr;
}

// A page of an inner page control with the row of commands holding Command (when there is
// one) above the grid.
QWidget* InnerPage(QTabWidget& Pages, const char* Name, const char* Caption, QWidget& Sheet,
                   const char* Command, const char* Grid) {
  // The page takes over widgets that Sheet already holds instead of making new ones, so their
  // names and connections stay as they were. A name that is not found simply leaves that part of
  // the page out.
  auto* Page = new QWidget(&Pages);
  Page->setObjectName(Name);
  auto* Column = new QVBoxLayout(Page);
  Column->setContentsMargins(4, 4, 4, 4);
  // addLayout also makes the new page the parent of the row's buttons, which is why they can
  // afterwards be found as children of the page.
  if (auto* Commands = TakeLayoutOf(Sheet.layout(), Sheet.findChild<QWidget*>(Command)))
    Column->addLayout(Commands);
  if (auto* View = Sheet.findChild<QWidget*>(Grid)) {
    // The grid leaves its old layout before it joins the new one, so that two layouts never hold
    // the same widget.
    TakeWidget(Sheet.layout(), View);
    Column->addWidget(View, 1);
  }
  Pages.addTab(Page, Caption);
  return Page;
}

// The page's grid layout (its first) and its column around it.
QGridLayout* PageGrid(QWidget& Sheet, int* Column = nullptr) {
  // Only the direct items of the sheet's box layout are searched. Column is written only when a
  // grid is found, so the caller must test the result before using it.
  auto* Box = qobject_cast<QBoxLayout*>(Sheet.layout());
  if (!Box) return nullptr;
  for (int I = 0; I < Box->count(); ++I)
    if (auto* Grid = qobject_cast<QGridLayout*>(Box->itemAt(I)->layout())) {
      if (Column) *Column = I;
      return Grid;
    }
  return nullptr;
}

// Puts the page control below what the page's grid holds and lets it take the page's height.
void PlaceInnerPages(QWidget& Sheet, QTabWidget& Pages) {
  int At = 0;
  QGridLayout* Grid = PageGrid(Sheet, &At);
  if (!Grid) return;
  // Rows count from 0, so the row count is the index of the first free row: a grid with rows 0 to
  // 2 gets the page control in row 3.
  const int Row = Grid->rowCount();
  Grid->addWidget(&Pages, Row, 0, 1, 4);
  Grid->setRowStretch(Row, 1);
  auto* Box = qobject_cast<QBoxLayout*>(Sheet.layout());
  // The grid's box item gets all the stretch and the others none; without this the row stretch
  // inside the grid would have no spare height to share out.
  for (int I = 0; I < Box->count(); ++I) Box->setStretch(I, I == At ? 1 : 0);
}

// The first text of each pair is shown in the status list, the second is the code that goes with
// it as the item's data.
constexpr const char* ApplicationStatuses[][2] = {{"In Process", "I"}, {"Pending", "P"},
                                                  {"Accepted", "A"},   {"Denied", "D"},
                                                  {"Cancelled", "C"},  {"Wait-Listed", "W"}};

}  // namespace

// Pointers to the controls whose state is kept between sessions. One stays null when its page was
// not built, so ApplyClientLayout and CurrentClientLayout test each before use. The tab widgets
// are held by QPointer and turn null if they are destroyed.
struct TFormClients::TPageLayout {
  QPointer<QTabWidget> HealthAndCounseling;
  QPointer<QTabWidget> CaseManagement;
  TSplitterSetting* ServicesTop = nullptr;
  TSplitterSetting* ServicesBottom = nullptr;
  TSplitterSetting* HealthHistory = nullptr;
  TSplitterSetting* OtherInformation = nullptr;
};

// Rearranges pages that already exist, finding their widgets by name, so the pages and their grids
// must be built first. FPageLayout is created before the rest because the blocks below fill it in,
// and it must exist before a kept layout can be applied.
void TFormClients::BuildInnerPages() {
  FPageLayout = std::make_shared<TPageLayout>();
  // The rows the pages edit in place meet a lock or a refused save with the data module's own
  // questions and texts, as its tables do.
  for (const char* Name :
       {"QueryServiceApps", "QueryDocs", "QueryConditions", "QueryClientDiseases"})
    FDataModule.BindErrorHandlers(FDataModule.Query(Name));
  // Relationships: the client's own relations and the whole register of individuals.
  if (QWidget* Sheet = Page(6)) {
    auto* Pages = new QTabWidget(Sheet);
    Pages->setObjectName("RzPageControlRelationships");
    QWidget* Relations = InnerPage(*Pages, "TabSheetClientRelations", "Client-Specific Relations",
                                   *Sheet, "ButtonAddRelationship", "wwDBGridRelationships");
    // The wizard the relationships offer is not there yet: its button stays disabled.
    if (QWidget* Delete = Relations->findChild<QWidget*>("ButtonDeleteRelationship"))
      if (auto* Row = qobject_cast<QBoxLayout*>(
              qobject_cast<QBoxLayout*>(Relations->layout())->itemAt(0)->layout());
          Row && Row->indexOf(Delete) >= 0) {
        // InnerPage adds the command row before the grid, so item 0 of the page's column is that
        // row. Finding the Delete button on this page shows that the row was moved here.
        auto* Wizard = new QPushButton("Relationship Wizard", Relations);
        Wizard->setObjectName("ButtonRelationshipWizard");
        Wizard->setEnabled(false);
        Row->insertWidget(Row->indexOf(Delete) + 1, Wizard);
      }
    InnerPage(*Pages, "TabSheetAllIndividuals", "All Individuals", *Sheet, "ButtonAddIndividual",
              "wwDBGridAllIndividuals");
    PlaceInnerPages(*Sheet, *Pages);
    // Their commands and the copy act on the row selected.
    for (const char* Name : {"wwDBGridRelationships", "wwDBGridAllIndividuals"})
      if (auto* View = findChild<QTableView*>(Name)) FollowGridRow(*View, FDataModule, {});
  }
  // Health/Nutrition: the diseases over the assessments, and the counseling events.
  if (QWidget* Sheet = Page(1)) {
    auto* Pages = new QTabWidget(Sheet);
    Pages->setObjectName("RzPageControlHealthAndCounseling");
    // Kept so that the selected tab can be restored and saved; the relationships' page control has
    // no such pointer and its tab is not kept.
    FPageLayout->HealthAndCounseling = Pages;
    auto* History = new QWidget(Pages);
    History->setObjectName("TabSheetHealthHistory");
    auto* Column = new QVBoxLayout(History);
    Column->setContentsMargins(4, 4, 4, 4);
    auto* Split = new QSplitter(Qt::Vertical, History);
    Split->setObjectName("RzSplitterHealthHistory");
    // Neither pane can be dragged down to nothing, so a list cannot vanish behind the handle.
    Split->setChildrenCollapsible(false);
    TakeWidget(Sheet->layout(), FFrameHealth);
    // This goes in as the first pane, so the percent kept for this splitter is the health frame's
    // share of the height.
    Split->addWidget(FFrameHealth);
    auto* Assessments = new QWidget(Split);
    Assessments->setObjectName("PanelAssessments");
    auto* AssessmentsColumn = new QVBoxLayout(Assessments);
    AssessmentsColumn->setContentsMargins(0, 0, 0, 0);
    // The button is looked up in the whole form, but its row is taken only if it lies in this
    // sheet's layout; otherwise the pane is built without commands.
    if (auto* Commands = TakeLayoutOf(Sheet->layout(), findChild<QWidget*>("ButtonAddAssessment")))
      AssessmentsColumn->addLayout(Commands);
    if (auto* View = findChild<QWidget*>("wwDBGridAssessments")) {
      TakeWidget(Sheet->layout(), View);
      AssessmentsColumn->addWidget(View, 1);
    }
    Split->addWidget(Assessments);
    Column->addWidget(Split, 1);
    Pages->addTab(History, "Health History");
    FPageLayout->HealthHistory = new TSplitterSetting(*Split, TSplitterSetting::skPercent);
    // Added second, so it has index 1. ApplyClientLayout and the saved index rely on this order of
    // the tabs.
    InnerPage(*Pages, "TabSheetCounselingEvents", "Counseling Events", *Sheet,
              "ButtonAddConsultation", "wwDBGridEvents");
    PlaceInnerPages(*Sheet, *Pages);
  }
  // Case management: its events and the daily-living evaluations.
  if (QWidget* Sheet = Page(10)) {
    auto* Pages = new QTabWidget(Sheet);
    Pages->setObjectName("RzPageControlCaseManagement");
    FPageLayout->CaseManagement = Pages;
    // The saved index counts the tabs in the order they are added: 0 for the events, 1 for the
    // evaluations.
    InnerPage(*Pages, "TabSheetCaseManagementEvents", "Case Management Events", *Sheet,
              "ButtonAddCaseManagement", "wwDBGridCaseManagement");
    InnerPage(*Pages, "TabSheetEvaluations", "Daily-Living Evaluations", *Sheet, "ButtonAddADL",
              "wwDBGridNAPIS");
    PlaceInnerPages(*Sheet, *Pages);
  }
  // Client Services: the applications over the selected one's editors and its documents beside
  // its conditions, the other information below.
  if (auto* Top = findChild<QSplitter*>("RzSplitterClientServices")) {
    QWidget* Sheet = Page(11);
    // From here on the splitter is found only under the new name.
    Top->setObjectName("RzSplitterClientServicesTop");
    auto* AppsGrid = findChild<QTableView*>("wwDBGridServiceApps");
    // Room for at least two header heights, so that the header and about one row stay visible
    // however far the splitter is dragged: a header of 24 pixels gives a minimum of 48.
    AppsGrid->setMinimumHeight(AppsGrid->horizontalHeader()->sizeHint().height() * 2);
    auto* Details = new QWidget(Top);
    Details->setObjectName("PanelApplications");
    auto* Column = new QVBoxLayout(Details);
    Column->setContentsMargins(0, 0, 0, 0);
    // Documents and conditions share one splitter inside Details, so that they count as a single
    // pane of Top. TSplitterSetting sets positions only where there are exactly two panes.
    auto* Bottom = new QSplitter(Qt::Horizontal, Details);
    Bottom->setObjectName("RzSplitterClientServicesBottom");
    Bottom->setChildrenCollapsible(false);
    Bottom->addWidget(findChild<QWidget*>("wwDBGridDocUses"));
    Bottom->addWidget(findChild<QWidget*>("wwDBGridConditionUses"));
    Column->addWidget(Bottom, 1);
    Top->addWidget(Details);
    FPageLayout->ServicesTop = new TSplitterSetting(*Top, TSplitterSetting::skPercent);
    FPageLayout->ServicesBottom = new TSplitterSetting(*Bottom, TSplitterSetting::skPercent);
    // The other-information panel is sized against the lists.
    if (QGridLayout* Grid = PageGrid(*Sheet); Grid && Grid->indexOf(Top) >= 0) {
      int Row = 0, Col = 0, Rows = 0, Cols = 0;
      // The position is read before the splitter is removed, as the layout forgets it with the
      // item. Outer then takes over the same cell and spans.
      Grid->getItemPosition(Grid->indexOf(Top), &Row, &Col, &Rows, &Cols);
      Grid->removeWidget(Top);
      auto* Outer = new QSplitter(Qt::Vertical, Sheet);
      Outer->setObjectName("SplitterOtherInformation");
      Outer->setChildrenCollapsible(false);
      Outer->addWidget(Top);
      if (auto* Panel = findChild<QWidget*>("RzSizePanelOtherInformation")) {
        TakeWidget(Sheet->layout(), Panel);
        // As the panes cannot collapse, this is also the smallest height the user can drag the
        // panel to.
        Panel->setMinimumHeight(40);
        Outer->addWidget(Panel);
      }
      // A taller window gives its height to the lists, the panel keeps its own.
      Outer->setStretchFactor(0, 1);
      Outer->setStretchFactor(1, 0);
      Grid->addWidget(Outer, Row, Col, Rows, Cols);
      // If the panel was not found, Outer has one pane only; the setting then changes nothing and
      // gives back the value it was given, so the kept height survives.
      FPageLayout->OtherInformation = new TSplitterSetting(*Outer, TSplitterSetting::skLastPane);
    }
    // Comes last because the editor is inserted into PanelApplications, which was made just above.
    BuildApplicationEditor();
  }
  // "Clear Routes && Stops" beside the weekday-route dialog's command.
  if (QWidget* Edit = FFrameDeliveryRequests
                          ? FFrameDeliveryRequests->findChild<QWidget*>("ButtonEditRoutes")
                          : nullptr)
    if (auto* Row = qobject_cast<QBoxLayout*>(Edit->parentWidget()->layout())) {
      // In a button's text a double ampersand shows as one; a single one would mark a shortcut
      // key.
      auto* Clear = new QPushButton("Clear Routes && Stops", Edit->parentWidget());
      Clear->setObjectName("ButtonClearAltRoutes");
      Clear->setToolTip("Empty the client's weekday routes and stops");
      Row->insertWidget(Row->indexOf(Edit) + 1, Clear);
      connect(Clear, &QPushButton::clicked, this, [this] { ButtonClearAltRoutesClick(); });
    }
}

// Needs PanelApplications with its column layout and the applications' grid in place; the results
// of these searches are used without a test.
void TFormClients::BuildApplicationEditor() {
  QWidget* Panel = findChild<QWidget*>("PanelApplications");
  auto* Column = qobject_cast<QVBoxLayout*>(Panel->layout());
  // Above the selected application's lists.
  cairn::TCairnQuery& Apps = FDataModule.Query("QueryServiceApps");
  TRowEditors Row(Panel, "PanelApplicationEditor", FDataModule.DataSource("DataSourceServiceApps"));
  QWidget* Editors = &Row.Panel();
  QGridLayout* Grid = &Row.Grid();
  // The last two arguments are row and column. The columns go up in twos, leaving the odd ones 1,
  // 3 and 5 for the stretch set below.
  Row.Add<TDBDateEdit>("wwDBDateTimePickerAppDate", "App_Date", "App Date:", 0, 0);
  // A width of at least 16 characters, so that the box is usable before FillApplicationLookups has
  // filled it and does not depend on the longest entry.
  Row.Add<TDBComboBox>("wwDBLookupComboService", "Service_ID", "Service:", 0, 2)
      ->setMinimumContentsLength(16);
  auto* Status = Row.Add<TDBComboBox>("wwDBComboBoxAppStatus", "App_Status", "Status:", 0, 4);
  for (const auto& [Text, Code] : ApplicationStatuses) Status->addItem(Text, Code);
  Row.Add<TDBComboBox>("wwDBLookupComboAssignedTo", "Assigned_To", "Assi&gned To:", 1, 0)
      ->setMinimumContentsLength(16);
  Row.Add<TDBEdit>("DBEditFileLocation", "Physical_Location", "File Location:", 1, 2);
  auto* Commands = new QHBoxLayout;
  // The navigator and the Escape key share this callback, so saving through the one and cancelling
  // through the other refresh the lists in the same way.
  const auto Changed = [this] { ApplicationChanged(); };
  Commands->addWidget(
      NewRowNavigator(Editors, "DBNavigatorServiceApps", FDataModule, Apps, Changed));
  Commands->addStretch(1);
  for (const auto& [Name, Text] : {std::pair{"ButtonAddApplication", "Add Application"},
                                   std::pair{"ButtonDeleteApplication", "Delete Application"}}) {
    auto* Button = new QPushButton(Text, Editors);
    // ApplyReadOnlyPages finds the buttons to hide by these names, so a name changed here must be
    // changed there too.
    Button->setObjectName(Name);
    Commands->addWidget(Button);
  }
  // The commands fill columns 4 and 5 of the second row, under the status.
  Grid->addLayout(Commands, 1, 4, 1, 2);
  Grid->setColumnStretch(1, 1);
  Grid->setColumnStretch(3, 1);
  Grid->setColumnStretch(5, 1);
  // Index 0 puts the editors above the splitter with the documents and conditions, which is
  // already in the column.
  Column->insertWidget(0, Editors);
  CancelOnEscape(*Editors, Apps, Changed);
  auto* View = findChild<QTableView*>("wwDBGridServiceApps");
  // A move to another application reloads only the two dependent lists. The applications' own grid
  // is left alone, since it is the one the user is moving in.
  FollowGridRow(*View, FDataModule, [this] {
    for (const char* Name : {"wwDBGridDocUses", "wwDBGridConditionUses"}) ReloadGrid(Name);
  });
}

void TFormClients::ApplicationChanged() {
  // A saved change of service brings that service's documents and conditions.
  for (const char* Name : {"QueryDocs", "QueryConditions"}) {
    cairn::TCairnQuery& Query = FDataModule.Query(Name);
    // A closed query stays closed, and one whose row is being edited is left as it is, because
    // closing it would end that edit.
    if (!Query.Active() || RowEditing(Query)) continue;
    try {
      // The query is closed first so that opening it runs it again instead of keeping the rows of
      // the former service.
      Query.Close();
      FDataModule.OpenQuery(Query);
    } catch (const std::exception& E) {
      // The failure is shown inside the loop, so an error with the documents does not keep the
      // conditions from being refreshed.
      FDataModule.Prompt().Show(pkError, E.what());
    }
  }
  for (const char* Name : {"wwDBGridServiceApps", "wwDBGridDocUses", "wwDBGridConditionUses"})
    ReloadGrid(Name);
  // Done after the reloads, which can leave the view without its selection, so that the selected
  // row matches the query's current record again.
  SelectCurrentRecord(*findChild<QTableView*>("wwDBGridServiceApps"));
}

// Needs the combo boxes that BuildApplicationEditor makes. Each statement selects the code first
// and the text to show second.
void TFormClients::FillApplicationLookups() {
  FillCodeCombo(*findChild<QComboBox*>("wwDBLookupComboService"), FDataModule,
                "select Service_ID, Service_Desc from Services");
  FillCodeCombo(*findChild<QComboBox*>("wwDBLookupComboAssignedTo"), FDataModule,
                "select Staff_ID, Staff_Name from Staff order by Staff_Name");
  SelectCurrentRecord(*findChild<QTableView*>("wwDBGridServiceApps"));
}

void TFormClients::ButtonClearAltRoutesClick() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  // The rights are tested here as well as by hiding the button, so a reader cannot clear the
  // routes by any other path to this method. Without a current client there is nothing to edit.
  if (cUserRights == "R" || !Clients.Active() || Clients.IsEmpty()) return;
  // An EAbort ends the command silently, as it stands for an operation called off on purpose; any
  // other exception is shown to the user.
  try {
    // A row already being edited stays in that edit, so the clearing joins the user's other
    // unsaved changes.
    if (!RowEditing(Clients)) Clients.Edit();
    // A default-made TWeekdayRoutes is written over the client's routes. The row is not posted
    // here: the change stays part of the open edit and is saved or cancelled with it.
    WriteWeekdayRoutes(Clients, TWeekdayRoutes{});
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ApplyReadOnlyPages() {
  // The Part's buttons, under the names these pages give them where they differ.
  static const char* const Hidden[] = {
      "ButtonAddClient", "ButtonClearAltRoutes", "ButtonAddrOverride", "ButtonAlternateAddresses",
      "ButtonAddrOverrideEpisodic", "ButtonExtraDelivery", "ButtonAddApplication",
      "ButtonDeleteApplication", "ButtonRequestLetter", "ButtonHouseholds",
      "ButtonHouseholdMembers", "ButtonEditSuspension", "ButtonAddSuspension",
      "ButtonDeleteSuspension", "RzGroupBoxMissedDeliveries", "ButtonAddDisease",
      "ButtonMoveDiseaseUp", "ButtonMoveDiseaseDown", "ButtonDeleteDisease", "ButtonAddAssessment",
      "ButtonEditAssessment", "ButtonDeleteAssessment", "ButtonAddConsultation",
      "ButtonEditConsultation", "ButtonDeleteConsultation", "ButtonAddRelationship",
      "ButtonEditRelationship", "ButtonDeleteRelationship", "ButtonAddIndividual",
      "ButtonEditIndividual", "ButtonDeleteIndividual", "ButtonAddFundUse", "ButtonDeleteFundUse",
      "ButtonAddItemRate", "ButtonDeleteItemRate", "ButtonAddPledgeItem", "ButtonDeletePledgeItem",
      "ButtonAddEditDeliveries", "ButtonDeleteEpisodicDelivery", "ButtonEditRoutes",
      "ButtonAddCaseManagement", "ButtonEditCaseManagement", "ButtonDeleteCaseManagement",
      "ButtonAddADL", "ButtonEditADL", "ButtonDeleteADL",
      // The row editors' navigators.
      "DBNavigatorServiceApps", "DBNavigatorFundUses", "DBNavigatorItemRates", "DBNavigatorPledges",
      "DBNavigatorDiseases"};
  // Every widget with the name is hidden, not just the first one found, and a name with no widget
  // is passed over. It works only on widgets that exist by now, so the pages must be built before
  // this method is called.
  for (const char* Name : Hidden)
    for (QWidget* Widget : findChildren<QWidget*>(Name)) Widget->hide();
  static const char* const Disabled[] = {"ActionDeleteEpisodicDelivery",
                                         "ActionShowEpisodicDeliveries",
                                         "ActionAddressOverride",
                                         "ActionShowScheduledDeliveries",
                                         "ActionEditRoutesAndStops",
                                         "ActionMoveDiseaseUp",
                                         "ActionMoveDiseaseDown",
                                         "ActionDeleteDisease",
                                         "ActionAddDisease",
                                         "ActionEditClientCuisine",
                                         "ActionGetColdBagCode",
                                         "ActionEditHouseholdMembers",
                                         "ActionEditHouseholds",
                                         "ActionSpecialMeals",
                                         "ActionAddEditClientPopUp",
                                         "ActionDeleteClientPopUp",
                                         "ActionPopulateURN",
                                         "ActionEditReportMessages",
                                         "ActionItemsWizard"};
  // Disabling the action also disables the menu entries and tool buttons that show it, and its
  // shortcut.
  for (const char* Name : Disabled)
    for (QAction* Action : findChildren<QAction*>(Name)) {
      Action->setEnabled(false);
      // The string_view makes this a comparison of the texts; two plain char pointers would be
      // compared by address.
      if (std::string_view(Name) == "ActionEditRoutesAndStops") Action->setVisible(false);
    }
  // The grids open no editor: no double-click, no editing in the cell.
  for (QAbstractItemView* View : findChildren<QAbstractItemView*>()) {
    // With no receiver and no slot given, this cuts every connection of the view's doubleClicked
    // signal, so it must run after those connections are made; a later one would work again.
    disconnect(View, &QAbstractItemView::doubleClicked, nullptr, nullptr);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  for (TDBSpinEdit* Spin : findChildren<TDBSpinEdit*>()) Spin->SetReadOnly(true);
  for (TDBDateEdit* Date : findChildren<TDBDateEdit*>()) Date->SetReadOnly(true);
  // The labels that open the ethnicities and the household.
  for (const char* Name : {"LabelMultiEthnicities", "RzDBLabelHouseholdName"})
    if (QWidget* Label = findChild<QWidget*>(Name)) Label->setEnabled(false);
}

// Does nothing until BuildInnerPages has run. Each Set also drops a move the user made before, so
// the values given here win over the positions on screen.
void TFormClients::ApplyClientLayout(const TClientWindowLayout& Layout) {
  if (!FPageLayout) return;
  if (FPageLayout->ServicesTop) FPageLayout->ServicesTop->Set(Layout.ServicesTopPercent);
  if (FPageLayout->ServicesBottom) FPageLayout->ServicesBottom->Set(Layout.ServicesBottomPercent);
  if (FPageLayout->HealthHistory) FPageLayout->HealthHistory->Set(Layout.HealthHistoryPercent);
  if (FPageLayout->OtherInformation)
    FPageLayout->OtherInformation->Set(Layout.OtherInformationHeight);
  // Index 0 the health history, any other the counseling events.
  if (FPageLayout->HealthAndCounseling)
    FPageLayout->HealthAndCounseling->setCurrentIndex(Layout.CounselingIndex == 0 ? 0 : 1);
  // A kept index outside the tabs is brought to the nearest one: with two tabs, 5 becomes 1 and -1
  // becomes 0.
  if (FPageLayout->CaseManagement)
    FPageLayout->CaseManagement->setCurrentIndex(
        std::clamp(Layout.CaseManagementIndex, 0, FPageLayout->CaseManagement->count() - 1));
}

// Starts from FLayout, so a value whose control was not built is saved again as it was loaded and
// not reset to a default.
TClientWindowLayout TFormClients::CurrentClientLayout() const {
  TClientWindowLayout Layout = FLayout;
  if (!FPageLayout) return Layout;
  // For a splitter the user never moved, Value gives the kept number, so closing the window
  // without visiting a page does not change that page's position.
  if (FPageLayout->ServicesTop) Layout.ServicesTopPercent = FPageLayout->ServicesTop->Value();
  if (FPageLayout->ServicesBottom)
    Layout.ServicesBottomPercent = FPageLayout->ServicesBottom->Value();
  if (FPageLayout->HealthHistory) Layout.HealthHistoryPercent = FPageLayout->HealthHistory->Value();
  if (FPageLayout->OtherInformation)
    Layout.OtherInformationHeight = FPageLayout->OtherInformation->Value();
  // The tab index is read as it stands, whether the user chose the tab or ApplyClientLayout set
  // it.
  if (FPageLayout->HealthAndCounseling)
    Layout.CounselingIndex = FPageLayout->HealthAndCounseling->currentIndex();
  if (FPageLayout->CaseManagement)
    Layout.CaseManagementIndex = FPageLayout->CaseManagement->currentIndex();
  return Layout;
}

}  // namespace bv
