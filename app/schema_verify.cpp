/*
 * Checks a data directory against the schema by creating a fresh reference directory in a
 * temporary folder and comparing the two through the database engine. VerifyDatabase goes table by
 * table through files, fields and indexes, and collects one line of text for each difference. The
 * comparison runs one way, from the reference to the directory, so tables, fields or indexes that
 * just the directory has are not reported. The constant lists at the top excuse differences that
 * older directories may have. VerifyDatabaseCommand prints the lines and turns the outcome into an
 * exit code.
 */
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <ostream>

#include "app/schema.h"
#include "engine/access/database.h"
#include "engine/access/session.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

// The widths older directories hold for fields a new directory makes wider.
struct TOlderWidth {
  const char* Table;
  const char* Field;
  TFieldType Type;
  // A size of 0 accepts any size of that type; otherwise the size must match exactly, so
  // History.Event is excused as a string of 50 but not as one of 40.
  int32_t Size;
};
constexpr TOlderWidth OlderWidths[] = {
    {"History", "Event", ftString, 50},
    {"Clients", "PRIMARY_CONTACT", ftSmallint, 0},
    {"Assessments", "PERSON_ID", ftSmallint, 0},
    {"Assessments", "CLIENT_ID", ftString, 6},
    // Wide enough for the encrypted identity and card numbers.
    {"Clients", "SOCIAL_SECURITY_NUMBER", ftString, 25},
    {"Clients", "CC_NUMBER", ftString, 40},
    {"Clients", "CC_EXPIRATION", ftString, 10},
};

// Indexes a new directory adds so that the client queries' orderings give live results; an
// older directory without them still works, its queries refusing edits of their copies.
struct TAddedIndex {
  const char* Table;
  const char* Index;
};
// An entry here excuses an index for being absent, not for being different: if the directory has
// the index, its fields, descending fields and options are still compared.
constexpr TAddedIndex AddedIndexes[] = {
    {"EpisodicDeliveries", "DELIV_DATE_DESC"},
    {"Notes", "NOTE_DATE_DESC"},
    {"Suspends", "STOP_DT_DESC"},
    {"Assessments", "ASSESSMENT_DATE_DESC"},
    {"NAPIS", "ASSESSMENT_DATE_DESC"},
    {"Client_Ethnicities", "SORT"},
    {"Client_Diseases", "SORT_ORDER"},
    {"ServiceApps", "APP_DATE_DESC"},
    {"DocUses", "SORT_ORDER"},
    {"ConditionUses", "SORT_ORDER"},
    // The daily run's and the delivery reports' look-ups only run faster with them.
    {"Deliveries", "DELIV_DT"},
    {"Deliveries", "DELIV_ID"},
    {"Deliveries", "PERSON_ID"},
    {"Deliveries", "DELIV_DT_ROUTE"},
    {"Delivered_Items", "DELIV_DT"},
    {"Delivered_Items", "DELIV_ID"},
    {"Delivered_Items", "PERSON_ID"},
    {"Special_Diets", "DELIV_ID"},
    {"Special_Diets", "DELIV_DT"},
};

// Fields whose type the program's definitions leave open: a directory may hold any type there.
struct TOpenType {
  const char* Table;
  const char* Field;  // nullptr: every field of the table
};
constexpr TOpenType OpenTypes[] = {
    {"Alerts", nullptr},
    {"Alert_Recipients", "Person_ID"},
    {"Fundsrcs", "Person_ID"},
    {"Fundsrcs", "Service_ID"},
    {"Client_Ethnicities", "Ethnic_ID"},
    {"Client_Ethnicities", "Primary"},
    {"Households", "Create_Date"},
    {"Households", "User"},
    {"SERVICES", "Default_Funding_CD"},
};

// Table, field and index names are compared this way throughout, so a directory whose names differ
// from the reference in letter case alone shows no difference.
bool SameIgnoringCase(const std::string& A, const std::string& B) {
  return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

bool AddedIndex(const std::string& Table, const std::string& Index) {
  for (const TAddedIndex& A : AddedIndexes)
    if (SameIgnoringCase(Table, A.Table) && SameIgnoringCase(Index, A.Index)) return true;
  return false;
}

// An entry without a field name matches on the table alone, so any field of Alerts is accepted
// whatever its type or size.
bool OpenType(const std::string& Table, const TField& Field) {
  for (const TOpenType& O : OpenTypes)
    if (SameIgnoringCase(Table, O.Table) &&
        (O.Field == nullptr || SameIgnoringCase(Field.FieldName(), O.Field)))
      return true;
  return false;
}

// Expects the field of the checked directory, not the reference's, because the list holds what
// older directories contain. It is asked once type or size is known to differ, and true means the
// difference is accepted.
bool OlderWidth(const std::string& Table, const TField& Field) {
  if (OpenType(Table, Field)) return true;
  for (const TOlderWidth& W : OlderWidths)
    if (SameIgnoringCase(Table, W.Table) && SameIgnoringCase(Field.FieldName(), W.Field) &&
        Field.DataType() == W.Type && (W.Size == 0 || Field.Size() == W.Size))
      return true;
  return false;
}

struct TOpenDirectory {
  // Opens the directory at once, so a failure surfaces as an exception from the constructor.
  // Tables find their session and database by name, which is why two directories open at the same
  // time need different values of Name.
  TOpenDirectory(const std::string& Name, const std::string& Directory) {
    Session.SetSessionName(Name);
    Session.SetSessionType(stLocal);
    Session.SetPrivateDir(QDir::tempPath().toStdString());
    Database.SetSessionName(Name);
    Database.SetDatabaseName(Name);
    Database.SetDirectory(Directory);
    Database.Open();
  }
  // The table is returned closed; the caller opens it and so decides how a failure to open is
  // handled.
  std::unique_ptr<TCairnTable> Table(const std::string& TableName) {
    auto T = std::make_unique<TCairnTable>();
    T->SetSessionName(Session.SessionName());
    T->SetDatabaseName(Database.DatabaseName());
    T->SetTableName(TableName);
    return T;
  }
  // Must stay declared before Database, whose initializer takes its address; members are destroyed
  // in reverse order, so the database goes before the session.
  TCairnSession Session;
  TCairnDatabase Database{&Session};
};

// The index or BLOB file that the reference table has and the directory lacks ("" for none),
// named as the reference names it.
std::string MissingCompanionFile(const QString& Reference, const std::string& Directory,
                                 const std::string& Table) {
  const QStringList Have = QDir(QString::fromStdString(Directory)).entryList(QDir::Files);
  // The index file is looked for first, and the first one lacking is returned, so a table without
  // either file is reported for its .idx alone.
  for (const char* Extension : {".idx", ".blb"}) {
    const QString Name = QString::fromStdString(Table) + Extension;
    const QStringList Want = QDir(Reference).entryList({Name}, QDir::Files);
    // The reference decides what is needed: a table without BLOB fields that has no .blb there
    // needs none in the directory.
    if (Want.isEmpty()) continue;
    bool Found = false;
    for (const QString& File : Have) Found = Found || File.compare(Name, Qt::CaseInsensitive) == 0;
    if (!Found) return Want.front().toStdString();
  }
  return {};
}

// The tables of a directory by their files' names without ".dat", in file-name order, leaving
// out those named in Except (letter case aside).
std::vector<std::string> TablesOfDirectory(const std::string& Directory,
                                           const std::vector<std::string>& Except) {
  std::vector<std::string> Tables;
  const QStringList Files =
      QDir(QString::fromStdString(Directory)).entryList({"*.dat"}, QDir::Files, QDir::Name);
  for (const QString& File : Files) {
    // Drops the four characters of the extension, so "Clients.dat" gives "Clients".
    const std::string Name = File.left(File.size() - 4).toStdString();
    bool Excepted = false;
    for (const std::string& Other : Except) Excepted = Excepted || SameIgnoringCase(Name, Other);
    if (!Excepted) Tables.push_back(Name);
  }
  return Tables;
}

}  // namespace

// Returns the differences in table order, and an empty list when there are none. Problems with a
// single table of the directory become lines of the result, while a failure to create the
// reference or to open either database leaves as an exception.
std::vector<std::string> VerifyDatabase(const std::string& Directory,
                                        const TMakeModuleTables& MakeModuleTables) {
  // Deletes its folder when destroyed. It is declared before Expected, so the reference database
  // is destroyed before its files are removed.
  QTemporaryDir Reference;
  if (!Reference.isValid()) throw Exception("Cannot create a temporary folder");
  TNewConfiguration Configuration;
  Configuration.MakeModuleTables = MakeModuleTables;
  // Has to finish before Expected opens the folder. The module callback is passed on so that the
  // reference also gets the modules' tables.
  CreateDatabase(Reference.path().toStdString(), {"verify", "verify-password", ""}, {},
                 Configuration);
  TOpenDirectory Expected("BrondevalleVerifyReference", Reference.path().toStdString());
  TOpenDirectory Actual("BrondevalleVerify", Directory);

  // The core tables, then those the modules make, as the reference has them.
  std::vector<std::string> Tables;
  for (const TSchemaTable& Schema : CoreSchemaTables()) Tables.push_back(Schema.Name);
  // Leaving out the core names keeps a table from being checked twice.
  const std::vector<std::string> ModuleTables =
      TablesOfDirectory(Reference.path().toStdString(), Tables);
  Tables.insert(Tables.end(), ModuleTables.begin(), ModuleTables.end());
  const std::vector<std::string> Existing = TablesOfDirectory(Directory, {});

  std::vector<std::string> Differences;
  for (const std::string& Table : Tables) {
    bool Found = false;
    for (const std::string& Name : Existing) Found = Found || SameIgnoringCase(Name, Table);
    if (!Found) {
      Differences.push_back(Table + ": missing");
      continue;
    }
    // A table that cannot be read is reported and the others are still checked.
    if (const std::string Missing = MissingCompanionFile(Reference.path(), Directory, Table);
        !Missing.empty()) {
      Differences.push_back(Table + ": the file " + Missing + " is missing");
      continue;
    }
    auto Want = Expected.Table(Table);
    auto Have = Actual.Table(Table);
    // Opened outside the try block on purpose: a reference table that fails to open ends the whole
    // check, whereas a failure of the directory's table is one reported difference.
    Want->Open();
    try {
      Have->Open();
    } catch (const std::exception& E) {
      std::string Reason = E.what();
      // Gives paths inside the engine's message forward slashes.
      std::replace(Reason.begin(), Reason.end(), '\\', '/');
      Differences.push_back(Table + ": cannot be opened: " + Reason);
      continue;
    }
    // Each field yields at most one line, for the first test that fails. A type or width excused
    // by OlderWidth still goes on to the Required test, whose message describes the directory's
    // field: ": not required" means that the reference requires it.
    for (int32_t I = 0; I < Want->Fields().Count(); ++I) {
      const TField& W = *Want->Fields()[I];
      const TField* H = Have->FindField(W.FieldName());
      if (H == nullptr)
        Differences.push_back(Table + "." + W.FieldName() + ": missing");
      else if ((H->DataType() != W.DataType() || H->Size() != W.Size()) &&
               !OlderWidth(Table, *H))
        Differences.push_back(Table + "." + W.FieldName() + ": type or width differs");
      else if (H->Required() != W.Required())
        Differences.push_back(Table + "." + W.FieldName() +
                              (W.Required() ? ": not required" : ": required"));
    }
    // Both lists of index definitions are brought up to date before they are read below.
    Want->IndexDefs().Update();
    Have->IndexDefs().Update();
    for (int32_t I = 0; I < Want->IndexDefs().Count(); ++I) {
      const TCairnIndexDef& W = *Want->IndexDefs().IndexDefs(I);
      // Found by name in any letter case; it stays null when the directory lacks the index.
      const TCairnIndexDef* H = nullptr;
      for (int32_t J = 0; J < Have->IndexDefs().Count(); ++J)
        if (SameIgnoringCase(Have->IndexDefs().IndexDefs(J)->Name(), W.Name()))
          H = Have->IndexDefs().IndexDefs(J);
      if (H == nullptr) {
        // An absent index that older directories may lack is passed over in silence.
        if (!AddedIndex(Table, W.Name()))
          Differences.push_back(Table + " index " + W.Name() + ": missing");
      } else if (!SameIgnoringCase(H->Fields(), W.Fields()) ||
                 !SameIgnoringCase(H->DescFields(), W.DescFields()) ||
                 !(H->Options() == W.Options()))
        Differences.push_back(Table + " index " + W.Name() + ": differs");
    }
  }
  return Differences;
}

// Returns 0 when nothing differs, 1 when differences were printed and 2 when the check could not
// be carried out. Differences and the summary go to Out, the reason for a failure to Err.
int VerifyDatabaseCommand(const std::string& Directory, std::ostream& Out, std::ostream& Err,
                          const TMakeModuleTables& MakeModuleTables) {
  std::vector<std::string> Differences;
  try {
    const QDir Dir(QString::fromStdString(Directory));
    if (!Dir.exists()) throw Exception("The directory " + Directory + " does not exist");
    // Listing a directory needs read permission and reaching the files in it needs execute
    // permission, so both are tested before the engine tries to open anything.
    if (!QFileInfo(Dir.path()).isReadable() || !QFileInfo(Dir.path()).isExecutable())
      throw Exception("The directory " + Directory + " cannot be read");
    Differences = VerifyDatabase(Directory, MakeModuleTables);
  } catch (const std::exception& E) {
    Err << "brondevalle: " << E.what() << "\n";
    return 2;
  }
  // Printing starts after the whole check has succeeded, so a run that ends in 2 leaves no partial
  // list on Out.
  for (const std::string& Line : Differences) Out << Line << "\n";
  if (Differences.empty()) {
    Out << "brondevalle: " << Directory << " holds every table, field and index of the schema\n";
    return 0;
  }
  Out << "brondevalle: " << Differences.size() << " difference"
      << (Differences.size() == 1 ? "" : "s") << " in " << Directory << "\n";
  return 1;
}

}  // namespace bv
