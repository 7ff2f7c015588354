#pragma once
// What the benches of the daily run share: a prompt nobody answers, the program's main data
// module on a new data directory made by the schema module (local mode, signed in as the
// administrator), dates as "YYYY-MM-DD" and the median of timed runs.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"

namespace bv::bench {

// Every prompt is answered at once; the last text is kept, to tell why a run failed.
class TQuietPrompt : public TPromptService {
 public:
  int Asked = 0;
  std::string Last;

 protected:
  TPromptAnswer Answer(TPromptKind, std::string_view, std::string_view Text,
                       TPromptButtons Buttons) override {
    ++Asked;
    Last = Text;
    return (Buttons & pbYes) ? paYes : paOK;
  }
};

// The main data module on a new data directory in Folder.
struct TBenchDataModule {
  explicit TBenchDataModule(const std::string& Folder)
      : Settings(Folder + "/config/Brondevalle4.ini") {
    const std::string Data = Folder + "/data";
    CreateDatabase(Data, {"bench", "bench-password", "Bench"});
    Settings.SetSetting("Mode", "F");
    Settings.SetSetting("Alias", Data);
    std::filesystem::create_directories(Folder + "/appdata");
    std::filesystem::create_directories(Folder + "/temp");
    Module = std::make_unique<TDataModule1>(Prompt, Settings);
    Module->cUserRights = "A";
    Module->cUserName = "bench";
    Module->DataModuleCreate({Folder + "/appdata", Folder + "/temp"});
  }
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  TQuietPrompt Prompt;
  TWorkstationSettings Settings;
  std::unique_ptr<TDataModule1> Module;
};

inline std::string DateText(cairn::TDateTime D) {
  return cairn::DateToEngineText(D);
}

inline double Median(std::vector<double> Times) {
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

template <class F>
double Seconds(F&& Work) {
  const auto Start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace bv::bench
