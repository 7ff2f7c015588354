// The header life cycle the data, index and BLOB files share: what reaches the disk at once when
// the table asks for every write to be flushed.

#include "engine/storage/table_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/index_file.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"
#include "tests/engine/storage/table_test_helpers.h"

namespace cairn {
namespace {

// A file that counts the flushes asked of it.
template <class TFile>
class TCounted : public TFile {
 public:
  using TFile::TFile;
  void Flush() override {
    ++Flushes;
    TFile::Flush();
  }
  int32_t Flushes = 0;
};

class TableFileFlushing : public ::testing::Test {
 protected:
  void SetUp() override { Manager.Initialize(); }

  template <class TFile, class TOwner>
  std::unique_ptr<TCounted<TFile>> Created(TOwner& Owner, const std::string& Name) {
    auto File = std::make_unique<TCounted<TFile>>(&Owner, &Manager);
    File->SetFileName(Dir.File(Name));
    File->CreateFile();
    return File;
  }

  // The flushes one write of a new file asks for, with forced flushing on or off.
  int32_t FlushesOf(const std::string& Name, bool Forced) {
    DataTable.ForceFlush = Forced;
    Table.ForceFlush = Forced;
    if (Name == "data header" || Name == "field definitions") {
      auto File = Created<TCairnDataFile>(DataTable, "clients.dat");
      File->SetFieldDefinitions(testing::TestFields(false));
      const int32_t Before = File->Flushes;
      if (Name == "data header")
        EXPECT_TRUE(File->WriteHeader(true));
      else
        EXPECT_TRUE(File->WriteFieldDefinitions());
      return File->Flushes - Before;
    }
    if (Name == "index header" || Name == "index definitions") {
      auto File = Created<TCairnIndexFile>(Table, "clients.idx");
      const int32_t Before = File->Flushes;
      if (Name == "index header")
        EXPECT_TRUE(File->WriteHeader(true));
      else
        EXPECT_TRUE(File->WriteIndexDefinitions(true));
      return File->Flushes - Before;
    }
    auto File = Created<TCairnBlobFile>(Table, "clients.blb");
    const int32_t Before = File->Flushes;
    EXPECT_TRUE(File->WriteHeader(true));
    return File->Flushes - Before;
  }

  testing::TTempDirectory Dir;
  TCairnEngineManager Manager;
  testing::TFakeDataTable DataTable;
  testing::TFakeTable Table;
};

TEST_F(TableFileFlushing, ForcedFlushingFlushesTheDataHeaderAndEveryDefinitionBlock) {
  // The data header and the definitions of either file are flushed as they are written; the
  // index and BLOB headers are not.
  const struct {
    const char* Name;
    int32_t Forced;
  } Cases[] = {
      {"data header", 1},       {"field definitions", 1}, {"index header", 0},
      {"index definitions", 1}, {"BLOB header", 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(FlushesOf(Case.Name, true), Case.Forced);
    EXPECT_EQ(FlushesOf(Case.Name, false), 0);
  }
}

}  // namespace
}  // namespace cairn
