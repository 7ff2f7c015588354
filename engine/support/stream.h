#pragma once
// The platform's byte streams: an abstract stream with a position, and the memory stream that
// holds its bytes in a vector. BLOB fields read and write their values through streams, and so
// do loading and saving of whole values.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {

// A read or write that could not transfer all of its bytes.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Transfer at most Count bytes at the position and move past them; the answer is how many
  // were transferred.
  virtual int64_t Read(std::span<uint8_t> Buffer) = 0;
  virtual int64_t Write(std::span<const uint8_t> Buffer) = 0;
  // The new position; positions outside the stream are clamped to 0 and its size.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size() const = 0;
  // Truncates or extends (with zero bytes); the position stays unless it lies past the end.
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }

  // All or nothing: "Stream read error" and "Stream write error" when short.
  void ReadBuffer(std::span<uint8_t> Buffer);
  void WriteBuffer(std::span<const uint8_t> Buffer);
  // The bytes from the position to the end.
  std::vector<uint8_t> ReadToEnd();
  // Copies Count bytes from Source's position (all of Source from its start when Count is 0).
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

  int64_t Read(std::span<uint8_t> Buffer) override;
  int64_t Write(std::span<const uint8_t> Buffer) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }
  void SetSize(int64_t NewSize) override;

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  void Clear();

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
};

}  // namespace cairn
