/*
 * Backs up the tables of a data directory into one encrypted zip and restores such a zip into an
 * empty directory. Run goes through the sets of BackupSets in order and has the database component
 * write one .bkp file per set. Once all of them are written, it moves them one by one into the
 * archive. RestoreBackup goes the other way: it unpacks the members to disk, then restores each
 * file through a session of its own and deletes it. Both hold a TPrivateFiles while they write.
 * Failures travel as exceptions, which RestoreBackupCommand turns into an exit code.
 */
#include "admin/database_backup.h"

#include <QDir>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/data_module1.h"
#include "app/program_commands.h"
#include "app/rules_support.h"
#include "app/schema.h"
#include "billing/billing_tables.h"
#include "engine/access/database.h"
#include "engine/access/session.h"
#include "engine/support/conversions.h"
#include "engine/support/engine_exception.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// The core set also carries every table of the schema its list does not name (the ethnic
// identities, languages, report designer and later tables), so that a restore gives back the
// whole directory.
std::vector<TBackupSet> WithWholeSchema(std::vector<TBackupSet> Sets) {
  // A reference into the by-value parameter, so the tables appended below end up in the returned
  // Sets. front() needs a non-empty list whose first set is the core one.
  std::vector<const char*>& Core = Sets.front().Tables;
  // Listed names are compared as schema entries, by address. This works while FindSchemaTable
  // answers pointers into the same list that CoreSchemaTables walks; with copies, each schema
  // table would be appended a second time.
  std::vector<const TSchemaTable*> Named;
  for (const char* Table : Core)
    if (const TSchemaTable* Schema = FindSchemaTable(Table)) Named.push_back(Schema);
  // The appended names are bare pointers into the schema's own strings, so the schema list must
  // stay alive and unchanged as long as the sets are used.
  for (const TSchemaTable& Schema : CoreSchemaTables())
    if (std::find(Named.begin(), Named.end(), &Schema) == Named.end())
      Core.push_back(Schema.Name.c_str());
  return Sets;
}

}  // namespace

// Built on the first call and shared from then on. The prefixes are more than file names:
// RequiredBackupTable and ReportedMissingBackupTable recognise a set by its prefix, so changing
// one here without changing it there makes that set's tables optional.
const std::vector<TBackupSet>& BackupSets() {
  static const std::vector<TBackupSet> Sets = WithWholeSchema({
      {"Brondevalle-",
       "Core backup created ",
       {"Address_Overrides",
        "Alert_Recipients",
        "Alerts",
        "Archived_Deliveries",
        // Archived delivered items live in Archived_MealCrdt, as the archive tool keeps them.
        "Archived_MealCrdt",
        "Archived_EpisodicDeliveries",
        "Archived_Events",
        "Archived_History",
        "Archived_Suspends",
        "Assessments",
        "Case_Management_Choices",
        "Client_Diseases",
        "Clients",
        "Clients_Additional_Info",
        "Cold_Bag_Codes",
        "Cold_Bag_Usage",
        "Conditions",
        "ConditionUses",
        "Config",
        "Cuisines",
        "Custom_Lookup_Choices",
        "Default_Items",
        "Delivered_Items",
        "Deliveries",
        "Delivery_Directions",
        "Delivery_Status",
        "Diets",
        "Diet_Translations",
        "Diseases",
        "Docs",
        "DocUses",
        "EpisodicDeliveries",
        "EventCds",
        "Events",
        "Federal_Poverty_Guidelines",
        "FundSrcs",
        "FundUses",
        "History",
        "Household_Members",
        "Households",
        "IDNos",
        "Income_Sources",
        "Individuals",
        "Items",
        "Lists",
        "List_Members",
        "Locations",
        "Marital_Status",
        "NAPIS",
        "Notes",
        "Pricing",
        "Queries",
        "Race",
        "Relationships",
        "Routes",
        "ServiceApps",
        "ServiceConditions",
        "ServiceDocs",
        "Services",
        "Site_Orders",
        "Special_Diets",
        "Special_Meals",
        "Staff",
        "StopReasons",
        "Suspends",
        "Veteran_Status",
        "ZIPs"},
       "Creation of core database backup failed."},
      {"Corvestra-",
       "Corvestra backup created ",
       {"ARInv",    "ARInvCtl", "ARInvDet", "ARInvPmt",  "ARPmt",    "ARPmtCtl", "Bank",
        "CBalance", "Company",  "Currency", "CustCtl",   "Customer", "CusType",  "GLAccnt",
        "IAdjDet",  "IAdjust",  "IBalance", "IHist",     "IRecDet",  "IReceipt", "Item",
        "ItemCtl",  "ItemType", "IUsage",   "IUsageDet", "Logo",     "Salesman", "Tax",
        "VBalance", "VContact", "VendCtl",  "Vendor",    "Warehse"},
       "Creation of Corvestra database backup failed."},
      {"Tellurimo-",
       "Tellurimo backup created ",
       {"Cycles", "Items", "Item_Components", "Menu_Component_Usage", "Menu_Usage", "Menus",
        "Seasons", "Selections"},
       "Creation of Tellurimo database backup failed."},
      {"SAMS-",
       "SAMS backup created ",
       {"State_Agency_Data", "State_Item_Mappings", "State_Route_Mappings",
        "State_Service_Mappings"},
       "Creation of SAMS database backup failed."},
  });
  return Sets;
}

// A required table goes into the backup without a look at whether it exists. For the core set that
// means each table with a schema entry except the archives: "Archived_Events" matches on its first
// nine characters and is optional, while a shorter name such as "Clients" is compared whole and
// does not match. For the billing set it means the tables named by a billing design.
bool RequiredBackupTable(const TBackupSet& Set, std::string_view Table) {
  const std::string_view Prefix = Set.Prefix;
  if (Prefix == "Brondevalle-")
    return CompareTextNoCase(Table.substr(0, 9), "Archived_") != 0 &&
           FindSchemaTable(Table) != nullptr;
  if (Prefix == "Corvestra-") {
    for (const TBillingTableDesign& Design : BillingTableDesigns())
      if (CompareTextNoCase(Design.TableName, Table) == 0) return true;
    return false;
  }
  // Menu planning and the state agency are modules of their own, installed or not.
  return false;
}

// Run asks this for tables that are neither required nor present. In the core set the ones
// reported are therefore archives with a schema entry; in the other sets it is each missing table.
bool ReportedMissingBackupTable(const TBackupSet& Set, std::string_view Table) {
  return std::string_view(Set.Prefix) != "Brondevalle-" || FindSchemaTable(Table) != nullptr;
}

// In this format mm is the month and nn the minute, so 5 March 2024 at 14:07 gives
// "2024-03-05-14-07". Such names sort by time, and two calls within the same minute give the same
// stamp.
std::string BackupStamp(TDateTime When) {
  return FormatDateTime("yyyy-mm-dd-hh-nn", When);
}

namespace {

// The reason is copied into a string first because zip_strerror's text belongs to the archive,
// which zip_discard frees without saving. Callers must not use the handle afterwards.
[[noreturn]] void ZipFailure(zip_t* Archive, const std::string& What) {
  const std::string Reason = zip_strerror(Archive);
  zip_discard(Archive);
  throw Exception(What + ": " + Reason);
}

// When zip_open fails there is no archive to ask for the reason, only a code, so the text comes
// from a separate zip_error_t. It is copied before zip_error_fini releases it.
zip_t* OpenArchive(const std::string& FileName) {
  int Error = 0;
  // ZIP_CREATE makes the archive when it is missing and opens it when it is there, which is how
  // the later files of a run join the first one.
  zip_t* Archive = zip_open(FileName.c_str(), ZIP_CREATE, &Error);
  if (Archive) return Archive;
  zip_error_t Reason;
  zip_error_init_with_code(&Reason, Error);
  const std::string Text = zip_error_strerror(&Reason);
  zip_error_fini(&Reason);
  throw Exception("Cannot open " + FileName + ": " + Text);
}

// Adds one file under its own name, without path, encrypted, and saves the archive.
void AddToArchive(const std::string& ArchiveName, const std::string& Path,
                  const std::string& Member, const std::string& Password) {
  zip_t* Archive = OpenArchive(ArchiveName);
  // Start 0 and length -1 take the whole file. libzip does not read it here but in zip_close, so
  // the file at Path must stay in place until then.
  zip_source_t* Source = zip_source_file(Archive, Path.c_str(), 0, -1);
  if (!Source) ZipFailure(Archive, "Cannot read " + Member);
  const zip_int64_t Index =
      zip_file_add(Archive, Member.c_str(), Source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  // A source that could not be added still belongs to the caller and has to be freed here. Once
  // added, it belongs to the archive and must not be freed separately.
  if (Index < 0) {
    zip_source_free(Source);
    ZipFailure(Archive, "Error adding " + Member + " to archive");
  }
  if (zip_file_set_encryption(Archive, zip_uint64_t(Index), ZIP_EM_AES_256, Password.c_str()) != 0)
    ZipFailure(Archive, "Cannot encrypt " + Member);
  // This is where the data is read, encrypted and written. A failed zip_close leaves the handle
  // open, so ZipFailure can still read the reason from it and discard it.
  if (zip_close(Archive) != 0) ZipFailure(Archive, "Cannot write " + ArchiveName);
}

// Opens the saved archive afresh, so the answer reflects what reached the disk. An archive that
// cannot be opened counts as not holding the member. The check covers the name, not the contents.
bool HasMember(const std::string& ArchiveName, const std::string& Member) {
  int Error = 0;
  zip_t* Archive = zip_open(ArchiveName.c_str(), ZIP_RDONLY, &Error);
  if (!Archive) return false;
  const bool Found = zip_name_locate(Archive, Member.c_str(), 0) >= 0;
  zip_discard(Archive);
  return Found;
}

}  // namespace

// While it lives, what the process makes is its user's only.
class TPrivateFiles {
 public:
  // umask answers the previous mask, which the destructor puts back, also when an exception
  // unwinds the scope. With 077 a file requested as 0666 comes out as 0600. The mask belongs to
  // the whole process, so files that other threads create meanwhile are affected too.
  TPrivateFiles() : FSaved(::umask(077)) {}
  ~TPrivateFiles() { ::umask(FSaved); }
  TPrivateFiles(const TPrivateFiles&) = delete;
  TPrivateFiles& operator=(const TPrivateFiles&) = delete;

 private:
  mode_t FSaved;
};

// Works in two passes: all members are unpacked before the first table is restored, so a wrong
// password shows before the database is touched. The names answered come from the backup files
// themselves, not from BackupSets.
std::vector<std::string> RestoreBackup(const std::string& Archive, const std::string& Password,
                                       const std::string& Directory) {
  const QDir Target(QString::fromStdString(Directory));
  // Hidden entries count as content too, so a directory with nothing but a dot file is refused.
  if (Target.exists() && !Target.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
    throw Exception("The directory " + Directory +
                    " already holds files: restore into a new, empty directory. Nothing was "
                    "changed.");
  int Error = 0;
  // Opened before the directory is made, so an unreadable archive leaves no trace on disk.
  zip_t* Zip = zip_open(Archive.c_str(), ZIP_RDONLY, &Error);
  if (!Zip) throw Exception("The file " + Archive + " cannot be read as a backup archive.");
  // Must be noted before MakeDirectory: afterwards the directory exists in either case, and the
  // cleanup could not tell whether to remove it or just empty it.
  const bool Made = !Target.exists();
  TPrivateFiles Private;
  std::vector<std::string> Restored;
  try {
    MakeDirectory(Directory, 0700);
    std::vector<std::string> Files;
    const zip_int64_t Count = zip_get_num_entries(Zip, 0);
    for (zip_int64_t I = 0; I < Count; ++I) {
      const char* Name = zip_get_name(Zip, zip_uint64_t(I), 0);
      // A null name becomes empty text and fails the size test, which asks for at least one
      // character before ".bkp". Refusing separators keeps Path directly inside Directory:
      // "core.bkp" is taken, "a/core.bkp" is skipped.
      const std::string Member = Name ? Name : "";
      // Only a backup file of the archive's own top level is taken out.
      if (Member.size() < 5 || Member.substr(Member.size() - 4) != ".bkp" ||
          Member.find_first_of("/\\:") != std::string::npos || Member.find("..") == 0)
        continue;
      zip_file_t* In = zip_fopen_index_encrypted(Zip, zip_uint64_t(I), 0, Password.c_str());
      if (!In)
        throw Exception("The password does not open " + Archive +
                        ": type the backup-archive password it was made with.");
      const std::string Path = Directory + "/" + Member;
      std::FILE* Out = std::fopen(Path.c_str(), "wb");
      if (!Out) {
        zip_fclose(In);
        throw Exception("Cannot write " + Path);
      }
      char Buffer[65536];
      zip_int64_t Read = 0;
      bool Written = true;
      // zip_fread answers 0 at the end and a negative number on an error; both end the loop. After
      // one short write the && skips the remaining writes.
      while ((Read = zip_fread(In, Buffer, sizeof Buffer)) > 0)
        Written = Written && std::fwrite(Buffer, 1, size_t(Read), Out) == size_t(Read);
      zip_fclose(In);
      // fclose stands first so that the file is closed even when a write has already failed. It
      // also flushes the last data, so a full disk may show up only here.
      Written = std::fclose(Out) == 0 && Written && Read == 0;
      // The AES check made on opening a zip member is just two bytes long, so now and then a wrong
      // password gets past it and fails while reading. That is why this text names the password as
      // well as damage.
      if (!Written)
        throw Exception("The password does not open " + Archive + ", or the file is damaged: " +
                        Member + " could not be read whole.");
      Files.push_back(Path);
    }
    zip_discard(Zip);
    // Tells the catch block that the archive is already released; otherwise it would be discarded
    // twice.
    Zip = nullptr;
    if (Files.empty()) throw Exception("The file " + Archive + " holds no backup to restore.");
    // Declared before Database, which holds a pointer to it, so that it is destroyed after it. Its
    // private directory is the system's temporary one, which keeps working files out of the
    // restored directory.
    TCairnSession Session;
    Session.SetSessionName("BrondevalleRestore");
    Session.SetSessionType(stLocal);
    Session.SetPrivateDir(QDir::tempPath().toStdString());
    TCairnDatabase Database(&Session);
    Database.SetSessionName("BrondevalleRestore");
    Database.SetDatabaseName("BrondevalleRestore");
    Database.SetDirectory(Directory);
    Database.Open();
    for (const std::string& File : Files) {
      std::string Description;
      double When = 0;
      std::vector<std::string> Tables;
      // BackupInfo fills Tables before Restore runs, and the names are added to the answer only
      // when both succeed. For the message, cutting Directory and its slash from "/new/core.bkp"
      // leaves "core.bkp".
      if (!Database.BackupInfo(File, Description, When, Tables) || !Database.Restore(File))
        throw Exception("The backup file " + File.substr(Directory.size() + 1) +
                        " of the archive could not be restored.");
      Restored.insert(Restored.end(), Tables.begin(), Tables.end());
      std::remove(File.c_str());
    }
    Database.Close();
  } catch (...) {
    // Session and Database belong to the try block, so they are already destroyed when the cleanup
    // starts. Zip is still set if the failure came while unpacking.
    if (Zip) zip_discard(Zip);
    // Nothing half restored stays: the directory goes back to what it was.
    QDir Left(QString::fromStdString(Directory));
    // A directory made here goes as a whole, while one the caller supplied stays and loses its
    // entries. QFile::remove fails on a subdirectory, and then the right side of || removes it.
    if (Made)
      Left.removeRecursively();
    else
      for (const QString& Entry : Left.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::remove(Left.filePath(Entry)) || QDir(Left.filePath(Entry)).removeRecursively();
    throw;
  }
  return Restored;
}

int RestoreBackupCommand(const std::vector<std::string>& Args, const TCommandInput& Input,
                         std::ostream& Out, std::ostream& Err) {
  // Args[0] is the option itself, so the archive is Args[1] and the directory Args[2].
  if (Args.size() != 3) {
    Err << "usage: brondevalle --restore-backup ZIP DIR\n(the archive's password comes from "
           "BRONDEVALLE_BACKUP_PASSWORD or standard input)\n";
    return 2;
  }
  std::string Password;
  // A variable that is set takes precedence, and then no prompt appears.
  if (const char* Given = Input.Environment("BRONDEVALLE_BACKUP_PASSWORD"); Given != nullptr)
    Password = Given;
  else if (!Input.ReadSecret("Backup-archive password: ", Password) || Password.empty()) {
    Err << "brondevalle: no backup-archive password given; nothing was restored\n";
    return 1;
  }
  try {
    const std::vector<std::string> Tables = RestoreBackup(Args[1], Password, Args[2]);
    Out << "brondevalle: restored " << Tables.size() << " tables into " << Args[2] << "\n";
    Out << "Check it with: brondevalle --verify-database " << Args[2] << "\n";
  } catch (const std::exception& E) {
    Err << "brondevalle: " << E.what() << "\n";
    return 1;
  }
  return 0;
}

std::string TDatabaseBackup::Run() {
  // Without this, a second run on the same object would report the first run's missing tables
  // again.
  FMissing.clear();
  // The archive holds every record: only its maker reads it.
  TPrivateFiles Private;
  // Read before anything is written, so a refusal for want of a password leaves no files behind.
  const std::string Password = ServiceKeyStore(FModule).Read(BackupArchivePasswordName);
  if (Password.empty()) throw Exception(std::string(NoBackupPasswordText));
  TCairnDatabase& Database = FModule.CairnDatabase1;
  std::string Directory = Database.Directory();
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  // The test for an empty Directory also protects the call of back() below, which needs at least
  // one character.
  if (FModule.cMode == "C" || Directory.empty() || !std::filesystem::is_directory(Directory))
    throw Exception(std::string(NoBackupDirectoryText));
  // Taken once, so that all files of a run share one stamp even when the run passes into the next
  // minute.
  const std::string Stamp = BackupStamp(Now());
  const std::string cPath = Directory.back() == '/' ? Directory : Directory + "/";
  const std::string Today = DateToStr(cairn::Today());

  std::vector<std::string> Files;
  for (const TBackupSet& Set : BackupSets()) {
    std::vector<std::string> Tables;
    std::string Missing;
    for (const char* Table : Set.Tables) {
      if (RequiredBackupTable(Set, Table) || TableExists(FModule, Table))
        Tables.push_back(Table);
      else if (ReportedMissingBackupTable(Set, Table))
        Missing += (Missing.empty() ? "" : ", ") + std::string(Table);
    }
    if (!Missing.empty()) {
      // The length less one drops the hyphen that ends each prefix: "SAMS-" heads the entry as
      // "SAMS".
      FMissing.push_back(std::string(Set.Prefix, std::strlen(Set.Prefix) - 1) + ": " + Missing);
      Status("Not in this database: " + Missing);
    }
    const std::string Name = Set.Prefix + Stamp + ".bkp";
    bool Written = false;
    // Backup can fail by raising or by answering false. Both end the run with the set's own text,
    // and the raised reason follows on a second line.
    try {
      Written = Database.Backup(cPath + Name, Set.Description + Today, 6, &Tables);
    } catch (const std::exception& E) {
      throw Exception(std::string(Set.FailedText) + "\r\n" + E.what());
    }
    if (!Written) throw Exception(Set.FailedText);
    Files.push_back(Name);
  }

  Status("Creating compressed file...");
  const std::string ArchiveName = "BrondevalleBackup-" + Stamp + ".zip";
  const std::string ArchivePath = cPath + ArchiveName;
  for (const std::string& Name : Files) {
    Status("Adding " + Name + "...");
    AddToArchive(ArchivePath, cPath + Name, Name, Password);
    // The plain backup file is deleted only after the reopened archive shows its member.
    if (!HasMember(ArchivePath, Name)) throw Exception("Error adding " + Name + " to archive");
    // Passing an error code keeps remove from raising: a file that cannot be deleted does not fail
    // a run whose data is already in the archive.
    std::error_code Ignored;
    std::filesystem::remove(cPath + Name, Ignored);
  }
  Status("Saving compressed file...");
  Status("Completed backup process");
  return ArchivePath;
}

}  // namespace bv
