// The shared data-entry controls as staff meet them, on a real client row: a value its field
// refuses is told at the field, a date is the date typed, text stops at what the field holds,
// numbers refuse letters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/diagnostic_log.h"
#include "app/ui/application.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/field_cell_delegate.h"
#include "app/ui/form_error_notification.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

// Uses a fixed format of its own, so the result does not depend on the short date format that a
// test puts in force.
std::string Day(const cairn::TField& Field) {
  return Field.IsNull() ? "null" : cairn::FormatDateTime("yyyy-mm-dd", Field.AsDateTime());
}

// Gives a test one posted client row, a data source on it and an empty window for the controls. A
// test binds its controls with Bound, calls Show once they are all in place, and then types into
// them. Message boxes go through the scripted prompt, while errors that escape a control end in
// the two counters, which are expected to stay at zero.
class FieldControls : public TAppTest {
 protected:
  void SetUp() override {
    // Kept because the exception handler set below needs the module when it is called later.
    Module = &OpenDataModule();
    Clients.SetSessionName("CairnSession1");
    Clients.SetDatabaseName("Brondevalle");
    Clients.SetTableName("Clients");
    Clients.Open();
    Clients.Append();
    Clients.FieldByName("LAST_NAME")->SetAsString("Moreau");
    Clients.FieldByName("PRE_NAME")->SetAsString("Ms.");
    Clients.FieldByName("DOB")->SetAsDateTime(cairn::EncodeDate(1950, 2, 13));
    Clients.FieldByName("NUMBER_IN_HOUSEHOLD")->SetAsInteger(2);
    Clients.Post();
    Source.SetDataSet(&Clients);
    // The program's own handler of errors nobody caught, with its report and screenshot counted:
    // a typing mistake must never reach it.
    BrondevalleApp()->SetOnException(
        [this](const std::exception_ptr& E) { AppException(*Module, E); });
    // An empty image will do, as it is the number of calls that is looked at.
    SetScreenGrabber([this] {
      ++Screenshots;
      return QImage();
    });
    SetReportPresenter([this](TFormErrorNotification&) { ++Reports; });
    Window = std::make_unique<QWidget>();
    Window->setWindowTitle("Client Details");
    Layout = new QVBoxLayout(Window.get());
  }
  // The window goes first and takes its controls along while the table and the source they are
  // bound to still exist. The handlers are cleared next: they are held outside the fixture and
  // captured its address, so they must not outlive it.
  void TearDown() override {
    Window.reset();
    BrondevalleApp()->SetOnException({});
    SetScreenGrabber({});
    SetReportPresenter({});
    // A test may end with its row still being edited, as after a calendar pick that is not posted
    // or an assertion that stopped it early. The change is dropped before the table closes.
    if (Clients.State() != cairn::dsBrowse) Clients.Cancel();
    Clients.Close();
    TAppTest::TearDown();
  }
  // A template, so that the caller gets its own control type back and can go on using it. Adding
  // the control to the layout also makes it a child of the window, which deletes it.
  template <class T>
  T* Bound(T* Control, const char* Field) {
    Control->SetDataSource(&Source);
    Control->SetDataField(Field);
    Layout->addWidget(Control);
    return Control;
  }
  // Call it after the controls are added. The extra edit gives even a lone control somewhere to
  // send the focus; without it Tab would not leave the control, and what happens on leaving would
  // go untested.
  void Show() {
    Layout->addWidget(new QLineEdit(Window.get()));  // where Tab goes
    Window->show();
    // Qt reports a focus widget for the active window, so the focus checks depend on this and on
    // the wait below.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  // Each character as a key of its own (QTest's own typing knows only Latin-1).
  static void Type(QWidget* Control, const QString& Keys) {
    for (const QChar C : Keys)
      if (C.unicode() < 0x80)
        QTest::keyClick(Control, C.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, Control, Qt::Key_unknown, QString(C), Qt::NoModifier);
  }
  // Types Keys over the control's text, as a user does (nothing: deletes it), then leaves it.
  static void TypeOver(QWidget* Control, const QString& Keys, bool Leave = true) {
    // Selecting everything makes the first key replace the old text. Typing nothing would leave it
    // there, hence the Delete key for empty Keys. With Leave false the focus stays, and a test can
    // look at the text before the control is left.
    Control->setFocus();
    QTest::keyClick(Control, Qt::Key_A, Qt::ControlModifier);
    if (Keys.isEmpty())
      QTest::keyClick(Control, Qt::Key_Delete);
    else
      Type(Control, Keys);
    if (Leave) QTest::keyClick(Control, Qt::Key_Tab);
  }
  // Counts a focus inside a child of the control as well, and gives false when nothing has the
  // focus.
  static bool Focused(QWidget* Control) {
    QWidget* Now = QApplication::focusWidget();
    return Now == Control || (Now && Control->isAncestorOf(Now));
  }
  // The message the field itself gives for the text.
  std::string Refusal(const char* Field, const char* Text) {
    // Puts the text into the field directly, without a control, and keeps what the exception says.
    // If the field accepts the text the result is empty, so a caller has to check for that. Cancel
    // runs in both cases and leaves the row as it was.
    Clients.Edit();
    std::string Message;
    try {
      Clients.FieldByName(Field)->SetAsString(Text);
    } catch (const std::exception& E) {
      Message = E.what();
    }
    Clients.Cancel();
    return Message;
  }

  TDataModule1* Module = nullptr;
  TCairnTable Clients;
  cairn::TDataSource Source;
  std::unique_ptr<QWidget> Window;
  QVBoxLayout* Layout = nullptr;
  int Screenshots = 0;
  int Reports = 0;
};

TEST_F(FieldControls, ARefusedValueIsToldAtItsFieldAndTheRowIsUnchanged) {
  Clients.FieldByName("LAST_NAME")->SetRequired(true);
  Clients.FieldByName("PRE_NAME")->SetRequired(true);
  // The range has to be set before the table of cases is built, because Refusal asks the field
  // there what it says about 0, which is below the minimum of 1.
  auto* Household = static_cast<cairn::TIntegerField*>(Clients.FieldByName("NUMBER_IN_HOUSEHOLD"));
  Household->SetMinValue(1);
  Household->SetMaxValue(20);
  auto* Name = Bound(new TDBEdit(Window.get()), "LAST_NAME");
  auto* Number = Bound(new TDBEdit(Window.get()), "NUMBER_IN_HOUSEHOLD");
  auto* Birth = Bound(new TDBDateEdit(Window.get()), "DOB");
  auto* Title = new TDBComboBox(Window.get());
  Title->SetFreeText();
  Bound(Title, "PRE_NAME");
  Show();
  // One case for each kind of control. The date is impossible in either order: there is no month
  // 31, and February has no day 31.
  const struct {
    const char* Kind;
    QWidget* Control;
    const char* Field;
    QString Keys;
    std::string Message;
  } Cases[] = {
      {"text edit, required", Name, "LAST_NAME", "",
       cairn::FormatDbText(cairn::SFieldRequired,
                           {Clients.FieldByName("LAST_NAME")->DisplayName()})},
      {"number edit, out of range", Number, "NUMBER_IN_HOUSEHOLD", "0",
       Refusal("NUMBER_IN_HOUSEHOLD", "0")},
      {"date edit, impossible date", Birth, "DOB", "31/02/1950",
       "'31/02/1950' is not a valid date"},
      {"free-text pick list, required", Title, "PRE_NAME", "",
       cairn::FormatDbText(cairn::SFieldRequired,
                           {Clients.FieldByName("PRE_NAME")->DisplayName()})},
  };
  // An empty message would be found in any log line and make the count below meaningless.
  ASSERT_FALSE(Cases[1].Message.empty());
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Kind);
    const std::string Before = Clients.FieldByName(Case.Field)->AsString();
    // Forgets the boxes of the case before, so that exactly one caption is expected further down.
    Prompt.Clear();
    Prompt.Expect(pkWarning, Case.Message);
    SetLogCapture(true);
    TypeOver(Case.Control, Case.Keys);
    const std::vector<std::string> Log = TakeCapturedLog();
    SetLogCapture(false);
    EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
    ASSERT_EQ(Prompt.Captions().size(), 1u);
    EXPECT_EQ(Prompt.Captions()[0], "Client Details");
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                            [&](const std::string& Line) {
                              return Line.find(Case.Message) != std::string::npos;
                            }),
              1)
        << "one line logged: " << ::testing::PrintToString(Log);
    EXPECT_TRUE(Focused(Case.Control)) << "the focus is back at the mistake";
    // The text and date edits are line edits themselves, whereas the pick list holds one inside.
    auto* Edit = qobject_cast<QLineEdit*>(Case.Control);
    if (!Edit) Edit = static_cast<QComboBox*>(Case.Control)->lineEdit();
    EXPECT_EQ(Edit->text(), Case.Keys) << "the text kept for correction";
    // The refused text is selected, so the next key typed replaces it.
    EXPECT_EQ(Edit->selectedText(), Case.Keys);
    EXPECT_EQ(Clients.FieldByName(Case.Field)->AsString(), Before);
    // A post that would write it stops quietly: the same box, no error.
    Prompt.Expect(pkWarning, Case.Message);
    // Posting makes the control try its text once more. The second refusal uses up the second
    // expected box and comes out as EAbort, not as an error that would lead to a report.
    EXPECT_THROW(Clients.Post(), cairn::EAbort);
    EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
    EXPECT_EQ(Clients.FieldByName(Case.Field)->AsString(), Before);
    // Takes the row out of editing, so the next case starts from the posted values.
    Clients.Cancel();
  }
  EXPECT_EQ(Reports, 0) << "no error report";
  EXPECT_EQ(Screenshots, 0) << "no screenshot";
  // A value the field takes is written on leaving.
  Prompt.Clear();
  // 7 lies within 1 to 20. It is in the field as soon as the control is left, before the post.
  TypeOver(Number, "7");
  EXPECT_EQ(Clients.FieldByName("NUMBER_IN_HOUSEHOLD")->AsInteger(), 7);
  Clients.Post();
  EXPECT_TRUE(Prompt.Asked().empty());
}

TEST_F(FieldControls, AGridCellRefusesAWrongValueInTheCell) {
  QTableWidget Grid(1, 2);
  Grid.setWindowTitle("Batch Walk-Ins");
  Grid.setItem(0, 0, new QTableWidgetItem("2/13/2026"));
  Grid.setItem(0, 1, new QTableWidgetItem("3"));
  // A view does not own its delegate, so the grid is made its parent and deletes it.
  auto* Cells = new TFieldCellDelegate(&Grid);
  Cells->SetColumn(0, {TFieldCellDelegate::ckDate, 0, {}, {}, false});
  // The 1 and the 9 are the limits named in the refusal of "0" below.
  Cells->SetColumn(1, {TFieldCellDelegate::ckWholeNumber, 0, 1, 9, false});
  Grid.setItemDelegate(Cells);
  Grid.show();
  Grid.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Grid));
  const struct {
    int Column;
    QString Keys;
    std::string Message;
  } Cases[] = {
      {0, "31/02/2026", "'31/02/2026' is not a valid date"},
      {0, "", "Please enter a date."},
      {1, "0", "'0' is not a valid value here. A whole number from 1 to 9."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Keys.toStdString());
    const QString Before = Grid.item(0, Case.Column)->text();
    Grid.setCurrentCell(0, Case.Column);
    Grid.editItem(Grid.item(0, Case.Column));
    // Opening the cell moves the focus into its editor, which is how the test gets hold of it. The
    // editor must be the date edit in column 0 and must not be one in column 1.
    auto* Editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Case.Column == 0, qobject_cast<TDBDateEdit*>(Editor) != nullptr)
        << "the shared date edit";
    Prompt.Clear();
    Prompt.Expect(pkWarning, Case.Message);
    // TypeOver ends with Tab, which would normally store the value and close the editor; the
    // refusal has to stop both.
    TypeOver(Editor, Case.Keys);
    EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
    EXPECT_EQ(Prompt.Captions().at(0), "Batch Walk-Ins");
    EXPECT_EQ(QApplication::focusWidget(), Editor) << "the editor stays open";
    EXPECT_EQ(Grid.item(0, Case.Column)->text(), Before) << "nothing reaches the grid";
    QTest::keyClick(Editor, Qt::Key_Escape);
    // Runs whatever the closing editor has left in the queue, so a late second message would still
    // be counted.
    QApplication::processEvents();
    EXPECT_EQ(Prompt.Asked().size(), 1u) << "Escape abandons the cell without a second word";
    EXPECT_EQ(Grid.item(0, Case.Column)->text(), Before);
  }
  // A good value goes in, the date as it was read.
  Grid.setCurrentCell(0, 0);
  Grid.editItem(Grid.item(0, 0));
  Prompt.Clear();
  // The two-digit year is read as 2026, and the cell receives the date written out in full.
  TypeOver(QApplication::focusWidget(), "3/1/26");
  EXPECT_EQ(Grid.item(0, 0)->text(), "3/1/2026");
  EXPECT_TRUE(Prompt.Asked().empty());
  EXPECT_EQ(Reports, 0);
}

TEST_F(FieldControls, TheDateEditStoresTheDateTypedByTheLocale) {
  auto* Birth = Bound(new TDBDateEdit(Window.get()), "DOB");
  Show();
  // The reference stays in use across the posts below, so each check reads the current value of
  // the same field.
  cairn::TField& DOB = *Clients.FieldByName("DOB");
  EXPECT_EQ(Birth->text(), "2/13/1950");
  // The first two cases type the same keys: month first they mean January 5, day first May 1. Of
  // the short years, 27 becomes 2027 and 89 becomes 1989.
  const struct {
    const char* Format;
    QString Keys;
    const char* Stored;
    QString Shown;
  } Cases[] = {
      // Typed over another date, the day and the month land where typed.
      {"m/d/yyyy", "01/05/2027", "2027-01-05", "1/5/2027"},
      {"dd/mm/yyyy", "01/05/2027", "2027-05-01", "01/05/2027"},
      // A two-digit year by the century rule, shown as read.
      {"m/d/yyyy", "5/1/27", "2027-05-01", "5/1/2027"},
      {"m/d/yyyy", "5/1/89", "1989-05-01", "5/1/1989"},
      {"m/d/yyyy", "Feb 13 1950", "1950-02-13", "2/13/1950"},
      // Empty is a null date where the field allows it.
      {"m/d/yyyy", "", "null", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Keys.toStdString() + " in " + Case.Format);
    // Starts from the settings in force and changes the date format alone. The override is a local
    // of the loop body, so it covers the typing, the display and the post of its case.
    cairn::TFormatSettings Settings = cairn::FormatSettings();
    Settings.ShortDateFormat = Case.Format;
    cairn::TFormatSettingsOverride Locale(Settings);
    Prompt.Clear();
    TypeOver(Birth, Case.Keys);
    EXPECT_TRUE(Prompt.Asked().empty()) << ::testing::PrintToString(Prompt.Asked());
    // Leaving the edit has already written the date. It is compared again after the post, which
    // must not read the shown text back as another day.
    EXPECT_EQ(Day(DOB), Case.Stored);
    EXPECT_EQ(Birth->text(), Case.Shown);
    Clients.Post();
    EXPECT_EQ(Day(DOB), Case.Stored) << "saved as shown";
  }
  // The calendar drops down on Alt+Down; Enter picks the day it has moved to.
  TypeOver(Birth, "3/14/2026");
  Clients.Post();
  Birth->setFocus();
  QTest::keyClick(Birth, Qt::Key_Down, Qt::AltModifier);
  QCalendarWidget* Calendar = Birth->Calendar();
  ASSERT_NE(Calendar, nullptr);
  EXPECT_EQ(Calendar->selectedDate(), QDate(2026, 3, 14));
  // The calendar may pass its focus on to an inner widget; the keys have to go where the focus
  // would be.
  QWidget* Days = Calendar->focusProxy() ? Calendar->focusProxy() : Calendar;
  // One step to the right moves from March 14 to March 15, and Enter then writes that day to the
  // field while the focus is back in the edit.
  QTest::keyClick(Days, Qt::Key_Right);
  QTest::keyClick(Days, Qt::Key_Return);
  EXPECT_EQ(Birth->Calendar(), nullptr) << "closed by the pick";
  EXPECT_EQ(Day(DOB), "2026-03-15");
  EXPECT_EQ(Birth->text(), "3/15/2026");
  EXPECT_TRUE(Focused(Birth));
  // Escape closes it and keeps the date.
  QTest::keyClick(Birth, Qt::Key_F4);
  ASSERT_NE(Birth->Calendar(), nullptr);
  // Fetched again, because the earlier pointer belongs to the calendar that the pick closed.
  Calendar = Birth->Calendar();
  QTest::keyClick(Calendar->focusProxy() ? Calendar->focusProxy() : Calendar, Qt::Key_Escape);
  EXPECT_EQ(Birth->Calendar(), nullptr);
  EXPECT_EQ(Day(DOB), "2026-03-15");
  EXPECT_TRUE(Prompt.Asked().empty());
}

TEST_F(FieldControls, APlainDateEditRefusesItsRangeWithTheWindowsText) {
  // Bound to no field, so the range and the question whether empty is allowed are settled by the
  // edit's own settings.
  auto* Start = new TDBDateEdit(Window.get());
  Layout->addWidget(Start);
  Show();
  // One day above the minimum set next, so the edit starts with a date that its range accepts.
  Start->setDate(QDate(2026, 3, 16));
  Start->setMinimumDate(QDate(2026, 3, 15));
  Start->SetRangeTexts("The start date cannot be in the past.", "");
  QList<QDate> Changes;
  // Connected after the first date is set, so the list holds just the changes made by typing.
  QObject::connect(Start, &TDBDateEdit::dateChanged, [&](const QDate& D) { Changes << D; });
  Prompt.Expect(pkWarning, "The start date cannot be in the past.");
  TypeOver(Start, "3/1/2026");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_TRUE(Focused(Start));
  EXPECT_EQ(Start->text(), "3/1/2026");
  EXPECT_FALSE(Start->date().isValid()) << "no date while the text is refused";
  // A refused date is not announced: a listener hears nothing until a valid one is read.
  EXPECT_TRUE(Changes.isEmpty());
  // Enter reads the date before the window's default button sees it.
  Prompt.Clear();
  // The edit is not left here, since Tab would read the date itself and hide what Enter does.
  TypeOver(Start, "3/20/26", false);
  QTest::keyClick(Start, Qt::Key_Return);
  EXPECT_EQ(Start->date(), QDate(2026, 3, 20));
  EXPECT_EQ(Start->text(), "3/20/2026");
  EXPECT_EQ(Changes, QList<QDate>{QDate(2026, 3, 20)});
  // Empty is refused unless the window allows it.
  Prompt.Expect(pkWarning, "Please enter a date.");
  TypeOver(Start, "");
  EXPECT_TRUE(Prompt.Failures().empty());
  // The refused edit still has the focus and is still empty. Once empty is allowed, the same Tab
  // goes through and the change is announced as an invalid QDate.
  Start->SetAllowEmpty(true);
  Prompt.Clear();
  QTest::keyClick(Start, Qt::Key_Tab);
  EXPECT_TRUE(Prompt.Asked().empty());
  EXPECT_EQ(Changes.last(), QDate());
}

TEST_F(FieldControls, TextStopsAtTheFieldsSizeAndTakesOnlyTheCodePage) {
  auto* Name = Bound(new TDBEdit(Window.get()), "LAST_NAME");
  Show();
  const int Size = Clients.FieldByName("LAST_NAME")->Size();
  // The texts and lengths below are worked out for 25 characters, so another field size must stop
  // the test here.
  ASSERT_EQ(Size, 25);
  const QString Long = "Abercrombie-Featherstonehaugh-Wolfeschlegelsteinhausenbe";
  ASSERT_EQ(Long.size(), 56);
  TypeOver(Name, Long, false);
  EXPECT_EQ(Name->text(), Long.left(25)) << "typing stops at the size";
  // The validator remembers its latest refusal, which is how the test reads the words shown to the
  // user.
  auto* Limits = qobject_cast<const TTextLimitValidator*>(Name->validator());
  ASSERT_NE(Limits, nullptr);
  EXPECT_EQ(Limits->LastRefusal(), "At most 25 characters fit here.");
  // A character the stored code page lacks is refused as it is typed; its own ones are taken.
  TypeOver(Name, QString::fromUtf8("Wałęsa"), false);
  // Both "ł" and "ę" are dropped while the letters around them stay. The message names "ę", the
  // later of the two.
  EXPECT_EQ(Name->text(), "Wasa");
  EXPECT_EQ(Limits->LastRefusal(), QString::fromUtf8("The character \"ę\" cannot be stored here."));
  TypeOver(Name, QString::fromUtf8("Müller-Lüdenscheidt"), false);
  EXPECT_EQ(Name->text(), QString::fromUtf8("Müller-Lüdenscheidt"));
  // A pasted text is cut at the size and cleaned, with the same tooltip.
  QApplication::clipboard()->setText(
      QString::fromUtf8("Łukasiewicz-Szymańska-Wiśniewska-Kowalczyk"));
  QTest::keyClick(Name, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Name, Qt::Key_V, Qt::ControlModifier);
  // Cleaning comes before cutting. Without "Ł", "ń" and "ś" the first 25 remaining characters end
  // in "Winie"; cut first, the text would have ended at "Wi", three characters short.
  EXPECT_EQ(Name->text(), QString::fromUtf8("ukasiewicz-Szymaska-Winie"));
  // One paste can be refused for two reasons, and the message has to give both.
  EXPECT_TRUE(Limits->LastRefusal().contains("At most 25 characters fit here."));
  EXPECT_TRUE(Limits->LastRefusal().contains(QString::fromUtf8("Ł")));
  QTest::keyClick(Name, Qt::Key_Tab);
  Clients.Post();
  // The stored bytes are turned back into Unicode for the comparison, so a character lost on the
  // way to the table would show.
  EXPECT_EQ(ToQString(Clients.FieldByName("LAST_NAME")->AsString()), Name->text())
      << "the saved name is the shown one";
}

TEST_F(FieldControls, NumbersRefuseLettersAsTheyAreTypedWithTheRangeInATooltip) {
  auto* Weight = Bound(new TDBEdit(Window.get()), "USUAL_WEIGHT");
  // A local although the layout makes it a child of the window: it is destroyed at the end of the
  // test, before TearDown deletes the window, and leaves its parent by itself.
  QSpinBox Stop;
  Stop.setRange(0, 9999);
  Layout->addWidget(&Stop);
  Show();
  EXPECT_EQ(Weight->toolTip(), "A whole number from -32768 to 32767.");
  // The "x" and the "o" are refused one by one and the digits around them go in, which leaves 165.
  TypeOver(Weight, "1x6o5", false);
  EXPECT_EQ(Weight->text(), "165");
  auto* Numbers = qobject_cast<const TNumberValidator*>(Weight->validator());
  ASSERT_NE(Numbers, nullptr);
  // The refusal repeats the range that the tooltip shows before anything is typed.
  EXPECT_EQ(Numbers->LastRefusal(), "A whole number from -32768 to 32767.");
  QTest::keyClick(Weight, Qt::Key_Tab);
  EXPECT_EQ(Clients.FieldByName("USUAL_WEIGHT")->AsInteger(), 165);
  Clients.Post();
  // Spin boxes alike, with their own range.
  Stop.setFocus();
  QTest::keyClick(&Stop, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&Stop, "4q2");
  EXPECT_EQ(Stop.text(), "42");
  // The text is made from the limits given to setRange, in the same words as for a bound number.
  EXPECT_EQ(SpinBoxRangeText(Stop), "A whole number from 0 to 9999.");
  EXPECT_TRUE(Prompt.Asked().empty());
}

}  // namespace
}  // namespace bv
