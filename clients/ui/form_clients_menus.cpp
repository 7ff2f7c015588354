// The main window's menu bar: the menu map (every item with its menu, caption, shortcut, the
// command it runs and what is hidden or disabled at design time), the menu commands in the
// command table with their rights, the letter's own menu rules, and the windows the commands
// open through the window catalogue.
//
// A menu item is an action of its own that triggers its command's action, so the rights gate
// decides however the command is reached. The command's action carries the shortcut and belongs
// to the window, not to a menu: a hidden item's command still answers its key (the user-defined
// client report), while a command the rights forbid is hidden and so is its key.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/ui/application.h"
#include "app/ui/command_actions.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "app/workstation_settings.h"
#include "clients/client_report_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_health.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// The values are single bits, tested one by one, so a row can carry several: hidden with a line
// before it would be 1 + 4 = 5.
enum TMenuFlag : uint8_t {
  mfHidden = 1,     // hidden at design time, never shown
  mfDisabled = 2,   // disabled at design time, never enabled
  mfSeparator = 4,  // a line before the item
};

// One row of the menu map. A row that other rows name as their parent is a submenu; a row with
// neither children nor a command does nothing. Caption null: the command's caption, followed.
struct TMenuRow {
  // The key of the row: other rows name it as their parent, the letter rules refer to it, and it
  // becomes the object name of the Qt menu or action.
  const char* Item;
  // The parent's row must stand earlier in the map, because BuildMainMenu looks it up while
  // reading the rows in order. Rows with the same parent appear in the menu in map order.
  const char* Parent;  // "" for the menu bar
  const char* Caption;
  // The id of a command in the command table, or null. BuildMainMenu throws when an id given here
  // has no action.
  const char* Command;
  uint8_t Flags = 0;
};

// clang-format off
constexpr TMenuRow MainMenuMap[] = {
    {"File1", "", "&File", nullptr},
    {"Print1", "File1", "&Print", nullptr},
    {"Screen1", "Print1", "&Screen", "Screen1"},
    {"DeliveryDirections1", "Print1", "Delivery Directions", "ActionPrintDeliveryDirections"},
    {"AllonthisClient1", "Print1", "&All on this Client", "AllonthisClient1"},
    {"HealthHistory1", "Print1", "&Health/Nutrition History", "HealthHistory1", mfHidden},
    {"UserDefinedClientReport1", "Print1", "User-Defined Client Report",
     "ActionPrintClientUserDefinedReport", mfHidden},
    {"RefreshView1", "File1", "Refresh Lists", "RefreshView1", mfSeparator},
    {"BackUpDatabase1", "File1", "Back-Up Database", "ActionBackUpDatabase"},
    {"Exit1", "File1", "E&xit", "Exit1", mfSeparator},

    {"Edit1", "", "&Edit", nullptr},
    {"NextClient1", "Edit1", "&Next Client", "NextClient1"},
    {"PriorClient1", "Edit1", "&Prior Client", "PriorClient1"},
    {"FirstClient1", "Edit1", "&First Client", "FirstClient1"},
    {"LastClient1", "Edit1", "&Last Client", "LastClient1"},
    {"RoutesandStops1", "Edit1", "Routes && Stops", "ActionEditRoutesAndStops", mfSeparator},
    {"AddApplication3", "Edit1", "Alternate Addresses", "ActionAddressOverride"},
    {"ClientPopUp", "Edit1", "Client Pop-Ups", nullptr},
    {"AddEditClientAlertPopUp1", "ClientPopUp", nullptr, "ActionAddEditClientPopUp"},
    {"DeleteClientAlertPopUp1", "ClientPopUp", "Delete Client Pop-Up", "ActionDeleteClientPopUp"},
    {"EditAlertsandFollowUps1", "Edit1", "Edit Alerts and Follow-Ups", "ActionBrowseAlerts"},
    {"EditGeoData1", "Edit1", "Edit Geo Data", "ActionEditGeoData"},
    {"ListMembership1", "Edit1", "List Membership", "ActionEditListMembership"},
    {"Addnewperson1", "Edit1", "Add new pe&rson", "Addnewperson1", mfSeparator},
    {"DeleteCurrentPerson1", "Edit1", "Delete current person", "DeleteCurrentPerson1"},
    {"SpecialMeals1", "Edit1", "Special Meals", "ActionSpecialMeals", mfSeparator},
    {"EditReportDriverMessages1", "Edit1", "Delivery Report Driver Messages",
     "ActionEditReportMessages"},
    {"SupportingTableMaintenance1", "Edit1", "&Table Maintenance", nullptr, mfSeparator},
    {"UserPreferences1", "Edit1", "User Preferences", "UserPreferences1"},

    {"Configuration1", "SupportingTableMaintenance1", "Confi&guration", "Configuration1"},
    {"CaseManagement1", "SupportingTableMaintenance1", "Case Management", nullptr},
    {"ContactTypes1", "CaseManagement1", "Contact Types", "ContactTypes1"},
    {"CaseManagementEvents1", "CaseManagement1", "Event Codes", "CaseManagementEvents1"},
    {"CertificationConditions1", "SupportingTableMaintenance1", "&Certification Conditions",
     "CertificationConditions1"},
    {"Documents1", "SupportingTableMaintenance1", "Client Docume&nts", "Documents1"},
    {"ColdBagCodes1", "SupportingTableMaintenance1", "Cold &Bag Codes", "ColdBagCodes1"},
    {"ColdBagCodeUsage1", "SupportingTableMaintenance1", "Cold Bag Code Usage",
     "ColdBagCodeUsage1"},
    {"Cuisines1", "SupportingTableMaintenance1", "C&uisines", "Cuisines1"},
    {"DietModifications1", "SupportingTableMaintenance1", "&Diet Modifications",
     "DietModifications1"},
    {"DietTranslations1", "SupportingTableMaintenance1", "Diet &Translations",
     "DietTranslations1"},
    {"Diseases1", "SupportingTableMaintenance1", "Diseases", "Diseases1"},
    {"EthnicRacialIdentities1", "SupportingTableMaintenance1", "Et&hnic/Racial Identities",
     "ActionEditEthnicRacialIdentites"},
    {"EventTypes1", "SupportingTableMaintenance1", "&Event Types", "EventTypes1"},
    {"FundingSources1", "SupportingTableMaintenance1", "&Funding Sources", "FundingSources1"},
    {"Locations1", "SupportingTableMaintenance1", "&Locations/Dist Centers", "Locations1"},
    {"MaritalStatus1", "SupportingTableMaintenance1", "&Marital Status", "MaritalStatus1"},
    {"MealItems1", "SupportingTableMaintenance1", "Meal &Items", "MealItems1"},
    {"PovertyGuidelines1", "SupportingTableMaintenance1", "Po&verty Guidelines",
     "PovertyGuidelines1"},
    {"RaceCodes1", "SupportingTableMaintenance1", "&Race Codes", "RaceCodes1"},
    {"Routes1", "SupportingTableMaintenance1", "R&outes", "Routes1"},
    {"AvailableServices1", "SupportingTableMaintenance1", "&Services", "AvailableServices1"},
    {"SiteOrders1", "SupportingTableMaintenance1", "Site Standing Meal Orders",
     nullptr, mfDisabled},
    {"StaffMembers1", "SupportingTableMaintenance1", "St&aff Members", "StaffMembers1"},
    {"StopReasons1", "SupportingTableMaintenance1", "Sto&p Reasons", "StopReasons1"},
    {"SystemSQLQueries1", "SupportingTableMaintenance1", "System &Queries", "SystemSQLQueries1"},
    {"ZIPCodes1", "SupportingTableMaintenance1", "&ZIP Codes", "ZIPCodes1"},

    {"View1", "", "&View", nullptr},
    {"BrowseView1", "View1", "&Browse View", "ActionBrowse"},
    {"ViewRecentDeliveries1", "View1", "Recent Deliveries", "ActionViewDeliveries", mfSeparator},
    {"ViewStatusHistory1", "View1", "Status History", "ActionViewStatusHistory"},
    {"SystemHistory1", "View1", "System History", "SystemHistory1"},
    {"ViewLoginActivity1", "View1", "Login Activity", "ActionViewLoginActivity"},
    {"FilterbyStatus1", "View1", "Status Filter", "StatusFilter1", mfSeparator},
    {"CustomFilter1", "View1", "Custom Filter", "CustomFilter1"},

    {"Reports1", "", "&Reports", nullptr},
    {"Process1", "Reports1", "&Process", nullptr},
    {"DailyDeliveries1", "Process1", "Prepare Daily Deliveries", "ActionPrepareDeliveries"},
    {"CreditWalkIns1", "Process1", "Episodic events to be Credited", "CreditWalkIns1"},
    {"DailyRunReport1", "Reports1", "P&rint", nullptr},
    {"DailyRunReports1", "DailyRunReport1", "&Delivery Reports", nullptr},
    {"DeliveryReports1", "DailyRunReports1", "Delivery Reports && Labels", "ActionDeliveryReports"},
    {"RecentStopsandSuspensions1", "DailyRunReports1", "Recent Stops and Suspensions",
     "RecentStopsandSuspensions1"},
    {"CaseManagementReports1", "DailyRunReport1", "Case &Management Reports",
     "CaseManagementReports1"},
    {"CounselingReports1", "DailyRunReport1", "&Counseling Reports", "CounselingReports1"},
    {"AlertFollowUpReports1", "DailyRunReport1", "Alerts/Follow-Up Reports", "ActionAlertsReports"},
    {"AgencyReports1", "DailyRunReport1", "&Agency Reports", "AgencyReports1"},
    {"OtherReports1", "DailyRunReport1", "&Other Reports", nullptr, mfSeparator},
    {"ClientsListing1", "OtherReports1", "&Clients Listing", nullptr},
    {"ByName1", "ClientsListing1", "By Name", "ByName1"},
    {"ByRoute1", "ClientsListing1", "By Route", "ByRoute1"},
    {"HouseholdMembers1", "OtherReports1", "&Household Members", "HouseholdMembers1"},
    {"Relationships1", "OtherReports1", "&Relationships", "Relationships1"},
    {"DietsAssignedToClients1", "OtherReports1", "Clients by Selected Diet",
     "DietsAssignedToClients1"},
    {"UserDefinedReports1", "OtherReports1", "User-Defined Reports", nullptr, mfSeparator},
    {"UserDefinedReport01", "UserDefinedReports1", "Report &1", "UserDefinedReport01"},
    {"UserDefinedReport02", "UserDefinedReports1", "Report &2", "UserDefinedReport02"},
    {"UserDefinedReport03", "UserDefinedReports1", "Report &3", "UserDefinedReport03"},
    {"UserDefinedReport04", "UserDefinedReports1", "Report &4", "UserDefinedReport04"},
    {"UserDefinedReport05", "UserDefinedReports1", "Report &5", "UserDefinedReport05"},
    {"MailMerge1", "Reports1", "&Mail Merge", nullptr},
    {"CurrentFilter", "MailMerge1", "&Filtered Clients", "CurrentFilter"},
    {"CustomMailMerge", "MailMerge1", "Custom Mail-Merge", "ActionCustomMailMerge"},
    {"PledgeSolicitations", "MailMerge1", "&Client Invoices", "PledgeSolicitations"},
    {"Analyze1", "Reports1", "&Analyze", nullptr},
    {"QueryBuilder1", "Analyze1", "&Query Builder", "QueryBuilder1"},
    {"IntelligentBrowse1", "Analyze1", "Intelligent Browse", "IntelligentBrowse1"},
    {"ReportDesigner1", "Analyze1", "&Report Designer", "ReportDesigner1"},
    {"Charts1", "Analyze1", "Charts", nullptr, mfSeparator},
    {"MealsbyServiceOverTime1", "Charts1", "Count of Meals by Service ",
     "ActionChartMealsByService"},
    {"ActionChartMealsByItem1", "Charts1", "Counts of Items", "ActionChartMealsByItem"},
    {"Mapping1", "Analyze1", "Map Clients", "Mapping1"},

    {"Utilities1", "", "&Utilities", nullptr},
    {"VerifyDeliveryConditions1", "Utilities1", "&Verify Delivery Conditions",
     "ActionVerifyDeliveryConditions"},
    {"OrderStopsbyRoute1", "Utilities1", "&Order Stops by Route", "OrderStopsbyRoute1"},
    {"ExecuteQuery1", "Utilities1", "Execute &Query", "ActionExecuteQuery", mfSeparator},
    {"ArchiveRecords1", "Utilities1", "Archive Records", "ArchiveRecords1"},
    {"BatchUtilities1", "Utilities1", "Batch Record Utilities", nullptr, mfSeparator},
    {"BatchRecordMissedDeliveries1", "BatchUtilities1", "Batch Record Missed Deliveries",
     "ActionRecordMissedDeliveries"},
    {"BatchRecordWalkInVisits1", "BatchUtilities1", "Batch Record Walk-In Visits",
     "ActionBatchRecordWalkIns"},
    {"BatchUpdateUtilities1", "Utilities1", "Batch Update Utilities", nullptr},
    {"SummarizeMissedDeliveries1", "BatchUpdateUtilities1", "Summarize &Missed Deliveries",
     "SummarizeMissedDeliveries1"},
    {"StopClients1", "BatchUpdateUtilities1", "&Stop Active Clients", "StopClients1"},
    {"InactivateStopped", "BatchUpdateUtilities1", "&Inactivate Stopped Clients",
     "InactivateStopped"},
    {"ResetFirstContactDate1", "BatchUpdateUtilities1", "Reset First Service Date",
     "ResetFirstContactDate1"},
    {"DelDeliveries1", "BatchUpdateUtilities1", "&Delete Delivery Credits", "DelDeliveries1"},
    {"AddApplication2", "BatchUpdateUtilities1", "Reassign delivery or event funding",
     "AddApplication2"},
    {"Shiftdeliveriesfromonedatetoanother1", "BatchUpdateUtilities1",
     "Shift deliveries from one date to another", "Shiftdeliveriesfromonedatetoanother1"},
    {"ConsolidateDupes1", "Utilities1", "Consolidate Duplicates", nullptr},
    {"Clients1", "ConsolidateDupes1", "Consolidate Clients", "ActionConsolidateDupeClients"},
    {"Individuals1", "ConsolidateDupes1", "Consolidate Individuals",
     "ActionConsolidateDupeIndividuals"},
    {"ActionDownloadOpticonScanner1", "Utilities1", "Download Opticon Scanner Data",
     "ActionDownloadOpticonScanner", mfSeparator},
    {"GeocodeAddresses1", "Utilities1", "Geocode Addresses", "ActionGeocodeAddresses"},
    {"CleanDirectionsofHiddenControlCharacters1", "Utilities1",
     "Clean Directions of Control Characters", "ActionCleanDirections"},
    {"UserRights1", "Utilities1", "User Sign-In and &Rights...", "UserRights1", mfSeparator},

    {"PlugIns1", "", "P&lug-Ins", nullptr},
    {"Corvestra1", "PlugIns1", "Corvestra", "ActionCorvestra"},
    {"Sandivore1", "PlugIns1", "Sandivore", "ActionSandivore"},

    {"Help1", "", "&Help", nullptr},
    {"Brondevalleontheweb1", "Help1", "Brondevalle on the web", "Brondevalleontheweb1"},
    {"About1", "Help1", "&About", "About1", mfSeparator},
};
// clang-format on

// What a rights letter does to the menus beyond the rights of their commands.
struct TLetterRule {
  // Compared with the signed-in user's rights when these are exactly one character long.
  char Letter;
  // Must be the key of a row in the menu map, since ApplyMainMenuRights looks it up with a call
  // that throws on an unknown name.
  const char* Item;
  bool Hide;  // else disable
};
// A rule acts on the menu item alone and leaves the command's action as the rights set it. Naming
// a submenu is enough to hide or grey all that is reached through it, so its items need no rules
// of their own.
constexpr TLetterRule LetterRules[] = {
    {'A', "UserPreferences1", true},
    {'R', "Process1", false},
    {'R', "Utilities1", false},
    {'R', "Addnewperson1", false},
    {'R', "DeleteCurrentPerson1", false},
    {'O', "RefreshView1", true},
    {'O', "Edit1", true},
    {'O', "Print1", true},
    {'O', "View1", true},
    {'O', "Utilities1", true},
    {'O', "Process1", true},
    {'O', "Analyze1", true},
};

// Decides a key that several enabled actions share: an action bound to the focused control (its
// pop-up menu) wins, then the main menu's command, then the first of the others; Qt alone would
// run none of them.
class TShortcutArbiter : public QObject {
 public:
  // The window is both the place searched for competing actions and the measure of which actions
  // count; the parent given by the caller owns the arbiter.
  TShortcutArbiter(QWidget& Window, QObject* Parent) : QObject(Parent), FWindow(Window) {}
  // Puts the action under the arbiter's filter and, when asked, marks it as a main menu command. A
  // later call with false does not take the mark away, and installing the same filter twice does
  // not make it run twice, so an action may be passed here again.
  void Watch(QAction* Action, bool MainMenu) {
    if (MainMenu) FMainMenu.insert(Action);
    Action->installEventFilter(this);
  }

 protected:
  // Sees the shortcut events of the watched actions before they do. Returning false lets Qt carry
  // on; returning true ends the event here.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() != QEvent::Shortcut) return false;
    auto* Shortcut = static_cast<QShortcutEvent*>(Event);
    // A key with a single taker is left to Qt.
    if (!Shortcut->isAmbiguous()) return false;
    const QKeySequence Key = Shortcut->key();
    QAction* Focused = nullptr;
    QAction* Menu = nullptr;
    QAction* Other = nullptr;
    QWidget* Focus = QApplication::focusWidget();
    // The search goes through the whole object tree, so it also finds actions of dialogs owned by
    // the window; InWindow sorts those out below.
    for (QAction* Action : FWindow.findChildren<QAction*>()) {
      // A disabled or hidden action does not compete for the key, so a command refused by the
      // rights leaves it to the others.
      if (!Action->shortcuts().contains(Key) || !Action->isEnabled() || !Action->isVisible() ||
          !InWindow(*Action))
        continue;
      // An action bound to a widget counts only while the focus is on that widget or, for the
      // wider context, on a child of it. Otherwise it is passed over altogether and cannot win as
      // one of the others.
      const Qt::ShortcutContext Context = Action->shortcutContext();
      if (Context == Qt::WidgetShortcut || Context == Qt::WidgetWithChildrenShortcut) {
        // The action may have been added to several widgets, so each is compared with the focus.
        // If more than one focused action matches, the last one found is kept.
        for (QObject* Object : Action->associatedObjects()) {
          auto* Owner = qobject_cast<QWidget*>(Object);
          if (Owner && Focus &&
              (Owner == Focus ||
               (Context == Qt::WidgetWithChildrenShortcut && Owner->isAncestorOf(Focus))))
            Focused = Action;
        }
        continue;
      }
      // Unlike the focused and main menu choices, the slot for the others keeps the first action
      // found.
      if (FMainMenu.contains(Action))
        Menu = Action;
      else if (!Other)
        Other = Action;
    }
    // For example, if Ctrl+D belongs to the delivery preparation command and to a grid's pop-up
    // action, the pop-up action runs while the grid has the focus and the menu command runs
    // elsewhere.
    QAction* Winner = Focused ? Focused : Menu ? Menu : Other;
    if (Winner) Winner->trigger();
    // The event is used up even without a winner; passed on, it would reach Qt's own handling of
    // an ambiguous key, which runs nothing.
    return true;
  }
  // An action of this window, not of a dialog it owns.
  bool InWindow(const QAction& Action) const {
    // An action counts when at least one widget it was added to lies in this window. A pop-up menu
    // is a window of its own to Qt, so being in a menu is not enough; BuildMainMenu therefore adds
    // the commands to the main window itself.
    for (QObject* Object : Action.associatedObjects())
      if (auto* Widget = qobject_cast<QWidget*>(Object); Widget && Widget->window() == &FWindow)
        return true;
    return false;
  }

 private:
  // The arbiter is created as a child of this window, so the reference stays valid for the
  // arbiter's life.
  QWidget& FWindow;
  // The pointers serve for comparison only and are not followed.
  QSet<QAction*> FMainMenu;
};

}  // namespace

// The built menu. BuildMainMenu fills it from the menu map, ApplyMainMenuRights sets the letter's
// marks, and Refresh turns flags, marks and command state into what each Qt action shows.
struct TFormClients::TMainMenu {
  struct TItem {
    QAction* Item = nullptr;     // the menu's own action (a submenu's menu action)
    // Belongs to the command table's actions; Refresh reads its state but does not change it.
    QAction* Command = nullptr;  // the command's, or null
    // Set only for rows with children; Refresh and MainMenuItems tell a submenu by it.
    QMenu* Menu = nullptr;       // a submenu
    // Null and not merely empty is the mark for following the command, so it is tested with
    // isNull.
    QString Caption;             // null: the command's caption
    uint8_t Flags = 0;
    // The two letter marks are cleared and set again each time the rights are applied, while the
    // flags above stay as the map gave them.
    bool LetterHidden = false;
    bool LetterDisabled = false;
    std::string Parent;  // "" for the menu bar
    // In map order. The list decides whether a row becomes a submenu, gives the order of its
    // items, and leads UpdateMenuItems down the tree.
    std::vector<std::string> Children;
  };
  // Ordered by name, not by position in the menu; the order on screen comes from TopMenus and
  // Children.
  std::map<std::string, TItem> Items;
  // The menus of the bar from left to right, and the starting points for walking the whole tree.
  std::vector<std::string> TopMenus;
  // Owned by the window as a child object, so it is not deleted here.
  TShortcutArbiter* Arbiter = nullptr;

  // One item's state from its command, its design-time flags and the letter's rules; a submenu
  // shows while one of its items shows.
  bool Refresh(const std::string& Name) {
    // Works on one item only and expects its children to be up to date. The result tells whether
    // the item appeared or disappeared, not whether it was enabled or renamed, since that is all a
    // parent menu depends on.
    TItem& Item = Items.at(Name);
    // A design-time flag or a letter mark is final: the command's state below can take visibility
    // or enabling away but cannot give it back.
    bool Visible = (Item.Flags & mfHidden) == 0 && !Item.LetterHidden;
    bool Enabled = (Item.Flags & mfDisabled) == 0 && !Item.LetterDisabled;
    if (Item.Menu) {
      // Reads what the children's actions show at this moment, so refreshing a submenu before its
      // items would use their old state.
      bool AnyShown = false;
      for (const std::string& Child : Item.Children)
        AnyShown = AnyShown || Items.at(Child).Item->isVisible();
      // A menu the letter disables stays in sight, greyed, even with nothing in it allowed.
      Visible = Visible && (AnyShown || Item.LetterDisabled);
    } else if (Item.Command) {
      // An item the letter disables shows greyed though its command is refused.
      Visible = Visible && (Item.Command->isVisible() || Item.LetterDisabled);
      // Under letter R with the delete-person command refused and hidden, DeleteCurrentPerson1
      // gets Visible = true and (false or true) = true, while Enabled is already false from the
      // letter: it shows greyed.
      Enabled = Enabled && Item.Command->isEnabled();
      QString Text = Item.Caption.isNull() ? Item.Command->text() : Item.Caption;
      // The key is only written as text after a tab, where Qt menus show a shortcut. Giving the
      // item a shortcut of its own would make the key ambiguous with the command's.
      if (!Item.Command->shortcut().isEmpty())
        Text += "\t" + Item.Command->shortcut().toString(QKeySequence::NativeText);
      // Text, visibility and enabling are compared before they are set, so a refresh that finds
      // nothing new leaves the action untouched.
      if (Item.Item->text() != Text) Item.Item->setText(Text);
    } else if (Item.Item->text() != Item.Caption) {
      // Reached by a row with neither command nor children, such as "Site Standing Meal Orders".
      Item.Item->setText(Item.Caption);
    }
    // Taken before the action is changed, because afterwards the two values would be equal.
    const bool Changed = Item.Item->isVisible() != Visible;
    if (Changed) Item.Item->setVisible(Visible);
    if (Item.Item->isEnabled() != Enabled) Item.Item->setEnabled(Enabled);
    return Changed;
  }
  // An item whose command changed, and the menus above it while their showing changes.
  void CommandChanged(const std::string& Name) {
    // Refreshes the item, then climbs as long as each refresh changes visibility. If ContactTypes1
    // vanishes as the last item shown in its menu, the climb goes on to CaseManagement1, and from
    // there to SupportingTableMaintenance1 and Edit1 if each of these changes as well; the empty
    // parent of a top menu ends it.
    for (std::string At = Name; !At.empty() && Refresh(At);) At = Items.at(At).Parent;
  }
};

// Registers the menu commands in the window's command table. This has to come before
// BuildMainMenu, which looks their actions up by the ids given here; the ids must match the map's
// Command column letter for letter. Some commands in the map, such as Exit1 and NextClient1, are
// not registered in this method.
void TFormClients::AddMenuCommands() {
  // The caption given here is the command's own. A menu row with a caption shows that instead, as
  // with "Edit Routes && Stops" here and "Routes && Stops" in the menu.
  const auto Add = [this](const char* Id, const char* Caption, const char* Shortcut,
                          TRightKind Right, TCommandNeeds Needs, std::function<void()> Handler) {
    FCommands.Add({Id, Caption, Shortcut, Right, std::move(Needs), std::move(Handler)});
  };
  // Makes a handler that opens a catalogue window. The handler keeps the bare pointers, so both
  // texts must live as long as the command does; string literals do.
  const auto Dialog = [this](const char* FormClass, const char* Caption) {
    return [this, FormClass, Caption] { OpenCatalogueDialog(FormClass, Caption); };
  };
  // These few leave their errors to the application's handler rather than a message box.
  const auto HandledDialog = [this](const char* FormClass, const char* Caption) {
    return [this, FormClass, Caption] {
      LeavingErrorsToApplication([&] { OpenCatalogueDialog(FormClass, Caption); });
    };
  };
  // The kind and name identify to the report code which menu item or action asked for the report.
  // No extra pipelines are passed, so RunSelfContainedReport uses the client's alone.
  const auto Report = [this](TReportSenderKind Kind, const char* Name) {
    return [this, Kind, Name] { RunSelfContainedReport({Kind, Name}); };
  };
  // Turns a method of the delivery requests frame into a handler. The frame's pointer is read when
  // the command runs, not when it is registered.
  const auto Requests = [this](void (TFrameDeliveryRequests::*Command)()) {
    return [this, Command] { (FFrameDeliveryRequests->*Command)(); };
  };

  // File
  Add("Screen1", "&Screen", "", rkRead, {}, [this] { Screen1Click(); });
  Add("ActionPrintDeliveryDirections", "Print Delivery Directions", "Ctrl+Alt+D", rkRead,
      NeedsClient, [this] { ActionPrintDeliveryDirectionsExecute(); });
  Add("AllonthisClient1", "&All on this Client", "", rkRead, NeedsClient,
      [this] { AllonthisClient1Click(); });
  Add("HealthHistory1", "&Health/Nutrition History", "", rkRead, NeedsClient,
      Report(rsMenuItem, "HealthHistory1"));
  // The menu row for this command is hidden, so its key is what reaches it from the main menu's
  // side; dropping the shortcut would take that away.
  Add("ActionPrintClientUserDefinedReport", "User-Defined Client Report", "Ctrl+Alt+R", rkRead,
      NeedsClient, Report(rsAction, "ActionPrintClientUserDefinedReport"));
  Add("ActionBackUpDatabase", "Back-Up Database", "", rkReport, {},
      HandledDialog("TFormBackupStatus", "Back-Up Database"));
  // Edit
  Add("ActionEditRoutesAndStops", "Edit Routes && Stops", "", rkWrite, NeedsClient,
      Requests(&TFrameDeliveryRequests::ActionEditRoutesExecute));
  // Only where the configuration allows alternate addresses.
  const TCommandNeeds NeedsAlternateAddresses = [this](const TCommandFacts& Facts) {
    const cairn::TCairnTable& Config = *FDataModule.TableConfig;
    return Facts.Client && Config.Active() && !Config.IsEmpty() &&
           Config.FieldByName("ENABLE_ALTERNATE_ADDRESSES")->AsBoolean();
  };
  Add("ActionAddressOverride", "Alternate Addresses", "", rkWrite, NeedsAlternateAddresses,
      Requests(&TFrameDeliveryRequests::ActionAddressOverrideExecute));
  Add("ActionEditGeoData", "Edit Geo Data", "Ctrl+G", rkWrite, NeedsClient,
      [this] { ActionEditGeoDataExecute(); });
  Add("ActionEditListMembership", "List Membership", "Ctrl+L", rkRead, NeedsClient,
      [this] { ActionEditListMembershipExecute(); });
  // The deletion carries no client condition here, so the handler itself has to cope with there
  // being nobody to delete.
  Add("DeleteCurrentPerson1", "Delete current person", "Ctrl+Del", rkWrite, {},
      [this] { DeleteCurrentPerson1Click(); });
  Add("ActionSpecialMeals", "Special Meals", "", rkWrite, {}, [this] { SpecialMealsClick(); });
  Add("ActionEditReportMessages", "Edit Delivery Report Driver Messages", "", rkWrite, {},
      Dialog("TFormEditDeliveryReportMessages", "Delivery Report Driver Messages"));
  // Edit > Table Maintenance
  Add("Configuration1", "Confi&guration", "", rkTableMaintenance, {},
      [this] { EditConfiguration1Click(); });
  // A table maintenance window that needs nothing beyond being opened; the windows with work
  // before or after them are added singly below.
  struct TEditor {
    const char* Id;
    const char* Caption;
    const char* FormClass;
  };
  // A new plain editor needs a row here and one in the menu map with the same id, and its form
  // class has to be known to the window catalogue.
  static constexpr TEditor Editors[] = {
      {"ContactTypes1", "Contact Types", "TFormEditCaseManagementContactTypes"},
      {"CaseManagementEvents1", "Event Codes", "TFormEditCaseManagementEventCodes"},
      {"CertificationConditions1", "&Certification Conditions", "TFormEditConditions"},
      {"Documents1", "Client Docume&nts", "TFormEditDocs"},
      {"ColdBagCodeUsage1", "Cold Bag Code Usage", "TFormEditColdBagCodeUsage"},
      {"Cuisines1", "C&uisines", "TFormEditCuisines"},
      {"DietTranslations1", "Diet Translations", "TFormPopulateDietTranslations"},
      {"Diseases1", "Diseases", "TFormEditDiseases"},
      {"EventTypes1", "&Event Types", "TFormEditEventCodes"},
      {"FundingSources1", "&Funding Sources", "TFormEditFundingSources"},
      {"Locations1", "&Locations/Dist Centers", "TFormEditLocations"},
      {"MaritalStatus1", "&Marital Status", "TFormEditMaritalStatus"},
      {"MealItems1", "Meal &Items", "TFormEditMealItem"},
      {"PovertyGuidelines1", "Poverty Guidelines", "TFormEditPovertyGuidelines"},
      {"RaceCodes1", "&Race Codes", "TFormEditRace"},
      {"Routes1", "R&outes", "TFormEditRoutes"},
      {"AvailableServices1", "&Services", "TFormEditServices"},
      {"StaffMembers1", "St&aff Members", "TFormEditStaff"},
      {"StopReasons1", "S&top Reasons", "TFormEditStopReasons"},
      {"SystemSQLQueries1", "System &Queries", "TFormEditSQLStatements"},
      {"ZIPCodes1", "&ZIP Codes", "TFormEditZIPs"},
  };
  for (const TEditor& E : Editors) {
    std::function<void()> Open = Dialog(E.FormClass, E.Caption);
    // Compared as a string view so that the characters count and not the addresses of the two
    // literals. This editor alone takes the handler that leaves its errors to the application.
    if (std::string_view(E.FormClass) == "TFormEditPovertyGuidelines")
      Open = HandledDialog(E.FormClass, E.Caption);
    Add(E.Id, E.Caption, "", rkTableMaintenance, {}, std::move(Open));
  }
  Add("ColdBagCodes1", "Cold Bag Codes", "", rkTableMaintenance, {}, [this] {
    // False means that the catalogue has no such window, and then the codes cannot have changed. A
    // cancelled dialog still gives true, so the list is read again in that case as well.
    if (!OpenCatalogueDialog("TFormEditColdBagCodes", "Cold Bag Codes")) return;
    // The module's list of codes follows the edited table.
    cairn::TCairnQuery& Codes = FDataModule.Query("QueryColdBagCodes");
    // An open query keeps the rows it has read, so it is closed and opened again to pick up the
    // edits.
    Codes.Close();
    FDataModule.OpenQuery(Codes);
  });
  Add("DietModifications1", "&Diet Modifications", "", rkTableMaintenance, {}, [this] {
    // The editor works on the module's diets table, opened first.
    cairn::TCairnTable& Diets = FDataModule.Table("TableDietTypes");
    // The table is opened only when the editor exists and the table is not open yet; it is not
    // closed again afterwards.
    if (TWindowCatalogue::Instance().HasDialog("TFormEditDietMods") && !Diets.Active())
      FDataModule.OpenTable(Diets, false);
    OpenCatalogueDialog("TFormEditDietMods", "&Diet Modifications");
  });
  // The id is spelled the same way in the menu map; correcting the spelling in one place alone
  // would make BuildMainMenu throw.
  Add("ActionEditEthnicRacialIdentites", "Ethnic/Racial Identities", "", rkTableMaintenance, {},
      [this] { EthnicIdentitiesClick(); });
  // View
  Add("ActionViewDeliveries", "View Recent Deliveries", "", rkRead, NeedsClient,
      [this] { RecentDeliveriesClick(); });
  // Carries no client condition, unlike the recent deliveries command above.
  Add("ActionViewStatusHistory", "View Status History", "", rkRead, {},
      [this] { ViewStatusHistoryClick(); });
  Add("SystemHistory1", "System History", "", rkRead, {}, [this] { SystemHistoryClick(); });
  Add("ActionViewLoginActivity", "View Login Activity", "", rkRead, {},
      Dialog("TFormBrowseLogins", "Login Activity"));
  // Reports
  Add("ActionPrepareDeliveries", "Prepare Daily Deliveries", "Ctrl+D", rkWrite, {},
      [this] { OpenModuleWindow("FormPrepareDeliveries", "Prepare Daily Deliveries"); });
  Add("CreditWalkIns1", "Episodic events to be Credited", "Ctrl+E", rkWrite, {},
      [this] { CreditWalkInsClick(); });
  // The window pointer is tested when the command runs, so the command can be registered before
  // the window exists. Without it the user gets the usual message that the function is not
  // available.
  Add("ActionDeliveryReports", "Delivery Reports && Labels", "Ctrl+R", rkReport, {}, [this] {
    // The program's one report options window: shown, neither made nor freed here.
    if (DeliveryReportChoice)
      RunDialog(*DeliveryReportChoice);
    else
      FDataModule.Prompt().Show(pkInformation, NotAvailableText("Delivery Reports && Labels"));
  });
  Add("RecentStopsandSuspensions1", "Recent Stops and Suspensions", "", rkReport, {},
      [this] { RecentStopsClick(); });
  Add("CaseManagementReports1", "Case &Management Reports", "Ctrl+C", rkReport, {},
      Dialog("TFormCaseManagementReportChoice", "Case &Management Reports"));
  Add("CounselingReports1", "&Counseling Reports", "", rkReport, {},
      Dialog("TFormCounselingReportChoice", "&Counseling Reports"));
  Add("ActionAlertsReports", "Alerts/Follow-Up Reports", "", rkReport, {},
      Dialog("TFormAlertsRepChoice", "Alerts/Follow-Up Reports"));
  Add("AgencyReports1", "&Agency Reports", "Ctrl+A", rkReport, {},
      Dialog("TFormAgencyReportChoice", "&Agency Reports"));
  // The id doubles as the command's caption and as the sender name of the report. The caption does
  // not reach the menu, because each of these rows has one of its own in the map.
  for (const char* Name :
       {"ByName1", "ByRoute1", "HouseholdMembers1", "Relationships1", "UserDefinedReport01",
        "UserDefinedReport02", "UserDefinedReport03", "UserDefinedReport04", "UserDefinedReport05"})
    Add(Name, Name, "", rkReport, NeedsClient, Report(rsMenuItem, Name));
  // The health frame is looked up when the command runs, as with the delivery requests frame.
  Add("DietsAssignedToClients1", "Clients by Selected Diet", "", rkReport, {},
      [this] { FFrameHealth->ClientsBySelectedDietClick(); });
  Add("CurrentFilter", "&Filtered Clients", "", rkReport, {},
      Dialog("TFormFilteredClientsMerge", "&Filtered Clients"));
  Add("ActionCustomMailMerge", "Custom Mail-Merge", "", rkReport, {},
      Dialog("TFormCustomMerge", "Custom Mail-Merge"));
  Add("PledgeSolicitations", "&Client Invoices", "", rkReport, {},
      Dialog("TFormClientBills", "&Client Invoices"));
  Add("QueryBuilder1", "&Query Builder", "", rkRead, {},
      Dialog("TFormActiveQuery", "&Query Builder"));
  Add("IntelligentBrowse1", "Intelligent Browse", "", rkRead, {},
      Dialog("TFormIntelligentBrowse", "Intelligent Browse"));
  Add("ReportDesigner1", "&Report Designer", "", rkRead, {},
      Dialog("TmyEndUserSolution", "&Report Designer"));
  Add("ActionChartMealsByService", "Count of Meals by Service ", "", rkRead, {},
      Dialog("TFormChartCountOfMeals", "Count of Meals by Service"));
  Add("ActionChartMealsByItem", "Counts of Items", "", rkRead, {},
      Dialog("TFormChartCountOfItems", "Counts of Items"));
  Add("Mapping1", "Map Clients", "", rkRead, {},
      Dialog("TFormMappedClientsOptions", "Map Clients"));
  // Utilities
  Add("ActionVerifyDeliveryConditions", "&Verify Delivery Conditions", "Ctrl+Alt+V", rkWrite, {},
      Requests(&TFrameDeliveryRequests::ActionVerifyDeliveryConditionsExecute));
  Add("OrderStopsbyRoute1", "&Order Stops by Route", "", rkWrite, {},
      [this] { OrderStopsbyRoute1Click(); });
  Add("ActionExecuteQuery", "Execute &Query", "Ctrl+Q", rkWrite, {},
      Dialog("TFormExecuteQuery", "Execute &Query"));
  Add("ArchiveRecords1", "Archive Records", "", rkWrite, {},
      Dialog("TFormArchiveOptions", "Archive Records"));
  Add("ActionRecordMissedDeliveries", "Batch Record Missed Deliveries", "", rkWrite, {},
      [this] { BatchRecordMissedDeliveriesClick(); });
  Add("ActionBatchRecordWalkIns", "Batch Record Walk-In Visits", "Ctrl+Alt+W", rkWrite, {},
      [this] { BatchRecordWalkInsClick(); });
  Add("SummarizeMissedDeliveries1", "Summarize &Missed Deliveries", "", rkWrite, {},
      [this] { SummarizeMissedDeliveriesClick(); });
  Add("StopClients1", "&Stop Active Clients", "", rkWrite, {},
      [this] { StopActiveClientsClick(); });
  Add("InactivateStopped", "&Inactivate Stopped Clients", "", rkWrite, {},
      [this] { InactivateStoppedClientsClick(); });
  // This and the next command ask for the administrator's right, where the other batch updates are
  // content with the right to write.
  Add("ResetFirstContactDate1", "Reset First Service Date", "", rkAdministratorUtility, {},
      [this] { ResetFirstServiceDateClick(); });
  Add("DelDeliveries1", "&Delete Delivery Credits", "", rkAdministratorUtility, {},
      [this] { DeleteDeliveryCreditsClick(); });
  Add("AddApplication2", "Reassign delivery or event funding", "", rkWrite, {},
      [this] { ReassignFundingClick(); });
  Add("Shiftdeliveriesfromonedatetoanother1", "Shift deliveries from one date to another", "",
      rkWrite, {}, [this] { ShiftDeliveriesClick(); });
  Add("ActionConsolidateDupeClients", "Consolidate Dupe Clients", "", rkWrite, {},
      Dialog("TFormConsolidateDupeClients", "Consolidate Clients"));
  Add("ActionConsolidateDupeIndividuals", "Consolidate Dupe Individuals", "", rkWrite, {},
      Dialog("TFormConsolidateDupeIndividuals", "Consolidate Individuals"));
  Add("ActionDownloadOpticonScanner", "Download Opticon Scanner Data", "", rkWrite, {},
      Dialog("TFormScannerReader", "Download Opticon Scanner Data"));
  Add("ActionGeocodeAddresses", "Geocode Addresses", "", rkWrite, {},
      HandledDialog("TFormBatchGeocoder", "Geocode Addresses"));
  Add("ActionCleanDirections", "Clean Directions of Control Characters", "", rkWrite, {},
      Dialog("TFormDirectionsCleaner2", "Clean Directions of Control Characters"));
  // Plug-Ins and Help
  Add("ActionCorvestra", "Corvestra", "", rkReport, {},
      [this] { OpenModuleWindow("FormARSystem", "Corvestra"); });
  Add("ActionSandivore", "Sandivore", "", rkReport, {},
      [this] { OpenModuleWindow("FormLists", "Sandivore"); });
  Add("Brondevalleontheweb1", "Brondevalle on the web", "", rkReport, {},
      [this] { Brondevalleontheweb1Click(); });
}

// Works in two passes. The first turns the map's rows into items and notes each one under its
// parent; the second creates the Qt menus and actions. One pass would not do, since a row is known
// to be a submenu only once a later row names it.
void TFormClients::BuildMainMenu() {
  FMainMenu = std::make_shared<TMainMenu>();
  TMainMenu& M = *FMainMenu;
  // Made before the commands are added to the window below, as each command with a key is then put
  // under its watch.
  M.Arbiter = new TShortcutArbiter(*this, this);
  for (const TMenuRow& Row : MainMenuMap) {
    TMainMenu::TItem& Item = M.Items[Row.Item];
    Item.Flags = Row.Flags;
    // A missing caption is stored as a null string, which Refresh reads as an order to follow the
    // command's caption.
    Item.Caption = Row.Caption ? ToQString(Row.Caption) : QString();
    if (Row.Command) {
      Item.Command = FActions->Action(Row.Command);
      // A wrong or unregistered id stops the building at once, with the row's name in the message,
      // rather than leaving an item that does nothing.
      if (Item.Command == nullptr)
        throw cairn::Exception(std::string("The menu item ") + Row.Item + " has no command.");
    }
    Item.Parent = Row.Parent;
    // An empty parent puts the row on the menu bar. Otherwise the parent must already be in Items,
    // or the lookup throws.
    if (*Row.Parent == 0)
      M.TopMenus.push_back(Row.Item);
    else
      M.Items.at(Row.Parent).Children.push_back(Row.Item);
  }
  // Menus first (a row is a submenu when it has children), then their items in order.
  const std::function<void(const std::string&, QWidget*)> Place = [&](const std::string& Name,
                                                                      QWidget* Container) {
    TMainMenu::TItem& Item = M.Items.at(Name);
    // The flag is heeded for entries inside a menu; a menu placed on the bar gets no line.
    const bool Separator = (Item.Flags & mfSeparator) != 0;
    if (!Item.Children.empty()) {
      // The container becomes the Qt parent and so owns the menu, as each menu owns its items
      // below.
      auto* Menu = new QMenu(Item.Caption, Container);
      Menu->setObjectName(ToQString(Name));
      Item.Menu = Menu;
      // A submenu is shown, hidden and greyed through its menu action, which lets Refresh treat
      // submenus and plain items alike.
      Item.Item = Menu->menuAction();
      if (auto* Bar = qobject_cast<QMenuBar*>(Container)) {
        Bar->addMenu(Menu);
      } else {
        auto* Parent = static_cast<QMenu*>(Container);
        // The line has to be added before the entry itself, since both are appended at the end of
        // the menu.
        if (Separator) Parent->addSeparator();
        Parent->addMenu(Menu);
      }
      // Goes down one level with the new menu as container, so the depth is limited only by the
      // map.
      for (const std::string& Child : Item.Children) Place(Child, Menu);
      return;
    }
    // The cast relies on a childless item standing inside a menu. A top-level row must therefore
    // have children, or it would arrive here with the menu bar as its container.
    auto* Parent = static_cast<QMenu*>(Container);
    auto* Action = new QAction(Parent);
    Action->setObjectName(ToQString(Name));
    Item.Item = Action;
    if (Separator) Parent->addSeparator();
    Parent->addAction(Action);
    if (QAction* Command = Item.Command) {
      // A click on the item triggers the command's action, so the item carries no handler of its
      // own.
      connect(Action, &QAction::triggered, Command, &QAction::trigger);
      // The name is captured by value because the reference dies with this call. Refresh alters
      // the item's action and not the command's, so the command's signal does not set itself off
      // again.
      connect(Command, &QAction::changed, this, [this, Name] { FMainMenu->CommandChanged(Name); });
    }
  };
  // The item list is complete by now, so the references taken while placing the menus stay valid.
  for (const std::string& Top : M.TopMenus) Place(Top, ui->MenuBar);
  // The commands answer their keys from anywhere in the window.
  for (auto& [Name, Item] : M.Items)
    if (Item.Command && !actions().contains(Item.Command)) {
      // Qt heeds a shortcut only for an action that belongs to a widget. The window is that
      // widget, which is why the key works without the item's menu being open. An action the
      // window already has is passed over.
      addAction(Item.Command);
      // Commands without a key cannot collide and are not watched. The others are marked as main
      // menu commands here, which gives them their rank in the arbiter.
      if (!Item.Command->shortcut().isEmpty()) M.Arbiter->Watch(Item.Command, true);
    }
  // The changed signal tells only of later changes, so the state the commands have now must be
  // read once for the whole menu.
  UpdateMenuItems();
}

// Puts the signed-in user's rights into the menu: first the letter's marks, then the keys to be
// arbitrated, then the commands' states and last the items that depend on them.
void TFormClients::ApplyMainMenuRights() {
  if (!FMainMenu) return;
  // Rights that are empty or longer than one character give the zero character, which matches no
  // rule, so the menu then depends on the commands alone.
  const char Letter = cUserRights.size() == 1 ? cUserRights[0] : '\0';
  // Clears what an earlier letter left behind. After a change from O to R, for example, the View
  // menu has to come back.
  for (auto& [Name, Item] : FMainMenu->Items) Item.LetterHidden = Item.LetterDisabled = false;
  // Letter R disables Process1, Utilities1, Addnewperson1 and DeleteCurrentPerson1; letter A only
  // hides UserPreferences1.
  for (const TLetterRule& Rule : LetterRules) {
    if (Rule.Letter != Letter) continue;
    TMainMenu::TItem& Item = FMainMenu->Items.at(Rule.Item);
    (Rule.Hide ? Item.LetterHidden : Item.LetterDisabled) = true;
  }
  // The other actions that share a main-menu key are decided by the arbiter too (they exist by
  // now: the tabs' commands connect on the first show).
  QSet<QKeySequence> Keys;
  // Collects the keys of the menu's commands, so that actions with other keys stay out of the
  // arbiter.
  for (auto& [Name, Item] : FMainMenu->Items)
    if (Item.Command && !Item.Command->shortcut().isEmpty()) Keys.insert(Item.Command->shortcut());
  // The search also finds the menu's own commands. Passing false for them does no harm, since
  // Watch keeps the mark they got in BuildMainMenu.
  for (QAction* Action : findChildren<QAction*>())
    if (!Action->shortcut().isEmpty() && Keys.contains(Action->shortcut()))
      FMainMenu->Arbiter->Watch(Action, false);
  // The command states come first because the items are worked out from them.
  FActions->UpdateStates();
  // Needed although changed commands refresh their items themselves: a new letter mark on an item
  // whose command did not change sends no signal.
  UpdateMenuItems();
}

// Refreshes the whole tree, where CommandChanged follows a single branch upwards. Does nothing
// until the menu is built.
void TFormClients::UpdateMenuItems() {
  if (!FMainMenu) return;
  // Bottom-up, so that a submenu sees its items' states.
  const std::function<void(const std::string&)> Update = [&](const std::string& Name) {
    // Contact Types is settled before Case Management, that before Table Maintenance, and that
    // before Edit, because a submenu's showing is read from its items.
    for (const std::string& Child : FMainMenu->Items.at(Name).Children) Update(Child);
    FMainMenu->Refresh(Name);
  };
  for (const std::string& Top : FMainMenu->TopMenus) Update(Top);
}

// Gives the item's own action, or a submenu's menu action, and not the command's. The result is
// null for an unknown name or before the menu is built; the action stays the menu's property.
QAction* TFormClients::MenuItem(std::string_view Item) const {
  if (!FMainMenu) return nullptr;
  const auto It = FMainMenu->Items.find(std::string(Item));
  return It == FMainMenu->Items.end() ? nullptr : It->second.Item;
}

// An unknown name, or a call before the menu is built, is passed over without an error.
void TFormClients::SetMenuItemCaption(std::string_view Item, const std::string& Caption) {
  if (!FMainMenu) return;
  const auto It = FMainMenu->Items.find(std::string(Item));
  if (It == FMainMenu->Items.end()) return;
  // For an item with a command the text now stands in place of the command's caption, and Refresh
  // still adds the key: "Prepare" on DailyDeliveries1 shows as "Prepare" with Ctrl+D beside it.
  It->second.Caption = ToQString(Caption);
  UpdateMenuItems();
}

// Lists the rows in map order with their design-time flags, not their present state: an item
// hidden by a letter is not reported as hidden. The menu must have been built, because the items
// are read without a check.
std::vector<TFormClients::TMenuItemInfo> TFormClients::MainMenuItems() const {
  std::vector<TMenuItemInfo> Result;
  for (const TMenuRow& Row : MainMenuMap) {
    const TMainMenu::TItem& Item = FMainMenu->Items.at(Row.Item);
    // A missing command is given as an empty string. Whether the row is a submenu comes from the
    // built item, since the map itself does not say so.
    Result.push_back({Row.Item, Row.Parent, Row.Command ? Row.Command : "", Item.Menu != nullptr,
                      (Row.Flags & mfHidden) != 0, (Row.Flags & mfDisabled) != 0});
  }
  return Result;
}

// Tells whether the window exists, not how the user closed it: a cancelled dialog also gives true.
// The dialog belongs to this call and is destroyed when it returns.
bool TFormClients::OpenCatalogueDialog(std::string_view FormClass, std::string_view Caption) {
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog(FormClass, FDataModule, this);
  if (!Dialog) {
    FDataModule.Prompt().Show(pkInformation, NotAvailableText(Caption));
    return false;
  }
  RunDialog(*Dialog);
  return true;
}

// Shows a module window and returns it without handing over ownership, or null, after a message,
// when the catalogue cannot supply it.
QWidget* TFormClients::OpenModuleWindow(std::string_view ComponentName, std::string_view Caption) {
  // The billing and list modules take a while to open.
  const bool Busy = ComponentName != "FormPrepareDeliveries";
  QWidget* Window = nullptr;
  {
    // Qt stacks override cursors, so setting and restoring have to match; both test the same flag
    // for that reason. The restoring also happens when opening the window throws.
    if (Busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    cairn::TScopeExit RestoreCursor([Busy] {
      if (Busy) QApplication::restoreOverrideCursor();
    });
    Window = TWindowCatalogue::Instance().ShowModuleWindow(
        ComponentName, FDataModule, [this, ComponentName](QWidget& Shown) {
          // The list module works under the signed-in user's letter.
          if (ComponentName == "FormLists")
            Shown.setProperty("cSandivoreUserRights", ToQString(cUserRights));
        });
  }
  // Stands after the inner block so that the message appears with the normal cursor back in place.
  if (!Window) FDataModule.Prompt().Show(pkInformation, NotAvailableText(Caption));
  return Window;
}

// The refresh follows whenever the window was available, also after a cancel, since the result
// does not tell the two apart.
void TFormClients::EditConfiguration1Click() {
  // Visibility, labels and defaults changed there reach the client pages and wizards at once.
  if (OpenCatalogueDialog("TFormEditConfig", "Confi&guration")) RefreshListsAndScreen();
}

// Settles a client record still being edited or inserted before the ordering window opens, so that
// the window does not start over a pending change.
void TFormClients::OrderStopsbyRoute1Click() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  if (Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert) {
    // Yes saves the record; another answer throws the changes away. In both cases the window opens
    // afterwards, but if Post throws, the window is not reached.
    if (FDataModule.Prompt().Ask(pkConfirmation, SaveBeforeRoutesText, pbYesNo) == paYes)
      Clients.Post();
    else
      Clients.Cancel();
  }
  OpenCatalogueDialog("TFormOrderRoutes", "&Order Stops by Route");
}

// The address is read from the settings at each click, so a change there counts at once; an empty
// setting falls back to the built-in address.
void TFormClients::Brondevalleontheweb1Click() {
  std::string Address = FDataModule.Settings().Setting(HelpWebAddressSetting);
  if (Address.empty()) Address = DefaultHelpWebAddress;
  OpenDocument(Address);
}

}  // namespace bv
