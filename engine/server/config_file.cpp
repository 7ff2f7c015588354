// The server configuration's file: an 8-byte version (times 10000), then for 4.00 and later the
// body compressed as one zlib stream and enciphered in whole 8-byte blocks with the file's cipher
// state (the remainder stays plain), or for earlier versions the legacy layout with scrambled
// short texts, read straight after the version. This engine writes version 4.50.
//
// Plain body of 4.50, in order: authorised and blocked address patterns (count, texts), deny
// logins (byte), max connections, timeout, dead-session interval, dead-session expiry, max dead
// sessions (16-bit each), temporary directory (text), then users, databases, procedures (only
// above 4.04) and events, each a count and the entries in name order.

#include <exception>

#include "engine/server/config_buffer.h"
#include "engine/server/server_config.h"
#include "engine/server/server_files.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn::server {

namespace {

constexpr std::size_t VersionSize = 8;
constexpr uint8_t CompressionLevel = 9;
// Far beyond any real configuration; a larger file or body is taken as damaged.
constexpr std::size_t MaxFileSize = 64u << 20;
constexpr std::size_t MaxBodySize = 256u << 20;
// The fewest bytes an entry of each list takes, to refuse counts the body cannot hold.
constexpr std::size_t MinTextSize = 4;
constexpr std::size_t MinShortTextSize = 1;
constexpr std::size_t MinPatternSize = MinTextSize + 4;
constexpr std::size_t MinEntrySize = MinTextSize;

std::string ReadLegacyText(TCairnConfigBuffer& Buffer) {
  std::string Text = Buffer.ReadShortString();
  ScrambleBuffer(std::span(reinterpret_cast<uint8_t*>(Text.data()), Text.size()),
                 LegacyScrambleStartValue, LegacyScrambleKeyByte);
  return Text;
}

void WriteAddressList(TCairnConfigBuffer& Buffer, const TStringList& List) {
  Buffer.WriteInt32(List.Count());
  for (int32_t I = 0; I < List.Count(); ++I) Buffer.WriteString(List[I]);
}

void ReadAddressList(TCairnConfigBuffer& Buffer, TStringList& List, bool Legacy) {
  const int32_t Count = Buffer.ReadCount(Legacy ? MinShortTextSize : MinTextSize);
  for (int32_t I = 0; I < Count; ++I)
    List.Add(Legacy ? ReadLegacyText(Buffer) : Buffer.ReadString());
}

// Entries in name order: the name, then the entry's own record.
template <class TEntry>
void WriteEntries(TCairnConfigBuffer& Buffer, const TCairnConfigList<TEntry>& Entries,
                  int64_t Version) {
  Buffer.WriteInt32(static_cast<int32_t>(Entries.size()));
  for (const auto& [Name, Entry] : Entries) {
    Buffer.WriteString(Name);
    Entry.WriteToBuffer(Buffer, Version);
  }
}

// A name met twice keeps its first entry; the second is read past.
template <class TEntry>
void ReadEntries(TCairnConfigBuffer& Buffer, TCairnConfigList<TEntry>& Entries, int64_t Version,
                 std::size_t MinSize) {
  const int32_t Count = Buffer.ReadCount(MinSize);
  for (int32_t I = 0; I < Count; ++I) {
    std::string Name = Buffer.ReadString();
    TEntry Entry;
    Entry.ReadFromBuffer(Buffer, Version);
    Entries.try_emplace(std::move(Name), std::move(Entry));
  }
}

template <class TEntry>
void ReadLegacyEntries(TCairnConfigBuffer& Buffer, TCairnConfigList<TEntry>& Entries) {
  const int32_t Count = Buffer.ReadCount(MinShortTextSize);
  for (int32_t I = 0; I < Count; ++I) {
    std::string Name = ReadLegacyText(Buffer);
    TEntry Entry;
    Entry.ReadFromFile(Buffer);
    Entries.try_emplace(std::move(Name), std::move(Entry));
  }
}

}  // namespace

// ---- Entry records

void TCairnConfigUser::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const {
  Buffer.WriteString(FFullName);
  Buffer.WriteString(FPassword);
  Buffer.WriteString(FDescription);
  Buffer.WriteBoolean(FAdministrator);
  if (Version >= ConfigVersionUserMaxConnections) Buffer.WriteUInt16(FMaxConnections);
}

void TCairnConfigUser::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version) {
  FFullName = Buffer.ReadString();
  FPassword = Buffer.ReadString();
  FDescription = Buffer.ReadString();
  FAdministrator = Buffer.ReadBoolean();
  FMaxConnections =
      Version >= ConfigVersionUserMaxConnections ? Buffer.ReadUInt16() : DefaultUserMaxConnections;
}

void TCairnConfigUser::ReadFromFile(TCairnConfigBuffer& Buffer) {
  FFullName = ReadLegacyText(Buffer);
  FPassword = ReadLegacyText(Buffer);
  FDescription = ReadLegacyText(Buffer);
  FAdministrator = Buffer.ReadBoolean();
  FMaxConnections = DefaultUserMaxConnections;
}

void TCairnConfigDatabaseUser::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t) const {
  Buffer.WriteInt32(FRights);
}

void TCairnConfigDatabaseUser::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t) {
  FRights = Buffer.ReadInt32();
}

void TCairnConfigDatabaseUser::ReadFromFile(TCairnConfigBuffer& Buffer) {
  FRights = Buffer.ReadByte();  // the low eight rights
}

void TCairnConfigDatabase::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const {
  if (Version >= ConfigVersionDatabaseDescription) Buffer.WriteString(FDescription);
  Buffer.WriteString(FPath);
  WriteEntries(Buffer, FAuthorizedUsers, Version);
}

void TCairnConfigDatabase::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version) {
  if (Version >= ConfigVersionDatabaseDescription) FDescription = Buffer.ReadString();
  FPath = Buffer.ReadString();
  ReadEntries(Buffer, FAuthorizedUsers, Version, MinPatternSize);
}

void TCairnConfigDatabase::ReadFromFile(TCairnConfigBuffer& Buffer) {
  FPath = ReadLegacyText(Buffer);
  ReadLegacyEntries(Buffer, FAuthorizedUsers);
}

void TCairnConfigProcedureUser::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t) const {
  Buffer.WriteInt32(FRights);
}

void TCairnConfigProcedureUser::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t) {
  FRights = Buffer.ReadInt32();
}

void TCairnConfigProcedure::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const {
  if (Version >= ConfigVersionProcedureDescription) Buffer.WriteString(FDescription);
  WriteEntries(Buffer, FAuthorizedUsers, Version);
}

void TCairnConfigProcedure::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version) {
  if (Version >= ConfigVersionProcedureDescription) FDescription = Buffer.ReadString();
  ReadEntries(Buffer, FAuthorizedUsers, Version, MinPatternSize);
}

void TCairnConfigEvent::WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t) const {
  Buffer.WriteString(FDescription);
  Buffer.WriteByte(FRunType);
  Buffer.WriteDouble(FStartDate);
  Buffer.WriteDouble(FEndDate);
  Buffer.WriteDouble(FStartTime);
  Buffer.WriteDouble(FEndTime);
  // Four bytes: the interval, then copies of the Sunday and Monday flags that readers ignore.
  Buffer.WriteUInt16(FInterval);
  Buffer.WriteBoolean(FDays[0]);
  Buffer.WriteBoolean(FDays[1]);
  for (bool Day : FDays) Buffer.WriteBoolean(Day);
  Buffer.WriteByte(FDayOfMonth);
  Buffer.WriteByte(FDayOfWeek);
  for (bool Month : FMonths) Buffer.WriteBoolean(Month);
  Buffer.WriteDouble(FLastRun);
}

void TCairnConfigEvent::ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t) {
  FDescription = Buffer.ReadString();
  FRunType = Buffer.ReadByte();
  FStartDate = Buffer.ReadDouble();
  FEndDate = Buffer.ReadDouble();
  FStartTime = Buffer.ReadDouble();
  FEndTime = Buffer.ReadDouble();
  FInterval = Buffer.ReadUInt16();
  Buffer.ReadUInt16();
  for (bool& Day : FDays) Day = Buffer.ReadBoolean();
  FDayOfMonth = Buffer.ReadByte();
  FDayOfWeek = Buffer.ReadByte();
  for (bool& Month : FMonths) Month = Buffer.ReadBoolean();
  FLastRun = Buffer.ReadDouble();
  FInProgress = false;
  FStartRun = 0;
}

// ---- The body

void TCairnServerConfiguration::WriteBody(TCairnConfigBuffer& Body) const {
  WriteAddressList(Body, FAuthorizedAddressList);
  WriteAddressList(Body, FBlockedAddressList);
  Body.WriteBoolean(FDenyLogins);
  Body.WriteUInt16(FMaxConnections);
  Body.WriteUInt16(FTimeout);
  Body.WriteUInt16(FDeadSessionInterval);
  Body.WriteUInt16(FDeadSessionExpires);
  Body.WriteUInt16(FMaxDeadSessions);
  Body.WriteString(FTemporaryDirectory);
  WriteEntries(Body, FUsers, ConfigVersionWritten);
  WriteEntries(Body, FDatabases, ConfigVersionWritten);
  WriteEntries(Body, FProcedures, ConfigVersionWritten);
  WriteEntries(Body, FEvents, ConfigVersionWritten);
}

void TCairnServerConfiguration::ReadSettings(TCairnConfigBuffer& Body, bool Legacy) {
  ReadAddressList(Body, FAuthorizedAddressList, Legacy);
  ReadAddressList(Body, FBlockedAddressList, Legacy);
  FDenyLogins = Body.ReadBoolean();
  FMaxConnections = Body.ReadUInt16();
  FTimeout = Body.ReadUInt16();
  FDeadSessionInterval = Body.ReadUInt16();
  FDeadSessionExpires = Body.ReadUInt16();
  FMaxDeadSessions = Body.ReadUInt16();
  FTemporaryDirectory = Legacy ? ReadLegacyText(Body) : Body.ReadString();
}

void TCairnServerConfiguration::ReadBody(TCairnConfigBuffer& Body, int64_t Version) {
  ReadSettings(Body, false);
  ReadEntries(Body, FUsers, Version, MinEntrySize);
  ReadEntries(Body, FDatabases, Version, MinEntrySize);
  if (Version > ConfigVersionLastWithoutProcedures)
    ReadEntries(Body, FProcedures, Version, MinEntrySize);
  ReadEntries(Body, FEvents, Version, MinEntrySize);
}

void TCairnServerConfiguration::ReadLegacyBody(TCairnConfigBuffer& Body) {
  ReadSettings(Body, true);
  ReadLegacyEntries(Body, FUsers);
  ReadLegacyEntries(Body, FDatabases);
}

// ---- Reading and writing the file

void TCairnServerConfiguration::ReadFromFile() {
  TGuard Guard(FSection);
  ClearEntries();
  if (!ServerFileExists(FFileName)) {
    SetDefault();  // a first start: the defaults, written with the first change
    FIsDirty = false;
    return;
  }
  try {
    std::vector<uint8_t> Bytes = ReadServerFile(FEngine, FFileName, MaxFileSize);
    if (Bytes.size() < VersionSize) throw Exception("The configuration has no version");
    const auto Version = static_cast<int64_t>(GetU64LE(Bytes, 0));
    if (Version < ConfigVersionCompressed) {
      TCairnConfigBuffer Body(std::vector<uint8_t>(Bytes.begin() + VersionSize, Bytes.end()));
      ReadLegacyBody(Body);
    } else {
      const std::span<uint8_t> Sealed = std::span(Bytes).subspan(VersionSize);
      FEngine.CodecHooks().Decrypt(FData, Sealed);
      std::vector<uint8_t> Plain;
      FEngine.CodecHooks().DecompressAtMost(Sealed, MaxBodySize, Plain);
      TCairnConfigBuffer Body(std::move(Plain));
      ReadBody(Body, Version);
    }
  } catch (const std::exception& E) {
    // Defaults here would hand the server to the default administrator: stop instead.
    ClearEntries();
    FIsDirty = false;
    Log(lcError,
        std::string("Configuration file corrupted or invalid, server not started - ") + E.what());
    FEngine.RaiseError(CAIRN_READERR, {.TableName = FFileName, .Message = E.what()});
  }
  FIsDirty = false;
  if (HashClearPasswords()) {
    // Neither the file nor its backup may keep the passwords in clear.
    FIsDirty = true;
    FReplaceBackup = true;
    WriteToFile();
  }
}

void TCairnServerConfiguration::WriteToFile() {
  TGuard Guard(FSection);
  if (!FIsDirty) return;
  try {
    TCairnConfigBuffer Body;
    WriteBody(Body);
    std::vector<uint8_t> Sealed;
    FEngine.CodecHooks().Compress(Body.Bytes(), CompressionLevel, Sealed);
    FEngine.CodecHooks().Encrypt(FData, Sealed);
    std::vector<uint8_t> File(VersionSize);
    PutU64LE(File, 0, static_cast<uint64_t>(ConfigVersionWritten));
    File.insert(File.end(), Sealed.begin(), Sealed.end());

    const std::string Backup = BackupFileName();
    if (FReplaceBackup)
      ReplaceServerFile(FEngine, Backup, File);
    else if (ServerFileExists(FFileName))
      ReplaceServerFile(FEngine, Backup, ReadServerFile(FEngine, FFileName, MaxFileSize));
    ReplaceServerFile(FEngine, FFileName, File);
    FIsDirty = false;
    FReplaceBackup = false;
  } catch (const std::exception& E) {
    // The change stays in memory and unsaved: the next change or the shutdown writes again.
    Log(lcError, std::string("Server could not save configuration file to disk - ") + E.what());
  }
}

}  // namespace cairn::server
