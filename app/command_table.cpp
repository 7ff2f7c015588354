/*
 * Finds commands by exact id through one linear search that adding, querying and running share.
 * State and Run apply the same two tests, right then needs, but State reports a failure as flags
 * where Run throws or returns false.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/data_module1.h"

namespace bv {

bool NeedsClient(const TCommandFacts& Facts) { return Facts.Client; }
// Default facts pass too: with no current client Organization is false, so this answers true.
bool NeedsPerson(const TCommandFacts& Facts) { return !Facts.Organization; }
bool NeedsBrowsing(const TCommandFacts& Facts) { return Facts.State == cairn::dsBrowse; }

TCommand& TCommandTable::Add(TCommand Command) {
  if (Find(Command.Id) != nullptr)
    throw cairn::Exception("The command " + Command.Id + " is defined twice.");
  FCommands.push_back(std::move(Command));
  // The reference points into the vector, so it holds only until the next Add, which may
  // reallocate.
  return FCommands.back();
}

const TCommand* TCommandTable::Find(std::string_view Id) const {
  const auto It = std::find_if(FCommands.begin(), FCommands.end(),
                               [Id](const TCommand& Command) { return Command.Id == Id; });
  return It == FCommands.end() ? nullptr : &*It;
}

TCommandState TCommandTable::State(std::string_view Id, const TCommandFacts& Facts) const {
  const TCommand* Command = Find(Id);
  if (Command == nullptr) return {};
  TCommandState Result;
  Result.Visible = FModule.Allows(Command->Right);
  // An empty Needs must be tested first, since calling an empty std::function throws.
  Result.Enabled = Result.Visible && (!Command->Needs || Command->Needs(Facts));
  return Result;
}

bool TCommandTable::Run(std::string_view Id, const TCommandFacts& Facts) const {
  const TCommand* Command = Find(Id);
  if (Command == nullptr) throw cairn::Exception("There is no command " + std::string(Id) + ".");
  FModule.RequireRight(Command->Right);
  if (Command->Needs && !Command->Needs(Facts)) return false;
  // A command without a handler still counts as run and answers true.
  if (Command->Handler) Command->Handler();
  return true;
}

}  // namespace bv
