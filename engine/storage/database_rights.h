#pragma once
// The rights a server user holds on a database, which the session checks and the server stores. A set of them travels and is stored as a 32-bit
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

// Rights on a server procedure, stored the same way.
enum TProcedureRight : uint8_t { prExecute };

inline constexpr int32_t RightBit(uint8_t Right) {
  return int32_t{1} << Right;
}
inline constexpr int32_t AllDatabaseRights = (int32_t{1} << (drRestore + 1)) - 1;

}  // namespace cairn
