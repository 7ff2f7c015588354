#pragma once
// The Alt letters of a window as a user meets them: every menu of its menu bar has one, no two
// items of one menu share one, and no button or label the window shows takes a menu bar's
// letter (Alt+P would go to the button, never to the menu). What clashes is said, one line each.

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <string>
#include <vector>

namespace bv::testing {

inline QChar MnemonicOf(const QString& Text) {
  const QKeySequence Key = QKeySequence::mnemonic(Text);
  return Key.isEmpty() ? QChar() : QChar(Key[0].key()).toUpper();
}

inline std::vector<std::string> MnemonicClashes(QMainWindow& Window) {
  std::vector<std::string> Clashes;
  std::map<QChar, QString> Bar;
  for (QAction* Menu : Window.menuBar()->actions()) {
    if (!Menu->isVisible() || Menu->isSeparator()) continue;
    const QChar Letter = MnemonicOf(Menu->text());
    if (Letter.isNull())
      Clashes.push_back("the menu \"" + Menu->text().toStdString() + "\" has no letter");
    else if (Bar.count(Letter))
      Clashes.push_back("Alt+" + QString(Letter).toStdString() + ": " + Bar[Letter].toStdString() +
                        " and " + Menu->text().toStdString());
    else
      Bar[Letter] = Menu->text();
  }
  for (QMenu* Menu : Window.findChildren<QMenu*>()) {
    std::map<QChar, QString> Items;
    for (QAction* Item : Menu->actions()) {
      if (!Item->isVisible() || Item->isSeparator()) continue;
      const QChar Letter = MnemonicOf(Item->text().section('\t', 0, 0));
      if (Letter.isNull()) continue;
      if (Items.count(Letter))
        Clashes.push_back(Menu->title().toStdString() + " " + QString(Letter).toStdString() +
                          ": " + Items[Letter].toStdString() + " and " +
                          Item->text().section('\t', 0, 0).toStdString());
      else
        Items[Letter] = Item->text();
    }
  }
  const auto Controls = [&](const QString& Text) {
    const QChar Letter = MnemonicOf(Text);
    if (!Letter.isNull() && Bar.count(Letter))
      Clashes.push_back("Alt+" + QString(Letter).toStdString() + ": the menu " +
                        Bar[Letter].toStdString() + " and " + Text.toStdString());
  };
  for (QAbstractButton* Button : Window.findChildren<QAbstractButton*>())
    if (Button->isVisibleTo(&Window)) Controls(Button->text());
  for (QLabel* Label : Window.findChildren<QLabel*>())
    if (Label->isVisibleTo(&Window) && Label->buddy()) Controls(Label->text());
  return Clashes;
}

}  // namespace bv::testing
