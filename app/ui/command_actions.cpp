/*
 * Builds one action per table command at construction, then goes back to the table for each state
 * and each run. The facts are fetched anew both times, so a triggered command works with the facts
 * of that moment and not those of the last UpdateStates.
 */
#include "app/ui/command_actions.h"

#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

TCommandActions::TCommandActions(const TCommandTable& Commands, TPromptService& Prompt,
                                 std::function<TCommandFacts()> Facts, QObject* Parent)
    : QObject(Parent), FCommands(Commands), FPrompt(Prompt), FFacts(std::move(Facts)) {
  for (const TCommand& Command : FCommands.Commands()) {
    auto* Action = new QAction(ToQString(Command.Caption), this);
    Action->setObjectName(QString::fromStdString(Command.Id));
    if (!Command.Shortcut.empty())
      Action->setShortcut(QKeySequence(QString::fromStdString(Command.Shortcut)));
    // The connection outlives the loop, so it captures its own copy of the id.
    const std::string Id = Command.Id;
    connect(Action, &QAction::triggered, this, [this, Id] { Run(Id); });
    FActions[Command.Id] = Action;
  }
}

QAction* TCommandActions::Action(const std::string& Id) const {
  const auto It = FActions.find(Id);
  return It == FActions.end() ? nullptr : It->second;
}

void TCommandActions::UpdateStates() {
  const TCommandFacts Facts = FFacts ? FFacts() : TCommandFacts{};
  for (const auto& [Id, Action] : FActions) {
    const TCommandState State = FCommands.State(Id, Facts);
    Action->setVisible(State.Visible);
    Action->setEnabled(State.Enabled);
  }
}

void TCommandActions::Run(const std::string& Id) {
  // No exception may escape into Qt's event loop. EAbort is caught first because it ends a command
  // silently, without a message.
  try {
    FCommands.Run(Id, FFacts ? FFacts() : TCommandFacts{});
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FPrompt.Show(pkError, E.what());
  }
}

}  // namespace bv
