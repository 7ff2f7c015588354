/*
 * Looks up a table's creation entry by the name a caller uses: the name loses its .dat ending,
 * passes through the short list of older names, and is then compared with the full table list,
 * ignoring case throughout.
 */
#include <QString>

#include "app/schema.h"

namespace bv {

namespace {

// The names the program's statements and components still use for tables renamed since.
struct TOlderName {
  // Compared after the ending is removed, so it is written without .dat.
  const char* Older;
  // Has to name an entry of CoreSchemaTables, or the lookup ends in nullptr.
  const char* Table;
};
constexpr TOlderName OlderNames[] = {
    {"Services", "SERVICES"}, {"Events", "EVENTS"}, {"Routes", "ROUTES"},
    {"FundSrcs", "Fundsrcs"}, {"Race", "RACE"},
};

// The view need not end in a null character, so its size is passed along. One ending is removed at
// most: "Clients.DAT" gives "Clients", while "a.dat.dat" gives "a.dat".
QString WithoutExtension(std::string_view Name) {
  QString Text = QString::fromLatin1(Name.data(), static_cast<qsizetype>(Name.size()));
  if (Text.endsWith(".dat", Qt::CaseInsensitive)) Text.chop(4);
  return Text;
}

}  // namespace

// Returns the first entry whose name matches, or nullptr when none does, so callers must check.
// For example "routes.dat" becomes "routes", then "ROUTES", and yields the ROUTES entry. The
// pointer leads into the static list of CoreSchemaTables, so the caller must not delete it.
const TSchemaTable* FindSchemaTable(std::string_view Name) {
  QString Wanted = WithoutExtension(Name);
  // The loop runs on after a match, so a replacement is itself compared with the pairs that
  // follow; a new pair whose table name is a later pair's older name would be replaced twice.
  for (const TOlderName& Older : OlderNames)
    if (Wanted.compare(QLatin1String(Older.Older), Qt::CaseInsensitive) == 0)
      Wanted = QLatin1String(Older.Table);
  // Table names are decoded as UTF-8 but the wanted name as Latin-1. The two agree for ASCII only,
  // so table names should stay within ASCII to be found.
  for (const TSchemaTable& Table : CoreSchemaTables())
    if (Wanted.compare(QString::fromStdString(Table.Name), Qt::CaseInsensitive) == 0) return &Table;
  return nullptr;
}

}  // namespace bv
