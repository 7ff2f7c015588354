#include "app/ui/form_first_run.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace bv {
namespace {

// Cancelling the first run, by its button or by Escape, makes nothing, and what is said tells
// how to begin again.
TEST(FirstRun, CancellingMakesNothingAndSaysHowToBeginAgain) {
  for (const bool ByEscape : {false, true}) {
    TFormFirstRun Dialog;
    Dialog.show();
    QTest::keyClicks(Dialog.findChild<QLineEdit*>("EditUserID"), "admin");
    if (ByEscape)
      QTest::keyClick(&Dialog, Qt::Key_Escape);
    else
      QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
    EXPECT_EQ(Dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(Dialog.isVisible());
  }
  const std::string Text = FirstRunCancelledText("/home/ada/.local/share/Brondevalle/data");
  EXPECT_EQ(Text,
            "brondevalle: the first run was cancelled, so nothing was created: no data directory "
            "at /home/ada/.local/share/Brondevalle/data, no administrator and no settings.\n"
            "To set Brondevalle up, run the same command again (bash scripts/run.sh) and enter "
            "the first administrator's user ID and password.\n");
}

}  // namespace
}  // namespace bv
