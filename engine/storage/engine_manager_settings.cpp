// The engine manager's life cycle, its settings and bounds, the engine signature and the session
// list.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "engine/storage/engine_manager.h"
#include "engine/storage/locales.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/session_manager.h"

namespace cairn {

// Brings the engine up and down, holds its limits, and owns the list of sessions. Initialize
// derives the lock layout, loads the custom functions, starts the server when the engine is one,
// and only then marks the engine initialized; Reset undoes this, ending sessions before the file
// lists are cleared. Sessions belong to the list, which its own section protects, and callers hold
// plain pointers until CloseSession or Reset. The setters keep values within bounds without
// reporting a correction.
void TCairnEngineManager::Initialize(std::string_view LockFile, std::string_view ServerName,
                                     std::string_view ServerDescription,
                                     std::string_view ServerMainAddress, int32_t ServerMainPort,
                                     int32_t ServerMainThreadCacheSize,
                                     std::string_view ServerAdminAddress, int32_t ServerAdminPort,
                                     int32_t ServerAdminThreadCacheSize, bool ServerEncryptedOnly,
                                     std::string_view ServerEncryptionPassword,
                                     std::string_view ServerConfigFileName,
                                     std::string_view ServerConfigPassword) {
  std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  FLockFileName = LockFile;

  // Each value builds on the ones set before it.
  FMaximumFileSize = 128000000000LL;
  FMaximumNumRecords = 1000000000u;
  FFileLockByte = INT64_MAX;
  FRecordLockByte = INT64_MAX;
  FFileLockRange = 65535;
  FTransLockRange = 4096;
  FReadLockRange = 65535;
  FWriteLockRange = 65535;
  FTransWriteLockRange = 4096 * FWriteLockRange;
  FRecordLockRange = FMaximumNumRecords;
  // Each base is the previous base less the previous range: this one is INT64_MAX - 65535, and the
  // shared base below is a further 4096 down, at INT64_MAX - 69631. Changing a range therefore
  // moves the areas derived after it.
  FTransLockByte = FFileLockByte - FFileLockRange;
  // The read, write and transaction write areas share one base.
  FReadLockByte = FTransLockByte - FTransLockRange;
  FWriteLockByte = FTransLockByte - FTransLockRange;
  FTransWriteLockByte = FTransLockByte - FTransLockRange;
  // Counted down from the record lock base, not from the areas above, giving INT64_MAX -
  // 1000000000. Raising FMaximumNumRecords lowers it.
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 1024;

  FCustomFunctions.LoadFunctionDefinitions();
  if (FIsServer)
    FServerAdmin->CreateServer(
        {std::string(ServerName), std::string(ServerDescription), std::string(ServerMainAddress),
         ServerMainPort, ServerMainThreadCacheSize, std::string(ServerAdminAddress),
         ServerAdminPort, ServerAdminThreadCacheSize, ServerEncryptedOnly,
         std::string(ServerEncryptionPassword), std::string(ServerConfigFileName),
         std::string(ServerConfigPassword)});

  // Set last, so an exception in the steps above does not leave the engine newly marked as ready.
  FInitialized = true;
}

void TCairnEngineManager::Reset() {
  FServerAdmin->FreeServer();
  {
    std::lock_guard<TCairnCriticalSection> guard(FSessionManagerSection);
    // Sessions go while the file lists are still filled, so files they close on the way out can
    // still be found by CloseFile.
    FSessionManagerList.clear();
  }
  FCustomFunctions.FreeFunctionDefinitions();
  ++FResetCount;
  ClearFileLists();
  FInitialized = false;
}

// The digest is computed here once, so the text and its digest must change together.
void TCairnEngineManager::SetSignature(std::string_view Value) {
  FSignature = Value;
  FSignatureDigest = MD5DigestOfString(FSignature);
}

bool TCairnEngineManager::IsValidSignatureDigest(const TMD5Digest& Digest) const {
  // The default signature's digest is accepted as well, even after SetSignature has chosen
  // another.
  return Digest == FSignatureDigest || Digest == DefaultSignatureDigest();
}

void TCairnEngineManager::SetMaxDataBufferSize(uint32_t Value) {
  // Values below the floor are raised to it, so 0 becomes 8192; larger values pass unchanged with
  // no upper limit. The buffer setters that follow work alike with their own floors.
  FMaxDataBufferSize = std::max<uint32_t>(Value, 8192);
}

void TCairnEngineManager::SetMaxDataBufferCount(uint32_t Value) {
  FMaxDataBufferCount = std::max<uint32_t>(Value, 16);
}

void TCairnEngineManager::SetMaxIndexBufferSize(uint32_t Value) {
  FMaxIndexBufferSize = std::max<uint32_t>(Value, 32768);
}

void TCairnEngineManager::SetMaxIndexBufferCount(uint32_t Value) {
  FMaxIndexBufferCount = std::max<uint32_t>(Value, 8);
}

void TCairnEngineManager::SetMaxBlobBufferSize(uint32_t Value) {
  FMaxBlobBufferSize = std::max<uint32_t>(Value, 8192);
}

void TCairnEngineManager::SetMaxBlobBufferCount(uint32_t Value) {
  FMaxBlobBufferCount = std::max<uint32_t>(Value, 32);
}

bool TCairnEngineManager::ReserveResultMemory(int64_t Bytes, bool Force) {
  // A forced reservation skips the limit and can push the total past it; unforced requests for a
  // positive amount then fail until enough is given back.
  if (Force) {
    FResultMemoryInUse.fetch_add(Bytes, std::memory_order_relaxed);
    return true;
  }
  const int64_t limit = ResultMemoryLimit();
  int64_t used = FResultMemoryInUse.load(std::memory_order_relaxed);
  do {
    // Written as a subtraction so that a huge Bytes cannot overflow the sum. With a limit of 100
    // and 70 in use, 30 is granted and a further 1 refused. A failed exchange reloads used, so the
    // test is repeated on the current total.
    if (Bytes > limit - used) return false;
  } while (
      !FResultMemoryInUse.compare_exchange_weak(used, used + Bytes, std::memory_order_relaxed));
  return true;
}

void TCairnEngineManager::SetFilterIndexThreshhold(uint8_t Value) {
  // An out-of-range value is ignored and the old one kept, not clamped; SetMaxReadLockCount treats
  // 0 the same way.
  if (Value <= 100) FFilterIndexThreshhold = Value;
}

void TCairnEngineManager::SetMaxReadLockCount(uint16_t Value) {
  if (Value != 0) FMaxReadLockCount = Value;
}

void TCairnEngineManager::StartSession(TCairnSessionManager*& Value) {
  // Built before entering the section, so other threads do not wait on the constructor.
  auto session = std::make_unique<TCairnSessionManager>(*this);
  std::lock_guard<TCairnCriticalSection> guard(FSessionManagerSection);
  Value = session.get();
  FSessionManagerList.push_back(std::move(session));
}

void TCairnEngineManager::CloseSession(TCairnSessionManager* Value) {
  // Declared outside the block so that the session outlives the guard and is destroyed only after
  // the section is left.
  std::unique_ptr<TCairnSessionManager> closing;
  {
    std::lock_guard<TCairnCriticalSection> guard(FSessionManagerSection);
    auto it = std::find_if(FSessionManagerList.begin(), FSessionManagerList.end(),
                           [Value](const auto& s) { return s.get() == Value; });
    // The pointer is only compared up to here, so an unknown or already closed session is ignored
    // without being touched.
    if (it == FSessionManagerList.end()) return;
    closing = std::move(*it);
    FSessionManagerList.erase(it);
  }
  // Freed outside the section: closing its databases closes files.
}

int32_t TCairnEngineManager::SessionCount() {
  std::lock_guard<TCairnCriticalSection> guard(FSessionManagerSection);
  return static_cast<int32_t>(FSessionManagerList.size());
}

TCairnLocaleList& TCairnEngineManager::Locales() {
  // Built on first use, and concurrent callers wait until it is filled. If building throws, the
  // flag stays unset and the next call starts over with a new list.
  std::call_once(FLocalesBuilt, [this] {
    FLocales = std::make_unique<TCairnLocaleList>(this);
    FLocales->PopulateLocales();
  });
  return *FLocales;
}

}  // namespace cairn
