/*
 * Carries out the data side of opening and closing the main window, as functions that take the
 * data module or an ini file name and keep nothing between calls. The sign-in and sign-out rows go
 * through one shared writer, and the read-only switch walks one list of dataset names. The layout
 * reader and writer share their ini sections and keys, so that a stored value is found again at
 * the next start. The cleanup of temporary tables first settles which tables are in use and
 * deletes afterwards, both from a single directory listing.
 */
#include "clients/main_window_rules.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

namespace {

// What is joined straight onto the user's full name, so the text passed in has to begin with its
// own space.
void WriteSignInOutHistory(TDataModule1& Module, std::string_view What) {
  AddHistoryRow(Module, 0, "", Module.cUserFullName + std::string(What), cairn::Today());
}

// A missing key reads as empty text and ends in Default, as does text that WholeNumber turns down.
// Any other number is handed on as stored.
int ClientLayoutValue(const TIniFile& Ini, std::string_view Section, std::string_view Key,
                int Default) {
  const std::optional<int32_t> Value = WholeNumber(Ini.ReadString(Section, Key, ""));
  return Value ? *Value : Default;
}

}  // namespace

void WriteLoginHistory(TDataModule1& Module) {
  try {
    WriteSignInOutHistory(Module, " logged into Brondevalle");
  } catch (const std::exception& E) {
    // Only the message of the original exception survives here; callers see a cairn::Exception
    // whatever was raised below.
    throw cairn::Exception(std::string(LoginHistoryErrorText) + E.what());
  }
}

void WriteLogoutHistory(TDataModule1& Module) {
  WriteSignInOutHistory(Module, " logged out of Brondevalle");
}

// The prefix of a name decides where it is looked up: "Table..." goes to Module.Table and any
// other name to Module.Query. A new entry has to follow that naming.
const std::vector<std::string>& ReadOnlyClientDatasets() {
  static const std::vector<std::string> Names = {
      "TableClients",          "QueryServiceApps",        "QueryNotes",
      "TableDefaultItems",     "QueryCounselingEvents",   "TableIndividuals",
      "QueryEpisodicDeliveries", "QueryAssessments",      "QueryClientDiseases",
      "QueryRelationships",    "QueryFundUses",           "QueryCaseManagement",
      "QueryNAPIS",            "QueryClientEthnicities"};
  return Names;
}

void ReopenClientDatasetsReadOnly(TDataModule1& Module) {
  for (const std::string& Name : ReadOnlyClientDatasets()) {
    if (Name.starts_with("Table"))
      Module.SetOneTable(Module.Table(Name), "RO");
    else
      Module.SetOneQuery(Module.Query(Name), "RO");
  }
  // Unlike the listed datasets this query stays closed; it is opened when a relationship is added
  // or edited.
  cairn::TCairnQuery& EditRelationship = Module.Query("QueryEditRelationship");
  EditRelationship.Close();
  EditRelationship.SetReadOnly(true);
}

std::string PreferredClientIndex(TDataModule1& Module) {
  cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select User_ID, DSort_Order from Staff where User_ID = :User_ID");
  Query.ParamByName("User_ID").SetAsString(Module.cUserName);
  Query.Open();
  // With rows for "ANNA" and "Anna" and a sign-in as "Anna", only the second row's index is taken.
  // An empty DSort_Order leaves Index empty, which counts as no preference and leads on to Config.
  std::string Index;
  // The user ID compares without regard to case in the engine; the sign-in name is exact.
  for (Query.First(); !Query.Eof(); Query.Next())
    if (Query.FieldByName("User_ID")->AsString() == Module.cUserName)
      Index = Query.FieldByName("DSort_Order")->AsString();
  Query.Close();
  if (!Index.empty()) return Index;
  cairn::TCairnTable& Config = *Module.TableConfig;
  if (!Config.Active()) Module.OpenTable(Config, false);
  // An already open table may hold an older row, so it is read again before the value is taken.
  Config.Refresh();
  return Config.FieldByName("DSORT_ORDER")->AsString();
}

bool AlertsDue(TDataModule1& Module) {
  cairn::TCairnQuery& Query = Module.Query("QueryAlertsDue");
  Query.Close();
  Query.ParamByName("Recipient_ID").SetAsInteger(Module.iStaffID);
  // On the 10th of a month this gives the 3rd as the beginning and the 10th as the end.
  Query.ParamByName("Begin_Period").SetAsDateTime(cairn::Today() - 7);
  Query.ParamByName("End_Period").SetAsDateTime(cairn::Today());
  // Closes the query on every way out, also when Open raises. The answer of IsEmpty is worked out
  // before the destructor runs.
  struct TCloser {
    cairn::TCairnQuery& Query;
    ~TCloser() { Query.Close(); }
  } Closer{Query};
  Query.Open();
  return !Query.IsEmpty();
}

std::string DataDirectoryPath(const TDataModule1& Module) {
  std::string Directory = Module.CairnDatabase1.Directory();
  // Only the copy is changed. Qt takes "/" as the separator on every platform, so the result can
  // go straight into QDir.
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  return Directory;
}

// The defaults given here repeat those of TClientWindowLayout, so a change to one has to be made
// in both. The sections and keys must match WriteClientWindowLayout, or a saved value would
// silently fall back to its default.
TClientWindowLayout ReadClientWindowLayout(const std::string& IniFileName) {
  const TIniFile Ini(IniFileName);
  TClientWindowLayout Layout;
  Layout.ServicesTopPercent = ClientLayoutValue(Ini, "ClientServicesTab",
                                          "RzSplitterClientServicesTopPercent", 19);
  Layout.ServicesBottomPercent = ClientLayoutValue(Ini, "ClientServicesTab",
                                             "RzSplitterClientServicesBottomPercent", 33);
  Layout.HealthHistoryPercent =
      ClientLayoutValue(Ini, "HealthNutritionTab", "RzSplitterHealthHistoryPercent", 50);
  Layout.OtherInformationHeight =
      ClientLayoutValue(Ini, "ClientServicesTab", "RzSizePanelOtherInformationHeight", 66);
  Layout.CounselingIndex =
      ClientLayoutValue(Ini, "HealthNutritionTab", "PageControlCounselingIndex", 0);
  Layout.CaseManagementIndex =
      ClientLayoutValue(Ini, "CaseManagementTab", "RzPageControlCaseManagement", 0);
  return Layout;
}

void WriteClientWindowLayout(const std::string& IniFileName, const TClientWindowLayout& Layout) {
  TIniFile Ini(IniFileName);
  const auto Write = [&Ini](const char* Section, const char* Key, int Value) {
    Ini.WriteString(Section, Key, std::to_string(Value));
  };
  Write("ClientServicesTab", "RzSplitterClientServicesTopPercent", Layout.ServicesTopPercent);
  Write("ClientServicesTab", "RzSplitterClientServicesBottomPercent",
        Layout.ServicesBottomPercent);
  Write("HealthNutritionTab", "RzSplitterHealthHistoryPercent", Layout.HealthHistoryPercent);
  Write("ClientServicesTab", "RzSizePanelOtherInformationHeight", Layout.OtherInformationHeight);
  Write("HealthNutritionTab", "PageControlCounselingIndex", Layout.CounselingIndex);
  Write("CaseManagementTab", "RzPageControlCaseManagement", Layout.CaseManagementIndex);
}

std::vector<std::string> DeleteLeftoverTemporaryTables(TDataModule1& Module) {
  std::vector<std::string> Deleted;
  const QDir Directory(QString::fromStdString(DataDirectoryPath(Module)));
  // A missing folder is no error: the answer is just an empty list.
  if (!Directory.exists()) return Deleted;
  // Tries an exclusive open on the module's own session and database, and closes the table again
  // at once so that its file can be deleted. Any failure counts as held open, so a table that
  // cannot be opened for some other reason stays as well.
  const auto HeldOpenElsewhere = [&Module](const QString& Stem) {
    cairn::TCairnTable Probe;
    Probe.SetSessionName(Module.CairnSession1.SessionName());
    Probe.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Probe.SetTableName(Stem.toStdString());
    Probe.SetExclusive(true);
    try {
      Probe.Open();
      Probe.Close();
      return false;
    } catch (...) {
      return true;
    }
  };
  static const char* const Markers[] = {"DietTrans", "DecodedDiet", "SpecLabels"};
  // The marker may stand anywhere in the name and case does not matter: "OldDietTrans7.DAT"
  // matches "DietTrans" with "dat".
  const auto Matches = [](const QString& Name, const char* Marker, const char* Extension) {
    return Name.contains(QLatin1String(Marker), Qt::CaseInsensitive) &&
           Name.endsWith(QString(".") + Extension, Qt::CaseInsensitive);
  };
  const QFileInfoList Files =
      Directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  // Which tables are open elsewhere is settled before anything goes, so that an index whose
  // table was just deleted is not mistaken for one held open.
  QStringList HeldOpen;
  // Only ".dat" files are probed, and the lower-cased base name then stands for the whole table.
  // If DietTrans3.dat is in use, "diettrans3" is noted and DietTrans3.idx is kept too.
  for (const QFileInfo& File : Files)
    for (const char* Marker : Markers)
      if (Matches(File.fileName(), Marker, "dat") && HeldOpenElsewhere(File.completeBaseName()))
        HeldOpen << File.completeBaseName().toLower();
  for (const char* Marker : Markers) {
    for (const char* Extension : {"dat", "idx"}) {
      for (const QFileInfo& File : Files) {
        if (!Matches(File.fileName(), Marker, Extension) || !File.exists()) continue;
        if (HeldOpen.contains(File.completeBaseName().toLower())) {
          LogMessage("DeleteLeftoverTemporaryTables: " + File.fileName().toStdString() +
                     " is open in another session and stays");
          continue;
        }
        // Only names whose removal succeeded are reported; a file that cannot be removed is passed
        // over without an error.
        if (QFile::remove(File.absoluteFilePath()))
          Deleted.push_back(File.fileName().toStdString());
      }
    }
  }
  return Deleted;
}

}  // namespace bv
