#pragma once
// The billing tables kept with the core ones. The billing window makes and restructures its
// tables when it opens, which a database server account with the default rights (read, insert,
// update, delete) may not do; so a new data directory gets them with its core tables, and every
// start brings them in line with their designs (a missing table made, one whose structure
// differs restructured keeping its rows) as it does the core tables. A workstation's account
// then finds them made, and the billing window only seeds and reads them.
//
//   TNewConfiguration Configuration;
//   Configuration.MakeModuleTables = MakeBillingTables;   // --create-database, the first run
//   Update.Added += UpdateBillingTables(Database, Prompt).Added ...   // at the start

#include <functional>
#include <string>

#include "app/schema.h"

namespace cairn {
class TCairnDatabase;
}

namespace bv {

class TPromptService;

// Brings every billing table of a connected database (local or remote) in line with its design;
// each change is heard by Step as it begins, logged, and listed in the result ("the billing table
// Customer", "the billing table ARInv restructured to this version's design") or, refused, with
// the engine's reason. A directory without the program's one-row tables is left alone. The
// prompt hears a restructure's warnings (a value that does not fit its new field).
TSchemaUpdate UpdateBillingTables(cairn::TCairnDatabase& Database, TPromptService& Prompt,
                                  const TSchemaUpdateStep& Step = {});

// The billing tables of a new data directory; raises with the reasons when one could not be made.
void MakeBillingTables(cairn::TCairnDatabase& Database);

}  // namespace bv
