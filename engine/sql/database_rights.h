#pragma once
// The rights a server user holds on a database. A set of them travels and is stored as a 32-bit
// integer whose bit n stands for the right of ordinal n; the ordinals never change.

#include <cstdint>

namespace cairn {

enum TDatabaseRight : uint8_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};

}  // namespace cairn
