// No two things the user can reach by Alt and one key on the main window share that key:
// the menu bar, the tabs and the controls shown on each page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <map>

#include "clients/ui/form_add_new.h"
#include "deliveries/ui/form_batch_recording.h"
#include "schedules/delivery_requests_rules.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "schedules/ui/form_recurrence.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

class MainWindowMnemonics : public testing::TMainWindowTest {
 protected:
  void SetUp() override { OpenWindow("W", {testing::MaeveObiRow}); }
};

// Returns the upper-cased letter after the first single ampersand, or a null QChar when there is
// none. A doubled ampersand is literal text, so both characters are stepped over: in "Save &&
// &Close" the pair at 5 and 6 is skipped and the one at 8 gives C. The loop stops one short of the
// end, so a trailing ampersand is ignored and I + 1 stays in range.
QChar Mnemonic(const QString& Text) {
  for (int I = 0; I + 1 < Text.size(); ++I) {
    if (Text[I] != '&') continue;
    if (Text[I + 1] == '&') {
      ++I;
      continue;
    }
    return Text[I + 1].toUpper();
  }
  return {};
}

// Every key with the captions that take it, of what is shown now.
std::map<QChar, QStringList> Keys(QWidget& Window) {
  std::map<QChar, QStringList> Found;
  const auto Note = [&](const QString& Text) {
    if (const QChar Key = Mnemonic(Text); !Key.isNull()) Found[Key] << Text;
  };
  // Only the bar's own entries compete for Alt keys here. Items inside the drop-down menus are not
  // collected.
  if (auto* Bar = Window.findChild<QMenuBar*>())
    for (QAction* A : Bar->actions())
      if (A->isVisible()) Note(A->text());
  for (auto* Tabs : Window.findChildren<QTabBar*>())
    if (Tabs->isVisible())
      for (int I = 0; I < Tabs->count(); ++I)
        if (Tabs->isTabVisible(I)) Note(Tabs->tabText(I));
  for (auto* Button : Window.findChildren<QAbstractButton*>())
    if (Button->isVisible() && Button->shortcut().isEmpty()) Note(Button->text());
  // Alt and a letter on a label moves the focus to its buddy, so a label without one takes no key.
  for (auto* Label : Window.findChildren<QLabel*>())
    if (Label->isVisible() && Label->buddy()) Note(Label->text());
  return Found;
}

TEST_F(MainWindowMnemonics, NoKeyServesTwoCaptionsOnAnyPage) {
  auto* Pages = Form->findChild<QTabWidget*>("RzPageControlMain");
  ASSERT_NE(Pages, nullptr);
  // Visibility follows the current page, so the keys are collected afresh after each switch. Two
  // pages may therefore use the same letter, as long as neither repeats it or takes one from the
  // menu bar or the tabs.
  for (int Page = 0; Page < Pages->count(); ++Page) {
    if (!Pages->isTabVisible(Page)) continue;
    Pages->setCurrentIndex(Page);
    for (const auto& [Key, Captions] : Keys(*Form))
      EXPECT_EQ(Captions.size(), 1)
          << "page " << Pages->tabText(Page).toStdString() << ": Alt+" << QString(Key).toStdString()
          << " serves " << Captions.join(" | ").toStdString();
  }
}

TEST_F(MainWindowMnemonics, NoKeyServesTwoCaptionsInTheScheduleAndRecordingDialogs) {
  std::vector<std::unique_ptr<QWidget>> Dialogs;
  Dialogs.push_back(std::make_unique<TFormAddNew>(Module()));
  Dialogs.push_back(std::make_unique<TFormEditEpisodicDeliveries>(Module(), 1));
  Dialogs.push_back(std::make_unique<TFormEditScheduledDeliveries>(Module(), 1));
  Dialogs.push_back(std::make_unique<TFormRecurrence>(Module(), ReadRequestClient(Module(), 1)));
  Dialogs.push_back(std::make_unique<TFormAddressOverride>(Module(), nullptr));
  Dialogs.push_back(std::make_unique<TFormBatchAddWalkIns>(Module()));
  Dialogs.push_back(std::make_unique<TFormBatchAddMissedDeliveries>(Module()));
  for (const auto& Dialog : Dialogs) {
    // Child widgets count as visible only once their window is shown. Without this call Keys would
    // find no visible tab, button or label and the check would pass on nothing.
    Dialog->show();
    for (const auto& [Key, Captions] : Keys(*Dialog))
      EXPECT_EQ(Captions.size(), 1)
          << Dialog->metaObject()->className() << ": Alt+" << QString(Key).toStdString()
          << " serves " << Captions.join(" | ").toStdString();
    Dialog->hide();
  }
}

}  // namespace
}  // namespace bv
