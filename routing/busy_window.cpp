/*
 * Ties one TWaitProgress to the busy states of an exchange: created on start, asked on each wait
 * and destroyed at the finish.
 */
#include "routing/busy_window.h"

#include <memory>

#include "app/notice_progress.h"

namespace bv {

THttpBusyCallback NoticeBusyWindow(const TDataModule1& Module, std::string Title) {
  if (!TWaitProgress::Shown(Module)) return {};
  // The callback and its copies share this one holder, so a window opened through one copy is
  // closed through another.
  auto Window = std::make_shared<std::unique_ptr<TWaitProgress>>();
  return [&Module, Title = std::move(Title), Window](const THttpBusy& Busy) {
    switch (Busy.State) {
      case hbStarted:
        *Window = std::make_unique<TWaitProgress>(Module, Title);
        return (*Window)->Waiting(Busy.Step, Busy.ElapsedMs, Busy.TimeoutMs);
      case hbWaiting:
        return !*Window || (*Window)->Waiting(Busy.Step, Busy.ElapsedMs, Busy.TimeoutMs);
      case hbFinished:
        Window->reset();
        return true;
    }
    return true;
  };
}

}  // namespace bv
