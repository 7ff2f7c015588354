#pragma once
// What the benches that run the program's own data modules share: a prompt service that stops
// the run at any question, fresh temporary folders, copies of a seeded data directory, and the
// core and billing data modules opened on a data directory as a local workstation would.

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/workstation_settings.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/query.h"

namespace bench {

namespace fs = std::filesystem;

// Information passes; anything that asks stops the bench with its text.
class TNoPrompts : public bv::TPromptService {
 protected:
  bv::TPromptAnswer Answer(bv::TPromptKind Kind, std::string_view, std::string_view Text,
                           bv::TPromptButtons) override {
    if (Kind != bv::pkInformation) throw std::runtime_error("message: " + std::string(Text));
    return bv::paOK;
  }
};

inline fs::path NewFolder(const char* Name) {
  std::string Pattern = (fs::temp_directory_path() / (std::string(Name) + "-XXXXXX")).string();
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return Pattern;
}

// The files of From in a fresh To (a data directory copied for each run).
inline void CopyFiles(const fs::path& From, const fs::path& To) {
  fs::remove_all(To);
  fs::create_directories(To);
  for (const fs::directory_entry& File : fs::directory_iterator(From))
    fs::copy_file(File.path(), To / File.path().filename());
}

// The program's two data modules open on a data directory, with the settings and folders of a
// workstation in Folder, signed in with every right.
class TProgramModules {
 public:
  TProgramModules(const fs::path& Data, const fs::path& Folder)
      : FSettings((Folder / "Brondevalle4.ini").string()) {
    FSettings.SetSetting("Mode", "F");
    FSettings.SetSetting("Alias", Data.string());
    fs::create_directories(Folder / "appdata");
    fs::create_directories(Folder / "temp");
    Core = std::make_unique<bv::TDataModule1>(FPrompt, FSettings);
    Core->DataModuleCreate({(Folder / "appdata").string() + "/", (Folder / "temp").string()});
    Core->cUserRights = "A";
    Core->cUserFullName = "Bench";
    Billing = std::make_unique<bv::TDataModuleCorvestra>(*Core);
    Billing->DataModuleCreate();
  }
  ~TProgramModules() {
    Billing.reset();
    Core.reset();
  }
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Query = Core->Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }
  int32_t Count(const std::string& Table) {
    cairn::TCairnQuery& Query = Core->Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select count(*) from " + Table);
    Query.Open();
    const int32_t N = Query.Fields()[0]->AsInteger();
    Query.Close();
    return N;
  }
  // A statement's single value in hundredths (money in cents, a count times 100); 0 for null.
  int64_t Scalar(const std::string& SQL) {
    cairn::TCairnQuery& Query = Core->Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    const cairn::TField* F = Query.Fields()[0];
    const int64_t Value = F->IsNull() ? 0 : std::llround(F->AsFloat() * 100);
    Query.Close();
    return Value;
  }

 private:
  TNoPrompts FPrompt;
  bv::TWorkstationSettings FSettings;

 public:
  std::unique_ptr<bv::TDataModule1> Core;
  std::unique_ptr<bv::TDataModuleCorvestra> Billing;
};

}  // namespace bench
