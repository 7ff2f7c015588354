/*
 * Stands in for the scanner hardware: a test fills in the ports, scans, clock and forced results,
 * runs the code under test, then reads back Calls and Clock. Csp2InitEx remembers its port even
 * when that port does not answer, and csp2Interrogate judges by it. Csp2GetPacket writes a scan's
 * index into the packet's time stamp, and csp2TimeStamp2StrEx uses that byte to find the scan's
 * StampText. Fetching code types, stamp texts and the clock adds nothing to Calls.
 */
#pragma once
// A scanner library of the tests' own: ports that answer, stored scans, a clock, results forced
// per call, and every call made in order.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/scanner_library.h"

namespace bv::testing {

class TFakeScannerLibrary : public TScannerLibrary {
 public:
  struct TScan {
    TScanPacketBuffer Packet{};
    std::string StampText;
  };
  // A well-formed packet for this barcode; the stamp's bytes carry the scan's index.
  static TScan Scan(const std::string& Barcode, std::string StampText) {
    TScan Result;
    // Two leading bytes, the barcode and a four-byte stamp make the last index size + 5: for
    // "ABC", barcode at 2 to 4, stamp at 5 to 8.
    const int Last = int(Barcode.size()) + 5;
    Result.Packet[0] = uint8_t(Last);
    Result.Packet[1] = 8;
    for (size_t I = 0; I < Barcode.size(); ++I) Result.Packet[2 + I] = uint8_t(Barcode[I]);
    Result.StampText = std::move(StampText);
    return Result;
  }

  std::set<int> AnsweringPorts = {1};
  std::vector<TScan> Scans;
  TScannerClock Clock{0, 30, 9, 20, 12, 26};
  // Keyed by the bare call name, such as "csp2InitEx", while Calls also holds the argument:
  // "csp2InitEx 1".
  std::map<std::string, int32_t> Forced;  // a call's result in place of its own
  std::vector<std::string> Calls;

  int32_t csp2InitEx(int32_t Port) override {
    Log("csp2InitEx " + std::to_string(Port));
    FPort = Port;
    return Result("csp2InitEx", AnsweringPorts.contains(Port) ? 0 : -1);
  }
  int32_t csp2Interrogate() override {
    Log("csp2Interrogate");
    return Result("csp2Interrogate", AnsweringPorts.contains(FPort) ? 0 : -2);
  }
  int32_t csp2Restore() override {
    Log("csp2Restore");
    return Result("csp2Restore", 0);
  }
  int32_t csp2DataAvailable() override {
    Log("csp2DataAvailable");
    return Result("csp2DataAvailable", Scans.empty() ? 0 : 1);
  }
  int32_t csp2ReadData() override {
    Log("csp2ReadData");
    return Result("csp2ReadData", int32_t(Scans.size()));
  }
  int32_t csp2GetPacket(TScanPacketBuffer& Packet, int32_t Index) override {
    Log("csp2GetPacket " + std::to_string(Index));
    // An index out of range gives -3 before Forced is looked at.
    if (Index < 0 || size_t(Index) >= Scans.size()) return -3;
    Packet = Scans[Index].Packet;
    const int Last = Packet[0];
    // The index goes into the stamp's fourth byte, so 256 scans can be told apart.
    if (Last >= 4 && Last < ScanPacketSize) Packet[Last] = uint8_t(Index);
    return Result("csp2GetPacket", 0);
  }
  int32_t csp2GetCodeType(int32_t, std::string& Name) override {
    Name = "Code 39";
    return Result("csp2GetCodeType", 0);
  }
  int32_t csp2TimeStamp2StrEx(const std::array<uint8_t, 4>& Stamp, std::string& Text) override {
    const size_t Index = Stamp[3];
    Text = Index < Scans.size() ? Scans[Index].StampText : std::string();
    return Result("csp2TimeStamp2StrEx", 0);
  }
  int32_t csp2ClearData() override {
    Log("csp2ClearData");
    const int32_t Value = Result("csp2ClearData", 0);
    // A forced negative result leaves the scans in place, as a failed clearing would.
    if (Value >= 0) Scans.clear();
    return Value;
  }
  int32_t csp2GetTime(TScannerClock& Value) override {
    Value = Clock;
    return Result("csp2GetTime", 0);
  }
  int32_t csp2SetTime(const TScannerClock& Value) override {
    Log("csp2SetTime");
    const int32_t Outcome = Result("csp2SetTime", 0);
    if (Outcome >= 0) Clock = Value;
    return Outcome;
  }

 private:
  void Log(std::string Call) { Calls.push_back(std::move(Call)); }
  int32_t Result(const std::string& Call, int32_t Own) const {
    const auto Found = Forced.find(Call);
    return Found == Forced.end() ? Own : Found->second;
  }
  int FPort = 0;
};

}  // namespace bv::testing
