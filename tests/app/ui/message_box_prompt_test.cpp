/*
 * Opens a real message box for several button sets, clicks one button in each, and checks that Ask
 * returns the answer belonging to that button and that two buttons were on offer. The click has to
 * be arranged before the call, because Ask returns only once the box is answered.
 */
#include "app/ui/message_box_prompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace bv {
namespace {

// The message box's buttons as the user sees them, and the answer of the one clicked.
TEST(MessageBoxPrompt, EachButtonOfferedIsShownAndAnswersAsItsOwn) {
  struct TCase {
    TPromptButtons Buttons;
    QMessageBox::StandardButton Clicked;
    TPromptAnswer Answer;
  };
  const TCase Cases[] = {
      {pbRetryCancel, QMessageBox::Retry, paRetry},
      {pbRetryCancel, QMessageBox::Cancel, paCancel},
      {pbYesNo, QMessageBox::No, paNo},
      {pbOKCancel, QMessageBox::Ok, paOK},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Clicked));
    QStringList Offered;
    // A zero timer fires from the event loop that the open box runs, by which time the box is the
    // active modal widget.
    QTimer::singleShot(0, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(Box, nullptr);
      for (QAbstractButton* Button : Box->buttons()) Offered << Button->text().remove('&');
      QTest::mouseClick(Box->button(C.Clicked), Qt::LeftButton);
    });
    TMessageBoxPrompt Prompt;
    EXPECT_EQ(Prompt.Ask(pkError, "Unable to lock Invoices table...", C.Buttons), C.Answer);
    EXPECT_EQ(Offered.size(), 2);
  }
}

}  // namespace
}  // namespace bv
