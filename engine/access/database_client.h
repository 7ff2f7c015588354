#pragma once
// What the database and session components need of a dataset bound to them. A dataset opens its
// database through its session (TCairnSession::OpenDatabase), registers with the database
// component while it uses it and unregisters before handing it back (CloseDatabase); the
// database closes its registered datasets, the last registered first, before it disconnects. The
// dataset core implements this; the components know datasets only through it.

#include <string>
#include <string_view>

namespace cairn {

class TCairnDatabaseClient {
 public:
  // The names the dataset binds by: an empty session name means the default session.
  virtual std::string SessionName() const = 0;
  // Rebinds the dataset to another session (an automatically named session hands its name to the
  // datasets placed beside it).
  virtual void SetSessionName(std::string_view Value) = 0;
  virtual std::string DatabaseName() const = 0;
  // Closes the dataset because its database is going away; the dataset unregisters itself.
  virtual void CloseForReset() = 0;

 protected:
  ~TCairnDatabaseClient() = default;
};

}  // namespace cairn
