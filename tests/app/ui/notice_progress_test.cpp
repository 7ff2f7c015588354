// A long loop's progress in the notice window: modal while it runs, its count and percent, and
// Cancel (the button or Escape) ending the loop.
#include "app/notice_progress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/form_message.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

// Routes the data module's three progress hooks to one TFormMessage. TNoticeProgress is given only
// the data module, so what it reports reaches the window through these hooks, and the answer of
// StepProgress travels back the same way.
class NoticeProgress : public testing::TAppTest {
 protected:
  void SetUp() override {
    TDataModuleHooks Hooks;
    Hooks.BeginProgress = [this](const std::string& Title, int64_t Total, bool CanCancel) {
      Notice.BeginProgress(Title, Total, CanCancel);
    };
    Hooks.StepProgress = [this](int64_t Done, int64_t Total, const std::string& Step) {
      return Notice.StepProgress(Done, Total, Step);
    };
    Hooks.EndProgress = [this] { Notice.EndProgress(); };
    OpenDataModule(Hooks);
  }
  TFormMessage Notice;
};

TEST_F(NoticeProgress, ShowsCountAndPercentModallyUntilTheLoopEnds) {
  {
    // The inner block bounds the life of Progress: leaving it is what closes the window and
    // restores the cursor, checked right after.
    TNoticeProgress Progress(*FDataModule, "Preparing deliveries", 4, false);
    EXPECT_TRUE(Notice.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &Notice) << "other windows take no input";
    EXPECT_EQ(Notice.Label1()->text(), "Preparing deliveries");
    EXPECT_FALSE(Notice.ButtonCancel()->isVisible()) << "this loop may not be cancelled";
    for (int I = 0; I < 3; ++I) Progress.Step("Lee, Ann");
    QTest::qWait(50);
    Progress.Step("Moreau, Jo");
    EXPECT_EQ(Notice.LabelRecordCount()->text(), "4 of 4");
    EXPECT_EQ(Notice.RzProgressBarSaveStatus()->value(), 100);
    EXPECT_EQ(Notice.LabelMessage()->text(), "Moreau, Jo");
    QTest::keyClick(&Notice, Qt::Key_Escape);
    EXPECT_TRUE(Notice.isVisible()) << "Escape does not close a loop that may not be cancelled";
    // This is a fifth step on a total of four; Escape has left no cancel behind, so it does not
    // throw.
    EXPECT_NO_THROW(Progress.Step());
  }
  EXPECT_FALSE(Notice.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is restored";
  // One of three, 33.3 percent, gives 33, and a total of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(5, 0), 0);
}

// Cancel takes effect when the loop next calls Step. The click comes at I = 2, after Done has
// reached 3; the step at I = 3 throws EProgressCancelled before Done grows, so Done stays 3 and
// unwinding closes the window.
TEST_F(NoticeProgress, CancelEndsTheLoopAtItsNextStep) {
  for (const bool ByEscape : {false, true}) {
    int Done = 0;
    try {
      TNoticeProgress Progress(*FDataModule, "Saving", 10);
      ASSERT_TRUE(Notice.ButtonCancel()->isVisible());
      for (int I = 0; I < 10; ++I) {
        Progress.Step();
        ++Done;
        if (I == 2) {
          if (ByEscape)
            QTest::keyClick(&Notice, Qt::Key_Escape);
          else
            QTest::mouseClick(Notice.ButtonCancel(), Qt::LeftButton);
        }
      }
      FAIL() << "the loop ran to its end";
    } catch (const EProgressCancelled&) {
    }
    EXPECT_EQ(Done, 3) << ByEscape;
    EXPECT_FALSE(Notice.isVisible());
    // A new progress starts without the old Cancel.
    TNoticeProgress Again(*FDataModule, "Again", 2);
    EXPECT_NO_THROW(Again.Step());
  }
}

}  // namespace
}  // namespace bv
