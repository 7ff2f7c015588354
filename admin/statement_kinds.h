#pragma once
// What a typed or stored SQL text would do, for the windows that run such texts: the quick scan
// of its lines for the words that change data (run after every keystroke), and what the engine
// makes of each of its statements when it prepares them (before anything runs). A statement
// counts as changing data when either says so; the signed-in user's rights then decide whether
// it may run at all.

#include <string>
#include <string_view>
#include <vector>

#include "app/user_rights.h"
#include "engine/access/engine_instance.h"

namespace bv {

class TDataModule1;

// The lines are scanned in order, blank lines skipped: any other line makes the text
// executable, and the first line holding UPDATE, DELETE, INSERT or CREATE (in any case,
// anywhere, a column such as Last_Update too) marks it as changing data.
struct TLineScan {
  bool Executable = false;
  bool ChangesData = false;
};
TLineScan ScanStatementLines(const std::vector<std::string>& Lines);
// The text's lines, split at CR LF, CR or LF.
std::vector<std::string> TextLines(std::string_view Text);

// One statement of a text as the engine prepared it.
struct TStatementKind {
  std::string Text;
  cairn::TSQLStatementType Type = cairn::stUnknown;
  // The engine could not prepare it (a syntax error, a table a statement before it makes):
  // it is taken to change data and to define tables, the most any statement could need.
  bool Unprepared = false;
  // A SELECT with an INTO clause writes a new table.
  bool WritesTable = false;
};

struct TStatementKinds {
  std::vector<TStatementKind> Statements;
  // Whether any statement is anything but a plain SELECT.
  bool ChangesData() const;
  // The right the most demanding statement needs: rkTableMaintenance for table definitions and
  // maintenance, rkWrite for every other change, rkRead for plain selects.
  TRightKind NeededRight() const;
};

// Prepares every statement of the text on the module's database without running any.
TStatementKinds PrepareStatementKinds(TDataModule1& Module, std::string_view Text);

}  // namespace bv
