// The archive window, driven as staff do: its dates and captions per action, OK enabled by a
// checked entry and an action, the dates keeping their order, and a run from OK.
#include "admin/ui/form_archive_options.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "admin/archive_rules.h"
#include "admin/ui/admin_windows.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ArchiveOptionsWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Clock.SetNow(cairn::EncodeDate(2026, 12, 25) + cairn::EncodeTime(9, 30, 0, 0));
    SignIn("A");
    Window = std::make_unique<TFormArchiveOptions>(Module());
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void ChooseAction(int Index) {
    Window->RzComboBoxAction()->setFocus();
    QTest::keyClick(Window->RzComboBoxAction(), Qt::Key_Home);
    for (int I = 0; I < Index; ++I) QTest::keyClick(Window->RzComboBoxAction(), Qt::Key_Down);
  }
  // Clicks an entry's check box.
  void ToggleEntry(int Row) {
    QListWidget* List = Window->CheckListFileNames();
    const QRect Rect = List->visualItemRect(List->item(Row));
    QTest::mouseClick(
        List->viewport(), Qt::LeftButton, {},
        QPoint(Rect.left() + List->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 3,
               Rect.center().y()));
  }
  int ArchivedSuspensions() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText("select count(*) from Archived_Suspends");
    Query.Open();
    const int Count = Query.Fields()[0]->AsInteger();
    Query.Close();
    return Count;
  }
  std::unique_ptr<TFormArchiveOptions> Window;
};

TEST_F(ArchiveOptionsWindow, CaptionsFollowTheActionAndOKWantsAnEntryAndAnAction) {
  EXPECT_EQ(Window->windowTitle(), "Archive Options");
  EXPECT_EQ(Window->DateTimePickerStart()->date(), QDate(2024, 12, 25));  // today - 730
  EXPECT_EQ(Window->DateTimePickerEnd()->date(), QDate(2025, 12, 25));    // today - 365
  EXPECT_FALSE(Window->ButtonOK()->isEnabled());
  EXPECT_EQ(Window->ButtonOK()->text(), "&OK");
  EXPECT_EQ(Window->ButtonClose()->text(), "&Close");
  QStringList Entries;
  for (int I = 0; I < Window->CheckListFileNames()->count(); ++I)
    Entries << Window->CheckListFileNames()->item(I)->text();
  EXPECT_EQ(Entries, (QStringList{"Deliveries", "Delivered Items", "Delivery Suspensions",
                                  "Scheduled/Episodic Delivery Requests",
                                  "Case Management/Nutritional Counseling", "Log-In Activity"}));

  ToggleEntry(2);
  EXPECT_EQ(Window->CheckListFileNames()->item(2)->checkState(), Qt::Checked);
  EXPECT_FALSE(Window->ButtonOK()->isEnabled());  // no action yet
  struct TCase {
    int Action;
    const char *Start, *End, *Files;
    bool DatesEnabled;
  };
  for (const TCase& Case : std::vector<TCase>{
           {1, "&Earliest Date to Restore:", "&Last Date to Restore:", "&Files to Restore:", true},
           {2, "", "", "&Statistics on:", false},
           {0, "&Earliest Date to Archive:", "&Last Date to Archive:", "&Files to Archive:", true},
       }) {
    ChooseAction(Case.Action);
    SCOPED_TRACE(Case.Action);
    EXPECT_EQ(Window->RzComboBoxAction()->currentIndex(), Case.Action);
    EXPECT_EQ(Window->LabelStart()->text(), Case.Start);
    EXPECT_EQ(Window->LabelEnd()->text(), Case.End);
    EXPECT_EQ(Window->LabelFiles()->text(), Case.Files);
    EXPECT_EQ(Window->DateTimePickerStart()->isEnabled(), Case.DatesEnabled);
    EXPECT_EQ(Window->DateTimePickerEnd()->isEnabled(), Case.DatesEnabled);
    EXPECT_TRUE(Window->ButtonOK()->isEnabled());
  }
  ToggleEntry(2);
  EXPECT_FALSE(Window->ButtonOK()->isEnabled());  // nothing checked

  // A start past the end takes the end along, and an end before the start the start.
  Window->DateTimePickerStart()->setDate(QDate(2026, 3, 1));
  EXPECT_EQ(Window->DateTimePickerEnd()->date(), QDate(2026, 3, 1));
  Window->DateTimePickerEnd()->setDate(QDate(2020, 1, 5));
  EXPECT_EQ(Window->DateTimePickerStart()->date(), QDate(2020, 1, 5));
}

TEST_F(ArchiveOptionsWindow, TypedDatesAreReadAndRefusedWhereTheyAreTyped) {
  Run("insert into Suspends (Person_ID, Stop_Dt) values (7, '2025-03-03')");
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  const auto Type = [](TDBDateEdit* Edit, const QString& Text) {
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  };
  TDBDateEdit* Start = Window->DateTimePickerStart();
  TDBDateEdit* End = Window->DateTimePickerEnd();
  // A start typed past the end takes the end along; an end typed before the start takes the
  // start back.
  Type(Start, "1/15/2026");
  EXPECT_EQ(End->date(), QDate(2026, 1, 15));
  Type(End, "3/1/2025");
  EXPECT_EQ(Start->date(), QDate(2025, 3, 1));
  Type(End, "3/31/2025");
  EXPECT_EQ(Start->date(), QDate(2025, 3, 1));
  // An impossible date is refused at its edit, and again by OK, which then moves nothing.
  ChooseAction(0);
  ToggleEntry(2);
  Prompt.Expect(pkWarning, "'2/29/2025' is not a valid date");
  Type(Start, "2/29/2025");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_EQ(QApplication::focusWidget(), Start);
  Prompt.Expect(pkWarning, "'2/29/2025' is not a valid date");
  Window->ButtonOK()->click();  // as its mnemonic does: the focus stays
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_EQ(ArchivedSuspensions(), 0);
  // Corrected, the run takes the typed range.
  Type(Start, "3/1/2025");
  Prompt.Expect(pkInformation, CompletedArchiveText);
  Window->ButtonOK()->click();  // as its mnemonic does: the focus stays
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_EQ(ArchivedSuspensions(), 1);
}

TEST_F(ArchiveOptionsWindow, OKArchivesTheCheckedEntriesAndStaysOpen) {
  Run("insert into Suspends (Person_ID, Stop_Dt) values (7, '2025-03-03')");
  Run("insert into Suspends (Person_ID, Stop_Dt) values (7, '2026-03-03')");
  ChooseAction(0);
  ToggleEntry(2);
  Prompt.Expect(pkInformation, CompletedArchiveText);
  QTest::mouseClick(Window->ButtonOK(), Qt::LeftButton);
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select Stop_Dt from Archived_Suspends");
  Query.Open();
  ASSERT_EQ(Query.RecordCount(), 1);
  EXPECT_EQ(Query.Fields()[0]->AsString(), "3/3/2025");
  Query.Close();
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->ButtonOK()->isEnabled());

  // The program opens it by its class name.
  RegisterAdminWindows();
  std::unique_ptr<QDialog> Opened =
      TWindowCatalogue::Instance().CreateDialog("TFormArchiveOptions", Module(), nullptr);
  ASSERT_TRUE(Opened);
  EXPECT_TRUE(dynamic_cast<TFormArchiveOptions*>(Opened.get()));
}

}  // namespace
}  // namespace bv
