// The daily preparation's small dialogs: routes, stops, the grid export, the range of dates, the
// item confirmation, the driver messages and the quick edit's position.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "deliveries/ui/form_confirm_delivery_items.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "deliveries/ui/form_increment_stops.h"
#include "deliveries/ui/form_prepare_date_range.h"
#include "deliveries/ui/form_quick_edit_client.h"
#include "deliveries/ui/form_reset_routes.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Adds nothing to its base; it gives these tests a common name and is the base of the two fixtures
// below.
class PreparationDialogs : public testing::TDeliveriesTest {};

TEST_F(PreparationDialogs, TheRouteDialogListsEveryRouteWithItsCode) {
  // South goes in first but is expected second, so the list is sorted and does not follow the
  // order of entry.
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('AB', 'North-East')");
  TFormResetRoutes Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Select a Route");
  ASSERT_EQ(Dialog.RzComboBoxRoutes()->count(), 2);
  EXPECT_EQ(Dialog.RzComboBoxRoutes()->itemText(0), "AB - North-East");
  EXPECT_EQ(Dialog.RzComboBoxRoutes()->currentIndex(), 0);
  // "AB - North-East" has two hyphens, and the cut must come at the first; the space before it is
  // trimmed.
  EXPECT_EQ(Dialog.RouteCode(), "AB") << "the code ends at the first '-'";
  Dialog.RzComboBoxRoutes()->setCurrentIndex(1);
  EXPECT_EQ(Dialog.RouteCode(), "R2");
  // The function also stands alone: it trims in front as well, and an empty entry, as when no
  // route exists, gives an empty code.
  EXPECT_EQ(RouteCodeOfEntry(" R9 - x"), "R9");
  EXPECT_EQ(RouteCodeOfEntry(""), "");
}

TEST_F(PreparationDialogs, TheStopDialogsRefuseZeroOnceChanged) {
  TFormResetStops Stops;
  Stops.show();
  EXPECT_EQ(Stops.windowTitle(), "Select a Stop Value");
  EXPECT_EQ(Stops.GroupBoxStopNumber()->title(), "Set the Stop for the selected clients to");
  EXPECT_EQ(Stops.wwDBSpinEditStop()->maximum(), 9999);
  EXPECT_EQ(Stops.wwDBSpinEditStop()->decimals(), 1);
  EXPECT_EQ(Stops.Value(), 0);
  EXPECT_TRUE(Stops.ButtonOK()->isEnabled()) << "OK at once sets the stop 0";
  // A widget has the keyboard focus only while its window is the active one, so the check of the
  // focus has to wait for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Stops));
  EXPECT_TRUE(Stops.wwDBSpinEditStop()->hasFocus());
  QTest::keyClicks(Stops.wwDBSpinEditStop(), "5");
  EXPECT_TRUE(Stops.ButtonOK()->isEnabled());
  // The selection lets the typed 0 replace the 5. The value is then the same 0 as at the start,
  // yet OK is now disabled, so the rule depends on a change having been made and not on the value
  // alone.
  Stops.wwDBSpinEditStop()->selectAll();
  QTest::keyClicks(Stops.wwDBSpinEditStop(), "0");
  EXPECT_FALSE(Stops.ButtonOK()->isEnabled());
  TFormIncrementStops Increment;
  EXPECT_EQ(Increment.windowTitle(), "Increment/Decrement Stops");
  EXPECT_EQ(Increment.GroupBoxStopNumber()->title(), "Increment the selected clients' Stops by");
  EXPECT_EQ(Increment.wwDBSpinEditStop()->minimum(), -100);
  EXPECT_EQ(Increment.wwDBSpinEditStop()->maximum(), 100);
  // A negative step is the decrement of the title, and halves are kept because stops have one
  // decimal.
  Increment.SetValue(-2.5);
  EXPECT_EQ(Increment.Value(), -2.5);
}

TEST_F(PreparationDialogs, TheExportDialogChoosesAFormAndAFile) {
  TFormGridExportOptions Dialog;
  TScriptedFileDialogs Files;
  // The scripted dialogs must be in place before the folder button is clicked; then the answer
  // comes from the test and no real file dialog waits for a user.
  Dialog.SetFileDialogs(&Files);
  Dialog.show();
  auto* Type = Dialog.findChild<QComboBox*>("ComboExportType");
  auto* Name = Dialog.findChild<QLineEdit*>("EditFileName");
  auto* OK = Dialog.findChild<QPushButton*>("ButtonOK");
  ASSERT_TRUE(Type && Name && OK);
  EXPECT_EQ(Type->currentIndex(), -1) << "nothing chosen at first";
  EXPECT_EQ(Dialog.GetExportType(), "");
  EXPECT_EQ(Dialog.DefaultExt(), "txt");
  EXPECT_EQ(Dialog.Filter(), "Delimited Text|*.txt|Comma-Separataed Values|*.csv|All Files|*.*");
  EXPECT_FALSE(OK->isEnabled()) << "no file yet";
  // A filter is a row of pairs, description and pattern, divided by bars. The extension and the
  // filter depend on the chosen form alone, so no file name is needed here.
  const struct {
    const char* Letter;
    const char* Extension;
    const char* Filter;
  } Types[] = {
      {"T", "txt",
       "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All Files *.*|*.*"},
      {"B", "txt", "Delimited Text *.txt|*.txt|Tab-Delimited *.tab|*.tab|All Files *.*|*.*"},
      {"S", "slk", "SYLK Files *.slk|*.slk|All Files *.*|*.*"},
      {"H", "HTM", "HTML Files *.HTM|*.htm|All Files *.*|*.*"},
  };
  for (int I = 0; I < 4; ++I) {
    Type->setCurrentIndex(I);
    EXPECT_EQ(Dialog.GetExportType(), Types[I].Letter);
    EXPECT_EQ(Dialog.DefaultExt(), Types[I].Extension);
    EXPECT_EQ(Dialog.Filter(), Types[I].Filter);
  }
  // The folder button: the save dialog with the form's filter; a choice replaces the name.
  Type->setCurrentIndex(1);
  // Answers are given before the click that asks for them. A path stands for a choice and nullopt
  // for a cancelled dialog.
  Files.Answer(std::string("/tmp/run.tab"));
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonBrowseFile"), Qt::LeftButton);
  // The record holds the kind of dialog and the filter it was given, which shows that the filter
  // of index 1 reached it.
  EXPECT_EQ(Files.Asked(),
            Rows{"save Delimited Text *.txt|*.txt|Tab-Delimited *.tab|*.tab|All Files *.*|*.*"});
  EXPECT_EQ(Dialog.GetFileName(), "/tmp/run.tab");
  EXPECT_TRUE(OK->isEnabled());
  Files.Answer(std::nullopt);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonBrowseFile"), Qt::LeftButton);
  EXPECT_EQ(Dialog.GetFileName(), "/tmp/run.tab") << "a cancelled dialog keeps the name";
  // A form is still chosen, so OK follows the file name.
  Name->clear();
  EXPECT_FALSE(OK->isEnabled());
}

TEST_F(PreparationDialogs, TheRangeOfDatesKeepsItsEndsInOrder) {
  Run("update Config set DMON = true, DTUE = false, DWED = true, DTHU = false, DFRI = true, DSAT = "
      "false, "
      "DSUN = true");
  TFormPrepareDateRange Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Prepare a Range of Dates");
  std::string Days;
  // Box 0 is Monday and box 6 Sunday, and the letters are gathered so that one comparison covers
  // the week.
  for (int I = 0; I < 7; ++I) Days += Dialog.CheckBoxDay(I)->isChecked() ? 'Y' : 'N';
  EXPECT_EQ(Days, "YNYNYNY") << "Monday to Sunday from the agency's days";
  // The fixture's fixed day is used as today, so the text does not depend on when the test runs.
  EXPECT_EQ(Dialog.DateTimePickerStart()->text(), "12/14/2026  Monday")
      << "today, with its weekday";
  EXPECT_EQ(Dialog.DeliveryTypeLetter(), "A");
  Dialog.wwDBComboBoxDeliveryType()->setCurrentIndex(4);
  EXPECT_EQ(Dialog.wwDBComboBoxDeliveryType()->currentText(), "Both Episodic and Scheduled");
  EXPECT_EQ(Dialog.DeliveryTypeLetter(), "B");
  Dialog.SetDates(cairn::EncodeDate(2027, 3, 10), cairn::EncodeDate(2027, 3, 15));
  // The new start, the 20th, lies after the end, the 15th. The end is then moved to a week after
  // the start, 20 + 7 = 27.
  Dialog.DateTimePickerStart()->setDate(QDate(2027, 3, 20));
  EXPECT_EQ(Dialog.EndDate(), cairn::EncodeDate(2027, 3, 27));
  // The other way round, the 12th lies before the start, the 20th, so the start is moved to a week
  // before the end, 12 - 7 = 5.
  Dialog.DateTimePickerEnd()->setDate(QDate(2027, 3, 12));
  EXPECT_EQ(Dialog.StartDate(), cairn::EncodeDate(2027, 3, 5));
  Dialog.DateTimePickerEnd()->setDate(QDate(2027, 3, 14));
  EXPECT_EQ(Dialog.StartDate(), cairn::EncodeDate(2027, 3, 5))
      << "an end after the start leaves it";
  // Only the weekday counts: the 15th lies after the range, which now ends on the 14th, and is
  // still true because Monday's box is checked.
  EXPECT_TRUE(Dialog.DayChecked(cairn::EncodeDate(2027, 3, 15)));   // a Monday
  EXPECT_FALSE(Dialog.DayChecked(cairn::EncodeDate(2027, 3, 16)));  // a Tuesday
}

// Six items cover the four confirmation codes, and some are placed where the dialog for Monday and
// today must not find them. Its list should hold items 1, 2, 4 and 12.
class ConfirmItems : public PreparationDialogs {
 protected:
  void SetUp() override {
    // The base comes first, because the statements below need the database it prepares.
    PreparationDialogs::SetUp();
    // The tests compare the full list of items, so any that are there already are removed.
    Run("delete from Items");
    const struct {
      int ID;
      const char* Name;
      const char* Code;
    } Items[] = {{1, "Quart 2% Milk", "O"}, {2, "Quart Whole Milk", "A"},
                 {3, "Bread", "-"},         {4, "Soup", "S"},
                 {12, "Stew", "S"},         {13, "Juice", "O"}};
    for (const auto& I : Items)
      Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED) values (" +
          std::to_string(I.ID) + ", '" + I.Name + "', '" + I.Code + "')");
    // Monday's lists hold items 1, 2, 3 and 4; the requests of the date 12 and (another date) 13.
    for (int Item : {1, 2, 3, 4})
      Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY) values "
          "(0, 1, 'MON', " +
          std::to_string(Item) + ", 1)");
    // Juice needs confirmation but stands only on Tuesday's list and on the next day's request, so
    // it would show up if the weekday or the date were ignored.
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY) values (0, "
        "1, 'TUE', 13, 1)");
    Request(7, FixtureToday, "E", "D", "");
    Request(8, FixtureToday + 1, "E", "D", "");
    // The requests get their numbers from the database, so they are read back. Sorting by date
    // puts today's first, and each row comes as "number|date", from which the part before the bar
    // is taken below.
    const Rows IDs =
        Column("select Record_ID, Deliv_Date from EpisodicDeliveries order by Deliv_Date");
    for (const auto& [Request, Item] : {std::pair{IDs[0], 12}, std::pair{IDs[1], 13}})
      Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, ITEM_ID, QUANTITY) values "
          "(7, " +
          Request.substr(0, Request.find('|')) + ", 1, " + std::to_string(Item) + ", 1)");
  }
  // The texts are sorted, so the tests do not depend on the order in which the dialog lists its
  // items.
  std::vector<QString> Entries(TFormConfirmDeliveryItems& Dialog) {
    std::vector<QString> Texts;
    for (int I = 0; I < Dialog.CheckListItems()->count(); ++I)
      Texts.push_back(Dialog.CheckListItems()->item(I)->text());
    std::sort(Texts.begin(), Texts.end());
    return Texts;
  }
  // The blank after the name keeps "Soup" from also matching a longer word that begins with it.
  // Each entry that matches is checked, and one that does not exist is passed over in silence.
  void Check(TFormConfirmDeliveryItems& Dialog, const QString& Name) {
    for (int I = 0; I < Dialog.CheckListItems()->count(); ++I)
      if (Dialog.CheckListItems()->item(I)->text().startsWith(Name + " "))
        Dialog.CheckListItems()->item(I)->setCheckState(Qt::Checked);
  }
  // The name ends at the first double blank, so the single blanks in "Quart 2% Milk" are kept. The
  // names come in the order of the list.
  std::string Checked(TFormConfirmDeliveryItems& Dialog) {
    std::string Names;
    for (int I = 0; I < Dialog.CheckListItems()->count(); ++I)
      if (Dialog.CheckListItems()->item(I)->checkState() == Qt::Checked)
        Names += Dialog.CheckListItems()->item(I)->text().section("  ", 0, 0).toStdString() + ";";
    return Names;
  }
};

TEST_F(ConfirmItems, ListsTheItemsToConfirmAndGivesBothLists) {
  TFormConfirmDeliveryItems Dialog(Module(), "MON", FixtureToday);
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Confirm Delivery Items");
  EXPECT_TRUE(Dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  const QString Blanks(30, ' ');
  // An entry is the name, thirty blanks and the item's number and code. Bread is missing because
  // its code '-' asks for no confirmation, and Juice because it belongs to other days.
  EXPECT_EQ(Entries(Dialog),
            (std::vector<QString>{"Quart 2% Milk" + Blanks + "[1~O]",
                                  "Quart Whole Milk" + Blanks + "[2~A]", "Soup" + Blanks + "[4~S]",
                                  "Stew" + Blanks + "[12~S]"}));
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  Check(Dialog, "Quart 2% Milk");
  // The count follows the check boxes as they change, and OK is enabled once it is above zero.
  EXPECT_EQ(Dialog.iItemsChecked, 1);
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  Check(Dialog, "Quart Whole Milk");
  Check(Dialog, "Soup");
  Check(Dialog, "Stew");
  QTest::mouseClick(Dialog.ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Dialog.cWhichButton, "OKButton");
  // The code decides the list: 1~O goes to the ongoing one, 4~S and 12~S to the episodic one, and
  // 2~A to both.
  EXPECT_EQ(Dialog.cOngoingItemIDList, "1,2") << "O and A";
  EXPECT_EQ(Dialog.cEpisodicItemIDList, "2,4,12") << "A and S";
  // Closing the dialog also stores its position in the user's settings.
  EXPECT_TRUE(
      TIniFile(Module().UserIniFileName()).ValueExists("Form_Positions", "ConfirmDeliveryItems"));
}

TEST_F(ConfirmItems, CancelGivesNoItemsEvenWhenSomeWereChecked) {
  TFormConfirmDeliveryItems Dialog(Module(), "MON", FixtureToday);
  Dialog.show();
  // All four are checked first, so the empty lists below come from cancelling and not from having
  // nothing to give.
  Dialog.ActionCheckAllExecute();
  EXPECT_EQ(Dialog.iItemsChecked, 4);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
  EXPECT_EQ(Dialog.cWhichButton, "CancelButton");
  EXPECT_EQ(Dialog.cOngoingItemIDList, "");
  EXPECT_EQ(Dialog.cEpisodicItemIDList, "");
}

TEST_F(ConfirmItems, TheFilterChecksTheMatchingItems) {
  TFormConfirmDeliveryItems Dialog(Module(), "MON", FixtureToday);
  Dialog.show();
  // The filter ignores case: "milk" finds both names with "Milk" in them.
  QTest::keyClicks(Dialog.EditFilterValue(), "milk");
  QTest::mouseClick(Dialog.ButtonFilter(), Qt::LeftButton);
  EXPECT_EQ(Checked(Dialog), "Quart 2% Milk;Quart Whole Milk;");
  EXPECT_EQ(Dialog.EditFilterValue()->text(), "");
  EXPECT_EQ(Dialog.ButtonFilter()->text(), "Clear");
  EXPECT_EQ(Dialog.iItemsChecked, 2);
  // Unchecking leaves the entries enabled or disabled as the filter set them, which is how the
  // next action still knows the two milks.
  Dialog.ActionUncheckAllExecute();
  Dialog.Action("ActionCheckFiltered")->trigger();
  EXPECT_EQ(Checked(Dialog), "Quart 2% Milk;Quart Whole Milk;")
      << "the filtered ones are the enabled ones";
  // The edit box was emptied by the first click, so this one filters by nothing, and the button
  // changes back from "Clear".
  QTest::mouseClick(Dialog.ButtonFilter(), Qt::LeftButton);
  EXPECT_EQ(Checked(Dialog), "") << "an empty filter unchecks all";
  EXPECT_EQ(Dialog.ButtonFilter()->text(), "Filter");
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  Dialog.Action("ActionClearFilter")->trigger();
  Dialog.Action("ActionCheckFiltered")->trigger();
  EXPECT_EQ(Checked(Dialog), "") << "Clear Filter leaves no entry enabled";
}

class DriverMessages : public PreparationDialogs {
 protected:
  cairn::TCairnTable& Config() { return *Module().TableConfig; }
  // Reads the stored value by SQL and not from the table's current record, so an edit that was not
  // posted does not appear. Config must have a row, since the first is taken without a check.
  std::string Stored(const char* Field) {
    return Column(std::string("select ") + Field + " from Config")[0];
  }
};

TEST_F(DriverMessages, ClosingWithAnEditAsksWhetherToSaveIt) {
  // The table has to be closed at the start, so that the dialog opens it itself and must close it
  // again.
  if (Config().Active()) Module().CloseTable(Config());
  const struct {
    TPromptAnswer Answer;
    bool StaysOpen;
    const char* Stored;
  } Cases[] = {{paCancel, true, ""}, {paNo, false, ""}, {paYes, false, "Side door"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Answer);
    TFormEditDeliveryReportMessages Dialog(Module());
    Dialog.show();
    EXPECT_FALSE(Dialog.lConfigOpen);
    ASSERT_TRUE(Config().Active()) << "opened for the dialog";
    QTest::keyClicks(Dialog.DBRichEditBottom(), "Side door");
    // Typing alone puts the table into its edit state, and the question on closing is about that
    // pending edit.
    ASSERT_EQ(Config().State(), cairn::dsEdit);
    Prompt.Expect(pkConfirmation, SaveDriverMessagesText, C.Answer);
    Dialog.close();
    EXPECT_EQ(Dialog.isVisible(), C.StaysOpen);
    if (C.StaysOpen) {
      // Cancel at the question left the dialog open with the edit still pending. This button drops
      // it, and no second question is expected.
      QTest::mouseClick(Dialog.findChild<QPushButton*>("BitBtnCancel"), Qt::LeftButton);
      EXPECT_FALSE(Dialog.isVisible());
    }
    EXPECT_EQ(Stored("DELIV_REPORT_MSG_BOT"), C.Stored);
    EXPECT_FALSE(Config().Active()) << "closed again, as it was before";
  }
}

TEST_F(DriverMessages, TheFontGoesToTheTopSelectionElseTheBottomOne) {
  // Here the table is open beforehand, the opposite of the test above, so the dialog must leave it
  // open.
  Module().OpenTable(Config(), false);
  Run("update Config set DELIV_REPORT_MSG_TOP = 'Top text', DELIV_REPORT_MSG_BOT = 'Bottom text'");
  // The texts were written by SQL behind the open table, which must read them again before the
  // dialog shows them.
  Config().Refresh();
  TFormEditDeliveryReportMessages Dialog(Module());
  Dialog.show();
  EXPECT_TRUE(Dialog.lConfigOpen);
  EXPECT_EQ(Dialog.DBRichEditTop()->toPlainText(), "Top text");
  // This function takes the place of the font dialog: it changes the font and the colour it is
  // handed, and true stands for OK.
  Dialog.FontDialog = [](QFont& Font, QColor& Colour) {
    Font.setFamily("Courier New");
    Font.setBold(true);
    Colour = Qt::red;
    return true;
  };
  // Qt hands out a copy of the cursor, so a selection made on it has no effect until it is set
  // back.
  QTextCursor Bottom = Dialog.DBRichEditBottom()->textCursor();
  Bottom.select(QTextCursor::Document);
  Dialog.DBRichEditBottom()->setTextCursor(Bottom);
  Dialog.Action("ActionSelectFont")->trigger();
  EXPECT_EQ(Dialog.DBRichEditBottom()->textCursor().charFormat().fontWeight(), QFont::Bold)
      << "no top selection: the bottom's";
  QTextCursor Top = Dialog.DBRichEditTop()->textCursor();
  // Now both boxes have a selection, the top one just the word at the cursor. The top must win, so
  // its text turns red.
  Top.select(QTextCursor::WordUnderCursor);
  Dialog.DBRichEditTop()->setTextCursor(Top);
  Dialog.Action("ActionSelectFont")->trigger();
  EXPECT_EQ(Dialog.DBRichEditTop()->textCursor().charFormat().foreground().color(),
            QColor(Qt::red));
  QTest::mouseClick(Dialog.findChild<QPushButton*>("BitBtnOK"), Qt::LeftButton);
  // The texts went in plain above; saving writes them with their formatting, so the field no
  // longer begins with the words themselves.
  EXPECT_TRUE(Stored("DELIV_REPORT_MSG_TOP").starts_with("{\\rtf")) << "kept as rich text";
  EXPECT_TRUE(Stored("DELIV_REPORT_MSG_BOT").starts_with("{\\rtf"));
  EXPECT_TRUE(Config().Active()) << "left open, as it was";
}

TEST_F(PreparationDialogs, TheQuickEditKeepsItsPlaceWhenClickedOn) {
  TFormQuickEditClient Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Quick Edit");
  EXPECT_FALSE(
      TIniFile(Module().UserIniFileName()).ValueExists("Form_Positions", "FormQuickEditClient"));
  // The point near the corner is meant to hit the form itself and not a control on it. Showing the
  // form stored no position, so the entry found next comes from this click.
  QTest::mouseClick(&Dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_TRUE(
      TIniFile(Module().UserIniFileName()).ValueExists("Form_Positions", "FormQuickEditClient"));
  const QStringList Days = {"Monday", "Tuesday",   "Wednesday", "Thursday",
                            "Friday", "Sataurday", "Sunday"};
  for (const QString& Day : Days) {
    bool Found = false;
    // The boxes are found by their captions, so the names of the controls and their order do not
    // matter.
    for (QCheckBox* Box : Dialog.findChildren<QCheckBox*>()) Found = Found || Box->text() == Day;
    EXPECT_TRUE(Found) << Day.toStdString();
  }
}

}  // namespace
}  // namespace bv
