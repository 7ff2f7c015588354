#pragma once
// What the engine needs of a remote session: serialising requests, sending one request and
// receiving its replies (server callbacks included), reconnecting, and the server's identity. It
// lives beside the session and database managers, which hold a connection; the remote client of
// the access layer implements it over its socket, and tests with a scripted fake.
//
// Messages: a 27-byte header, then the parameters (requests) or results (replies), each a signed
// 32-bit little-endian length followed by that many bytes. The session adds and removes
// compression and encryption; the cursor sees plain messages. Every length and count read from a
// reply is checked against the reply and against the room of its destination before use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/request_codes.h"
#include "engine/storage/signature.h"

namespace cairn {

class TCairnDatabaseManager;

inline constexpr std::size_t RemoteHeaderSize = 27;

struct TCairnRequestHeader {
  static constexpr std::size_t OffsetRequestSignature = 0;
  static constexpr std::size_t OffsetTotalRequestSize = 16;
  static constexpr std::size_t OffsetRequestCompression = 20;
  static constexpr std::size_t OffsetRequestCode = 21;
  static constexpr std::size_t OffsetRequestParamSize = 23;

  TMD5Digest RequestSignature{};
  int32_t TotalRequestSize = 0;
  uint8_t RequestCompression = 0;
  uint16_t RequestCode = 0;
  int32_t RequestParamSize = 0;

  void WriteTo(std::span<uint8_t, RemoteHeaderSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, RemoteHeaderSize> Bytes);
};
static_assert(TCairnRequestHeader::OffsetRequestParamSize + 4 == RemoteHeaderSize);

struct TCairnReplyHeader {
  static constexpr std::size_t OffsetReplySignature = 0;
  static constexpr std::size_t OffsetTotalReplySize = 16;
  static constexpr std::size_t OffsetReplyCompression = 20;
  static constexpr std::size_t OffsetResultCode = 21;
  static constexpr std::size_t OffsetResultSize = 23;

  TMD5Digest ReplySignature{};
  int32_t TotalReplySize = 0;
  uint8_t ReplyCompression = 0;
  uint16_t ResultCode = 0;
  int32_t ResultSize = 0;

  void WriteTo(std::span<uint8_t, RemoteHeaderSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, RemoteHeaderSize> Bytes);
};
static_assert(TCairnReplyHeader::OffsetResultSize + 4 == RemoteHeaderSize);

// The parameters of one request, in the order the operation defines.
class TCairnRequestBuilder {
 public:
  explicit TCairnRequestBuilder(uint16_t ARequestCode) : FRequestCode(ARequestCode) {}

  void Pack(std::span<const uint8_t> Bytes);
  void PackString(std::string_view Text);
  void PackInt32(int32_t Value);
  void PackUInt16(uint16_t Value);
  void PackInt64(int64_t Value);
  void PackDouble(double Value);
  void PackByte(uint8_t Value);
  void PackBoolean(bool Value) { PackByte(Value ? 1 : 0); }

  uint16_t RequestCode() const { return FRequestCode; }
  // Length-prefixed parameters as they follow the header.
  std::span<const uint8_t> Parameters() const { return FParameters; }

 private:
  uint16_t FRequestCode;
  std::vector<uint8_t> FParameters;
};

// Reads the results of a reply in order. Every item's length is checked against what is left of
// the reply and against the item's destination: a mismatch raises 15002, so that a damaged or
// hostile reply can never write past a buffer.
class TCairnReplyReader {
 public:
  // Message: the whole reply, header included. The total size in the header must lie within it.
  explicit TCairnReplyReader(std::span<const uint8_t> Message);

  const TCairnReplyHeader& Header() const { return FHeader; }
  // The next item exactly Destination.size() bytes long.
  void Unpack(std::span<uint8_t> Destination);
  // The next item of at most MaxLength bytes.
  std::vector<uint8_t> UnpackBytes(std::size_t MaxLength);
  std::string UnpackString(std::size_t MaxLength = 0xFFFF);
  int32_t UnpackInt32();
  int64_t UnpackInt64();
  uint16_t UnpackUInt16();
  uint8_t UnpackByte();
  bool UnpackBoolean() { return UnpackByte() != 0; }
  double UnpackDouble();
  // Steps over one item; its length.
  std::size_t Skip();
  std::size_t Remaining() const { return FTotal - FPosition; }
  // The reply up to its total size and the read position in it, for readers of whole groups of
  // items (the table values of a data file).
  std::span<const uint8_t> Message() const { return FMessage.first(FTotal); }
  std::size_t& Position() { return FPosition; }

  [[noreturn]] static void RaiseReplyCorrupt();

 private:
  std::span<const uint8_t> NextItem(std::size_t MaxLength);

  std::span<const uint8_t> FMessage;
  TCairnReplyHeader FHeader;
  std::size_t FTotal = 0;
  std::size_t FPosition = RemoteHeaderSize;
};

// Reads the parameters of a received request with the same checks: requests and replies share
// the layout, the code field holding the request code.
class TCairnRequestReader : public TCairnReplyReader {
 public:
  using TCairnReplyReader::TCairnReplyReader;
  uint16_t RequestCode() const { return Header().ResultCode; }
};

// Result code of a reply that is a server callback rather than the final reply.
inline constexpr uint16_t RemoteCallbackResultCode = 11284;

// Callback types a cursor serves (the session serves 0, password, and 7, procedure progress).
inline constexpr uint16_t CallbackFilter = 1;
inline constexpr uint16_t CallbackProgress = 2;
inline constexpr uint16_t CallbackSteppedProgress = 4;
inline constexpr uint16_t CallbackLog = 5;
inline constexpr uint16_t CallbackDataLost = 6;
inline constexpr uint16_t CallbackCacheError = 8;

// Whether a request may be sent again after the connection was lost while it was outstanding:
// only when repeating it cannot change the outcome (absolute positioning, reads that take no
// lock, the table list, a backup file's head). A request that moves relative to the server's
// position, takes a lock, creates a server-side object or changes data must not run twice: its
// caller learns instead that its outcome is unknown (11276). The session's own resend after a
// reconnect follows the same rule.
bool IsRepeatableRequest(uint16_t RequestCode);

class TCairnRemoteSession {
 public:
  virtual ~TCairnRemoteSession() = default;

  // Serialise the session's requests; End is always called after Start.
  virtual void StartRemoteRequest() = 0;
  virtual void EndRemoteRequest() = 0;
  // Reconnects when the connection was lost and the session may.
  virtual void CheckForConnection() = 0;
  // Sends one request. A lost connection raises (the session disconnects first); a wait the
  // session gave up on raises EAbort.
  virtual void Send(uint16_t RequestCode, std::span<const uint8_t> Parameters) = 0;
  // The next reply, header included, with callbacks of types 0 and 7 already served; for a
  // callback reply (result code 11284) CallbackType is its type. Failures raise as Send's do.
  virtual std::span<const uint8_t> Receive(uint16_t& CallbackType) = 0;
  // Raises the engine error a final reply carries; nothing for a successful reply.
  virtual void CheckForException() = 0;
  // Raises the exception carried by a cache-error callback (the caller catches it).
  virtual void UnpackException(TCairnReplyReader& Reply) = 0;
  // Re-establishes the connection after a failure inside a request.
  virtual void HandleReconnect() = 0;
  // The header of the last request sent.
  virtual std::array<uint8_t, RemoteHeaderSize> LastRequestHeader() const = 0;

  virtual std::string RemoteLocation() const = 0;
  // Times 10,000; 0 until connected.
  virtual int32_t RemoteEngineVersion() const = 0;
  virtual int32_t RemoteEngineBuildNumber() const = 0;
  virtual bool IsEncrypted() const = 0;
  virtual bool Connected() const = 0;
  // The server's id of the database.
  virtual int32_t DatabaseRemoteID(const TCairnDatabaseManager& Database) const = 0;
};

// Ends the session's request on every way out of an exchange.
class TCairnRemoteRequestScope {
 public:
  explicit TCairnRemoteRequestScope(TCairnRemoteSession& Session) : FSession(Session) {
    FSession.StartRemoteRequest();
  }
  ~TCairnRemoteRequestScope() {
    try {
      FSession.EndRemoteRequest();
    } catch (...) {
      // Ending never masks the exchange's own outcome.
    }
  }
  TCairnRemoteRequestScope(const TCairnRemoteRequestScope&) = delete;
  TCairnRemoteRequestScope& operator=(const TCairnRemoteRequestScope&) = delete;

 private:
  TCairnRemoteSession& FSession;
};

}  // namespace cairn
