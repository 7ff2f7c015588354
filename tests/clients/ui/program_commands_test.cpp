// Commands of the client-record and schedule windows, opened as the program opens them: from the
// main window, each nested window reached through its own button.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "schedules/recurrence_rules.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

class ProgramCommands : public testing::TMainWindowTest {
 protected:
  void Open(const char* DeliveryType, std::vector<std::string> More = {}) {
    std::vector<std::string> Rows = {
        "insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 1, "
        "'Home Meals', 'D')",
        std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
                    "SVCS_USED, DELIVERY_TYPE, DEF_RTE) values (1, 'C1', 'Maeve', 'Obi', 'A', 1, "
                    "'") +
            DeliveryType + "', 'R1')"};
    Rows.insert(Rows.end(), More.begin(), More.end());
    OpenWindow("W", Rows);
  }
  template <class T>
  static T* In(QWidget& Window, const char* Name) {
    T* W = Window.findChild<T*>(Name);
    EXPECT_NE(W, nullptr) << Name;
    return W;
  }
  // Answers the auto-scheduler: three daily requests from today on, no day limitation.
  void AnswerAutoScheduler(QDialog& Dialog) {
    In<QTabWidget>(Dialog, "PageControlRecurrence")->setCurrentIndex(0);
    In<QSpinBox>(Dialog, "RzSpinEditNumberOfOccurrences")->setValue(3);
    In<QRadioButton>(Dialog, "RadioButtonNoLimitation")->setChecked(true);
    Prompt.Expect(pkConfirmation, CreateDeliveriesQuestionText, paYes);
    Prompt.Expect(pkInformation, "Finished creating 3 Scheduled Deliveries.");
    QTest::mouseClick(In<QPushButton>(Dialog, "ButtonOK"), Qt::LeftButton);
  }
  // Opens the editor through Button, presses its "Auto Schedule" and answers the scheduler;
  // returns what the editor's grid lists afterwards.
  std::vector<std::string> AutoScheduleThrough(QPushButton* Button, const char* EditorClass,
                                               const char* Caption) {
    std::vector<std::string> Listed, Opened;
    Form->OnDialogShown = [&](QDialog& Dialog) {
      Opened.push_back(Dialog.metaObject()->className());
      if (Dialog.inherits("bv::TFormRecurrence")) {
        EXPECT_EQ(Dialog.windowTitle().toStdString(), Caption);
        AnswerAutoScheduler(Dialog);
        return;
      }
      In<QPushButton>(Dialog, "ButtonAutoSchedule")->click();
      auto* Grid = In<QTableWidget>(Dialog, "wwDBGridEpisodicDeliveries");
      for (int R = 0; R < Grid->rowCount(); ++R)
        Listed.push_back(Grid->item(R, 0)->text().toStdString());
      Dialog.reject();
    };
    Button->click();
    EXPECT_EQ(Opened, (std::vector<std::string>{EditorClass, "bv::TFormRecurrence"}));
    return Listed;
  }
};

const std::vector<std::string> ThreeDays = {"Wed, Dec 16, 2026", "Tue, Dec 15, 2026",
                                            "Mon, Dec 14, 2026"};

TEST_F(ProgramCommands, AutoScheduleFromTheEpisodicEditorMakesItsRequests) {
  Open("E");
  Form->SetActivePage(3);
  auto* Button = In<QPushButton>(*Form, "ButtonAddEditDeliveries");
  ASSERT_TRUE(Button->isVisible());
  EXPECT_EQ(AutoScheduleThrough(Button, "bv::TFormEditEpisodicDeliveries",
                                "Auto-Create Episodic Deliveries"),
            ThreeDays);
  EXPECT_EQ(Value("select count(*) from EpisodicDeliveries where Schedule_Type = 'E' and "
                  "List_ID = -1 and Route = 'R1'"),
            "3");
}

TEST_F(ProgramCommands, AutoScheduleFromTheScheduledEditorMakesItsRequests) {
  Open("O");
  EXPECT_EQ(
      AutoScheduleThrough(In<QPushButton>(*Form, "ButtonExtraDelivery"),
                          "bv::TFormEditScheduledDeliveries", "Auto-Create Scheduled Deliveries"),
      ThreeDays);
  EXPECT_EQ(Value("select count(*) from EpisodicDeliveries where Schedule_Type = 'S'"), "3");
}

TEST_F(ProgramCommands, AddMemberAddsTheChosenPersonToTheHousehold) {
  Open("O", {"insert into Households (Household_ID, Household_Name) values (3, 'Obi home')",
             "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 3, 1)",
             "update Clients set HOUSEHOLD_ID = 3 where PERSON_ID = 1",
             "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values "
             "(2, 'C2', 'Bo', 'Ash', 'A')"});
  int Rows = -1;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    ASSERT_TRUE(Dialog.inherits("bv::TFormHouseholdMembers"));
    auto* Lookup = In<QComboBox>(Dialog, "wwDBLookupComboDlgMembers");
    EXPECT_FALSE(Lookup->isEnabled());
    // Ctrl+A from the grid, where the focus is when the dialog opens (a button's shortcut
    // clicks it a moment later).
    QApplication::setActiveWindow(&Dialog);
    auto* Grid = In<QTableView>(Dialog, "wwDBGridMembers");
    ASSERT_TRUE(Grid->hasFocus());
    QTest::keyClick(Grid, Qt::Key_A, Qt::ControlModifier);
    QTest::qWait(200);
    ASSERT_TRUE(Lookup->isEnabled());
    // The person is picked from the lookup as a user picks it: by the keyboard. The new member
    // shows in the grid at once.
    EXPECT_TRUE(Lookup->hasFocus());
    EXPECT_EQ(Lookup->itemText(0).toStdString(), "Bo Ash  (C2)");
    QTest::keyClick(Lookup, Qt::Key_Down);
    EXPECT_EQ(Grid->model()->rowCount(), 2);
    EXPECT_EQ(Lookup->count(), 0);      // Bo has a household now
    EXPECT_FALSE(Lookup->isEnabled());  // a saved member keeps its person
    // The grid's pop-up menu offers the buttons' commands; a row it adds and that is left
    // without a person does not survive the closing.
    QStringList Menu;
    for (QAction* A : Grid->actions()) Menu << A->text();
    EXPECT_EQ(Menu, (QStringList{"&Add Member", "&Remove Selected",
                                 "&Locate Selected Household Member"}));
    Grid->actions().front()->trigger();
    EXPECT_TRUE(Lookup->isEnabled());
    Rows = Grid->model()->rowCount();
    Dialog.reject();
  };
  In<QAction>(*Form, "ActionEditHouseholdMembers")->trigger();
  EXPECT_EQ(Rows, 2);
  EXPECT_EQ(Value("select count(*) from Household_Members where Household_ID = 3 and "
                  "Person_ID = 2"),
            "1");
  EXPECT_EQ(Value("select HOUSEHOLD_ID from Clients where PERSON_ID = 2"), "3");
  // The row added last and left without a person is gone.
  EXPECT_EQ(Value("select count(*) from Household_Members"), "2");
}

}  // namespace
}  // namespace bv
