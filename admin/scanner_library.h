#pragma once
// The handheld delivery scanner's library: the calls the scanner download makes, with the
// results it relies on. The vendor's library is optional and bound at run time; a fake stands in
// for it in tests.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace bv {

// A scan packet as the library hands it over, and the scanner's clock.
constexpr int ScanPacketSize = 32;
using TScanPacketBuffer = std::array<uint8_t, ScanPacketSize>;
// Seconds, minutes, hours, day, month, year of the century.
using TScannerClock = std::array<uint8_t, 6>;

class TScannerLibrary {
 public:
  virtual ~TScannerLibrary() = default;
  // 0: the port is open; anything else a failure.
  virtual int32_t csp2InitEx(int32_t Port) = 0;
  // 0: a scanner answered.
  virtual int32_t csp2Interrogate() = 0;
  // Negative: a failure; otherwise the port is released.
  virtual int32_t csp2Restore() = 0;
  // Above 0: scans are waiting; 0: none; -999 to -1: a failure.
  virtual int32_t csp2DataAvailable() = 0;
  // The number of stored scans (made readable by index), or a negative failure.
  virtual int32_t csp2ReadData() = 0;
  // Fills the buffer with the scan's packet; negative: a failure.
  virtual int32_t csp2GetPacket(TScanPacketBuffer& Packet, int32_t Index) = 0;
  // The code type's name; negative: a failure.
  virtual int32_t csp2GetCodeType(int32_t CodeType, std::string& Name) = 0;
  // The scan time as text: the time with seconds, a blank, "AM" or "PM", two further
  // characters, then the date; non-zero: a failure.
  virtual int32_t csp2TimeStamp2StrEx(const std::array<uint8_t, 4>& Stamp, std::string& Text) = 0;
  // Empties the scanner's memory; negative: a failure.
  virtual int32_t csp2ClearData() = 0;
  virtual int32_t csp2GetTime(TScannerClock& Clock) = 0;
  virtual int32_t csp2SetTime(const TScannerClock& Clock) = 0;
};

// The vendor's library ("libcsp2.so", or the file the environment variable CSP2_LIBRARY names),
// bound once when first asked for and released when the program ends; null when it cannot be
// loaded or lacks one of the calls.
TScannerLibrary* ProgramScannerLibrary();

}  // namespace bv
