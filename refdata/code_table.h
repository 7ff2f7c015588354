#pragma once
// The table of a code-table editor. A before-post or before-delete step that writes rows of
// other tables (a renamed code carried into its users, the rows a deleted code takes with it)
// opens the change first: those writes and the record's own post or delete then commit
// together, or roll back together when any of them fails or the user stops them, so that no
// using row is left renamed for a record that was never saved.

#include <functional>
#include <memory>

#include "engine/access/table.h"

namespace bv {

class TDataModule1;
class TTransactionScope;

class TCodeTable : public cairn::TCairnTable {
 public:
  explicit TCodeTable(TDataModule1& Module);
  ~TCodeTable() override;

  // Opens the change of the post or delete under way (a second call joins it).
  void BeginChange();
  bool ChangeOpen() const { return FChange != nullptr; }

  // The post, committing the change a before-post step opened.
  void Post() override;
  void Cancel() override;
  // The delete, committing the change a before-delete step opened (TDataSet::Delete is not
  // virtual: the editors delete through this).
  void DeleteRecord();

 private:
  void EndChange(bool Commit);
  // Runs the post or delete, then commits the change it opened, or rolls it back.
  void WithChange(const std::function<void()>& Operation);
  TDataModule1& FModule;
  std::unique_ptr<TTransactionScope> FChange;
};

}  // namespace bv
