#pragma once
// A table held open by another workstation: a session of its own on the test's data directory.

#include <string>
#include <string_view>

#include "engine/access/session.h"
#include "engine/access/table.h"

namespace bv::testing {

class TOtherWorkstation {
 public:
  // Session: a name of its own for a second workstation beside the first.
  TOtherWorkstation(const std::string& DataDirectory, const std::string& TempDirectory,
                    std::string_view TableName, const std::string& Session = "OtherWorkstation") {
    FSession.SetSessionName(Session);
    FSession.SetPrivateDir(TempDirectory);
    Holder.SetSessionName(Session);
    Holder.SetDatabaseName(DataDirectory);
    Holder.SetTableName(TableName);
    Holder.Open();
  }
  // The session goes after its table.
  ~TOtherWorkstation() { Holder.Close(); }

 private:
  cairn::TCairnSession FSession;

 public:
  cairn::TCairnTable Holder;
};

}  // namespace bv::testing
