/*
 * Registers a pair of callbacks that hide the visible notice windows before a prompt and show
 * those same windows afterwards, passing the list through GHidden.
 */
#include "app/ui/notice_windows.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <vector>

#include "app/prompt_service.h"

namespace bv {

namespace {

// Each pointer turns null if its window is destroyed during the prompt.
std::vector<QPointer<QWidget>> GHidden;

bool IsNoticeWindow(const QWidget& Window) {
  return Window.inherits("bv::TFormMessage") || qobject_cast<const QProgressDialog*>(&Window) ||
         Window.property(NoticeWindowProperty).toBool();
}

}  // namespace

void InstallNoticeHiding() {
  TPromptSurroundings Surroundings;
  Surroundings.Before = [] {
    GHidden.clear();
    // Under a plain QCoreApplication nothing is hidden, so After finds an empty list.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (Window->isVisible() && IsNoticeWindow(*Window)) {
        GHidden.emplace_back(Window);
        Window->hide();
      }
  };
  Surroundings.After = [] {
    for (const QPointer<QWidget>& Window : GHidden)
      if (Window && Window->isHidden()) Window->show();
    GHidden.clear();
  };
  SetPromptSurroundings(std::move(Surroundings));
}

}  // namespace bv
