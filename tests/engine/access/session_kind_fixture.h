#pragma once
// The data-access cases that run once on a local session and once on a remote session of the
// built server program on 127.0.0.1. Each case works through the session "Work": local, on the
// test directory; or remote, logged in as the administrator, on the server's database "Agency".
// Tables a case needs are laid into the database's folder through a local database first, so
// that what the case then does with them goes through the session under test.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/access/database.h"
#include "engine/access/session.h"
#include "engine/storage/database_manager.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/access/loopback_fixture.h"

namespace cairn::testing {

enum class TSessionKind { Local, Remote };

inline std::string SessionKindParamName(const ::testing::TestParamInfo<TSessionKind>& Info) {
  return Info.param == TSessionKind::Local ? "Local" : "Remote";
}

#define INSTANTIATE_FOR_SESSION_KINDS(Suite)                                          \
  INSTANTIATE_TEST_SUITE_P(Sessions, Suite,                                           \
                           ::testing::Values(::cairn::testing::TSessionKind::Local,   \
                                             ::cairn::testing::TSessionKind::Remote), \
                           ::cairn::testing::SessionKindParamName)

// A suite of the fixture that is local by nature runs on the local session only.
#define INSTANTIATE_FOR_LOCAL_SESSION(Suite)                                         \
  INSTANTIATE_TEST_SUITE_P(Sessions, Suite,                                          \
                           ::testing::Values(::cairn::testing::TSessionKind::Local), \
                           ::cairn::testing::SessionKindParamName)

class TSessionKindTest : public TComponentsTest,
                         public ::testing::WithParamInterface<TSessionKind> {
 protected:
  TSessionKindTest() {
    if (Remote()) FServer = std::make_unique<TLoopbackServer>(TServerKind::Program);
    Aim(Session, "Work");
  }
  void SetUp() override {
    if (FServer) FServer->ExpectReady();
  }
  void TearDown() override {
    if (FServer) FServer->ShowOutputOnFailure();
  }

  bool Remote() const { return GetParam() == TSessionKind::Remote; }

  // Names the session and, for the remote kind, aims it at the server with the administrator's
  // credentials.
  void Aim(TCairnSession& Target, std::string_view Name) const {
    Target.SetSessionName(Name);
    if (!Remote()) return;
    Target.SetSessionType(stRemote);
    Target.SetRemoteUser(FServer->UserName());
    Target.SetRemotePassword(FServer->Password());
    Target.SetRemoteAddress("127.0.0.1");
    Target.SetRemotePort(FServer->Port());
    Target.SetRemoteEncryptionPassword(FServer->EncryptPassword());
  }

  // Binds a database component to the session and to the database of this kind.
  void Place(TCairnDatabase& Database, std::string_view Name,
             std::string_view SessionName = "Work") const {
    Database.SetSessionName(SessionName);
    Database.SetDatabaseName(Name);
    if (Remote())
      Database.SetRemoteDatabase(FServer->DatabaseName());
    else
      Database.SetDirectory(FDirectory.Path());
  }

  // The folder of the database's files, with a trailing "/".
  std::string Folder() const {
    return Remote() ? FServer->Program().DatabaseFolder() : FDirectory.Path();
  }
  std::string FolderFile(const std::string& Name) const { return Folder() + Name; }
  // A file name for the database's session outside the database's folder (a backup's).
  std::string OutsideFile(const std::string& Name) const {
    return Remote() ? FServer->Program().OtherFolder() + Name : FDirectory.File(Name);
  }

  // Lays a table into the database's folder through a local database, closed again.
  void CreateTable(std::string_view Name, std::span<const TCairnFieldDefinition> Fields,
                   int32_t NumberOfIndexes = 0, std::span<const TCairnIndexDefinition> Indexes = {},
                   const TCairnTableOptions& Options = {}) const {
    TCairnDatabase maker;
    maker.SetDatabaseName("TableMaker");
    maker.SetDirectory(Folder());
    maker.Open();
    TCairnTableManager* table =
        maker.Handle()->CreateTable(Name, Options, Fields, NumberOfIndexes, Indexes);
    maker.Handle()->CloseTable(table);
    maker.Close();
  }
  // A table of the test fields.
  void MakeTable(std::string_view Name) const { CreateTable(Name, TestFields(false)); }

  std::unique_ptr<TLoopbackServer> FServer;
  TCairnSession Session;
};

}  // namespace cairn::testing
