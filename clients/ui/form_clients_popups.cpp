// The main window's pop-up menus, built from one table: which control shows which menu, and
// each item's caption, shortcut and command. Items run commands of the command table, so the
// rights gate decides and a forbidden item is hidden. A pop-up item's shortcut works while the
// focus is in its control (or inside it) and wins there over the main menu's and the action
// lists' use of the same keys; elsewhere those keep theirs. Also the commands only the pop-ups
// and the buttons reach, the application comment and the notes and health prints.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/ui/application.h"
#include "app/ui/command_actions.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/rtf_codec.h"
#include "clients/client_report_rules.h"
#include "clients/notes_rules.h"
#include "clients/ui/form_app_comments.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "engine/access/query.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// Turns a static table of rows into menus whose items stand in for command actions.
// AddPopupCommands registers the commands, and BuildPopupMenus then looks their actions up by id,
// so they must exist by that time. TPopupMenus holds the link between item and action, copies the
// action's state to the item and searches the menus when a key is pressed. ShownOn notes which
// control a menu was used on; an item copies that to FPopupControl while its command runs, and
// PopupTextEdit reads it there. In this way one set of formatting commands serves both rich text
// editors.
struct TPopupItem {
  const char* Name;      // nullptr: a separator
  const char* Caption;
  const char* Command;   // the command table's id; nullptr: the item does nothing
  const char* Shortcut;  // the item's own
  const char* SubMenu;   // the caption of the submenu it sits in, or nullptr
};

// Controls holds object names, and several controls may share one menu, as the three application
// grids do. The menu alone therefore doesn't tell where it was opened, which is why ShownOn
// exists. Items are added in the order given.
struct TPopupMenu {
  const char* Name;
  std::vector<const char*> Controls;
  std::vector<TPopupItem> Items;
};

// Both rich text menus take a copy of these rows. A submenu appears where its caption first
// occurs, so the top level reads Edit, Emphasis, Size, Select Color, Font, Paragraph. An item
// without a key has an empty string and not nullptr, because BuildPopupMenus reads the first
// character.
const std::vector<TPopupItem>& RichTextItems() {
  static const std::vector<TPopupItem> Items = {
      {"Undo1", "&Undo", "RichEditUndo", "Ctrl+Z", "&Edit"},
      {"Cut1", "Cu&t", "RichEditCut", "Ctrl+X", "&Edit"},
      {"Copy1", "&Copy", "RichEditCopy", "Ctrl+C", "&Edit"},
      {"Paste1", "&Paste", "RichEditPaste", "Ctrl+V", "&Edit"},
      {"Regular1", "Regular", "RichEditRegular", "", "Emphasis"},
      {"Bold1", "&Bold", "RichEditBold", "Ctrl+B", "Emphasis"},
      {"Italic1", "&Italic", "RichEditItalic", "Ctrl+I", "Emphasis"},
      {"Underline1", "&Underline", "RichEditUnderline", "Ctrl+U", "Emphasis"},
      {"Larager1", "Larager", "RichEditLarger", "", "Size"},
      {"Smaller1", "Smaller", "RichEditSmaller", "", "Size"},
      {"SelectColor1", "Select &Color...", "ColorSelect", "", nullptr},
      {"Font1", "&Font...", "ActionFont", "", nullptr},
      {"AlignLeft1", "Align &Left", "RichEditAlignLeft", "", "Paragraph"},
      {"Center1", "&Center", "RichEditAlignCenter", "", "Paragraph"},
      {"AlignRight1", "Align &Right", "RichEditAlignRight", "", "Paragraph"},
  };
  return Items;
}

// The table is built at the first call and kept. A key may occur in several menus with different
// meanings: Ctrl+D deletes a suspension in one grid and moves a disease down in another. Within
// one menu a key should stay unique, since the search stops at the first match.
const std::vector<TPopupMenu>& PopupMenus() {
  static const std::vector<TPopupMenu> Menus = {
      {"PopupMenuGeneral",
       {"CentralWidget"},
       {{"HouseholdMembers1", "Household &Members", "ActionEditHouseholdMembers", "Ctrl+M",
         "Manage Households"},
        {"Households1", "&Households", "ActionEditHouseholds", "Ctrl+H", "Manage Households"},
        {"EditNote1", "Edit Note", nullptr, "", nullptr},
        {"CreateAlert1", "Create Alert/&Follow-Up", "ActionCreateAlert", "Ctrl+Alt+F", nullptr},
        {"EditPreferences1", "Edit Preferences/Dislikes", nullptr, "Ctrl+P", nullptr},
        {"EditCuisine1", "Edit Cuisine", "ActionEditClientCuisine", "Ctrl+Alt+C", nullptr},
        {"ModifyItems1", "Modify Items", "ActionModifyMealItems", "Ctrl+I", nullptr},
        {"EditGeoData2", "Edit Geo Data", "ActionEditGeoData", "Ctrl+G", nullptr},
        {"PopulateURN1", "Populate URN", "ActionPopulateURN", "Ctrl+Alt+U", nullptr},
        {"CopyNameandAddress1", "Copy Name and Address", "ActionCopyNameAndAddressToClipboard",
         "Ctrl+Alt+N", nullptr}}},
      {"PopupMenuSuspensions",
       {"wwDBGridSuspends"},
       {{"AddSuspension1", "Add New Suspension", "ActionAddSuspension", "Ctrl+N", nullptr},
        {"DeleteSuspension1", "Delete Selected Suspension", "ActionDeleteSuspension", "Ctrl+D",
         nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"SaveChanges2", "Save Changes", "ActionSaveSuspension", "Ctrl+S", nullptr},
        {"AbandonChanges2", "Abandon Changes", "ActionAbandonSuspension", "Ctrl+A", nullptr}}},
      {"PopupMenuRelations",
       {"wwDBGridRelationships"},
       {{"EditRelationship1", "Edit Relationship", "ActionEditRelationship", "", nullptr},
        {"DeleteRelationship1", "Delete Relationship", nullptr, "", nullptr},
        {"CopyIndividualNameandAddress1", "Copy Individual Name and Address",
         "ActionCopyIndividualNameAndAddressToClipboard", "Ctrl+Alt+I", nullptr}}},
      {"PopupMenuIndividuals",
       {"wwDBGridAllIndividuals"},
       {{"EditIndividual1", "Edit Individual", "ActionEditIndividual", "", nullptr},
        {"DeleteIndividual1", "Delete Individual", "ActionDeleteIndividual", "", nullptr},
        {"ShowRelatedClients1", "Show Related Clients", "ActionShowRelatedClients", "", nullptr},
        {"CopyIndividualNameandAddress2", "Copy Individual Name and Address",
         "ActionCopyIndividualNameAndAddressToClipboard", "Ctrl+Alt+I", nullptr}}},
      {"PopupMenuApplications",
       {"wwDBGridServiceApps", "wwDBGridDocUses", "wwDBGridConditionUses"},
       {{"AddApplication1", "Add Application", "ActionAddApplication", "", nullptr},
        {"DeleteApplication1", "Delete Application", nullptr, "", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"AddDocument1", "Add Document", "ActionAddDocument", "", nullptr},
        {"DeleteDocument1", "Delete Document", "ActionDeleteDocument", "", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"AddCondition1", "Add Condition", "ActionAddCondition", "", nullptr},
        {"DeleteCondition1", "Delete Condition", "ActionDeleteCondition", "", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"ShowColumnHeadings1", "Show Column Headings", "ActionShowApplicationColumnHeadings", "",
         nullptr}}},
      {"PopupMenuClientDiseases",
       {"wwDBGridDiseases"},
       {{"MoveDiseaseUp1", "Move Disease Up", "MoveDiseaseUp", "Ctrl+U", nullptr},
        {"MoveDiseaseDown1", "Move Disease Down", "MoveDiseaseDown", "Ctrl+D", nullptr},
        {"DeleteDisease1", "Delete Disease", "DeleteDisease", "", nullptr}}},
      {"PopupMenuFundingSources",
       {"wwDBGridFundUses"},
       {{"Weekdays1", "Reverse Weekdays", "ActionReverseWeekdays", "", nullptr},
        {"Weekends1", "Reverse Weekends", "ActionReverseWeekends", "", nullptr},
        {"Alldays1", "Reverse All Days", "ActionReverseAllDays", "", nullptr}}},
      {"PopupMenuIdealWeight",
       {"wwDBEditIdealWeight"},
       {{"CalculateIdealWeight1", "Calculate Ideal Weight", "ActionCalculateIdealWeight", "",
         nullptr}}},
      {"PopupMenuDirections", {"DBRichEditDirections"}, RichTextItems()},
      {"PopupMenuPreferences", {"DBRichEditPreferences"}, RichTextItems()},
  };
  return Menus;
}

// One item: the command's action it runs and mirrors, and what else its enabling needs.
struct TPopupEntry {
  // The item belongs to its menu and the command to the action list; the entry owns neither.
  QAction* Item;
  QAction* Command;  // nullptr: an item without a command
  // Left empty when the command's own state is enough. It is asked after the command has proved
  // enabled, so it can narrow what the rights allow but not widen it.
  std::function<bool()> Allowed;
};

// The items' states and the keys: the focused control's pop-up, then its parents', are looked
// at before the window's shortcuts; a visible, enabled item of that key runs and the key goes no
// further.
class TPopupMenus : public QObject {
 public:
  // The filter is installed on the application, so it sees the events of all its widgets, dialogs
  // included. That is why eventFilter has to sort out the event type and the window itself.
  explicit TPopupMenus(QWidget& Window) : QObject(&Window), FWindow(Window) {
    qApp->installEventFilter(this);
  }
  // The control each menu was last opened on (or its key pressed in), for the items that work
  // on it.
  std::map<QMenu*, QWidget*> ShownOn;
  // A control has one menu, and a second Attach for it replaces the first. The same menu may be
  // attached to several controls.
  void Attach(QWidget* Control, QMenu* Menu) { FMenus[Control] = Menu; }
  // The entry is stored before the Refresh, which finds items by searching the entries. The
  // connection has the item as its context, so it ends when the item is deleted, and it keeps the
  // item in step when the command changes later.
  void Add(TPopupEntry Entry) {
    if (Entry.Command)
      connect(Entry.Command, &QAction::changed, Entry.Item, [this, Item = Entry.Item] { Refresh(Item); });
    FEntries.push_back(std::move(Entry));
    Refresh(FEntries.back().Item);
  }
  // An item without a command is left as it is, visible and enabled by default. For the others
  // visibility is copied straight from the command, while enabling also needs the extra condition.
  // Changing the item doesn't touch the command, so the changed signal can't start a loop.
  void Refresh(QAction* Item) {
    for (const TPopupEntry& E : FEntries)
      if (E.Item == Item && E.Command) {
        E.Item->setVisible(E.Command->isVisible());
        E.Item->setEnabled(E.Command->isEnabled() && (!E.Allowed || E.Allowed()));
      }
  }
  // The extra conditions depend on datasets and on the health frame, and a change there need not
  // send the command's changed signal. The menu is therefore gone through again when it opens or a
  // key is looked up. A submenu's own action has no entry, so for it the second Refresh does
  // nothing.
  void Refresh(const QMenu& Menu) {
    for (QAction* Action : Menu.actions()) {
      if (Action->menu()) Refresh(*Action->menu());
      Refresh(Action);
    }
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Qt sends ShortcutOverride before it looks at shortcuts. Accepting it makes the key arrive as
    // an ordinary KeyPress, so both events have to be caught: the first claims the key and the
    // second runs the item.
    if (Event->type() != QEvent::ShortcutOverride && Event->type() != QEvent::KeyPress)
      return false;
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // Typing goes to the control; every item's key has Ctrl or Alt.
    if ((Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) return false;
    auto* Widget = qobject_cast<QWidget*>(Watched);
    // The application's filter also gets events for objects that aren't widgets and for other
    // windows. These pass through, so a dialog opened over the main window keeps its own keys.
    if (Widget == nullptr || Widget->window() != &FWindow) return false;
    QAction* Chosen = Choose(*Widget, QKeySequence(Key->keyCombination()));
    if (Chosen == nullptr) return false;
    Event->accept();
    // The item runs on KeyPress alone; running it on ShortcutOverride too would carry out the
    // command twice for one press. Returning true for both keeps the control from acting on the
    // key itself, for example a text editor from doing its own undo after the item's.
    if (Event->type() == QEvent::KeyPress) Chosen->trigger();
    return true;
  }

 private:
  // The pop-up item a key runs: the first of the key from the focused control outwards;
  // nullptr leaves the key to the window, whose shortcut arbiter decides between the commands
  // that share it.
  QAction* Choose(QWidget& Focus, const QKeySequence& Pressed) {
    for (QWidget* Control = &Focus; Control != nullptr; Control = Control->parentWidget()) {
      const auto It = FMenus.find(Control);
      if (It != FMenus.end()) {
        // The states are brought up to date before the match, as the menu may not have been opened
        // since they changed. Ctrl+S in the suspensions grid, for instance, counts only while a
        // suspension is being edited.
        Refresh(*It->second);
        if (QAction* Item = Matching(*It->second, Pressed)) {
          // The control is noted just as when the menu is opened with the mouse, so the item's
          // handler works on the right one.
          ShownOn[It->second] = Control;
          return Item;
        }
      }
      // The window itself is looked up before the walk stops, and parents beyond it are left out.
      if (Control == &FWindow) break;
    }
    return nullptr;
  }

  // Submenus are searched in place, in the order shown. A hidden or disabled item doesn't count as
  // a match, nor does anything inside a hidden or disabled submenu, so the key can still go to an
  // outer menu. Separators have no shortcut and drop out at the comparison.
  static QAction* Matching(const QMenu& Menu, const QKeySequence& Pressed) {
    for (QAction* Action : Menu.actions()) {
      if (!Action->isVisible() || !Action->isEnabled()) continue;
      if (Action->menu()) {
        if (QAction* Found = Matching(*Action->menu(), Pressed)) return Found;
      } else if (!Action->shortcut().isEmpty() && Action->shortcut() == Pressed) {
        return Action;
      }
    }
    return nullptr;
  }

  QWidget& FWindow;
  std::map<QWidget*, QMenu*> FMenus;
  std::vector<TPopupEntry> FEntries;
};

// Post and Cancel below are called under this test, and the Save and Abandon items are enabled by
// it. A dataset that is open but merely being browsed gives false.
bool ActiveEditing(const cairn::TDataSet& DataSet) {
  return DataSet.Active() && (DataSet.State() == cairn::dsEdit || DataSet.State() == cairn::dsInsert);
}

// Format carries just the one property that Set writes, so merging it leaves font, size and colour
// alone. The new value is the opposite of that at the cursor and goes to the whole selection: with
// bold at the cursor, a partly bold selection turns normal throughout.
void ToggleCharFormat(QTextEdit& Edit, const std::function<bool(const QTextCharFormat&)>& Has,
                      const std::function<void(QTextCharFormat&, bool)>& Set) {
  QTextCharFormat Format;
  Set(Format, !Has(Edit.currentCharFormat()));
  Edit.mergeCurrentCharFormat(Format);
}

}  // namespace

void TFormClients::AddPopupCommands() {
  // A command the main menu has already added (Edit Geo Data ...) is the same command.
  const auto Add = [this](const char* Id, const char* Caption, const char* Shortcut,
                          TRightKind Right, std::function<void()> Handler) {
    // The first registration of an id wins. The later one is dropped whole, with its caption,
    // shortcut, right and handler, so changing an entry here has no effect if the id was already
    // taken.
    if (FCommands.Find(Id) == nullptr)
      FCommands.Add({Id, Caption, Shortcut, Right, {}, std::move(Handler)});
  };
  // The action lists' commands of the pop-ups and buttons, with the window's shortcuts.
  // The household and meal-item windows show a reader their rows without the changing commands.
  Add("ActionEditHouseholdMembers", "Household &Members", "Ctrl+M", rkRead,
      [this] { ActionEditHouseholdMembersExecute(); });
  Add("ActionEditHouseholds", "&Households", "Ctrl+H", rkRead,
      [this] { ActionEditHouseholdsExecute(); });
  Add("ActionHouseholdWizard", "Household Wizard", "", rkWrite,
      [this] { ActionHouseholdWizardExecute(); });
  Add("ActionJumpToHeadofHousehold", "Jump to Head of Household", "Ctrl+Alt+H", rkRead,
      [this] { ActionJumpToHeadofHouseholdExecute(); });
  Add("ActionCreateAlert", "Create Alert/&Follow-Up", "Ctrl+Alt+F", rkWrite,
      [this] { ActionCreateAlertExecute(); });
  Add("ActionEditClientCuisine", "Edit &Cuisine", "Ctrl+Alt+C", rkWrite,
      [this] { FFrameHealth->ActionEditClientCuisineExecute(); });
  Add("ActionModifyMealItems", "Modify Items", "Ctrl+I", rkRead, [this] { ModifyItemsClick(); });
  Add("ActionEditGeoData", "Edit Geo Data", "Ctrl+G", rkWrite,
      [this] { ActionEditGeoDataExecute(); });
  Add("ActionPopulateURN", "Populate URN", "Ctrl+Alt+U", rkWrite,
      [this] { ActionPopulateURNExecute(); });
  // This key differs from the pop-up item's, which is Ctrl+Alt+N. Ctrl+Alt+A belongs to the
  // command in the whole window, while the item's key works from inside the menu's control.
  Add("ActionCopyNameAndAddressToClipboard", "Copy Name and Address", "Ctrl+Alt+A", rkRead,
      [this] { ActionCopyNameAndAddressToClipboardExecute(); });
  Add("ActionCopyIndividualNameAndAddressToClipboard", "Copy Individual Name and Address",
      "Ctrl+Alt+I", rkRead, [this] { ActionCopyIndividualNameAndAddressToClipboardExecute(); });
  Add("ActionCompDelivery", "Comp a Delivery", "", rkWrite, [this] { CompDeliveryClick(); });
  Add("ActionEditApplicationComment", "Edit Application Comment", "", rkWrite,
      [this] { ActionEditApplicationCommentExecute(); });
  Add("ActionCalculateIdealWeight", "Calculate Ideal Weight", "", rkWrite,
      [this] { ActionCalculateIdealWeightExecute(); });

  // The commands only pop-up items reach; their keys are the items'.
  Add("ActionAddSuspension", "Add New Suspension", "", rkWrite, [this] { EditHolds(true); });
  Add("ActionDeleteSuspension", "Delete Selected Suspension", "", rkWrite,
      [this] { DeleteSuspension1Click(); });
  // The state is tested here as well as in the item's enabling, so the command does nothing when
  // it is run from elsewhere with no edit under way.
  Add("ActionSaveSuspension", "Save Changes", "", rkWrite, [this] {
    if (cairn::TCairnQuery& Suspends = FDataModule.Query("QuerySuspends"); ActiveEditing(Suspends))
      Suspends.Post();
  });
  Add("ActionAbandonSuspension", "Abandon Changes", "", rkWrite, [this] {
    if (cairn::TCairnQuery& Suspends = FDataModule.Query("QuerySuspends"); ActiveEditing(Suspends))
      Suspends.Cancel();
  });
  Add("ActionEditRelationship", "Edit Relationship", "", rkWrite,
      [this] { EditRelationshipClick(); });
  Add("ActionEditIndividual", "Edit Individual", "", rkWrite, [this] { EditIndividualClick(); });
  Add("ActionDeleteIndividual", "Delete Individual", "", rkWrite,
      [this] { DeleteIndividualClick(); });
  Add("ActionShowRelatedClients", "Show Related Clients", "", rkRead,
      [this] { ShowRelatedClientsClick(); });
  Add("ActionAddApplication", "Add Application", "", rkWrite,
      [this] { ActionAddApplicationExecute(); });
  Add("ActionAddDocument", "Add Document", "", rkWrite, [this] { ActionAddDocumentExecute(); });
  Add("ActionDeleteDocument", "Delete Document", "", rkWrite,
      [this] { ActionDeleteDocumentExecute(); });
  Add("ActionAddCondition", "Add Condition", "", rkWrite, [this] { ActionAddConditionExecute(); });
  Add("ActionDeleteCondition", "Delete Condition", "", rkWrite,
      [this] { ActionDeleteConditionExecute(); });
  Add("ActionShowApplicationColumnHeadings", "Show Column Headings", "", rkRead, [this] {
    // The documents grid stands for all the application lists: the command passes on the opposite
    // of its present state, true when its headings are hidden. isHidden is asked because a header
    // on a tab that isn't in front is not visible and yet not hidden. Without the grid the value
    // is false.
    const auto* Docs = findChild<QTableView*>("wwDBGridDocUses");
    ActionShowApplicationColumnHeadingsExecute(Docs != nullptr &&
                                               Docs->horizontalHeader()->isHidden());
  });
  Add("MoveDiseaseUp", "Move Disease Up", "", rkWrite,
      [this] { FFrameHealth->ActionMoveDiseaseUpExecute(); });
  Add("MoveDiseaseDown", "Move Disease Down", "", rkWrite,
      [this] { FFrameHealth->ActionMoveDiseaseDownExecute(); });
  Add("DeleteDisease", "Delete Disease", "", rkWrite,
      [this] { FFrameHealth->ActionDeleteDiseaseExecute(); });
  Add("ActionReverseWeekdays", "Reverse Weekdays", "", rkWrite,
      [this] { ReverseFundedDaysClick(TFundedDays::Weekdays); });
  Add("ActionReverseWeekends", "Reverse Weekends", "", rkWrite,
      [this] { ReverseFundedDaysClick(TFundedDays::Weekends); });
  Add("ActionReverseAllDays", "Reverse All Days", "", rkWrite,
      [this] { ReverseFundedDaysClick(TFundedDays::All); });

  // The directions' and preferences' formatting.
  Add("RichEditUndo", "&Undo", "", rkWrite, [this] { PopupTextEdit().undo(); });
  // PopupTextEdit is called when the command runs and not when it is registered, so the same
  // command can work on a different editor each time.
  Add("RichEditCut", "Cu&t", "", rkWrite, [this] { PopupTextEdit().cut(); });
  Add("RichEditCopy", "&Copy", "", rkRead, [this] { PopupTextEdit().copy(); });
  Add("RichEditPaste", "&Paste", "", rkWrite, [this] { PopupTextEdit().paste(); });
  Add("RichEditRegular", "Regular", "", rkWrite, [this] { RichTextRegular(PopupTextEdit()); });
  Add("RichEditBold", "&Bold", "", rkWrite, [this] {
    // Weights above Bold also count as bold, so text in a heavier weight is set to Normal by the
    // first use.
    ToggleCharFormat(
        PopupTextEdit(), [](const QTextCharFormat& F) { return F.fontWeight() >= QFont::Bold; },
        [](QTextCharFormat& F, bool On) { F.setFontWeight(On ? QFont::Bold : QFont::Normal); });
  });
  Add("RichEditItalic", "&Italic", "", rkWrite, [this] {
    ToggleCharFormat(
        PopupTextEdit(), [](const QTextCharFormat& F) { return F.fontItalic(); },
        [](QTextCharFormat& F, bool On) { F.setFontItalic(On); });
  });
  Add("RichEditUnderline", "&Underline", "", rkWrite, [this] {
    ToggleCharFormat(
        PopupTextEdit(), [](const QTextCharFormat& F) { return F.fontUnderline(); },
        [](QTextCharFormat& F, bool On) { F.setFontUnderline(On); });
  });
  // Larger and smaller share one routine and differ in the sign of the step.
  Add("RichEditLarger", "Larager", "", rkWrite, [this] { RichTextResize(PopupTextEdit(), 2); });
  Add("RichEditSmaller", "Smaller", "", rkWrite, [this] { RichTextResize(PopupTextEdit(), -2); });
  Add("ColorSelect", "Select &Color...", "", rkWrite, [this] {
    // The editor is fetched before the dialog opens, so the colour goes to the one the command was
    // started for, whatever has the focus afterwards.
    QTextEdit& Edit = PopupTextEdit();
    QColor Color = Edit.currentCharFormat().foreground().color();
    // If ColorDialog is set it takes the place of Qt's dialog; it has to leave its choice in Color
    // and tell whether one was made. In Qt's own dialog a cancel gives an invalid colour, and the
    // text is then left unchanged.
    const bool Chosen = ColorDialog ? ColorDialog(Color) : [&] {
      Color = QColorDialog::getColor(Color, this);
      return Color.isValid();
    }();
    if (!Chosen) return;
    QTextCharFormat Format;
    Format.setForeground(Color);
    Edit.mergeCurrentCharFormat(Format);
  });
  Add("ActionFont", "&Font...", "", rkWrite, [this] { ActionFontExecute(); });
  for (const auto& [Id, Caption, Align] :
       {std::tuple{"RichEditAlignLeft", "Align &Left", Qt::AlignLeft},
        std::tuple{"RichEditAlignCenter", "&Center", Qt::AlignHCenter},
        std::tuple{"RichEditAlignRight", "Align &Right", Qt::AlignRight}})
    Add(Id, Caption, "", rkWrite, [this, Align = Align] { PopupTextEdit().setAlignment(Align); });
}

// FPopupControl is set while a pop-up item runs its command and is null otherwise. The cast gives
// null for that and for a control that isn't a text editor, and the choice then falls to
// RichTextTarget, as it does for a command run from a button.
QTextEdit& TFormClients::PopupTextEdit() const {
  if (auto* Edit = qobject_cast<QTextEdit*>(FPopupControl)) return *Edit;
  return RichTextTarget();
}

// The menus are direct children of the form, whereas submenus are children of their menu and so
// aren't found here. An unknown name gives nullptr.
QMenu* TFormClients::PopupMenu(const std::string& Name) const {
  return findChild<QMenu*>(QString::fromStdString(Name), Qt::FindDirectChildrenOnly);
}

void TFormClients::BuildPopupMenus() {
  // Both the helper and the menus are children of the form. The lambdas below keep plain pointers
  // to the helper's map and to the menus, which holds as long as these live and die with the form.
  auto* Menus = new TPopupMenus(*this);
  std::map<QMenu*, QWidget*>* Shown = &Menus->ShownOn;
  // These conditions are looked up by item name and come on top of the command's state. The
  // disease items ask the health frame's own actions, whose ids begin with Action, while the
  // commands of the same purpose in the table have ids without it.
  const std::map<std::string, std::function<bool()>> Allowed = {
      {"SaveChanges2", [this] { return ActiveEditing(FDataModule.Query("QuerySuspends")); }},
      {"AbandonChanges2", [this] { return ActiveEditing(FDataModule.Query("QuerySuspends")); }},
      {"MoveDiseaseUp1",
       [this] { return FFrameHealth->Action("ActionMoveDiseaseUp")->isEnabled(); }},
      {"MoveDiseaseDown1",
       [this] { return FFrameHealth->Action("ActionMoveDiseaseDown")->isEnabled(); }},
      {"DeleteDisease1",
       [this] { return FFrameHealth->Action("ActionDeleteDisease")->isEnabled(); }},
  };
  for (const TPopupMenu& Table : PopupMenus()) {
    auto* Menu = new QMenu(this);
    Menu->setObjectName(Table.Name);
    (*Shown)[Menu] = nullptr;
    // The map is new for each menu, so equal captions in two menus give two submenus.
    std::map<std::string, QMenu*> SubMenus;
    for (const TPopupItem& Row : Table.Items) {
      if (Row.Name == nullptr) {
        Menu->addSeparator();
        continue;
      }
      QMenu* Parent = Menu;
      if (Row.SubMenu != nullptr) {
        // Sub is a reference into the map, so the submenu made at the first row is remembered for
        // the later ones. Undo creates the Edit submenu, and Cut, Copy and Paste then find it
        // there.
        QMenu*& Sub = SubMenus[Row.SubMenu];
        if (Sub == nullptr) Sub = Menu->addMenu(Row.SubMenu);
        Parent = Sub;
      }
      auto* Item = new QAction(Row.Caption, Menu);
      Item->setObjectName(Row.Name);
      // Separator rows have a null shortcut, but they were dealt with above, so reading the first
      // character is valid here.
      if (*Row.Shortcut != '\0') Item->setShortcut(QKeySequence(Row.Shortcut));
      // The key reaches the item through the focused control, not the window's shortcuts.
      Item->setShortcutContext(Qt::WidgetShortcut);
      Parent->addAction(Item);
      // A row without a command gets a null action; its item is still shown but has no handler.
      QAction* Command = Row.Command ? FActions->Action(Row.Command) : nullptr;
      if (Command != nullptr) {
        // The comparison needs a string_view, as comparing two character pointers would compare
        // addresses. The item starts ticked, and Qt turns the tick over at each click, while the
        // command goes by the state of the grid's header.
        if (std::string_view(Row.Command) == "ActionShowApplicationColumnHeadings") {
          Item->setCheckable(true);
          Item->setChecked(true);
        }
        // The control is read when the item is triggered, not when it is built. Trigger returns
        // after the command's handler has finished, so a dialog opened by the command still sees
        // FPopupControl. Clearing it afterwards sends the next button's command back to
        // RichTextTarget.
        connect(Item, &QAction::triggered, this, [this, Shown, Menu, Command] {
          FPopupControl = (*Shown)[Menu];
          Command->trigger();
          FPopupControl = nullptr;
        });
      }
      const auto Extra = Allowed.find(Row.Name);
      Menus->Add({Item, Command, Extra == Allowed.end() ? std::function<bool()>{} : Extra->second});
    }
    // The extra conditions may have changed since the last opening, so the states are set just
    // before the menu appears. Its submenus are covered by the same call.
    connect(Menu, &QMenu::aboutToShow, Menus, [Menus, Menu] { Menus->Refresh(*Menu); });
    for (const char* Name : Table.Controls) {
      auto* Control = findChild<QWidget*>(Name);
      // A control that isn't found is passed over; the menu exists all the same and can be had
      // through PopupMenu.
      if (Control == nullptr) continue;
      Menus->Attach(Control, Menu);
      // With this policy Qt sends the signal connected below instead of showing the control's own
      // menu, such as a text editor's.
      Control->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(Control, &QWidget::customContextMenuRequested, Menu,
              [Shown, Menu, Control](const QPoint& At) {
                (*Shown)[Menu] = Control;
                // For a scroll area Qt gives the position relative to the viewport. Mapping it
                // from the outer control would put a grid's menu off by the size of its headings
                // and frame.
                const auto* Area = qobject_cast<QAbstractScrollArea*>(Control);
                Menu->popup(Area ? Area->viewport()->mapToGlobal(At) : Control->mapToGlobal(At));
              });
    }
  }

  // Comping a delivery sits with the other outcomes of a delivery.
  if (auto* Missed = findChild<QWidget*>("RzGroupBoxMissedDeliveries"); Missed && Missed->layout()) {
    auto* Comp = new QPushButton("Comp", Missed);
    Comp->setObjectName("ButtonCompDelivery");
    Comp->setToolTip("Mark a delivery as Comped");
    Missed->layout()->addWidget(Comp);
    // The button goes through the command's action, so it does nothing while that action is
    // disabled.
    connect(Comp, &QPushButton::clicked, FActions->Action("ActionCompDelivery"), &QAction::trigger);
  }
  // The health tab's print button and the application comment memo.
  FFrameHealth->OnPrintHealth = [this] { RunSelfContainedReport({rsButton, "ButtonPrintHealth"}); };
  {
    auto* Memo = new TDBRichEdit(Page(11));
    Memo->setObjectName("DBMemoAppComment");
    Memo->setAcceptRichText(false);
    Memo->setMaximumHeight(80);
    Memo->setToolTip("Double-click to edit the application's comments");
    Memo->SetDataSource(&FDataModule.DataSource("DataSourceServiceApps"));
    Memo->SetDataField("Status_Comments");
    // The memo just displays the comments of the current application; changing them goes through
    // the double-click set up below.
    Memo->SetReadOnly(true);
    auto* Label = new QLabel("Comments:", Page(11));
    Label->setBuddy(Memo);
    // Below the applications, in the grid that holds their lists.
    QGridLayout* Grid = nullptr;
    if (auto* Box = qobject_cast<QBoxLayout*>(Page(11)->layout()))
      for (int I = 0; I < Box->count() && !Grid; ++I)
        if (auto* Child = qobject_cast<QGridLayout*>(Box->itemAt(I)->layout());
            Child && Child->indexOf(findChild<QWidget*>("RzSplitterClientServices")) >= 0)
          Grid = Child;
    // The loop above looks for a grid, nested in the page's box layout, that directly holds the
    // splitter; indexOf gives -1 for one that doesn't. If there is none, the page's own layout is
    // used, provided it is a grid.
    if (Grid == nullptr) Grid = qobject_cast<QGridLayout*>(Page(11)->layout());
    if (Grid != nullptr) {
      // The count is taken once before anything is added, so label and memo share the new row.
      // With rows 0 to 3 in place it is 4: the label goes to column 0 and the memo spans columns 1
      // to 3.
      const int Row = Grid->rowCount();
      Grid->addWidget(Label, Row, 0, Qt::AlignTop);
      Grid->addWidget(Memo, Row, 1, 1, 3);
    }
    struct TDoubleClick : QObject {
      std::function<void()> Run;
      bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonDblClick) {
          Run();
          // Returning true keeps the double-click from the editor, which would otherwise select
          // the word under the mouse.
          return true;
        }
        return false;
      }
    };
    auto* Filter = new TDoubleClick;
    // The memo owns the filter, so it isn't deleted by hand.
    Filter->setParent(Memo);
    Filter->Run = [this] { FActions->Action("ActionEditApplicationComment")->trigger(); };
    // Mouse events of a text editor arrive at its viewport, so a filter on the memo itself would
    // not get the double-click.
    Memo->viewport()->installEventFilter(Filter);
  }
}

void TFormClients::ActionEditApplicationCommentExecute() {
  const cairn::TCairnQuery& Apps = FDataModule.Query("QueryServiceApps");
  // The comment window is about the current application, so without one the command ends before it
  // opens.
  if (!Apps.Active() || Apps.IsEmpty()) return;
  // Its errors go to the application's handler, not to a message box.
  LeavingErrorsToApplication([this] {
    TFormAppComments Window(FDataModule, this);
    RunDialog(Window);
  });
}

// CurrentOnly chooses both which notes are printed and what the report is run under: true gives
// the button ButtonPrintCurrentNote, false the action ActionPrintNotes. The report is run inside
// the callback, where the pipeline the rules pass is there to be used. The lambda refers to
// CurrentOnly in this method, so it must run before PrintNotes returns.
void TFormClients::PrintNotes(bool CurrentOnly) {
  TNotesRules(FDataModule).PrintNotes(CurrentOnly, [&](TDBPipeline& Pipeline) {
    RunSelfContainedReport(
        {CurrentOnly ? rsButton : rsAction, CurrentOnly ? "ButtonPrintCurrentNote" : "ActionPrintNotes"},
        {&Pipeline});
  });
}

}  // namespace bv
