#pragma once
// A table held open by another workstation: a session of its own on the test's data directory.

#include <string>
#include <string_view>

#include "engine/access/session.h"
#include "engine/access/table.h"

namespace bv::testing {

class TOtherWorkstation {
 public:
  TOtherWorkstation(const std::string& DataDirectory, const std::string& TempDirectory,
                    std::string_view TableName) {
    FSession.SetSessionName("OtherWorkstation");
    FSession.SetPrivateDir(TempDirectory);
    Holder.SetSessionName("OtherWorkstation");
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
