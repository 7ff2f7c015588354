#pragma once
// The main window's commands in one table: each has its id (the action's name), caption,
// shortcut, the right it needs, what it needs of the current client and the dataset, and its
// handler. Whether a command is shown follows the rights; whether it is enabled follows the
// rights, the client's facts and the dataset's state; running one asks the rights gate first, so
// a command reached by a shortcut, a button or another window is refused alike.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/user_rights.h"
#include "engine/access/dataset/dataset.h"

namespace bv {

class TDataModule1;

// What the enabling of a command may depend on.
struct TCommandFacts {
  bool Client = false;           // the current row has a client code
  bool Organization = false;     // Org_Client is "Y"
  bool Active = false;           // Status is "A"
  bool Internet = false;         // the connection method is "Internet"
  cairn::TDataSetState State = cairn::dsInactive;  // of the client table
};

// Needs beyond the right; empty needs nothing.
using TCommandNeeds = std::function<bool(const TCommandFacts& Facts)>;

struct TCommand {
  std::string Id;
  std::string Caption;   // with "&" before the mnemonic
  std::string Shortcut;  // "Ctrl+S", or ""
  TRightKind Right = rkRead;
  TCommandNeeds Needs;
  std::function<void()> Handler;
};

struct TCommandState {
  bool Visible = false;
  bool Enabled = false;
  bool operator==(const TCommandState&) const = default;
};

// Needs of the usual kinds.
bool NeedsClient(const TCommandFacts& Facts);
bool NeedsPerson(const TCommandFacts& Facts);  // not an organisation
bool NeedsBrowsing(const TCommandFacts& Facts);

class TCommandTable {
 public:
  explicit TCommandTable(const TDataModule1& Module) : FModule(Module) {}

  // A second command of the same id raises.
  TCommand& Add(TCommand Command);
  const TCommand* Find(std::string_view Id) const;
  const std::vector<TCommand>& Commands() const { return FCommands; }

  TCommandState State(std::string_view Id, const TCommandFacts& Facts) const;
  // Refused by the gate (ERightsRefused) when the right is not held; a command whose needs are
  // not met does nothing and answers false.
  bool Run(std::string_view Id, const TCommandFacts& Facts) const;

 private:
  const TDataModule1& FModule;
  std::vector<TCommand> FCommands;
};

}  // namespace bv
