/*
 * Lets a program configure the one process-wide engine instance, find or open its sessions, and
 * convert text in the engine's forms. Components are counted: the first creates the shared
 * instance and the last deletes it. A setter that stores a value first runs CheckChange, which
 * raises on an active engine when the value differs, and then writes to the instance or passes the
 * value to its manager. Getters read the same places, so no component holds settings of its own.
 * InitializeEngineComponents must run before GlobalEngine and DefaultSession give anything;
 * FinalizeEngineComponents frees both, session first.
 */
#include "engine/access/engine.h"

#include <memory>

#include "engine/access/component_errors.h"
#include "engine/access/session.h"
#include "engine/storage/locales.h"
#include "engine/support/conversions.h"

namespace cairn {

namespace {

// Constant-initialised, so that no static initialiser depends on another.
TCairnEngineInstance* ProcessInstance = nullptr;
// Live engine components, the global one included. The shared instance exists while this is above
// zero, so each constructor and destructor must keep it exact.
int32_t EngineComponentCount = 0;
std::unique_ptr<TCairnEngine> ProcessGlobalEngine;
// Declared after the engine pointer so that, if FinalizeEngineComponents was not called before
// exit, reverse static destruction still frees the session before the engine.
std::unique_ptr<TCairnSession> ProcessDefaultSession;

}  // namespace

TCairnEngineInstance* EngineInstance() {
  return ProcessInstance;
}

TCairnEngine* GlobalEngine() {
  return ProcessGlobalEngine.get();
}

TCairnSession* DefaultSession() {
  return ProcessDefaultSession.get();
}

// Each object is tested separately, so a call that failed after making the engine can be repeated
// and makes only the session.
void InitializeEngineComponents() {
  if (!ProcessGlobalEngine) ProcessGlobalEngine = std::make_unique<TCairnEngine>();
  if (!ProcessDefaultSession) {
    // The session is published only once it has its name. If naming raises, the local pointer
    // frees it and DefaultSession() stays null.
    auto session = std::make_unique<TCairnSession>();
    session->SetSessionName("Default");
    ProcessDefaultSession = std::move(session);
  }
}

void FinalizeEngineComponents() {
  // The session goes first because freeing the last engine component also deletes the instance
  // with its session registry. reset() clears the pointer before it deletes, so DefaultSession()
  // already gives null while the session's destructor runs, but GlobalEngine() still gives the
  // engine.
  ProcessDefaultSession.reset();
  ProcessGlobalEngine.reset();
}

// ---- The component

TCairnEngine::TCairnEngine(TCairnComponent* AOwner) : TCairnComponent(AOwner) {
  // ProcessInstance is assigned only after the instance's constructor returns, so EngineInstance()
  // gives null during that construction. If it raises, the count has not been touched and the next
  // component tries again.
  if (ProcessInstance == nullptr) ProcessInstance = new TCairnEngineInstance();
  FInstance = ProcessInstance;
  ++EngineComponentCount;
}

TCairnEngine::~TCairnEngine() {
  MarkDestroying();
  // With two components, destroying one takes the count from 2 to 1 and the instance stays;
  // destroying the other takes it to 0 and falls through to the delete. FInstance is a borrowed
  // pointer in every component, so only this path may free it.
  if (--EngineComponentCount > 0) return;
  // The process-wide reference stays set while the instance goes, so that the sessions it frees
  // can still leave its registry.
  delete ProcessInstance;
  ProcessInstance = nullptr;
}

// Call this before storing anything: the exception is what keeps the old value in place. The value
// is compared first, so an active engine accepts a repeat of its current setting.
template <class T, class V>
void TCairnEngine::CheckChange(const T& Current, const V& Value) const {
  if (!(Current == Value) && Active()) DatabaseError(SEngineActive);
}

// For settings held in the instance itself. String callers pass a fresh std::string, so a view
// into the current setting is copied before the assignment overwrites it.
template <class T>
void TCairnEngine::SetInstanceSetting(T& Setting, const T& Value) {
  CheckChange(Setting, Value);
  Setting = Value;
}

TEngineType TCairnEngine::EngineType() const {
  return Manager().IsServer() ? etServer : etClient;
}

void TCairnEngine::SetEngineType(TEngineType Value) {
  CheckChange(EngineType(), Value);
  Manager().SetIsServer(Value == etServer);
}

const std::string& TCairnEngine::EngineSignature() const {
  return Manager().Signature();
}

void TCairnEngine::SetEngineSignature(std::string_view Value) {
  CheckChange(EngineSignature(), Value);
  // An equal value passes the check above even on an active engine, so this test keeps
  // SetSignature from being called without a real change.
  if (Value != EngineSignature()) Manager().SetSignature(Value);
}

void TCairnEngine::SetLockFileName(std::string_view Value) {
  SetInstanceSetting(FInstance->FLockFileName, std::string(Value));
}

// ---- Buffers

void TCairnEngine::SetBufferSetting(uint32_t (TCairnEngineManager::*Get)() const,
                                    void (TCairnEngineManager::*Set)(uint32_t), int32_t Value) {
  // Both sides are widened to 64 bits so that signs survive: -1 stays different from a stored
  // 4,294,967,295, which a 32-bit unsigned comparison would call equal. The value compared is the
  // one requested, before the manager raises it to a minimum, so on an active engine a too-small
  // value raises even if the minimum is already set.
  CheckChange(static_cast<int64_t>((Manager().*Get)()), static_cast<int64_t>(Value));
  // A negative value is below every minimum; as unsigned it would be a huge one.
  (Manager().*Set)(Value < 0 ? 0u : static_cast<uint32_t>(Value));
}

// The manager counts in uint32_t, and a value above 2,147,483,647 would come out negative here.
// The setter takes an int32_t, so it never passes one that large. The same holds for the other
// five buffer getters.
int32_t TCairnEngine::MaxTableDataBufferSize() const {
  return static_cast<int32_t>(Manager().MaxDataBufferSize());
}
void TCairnEngine::SetMaxTableDataBufferSize(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxDataBufferSize,
                   &TCairnEngineManager::SetMaxDataBufferSize, Value);
}
int32_t TCairnEngine::MaxTableDataBufferCount() const {
  return static_cast<int32_t>(Manager().MaxDataBufferCount());
}
void TCairnEngine::SetMaxTableDataBufferCount(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxDataBufferCount,
                   &TCairnEngineManager::SetMaxDataBufferCount, Value);
}
int32_t TCairnEngine::MaxTableIndexBufferSize() const {
  return static_cast<int32_t>(Manager().MaxIndexBufferSize());
}
void TCairnEngine::SetMaxTableIndexBufferSize(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxIndexBufferSize,
                   &TCairnEngineManager::SetMaxIndexBufferSize, Value);
}
int32_t TCairnEngine::MaxTableIndexBufferCount() const {
  return static_cast<int32_t>(Manager().MaxIndexBufferCount());
}
void TCairnEngine::SetMaxTableIndexBufferCount(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxIndexBufferCount,
                   &TCairnEngineManager::SetMaxIndexBufferCount, Value);
}
int32_t TCairnEngine::MaxTableBlobBufferSize() const {
  return static_cast<int32_t>(Manager().MaxBlobBufferSize());
}
void TCairnEngine::SetMaxTableBlobBufferSize(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxBlobBufferSize,
                   &TCairnEngineManager::SetMaxBlobBufferSize, Value);
}
int32_t TCairnEngine::MaxTableBlobBufferCount() const {
  return static_cast<int32_t>(Manager().MaxBlobBufferCount());
}
void TCairnEngine::SetMaxTableBlobBufferCount(int32_t Value) {
  SetBufferSetting(&TCairnEngineManager::MaxBlobBufferCount,
                   &TCairnEngineManager::SetMaxBlobBufferCount, Value);
}

// ---- Extensions

void TCairnEngine::SetExtension(const std::string& (TCairnEngineManager::*Get)() const,
                                void (TCairnEngineManager::*Set)(std::string_view),
                                std::string_view Value) {
  // Leaves before CheckChange, so an empty value is ignored without an exception on an active
  // engine too.
  if (Value.empty()) return;
  // The dot is added before the comparison, so that "abc" counts as equal to a stored ".abc" and
  // is accepted while the engine is active.
  const std::string extension =
      Value.front() == '.' ? std::string(Value) : "." + std::string(Value);
  CheckChange((Manager().*Get)(), extension);
  (Manager().*Set)(extension);
}

// Property is the component's name for the setting and Getter the manager's. The setter's name is
// pasted from Getter, so the manager must have both Getter and SetGetter with the signatures
// SetExtension takes.
#define CAIRN_ENGINE_EXTENSION(Property, Getter)                                          \
  const std::string& TCairnEngine::Property() const {                                     \
    return Manager().Getter();                                                            \
  }                                                                                       \
  void TCairnEngine::Set##Property(std::string_view Value) {                              \
    SetExtension(&TCairnEngineManager::Getter, &TCairnEngineManager::Set##Getter, Value); \
  }
// This line, for example, defines TableDataExtension(), which returns the manager's
// DataExtension(), and SetTableDataExtension(), which goes through SetExtension to the manager's
// SetDataExtension().
CAIRN_ENGINE_EXTENSION(TableDataExtension, DataExtension)
CAIRN_ENGINE_EXTENSION(TableIndexExtension, IndexExtension)
CAIRN_ENGINE_EXTENSION(TableBlobExtension, BlobExtension)
CAIRN_ENGINE_EXTENSION(TableDataBackupExtension, DataBackupExtension)
CAIRN_ENGINE_EXTENSION(TableIndexBackupExtension, IndexBackupExtension)
CAIRN_ENGINE_EXTENSION(TableBlobBackupExtension, BlobBackupExtension)
CAIRN_ENGINE_EXTENSION(TableDataUpgradeExtension, DataUpgradeExtension)
CAIRN_ENGINE_EXTENSION(TableIndexUpgradeExtension, IndexUpgradeExtension)
CAIRN_ENGINE_EXTENSION(TableBlobUpgradeExtension, BlobUpgradeExtension)
CAIRN_ENGINE_EXTENSION(TableDataTempExtension, DataTempExtension)
CAIRN_ENGINE_EXTENSION(TableIndexTempExtension, IndexTempExtension)
CAIRN_ENGINE_EXTENSION(TableBlobTempExtension, BlobTempExtension)
#undef CAIRN_ENGINE_EXTENSION

// ---- Tables and locks

bool TCairnEngine::CreateTempTablesInDatabase() const {
  return Manager().TempTablesInDatabase();
}

void TCairnEngine::SetCreateTempTablesInDatabase(bool Value) {
  CheckChange(CreateTempTablesInDatabase(), Value);
  Manager().SetTempTablesInDatabase(Value);
}

uint8_t TCairnEngine::TableFilterIndexThreshhold() const {
  return Manager().FilterIndexThreshhold();
}

// The check comes before the manager's own bound. With 60 stored, 150 is ignored by an inactive
// engine, which keeps 60, but raises on an active one because it differs from 60.
void TCairnEngine::SetTableFilterIndexThreshhold(uint8_t Value) {
  CheckChange(TableFilterIndexThreshhold(), Value);
  Manager().SetFilterIndexThreshhold(Value);
}

// Get and Set must name the same manager setting; a mismatched pair would compile, but compare the
// new value with the wrong current one.
void TCairnEngine::SetLockSetting(uint16_t (TCairnEngineManager::*Get)() const,
                                  void (TCairnEngineManager::*Set)(uint16_t), uint16_t Value) {
  CheckChange((Manager().*Get)(), Value);
  (Manager().*Set)(Value);
}

uint16_t TCairnEngine::TableReadLockTimeout() const {
  return Manager().ReadLockTimeout();
}
void TCairnEngine::SetTableReadLockTimeout(uint16_t Value) {
  SetLockSetting(&TCairnEngineManager::ReadLockTimeout, &TCairnEngineManager::SetReadLockTimeout,
                 Value);
}
uint16_t TCairnEngine::TableWriteLockTimeout() const {
  return Manager().WriteLockTimeout();
}
void TCairnEngine::SetTableWriteLockTimeout(uint16_t Value) {
  SetLockSetting(&TCairnEngineManager::WriteLockTimeout, &TCairnEngineManager::SetWriteLockTimeout,
                 Value);
}
uint16_t TCairnEngine::TableTransLockTimeout() const {
  return Manager().TransLockTimeout();
}
void TCairnEngine::SetTableTransLockTimeout(uint16_t Value) {
  SetLockSetting(&TCairnEngineManager::TransLockTimeout, &TCairnEngineManager::SetTransLockTimeout,
                 Value);
}
uint16_t TCairnEngine::TableMaxReadLockCount() const {
  return Manager().MaxReadLockCount();
}
void TCairnEngine::SetTableMaxReadLockCount(uint16_t Value) {
  SetLockSetting(&TCairnEngineManager::MaxReadLockCount, &TCairnEngineManager::SetMaxReadLockCount,
                 Value);
}

// ---- Server settings

void TCairnEngine::SetServerName(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerName, std::string(Value));
}
void TCairnEngine::SetServerDescription(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerDescription, std::string(Value));
}
void TCairnEngine::SetServerMainAddress(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerMainAddress, std::string(Value));
}
void TCairnEngine::SetServerMainPort(int32_t Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerMainPort, Value);
}
void TCairnEngine::SetServerMainThreadCacheSize(int32_t Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerMainThreadCacheSize, Value);
}
void TCairnEngine::SetServerAdminAddress(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerAdminAddress, std::string(Value));
}
void TCairnEngine::SetServerAdminPort(int32_t Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerAdminPort, Value);
}
void TCairnEngine::SetServerAdminThreadCacheSize(int32_t Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerAdminThreadCacheSize, Value);
}
void TCairnEngine::SetServerEncryptedOnly(bool Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerEncryptedOnly, Value);
}
// A refused change raises the fixed SEngineActive text, so the password does not enter the
// message.
void TCairnEngine::SetServerEncryptionPassword(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerEncryptionPassword, std::string(Value));
}
void TCairnEngine::SetServerConfigFileName(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerConfigFileName, std::string(Value));
}
void TCairnEngine::SetServerConfigPassword(std::string_view Value) {
  SetInstanceSetting(FInstance->FServerSettings.ServerConfigPassword, std::string(Value));
}

// ---- Session registry

TCairnSession* TCairnEngine::FindSession(std::string_view SessionName) const {
  return FInstance->FindSession(SessionName);
}

TCairnSession& TCairnEngine::GetSessionByName(std::string_view SessionName) const {
  TCairnSession* session = FindSession(SessionName);
  // The dereference below relies on this call raising and not returning.
  if (session == nullptr) DatabaseErrorFmt(SSessionNameInvalid, {SessionName});
  return *session;
}

// Finds or makes the session, then activates it in either case, so an existing inactive session is
// opened as well.
TCairnSession& TCairnEngine::OpenSession(std::string_view SessionName) {
  TCairnSession* session = FindSession(SessionName);
  if (session == nullptr) {
    auto made = std::make_unique<TCairnSession>();
    made->SetSessionName(SessionName);
    // Ownership passes to the instance here, before activation. If SetActive raises, the new
    // session is not freed by this method.
    session = FInstance->KeepSession(std::move(made));
  }
  session->SetActive(true);
  return *session;
}

// ---- Text conversions

std::string TCairnEngine::TimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  // This and the conversions below are static and check no engine state; they only forward to the
  // support functions, which take the MilitaryTime flag before the value.
  return TimeToEngineText(MilitaryTime, Value);
}
std::string TCairnEngine::DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  return DateTimeToEngineText(MilitaryTime, Value);
}
TDateTime TCairnEngine::AnsiStrToDate(std::string_view Value) {
  return EngineTextToDate(Value);
}
TDateTime TCairnEngine::AnsiStrToTime(std::string_view Value) {
  return EngineTextToTime(Value);
}
TDateTime TCairnEngine::AnsiStrToDateTime(std::string_view Value) {
  return EngineTextToDateTime(Value);
}
std::string TCairnEngine::BooleanToAnsiStr(bool Value) {
  return BooleanToText(Value);
}
bool TCairnEngine::AnsiStrToBoolean(std::string_view Value) {
  return TextToBoolean(Value);
}
std::string TCairnEngine::FloatToAnsiStr(double Value) {
  return FloatToEngineText(Value);
}
double TCairnEngine::AnsiStrToFloat(std::string_view Value) {
  return EngineTextToFloat(Value);
}
std::string TCairnEngine::CurrToAnsiStr(TCurrency Value) {
  return CurrencyToEngineText(Value);
}
TCurrency TCairnEngine::AnsiStrToCurr(std::string_view Value) {
  return EngineTextToCurrency(Value);
}

// ---- Full-text words

void TCairnEngine::BuildWordList(std::string_view TableName, std::string_view FieldName,
                                 std::string_view WordBuffer, TCairnStringList& WordList,
                                 std::string_view SpaceChars, std::string_view IncludeChars,
                                 bool Occurrences, bool PartialWords) const {
  // The character lists become sets, so their order does not matter. Unlike the locale methods,
  // this one makes no active check of its own.
  TCairnCharSet spaces{};
  TCairnCharSet includes{};
  StringToCharSet(SpaceChars, spaces);
  StringToCharSet(IncludeChars, includes);
  Manager().TextIndexing().BuildWordList(TableName, FieldName, WordBuffer, WordList, spaces,
                                         includes, Occurrences, PartialWords);
}

void TCairnEngine::GetDefaultTextIndexParams(TStringList& StopWordsList,
                                             std::string& TextSpaceChars,
                                             std::string& TextIncludeChars) {
  // Both texts are read as well as written: the characters passed in fill the sets handed to the
  // defaults call. They are overwritten only after that call returns, so if it raises they keep
  // their old contents.
  TCairnCharSet spaces{};
  TCairnCharSet includes{};
  StringToCharSet(TextSpaceChars, spaces);
  StringToCharSet(TextIncludeChars, includes);
  TCairnTextIndexing::GetDefaultTextIndexParams(StopWordsList, spaces, includes);
  TextSpaceChars = CharSetToString(spaces);
  TextIncludeChars = CharSetToString(includes);
}

// ---- Locales

void TCairnEngine::CheckEngineActive() const {
  // The opposite of CheckChange: it raises on an inactive engine. The locale methods call it
  // before anything else.
  if (!Active()) DatabaseError(SEngineInactive);
}

// The lookup is static and needs no manager, yet the check still applies, so an inactive engine
// raises instead of answering false.
bool TCairnEngine::IsValidLocale(uint32_t LocaleID) const {
  CheckEngineActive();
  return TCairnLocaleList::IsValidLocale(LocaleID);
}

bool TCairnEngine::IsValidLocaleConstant(std::string_view LocaleConstant) const {
  CheckEngineActive();
  return Manager().Locales().IsValidLocaleConstant(LocaleConstant);
}

uint32_t TCairnEngine::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
  CheckEngineActive();
  return Manager().Locales().ConvertLocaleConstantToID(LocaleConstant);
}

std::string TCairnEngine::ConvertIDToLocaleConstant(uint32_t LocaleID) const {
  CheckEngineActive();
  return Manager().Locales().ConvertIDToLocaleConstant(LocaleID);
}

void TCairnEngine::GetLocaleNames(TStringList& List) const {
  CheckEngineActive();
  Manager().Locales().GetLocaleNames(List);
}

}  // namespace cairn
