#pragma once
// An engine database as the storage layer sees it: a directory, or the in-memory database, with
// the names of the files of its tables. Table names come from SQL text and from remote peers, so
// the database keeps them inside its directory. Tables, transactions and the lock file are added
// by the layers that own them.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/support/base_object.h"

namespace cairn {

class TCairnSessionManager;

class TCairnDatabaseManager : public TCairnBaseObject {
 public:
  TCairnDatabaseManager(TCairnSessionManager& ASessionManager, std::string_view AName,
                        std::string_view ADirectory);

  const std::string& Name() const { return FName; }
  // Ends with a path separator.
  const std::string& Directory() const { return FDirectory; }
  TCairnSessionManager& SessionManager() const { return FSessionManager; }
  bool GetInMemory() const;

  // The full name of a table's file in the database's directory. A table name that could
  // reach another directory (one holding "/", "\", ":" or "..") raises 11013 naming it.
  std::string TableFileName(std::string_view TableName, std::string_view Extension) const;
  // A table name not yet used in the directory (five digits of the thread id and the first free
  // counter value). Its data file is reserved, so no other thread or process gets the same name;
  // creating the table takes the reservation over.
  std::string GetTempTableName();

 private:
  TCairnSessionManager& FSessionManager;
  std::string FName;
  std::string FDirectory;
};

// True when a table name stays a plain name inside its database's directory.
bool IsPlainTableName(std::string_view TableName);

}  // namespace cairn
