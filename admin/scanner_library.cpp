/*
 * Binds the scanner library's C functions at run time and offers them through the TScannerLibrary
 * interface. ProgramScannerLibrary loads the library on its first call, and LoadVendorLibrary
 * returns an object only when Bind has found all the functions. The forwarding methods use the
 * bound pointers without testing them, so Bind must have answered true before one is called.
 */
#include "admin/scanner_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace bv {
namespace {

// The library's C calls; buffers are 32 bytes and their size travels with them.
using TIntCall = int32_t (*)(int32_t);
using TVoidCall = int32_t (*)();
using TPacketCall = int32_t (*)(char*, int32_t, int32_t);
using TCodeTypeCall = int32_t (*)(int32_t, char*, int32_t);
using TStampCall = int32_t (*)(uint8_t*, char*, int32_t);
using TClockCall = int32_t (*)(uint8_t*);

// A text buffer of the library's as a string: up to its first NUL, never past its end.
std::string BufferText(const char* Buffer, size_t Size) {
  // The size limit matters when a text fills the whole buffer and leaves no room for a NUL.
  size_t Length = 0;
  while (Length < Size && Buffer[Length] != '\0') ++Length;
  return std::string(Buffer, Length);
}

class TVendorScannerLibrary : public TScannerLibrary {
 public:
  // Takes ownership of the handle; the destructor closes it, and the bound pointers are invalid
  // from then on.
  explicit TVendorScannerLibrary(void* Handle) : FHandle(Handle) {}
  ~TVendorScannerLibrary() override { dlclose(FHandle); }

  // The chain stops at the first name that is missing, leaving the later pointers null, so an
  // object that answered false must not be used.
  bool Bind() {
    return Find(FInitEx, "csp2InitEx") && Find(FInterrogate, "csp2Interrogate") &&
           Find(FRestore, "csp2Restore") && Find(FDataAvailable, "csp2DataAvailable") &&
           Find(FReadData, "csp2ReadData") && Find(FGetPacket, "csp2GetPacket") &&
           Find(FGetCodeType, "csp2GetCodeType") && Find(FStamp, "csp2TimeStamp2StrEx") &&
           Find(FClearData, "csp2ClearData") && Find(FGetTime, "csp2GetTime") &&
           Find(FSetTime, "csp2SetTime");
  }

  int32_t csp2InitEx(int32_t Port) override { return FInitEx(Port); }
  int32_t csp2Interrogate() override { return FInterrogate(); }
  int32_t csp2Restore() override { return FRestore(); }
  int32_t csp2DataAvailable() override { return FDataAvailable(); }
  int32_t csp2ReadData() override { return FReadData(); }
  int32_t csp2GetPacket(TScanPacketBuffer& Packet, int32_t Index) override {
    // Bytes the library does not write then read as 0 instead of old content.
    Packet.fill(0);
    return FGetPacket(reinterpret_cast<char*>(Packet.data()), Index, ScanPacketSize);
  }
  int32_t csp2GetCodeType(int32_t CodeType, std::string& Name) override {
    char Buffer[ScanPacketSize] = {};
    const int32_t Result = FGetCodeType(CodeType, Buffer, ScanPacketSize);
    Name = BufferText(Buffer, sizeof Buffer);
    return Result;
  }
  int32_t csp2TimeStamp2StrEx(const std::array<uint8_t, 4>& Stamp, std::string& Text) override {
    // The C function takes a pointer it may write through, so it gets a copy and the caller's
    // stamp stays unchanged.
    std::array<uint8_t, 4> Copy = Stamp;
    char Buffer[ScanPacketSize] = {};
    const int32_t Result = FStamp(Copy.data(), Buffer, ScanPacketSize);
    Text = BufferText(Buffer, sizeof Buffer);
    return Result;
  }
  int32_t csp2ClearData() override { return FClearData(); }
  int32_t csp2GetTime(TScannerClock& Clock) override { return FGetTime(Clock.data()); }
  int32_t csp2SetTime(const TScannerClock& Clock) override {
    TScannerClock Copy = Clock;
    return FSetTime(Copy.data());
  }

 private:
  template <class F>
  bool Find(F& Call, const char* Name) {
    // The type comes from the member passed in, and dlsym knows only the name. A wrong signature
    // in the aliases above would still bind and then fail in the call itself.
    Call = reinterpret_cast<F>(dlsym(FHandle, Name));
    return Call != nullptr;
  }
  void* FHandle;
  TIntCall FInitEx = nullptr;
  TVoidCall FInterrogate = nullptr, FRestore = nullptr, FDataAvailable = nullptr,
            FReadData = nullptr, FClearData = nullptr;
  TPacketCall FGetPacket = nullptr;
  TCodeTypeCall FGetCodeType = nullptr;
  TStampCall FStamp = nullptr;
  TClockCall FGetTime = nullptr, FSetTime = nullptr;
};

std::unique_ptr<TScannerLibrary> LoadVendorLibrary() {
  const char* Named = std::getenv("CSP2_LIBRARY");
  // An empty CSP2_LIBRARY counts as unset. RTLD_NOW makes unresolved symbols fail here instead of
  // at a later call, and RTLD_LOCAL keeps the library's names out of later symbol lookups.
  void* Handle = dlopen(Named && *Named ? Named : "libcsp2.so", RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) return nullptr;
  // The object owns the handle before Bind runs, so the early return below also closes the
  // library.
  auto Library = std::make_unique<TVendorScannerLibrary>(Handle);
  if (!Library->Bind()) return nullptr;
  return Library;
}

}  // namespace

TScannerLibrary* ProgramScannerLibrary() {
  // A failed load is remembered as well: later calls return the same null and do not try again.
  static const std::unique_ptr<TScannerLibrary> Library = LoadVendorLibrary();
  return Library.get();
}

}  // namespace bv
