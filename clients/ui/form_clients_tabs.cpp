// The main window's client-tab panels (funding, health) and small commands: the identity
// number's label, Ctrl+E, the delivery-weeks calendar and the NAPIS evaluation commands.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <array>
#include <functional>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "clients/client_tab_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"
#include "schedules/ui/form_schedule_calendar.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// Runs Command on a release of the left button over the label.
class TLabelClick : public QObject {
 public:
  // The label is passed as the QObject parent, so the filter lives exactly as long as the label it
  // watches, and the caller can discard the pointer from new.
  TLabelClick(QLabel* Label, std::function<void()> Command) : QObject(Label), FCommand(std::move(Command)) {
    Label->setCursor(Qt::PointingHandCursor);
    Label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonRelease) FCommand();
    // The base handler returns false, so the event is not consumed and the label still gets its
    // own handling of it.
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FCommand;
};

}  // namespace

// The labels are looked up by object name, so the form's widgets must exist before this runs. It
// is meant for one call: a second would install another filter on each label, running each command
// twice per click, and add a second Ctrl+E action, which makes the shortcut ambiguous.
void TFormClients::ConnectClientTabCommands() {
  new TLabelClick(ui->LabelSSN, [this] { LabelSSNClick(); });
  new TLabelClick(findChild<QLabel*>("LabelWeeklySchedule"), [this] { LabelWeeklyScheduleClick(); });
  auto* EditClients = new QAction("Edit Client", this);
  EditClients->setObjectName("ActionEditClients");
  EditClients->setShortcut(QKeySequence("Ctrl+E"));
  // A shortcut works only through a widget that holds its action; adding it to the form gives
  // Ctrl+E that place without a menu entry.
  addAction(EditClients);
  connect(EditClients, &QAction::triggered, this, [this] { ActionEditClientsExecute(); });
}

// Refreshes just the panel of the page in front: 1 is health, 4 funding, 5 the cold bag and
// cuisine, 11 the application lookups, and other pages do nothing here. A failure is logged and
// shown instead of reaching the caller, so switching pages goes on.
void TFormClients::RefreshClientPanels() {
  const int Index = ActivePage();
  try {
    if (Index == 4) FFrameFunding->Refresh();
    if (Index == 1) FFrameHealth->Refresh();
    if (Index == 5) ShowColdBagAndCuisine();
    if (Index == 11) FillApplicationLookups();
  } catch (const std::exception& E) {
    LogException("RefreshClientPanels", std::current_exception());
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ShowColdBagAndCuisine() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  // The bag codes the page's query holds (it is opened for the page); the combo shows the client's.
  auto* Bags = findChild<QComboBox*>("wwDBComboBoxColdBag");
  cairn::TCairnQuery& Codes = FDataModule.Query("QueryColdBagCodes");
  // With the query closed, the combo keeps the items it already has.
  if (Codes.Active()) {
    // Clearing and refilling change the combo's current index; blocking its signals keeps handlers
    // from taking that for a choice by the user.
    const QSignalBlocker Quiet(Bags);
    Bags->clear();
    // Each item shows "code - description" but carries the Record_ID as its data, so the code that
    // reads the combo does not depend on the wording.
    for (Codes.First(); !Codes.Eof(); Codes.Next())
      Bags->addItem(ToQString(Codes.FieldByName("Bag_Code")->AsString() + " - " + Codes.FieldByName("Bag_Desc")->AsString()),
                    ToQString(Codes.FieldByName("Record_ID")->AsString()));
  }
  std::string Cuisine;
  // Cuisine stays empty when the table is closed or has no rows, or when the client has no
  // cuisine.
  if (Clients.Active() && !Clients.IsEmpty() && !Clients.FieldByName("CUISINE_ID")->IsNull()) {
    cairn::TCairnQuery& Cuisines = FDataModule.Query("QueryCuisines");
    const cairn::Variant ID = Clients.FieldByName("CUISINE_ID")->Value();
    if (!Cuisines.Active()) FDataModule.OpenQuery(Cuisines);
    bool Found = Cuisines.Locate("Cuisine_ID", ID, {});
    // The list is read again only once: an ID still absent after that leaves the name empty.
    if (!Found) {
      // A cuisine added since the list was read.
      Cuisines.Close();
      FDataModule.OpenQuery(Cuisines);
      Found = Cuisines.Locate("Cuisine_ID", ID, {});
    }
    if (Found) Cuisine = Cuisines.FieldByName("Cuisine")->AsString();
  }
  // Set on every path that gets here, also with an empty name, so the cuisine of the client shown
  // before does not linger.
  findChild<QLabel*>("DBTextCuisine")->setText(ToQString(Cuisine));
}

void TFormClients::LabelSSNClick() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  // Users with the rights letter "R" cannot start an edit from here, and a row already being
  // edited is left as it is.
  if (cUserRights == "R" || !Clients.Active() || Clients.IsEmpty() || Editing(Clients)) return;
  Clients.Edit();
}

void TFormClients::ActionEditClientsExecute() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  // The same conditions as in LabelSSNClick, so the shortcut opens no way to edit that the label
  // refuses.
  if (cUserRights == "R" || !Clients.Active() || Clients.IsEmpty() || Editing(Clients)) return;
  Clients.Edit();
}

void TFormClients::LabelWeeklyScheduleClick() {
  try {
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    // Sunday first, as the calendar takes them.
    static const char* const Boxes[7] = {"DBCheckBoxSun", "DBCheckBoxMon", "DBCheckBoxTue", "DBCheckBoxWed",
                                         "DBCheckBoxThu", "DBCheckBoxFri", "DBCheckBoxSat"};
    std::array<bool, 7> Days{};
    // The days come from the check boxes on screen, not from the table's fields. With only Monday
    // and Thursday ticked, Days[1] and Days[4] are true and the other five false.
    for (size_t Day = 0; Day < 7; ++Day) Days[Day] = findChild<QAbstractButton*>(Boxes[Day])->isChecked();
    auto* Schedule = findChild<QComboBox*>("wwDBComboBoxSchedule");
    // With nothing chosen the index is -1 and the calendar gets an empty code; otherwise it gets
    // the item's data, not its visible text.
    const std::string Code =
        Schedule->currentIndex() < 0 ? std::string() : FromQString(Schedule->currentData().toString());
    TFormScheduleCalendar Calendar(FDataModule, Days, Code, this);
    // Trimming the first name keeps padding out of the middle of the full name: "Ann  " and "Lee"
    // give "Ann Lee".
    Calendar.SetClientName(ToQString(std::string(cairn::TrimBlanks(Clients.FieldByName("FIRST_NAME")->AsString())) + " " +
                                     Clients.FieldByName("LAST_NAME")->AsString()));
    // Without a caption for this code, the calendar keeps the title it gave itself.
    if (const std::optional<std::string> Caption = DeliveryWeeksCaption(Code)) Calendar.setWindowTitle(ToQString(*Caption));
    RunDialog(Calendar);
  } catch (const std::exception& E) {
    LogException("LabelWeeklyScheduleClick", std::current_exception());
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
