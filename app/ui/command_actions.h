#pragma once
// The command table as Qt actions: one QAction per command, named by its id, with its caption
// and shortcut; triggering it runs the command through the table (so the rights gate decides),
// and an error is shown through the prompt service.

#include <QAction>
#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "app/command_table.h"

namespace bv {

class TPromptService;

class TCommandActions : public QObject {
  Q_OBJECT
 public:
  // Facts: what the enabling and running read of the current client.
  TCommandActions(const TCommandTable& Commands, TPromptService& Prompt,
                  std::function<TCommandFacts()> Facts, QObject* Parent);

  QAction* Action(const std::string& Id) const;
  // Shows, hides, enables and disables every action by the table.
  void UpdateStates();

 private:
  void Run(const std::string& Id);
  const TCommandTable& FCommands;
  TPromptService& FPrompt;
  std::function<TCommandFacts()> FFacts;
  std::map<std::string, QAction*> FActions;
};

}  // namespace bv
