#pragma once
// The other workstation of the cursor's two-process tests: a child process with an engine, a
// session and a database of its own opens a cursor on a table of the test's directory, does its
// work there and reports through its exit code whether that work went well.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace cairn::testing {

// Runs Work on a cursor on TableName of the database in Path in another process and waits for
// it: true when Work returned true and nothing was thrown before the cursor was closed.
inline bool RunInOtherProcess(const std::string& Path, const std::string& TableName,
                              const std::function<bool(TCairnCursor&)>& Work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    int code = 1;
    try {
      TCairnEngineManager engine;
      engine.Initialize();
      TCairnSessionManager session(engine);
      TCairnDatabaseManager* database = session.OpenDatabase("Data", Path);
      TCairnCursor cursor(*database);
      cursor.SetTableName(TableName);
      cursor.OpenCursor();
      if (Work(cursor)) code = 0;
      cursor.CloseCursor();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "other process: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "other process: unknown failure\n");
    }
    // Straight out: the parent's test state (handlers, open files) is not the child's to close.
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace cairn::testing
