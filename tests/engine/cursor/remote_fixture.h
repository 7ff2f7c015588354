/*
 * Gives tests a remote session whose connection is a scripted fake, so no server is needed. A test
 * queues the server's replies on Server, makes its call through the session and then compares the
 * requests found in Server->Sent.
 */
#pragma once
// A remote session over the scripted connection, with an engine of its own.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn::testing {

// Returns 0 when nothing was raised; exceptions other than engine errors pass through and fail the
// test.
inline uint16_t RemoteErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// Low byte first whatever the host's own byte order.
inline std::vector<uint8_t> DoubleBytes(double Value) {
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  std::vector<uint8_t> bytes(8);
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

class TRemoteSessionTest : public ::testing::Test {
 protected:
  static constexpr int32_t ServerDatabaseID = 31;

  TRemoteSessionTest() {
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FSession->SetIsRemote(true);
    FSession->SetAddress("10.0.0.7");
    auto server = std::make_unique<TFakeRemoteSession>();
    // Taken before ownership moves to the session, so the pointer is valid only while the session
    // keeps this connection.
    Server = server.get();
    FSession->SetConnection(std::move(server));
  }

  TCairnSessionManager& Session() { return *FSession; }
  // A server database the server numbers 31.
  TCairnDatabaseManager& OpenServerDatabase(bool ReadOnly = false) {
    // The reply must be queued before the call that uses it. Sent is emptied afterwards, so tests
    // see only their own requests.
    Server->Reply(TReplyItems().Int32(ServerDatabaseID).Byte(ReadOnly ? 1 : 0));
    TCairnDatabaseManager* database = FSession->OpenDatabase("Agency", "");
    Server->Sent.clear();
    return *database;
  }
  static std::vector<uint8_t> DatabaseIDThen(
      const std::function<void(TCairnRequestBuilder&)>& Fill = {}) {
    return Packed([&](TCairnRequestBuilder& R) {
      R.PackInt32(ServerDatabaseID);
      if (Fill) Fill(R);
    });
  }

  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TFakeRemoteSession* Server = nullptr;
};

}  // namespace cairn::testing
