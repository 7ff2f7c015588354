/*
 * Moves one TMemoryStream position through writes, seeks, reads and resizes, then copies between
 * two streams.
 */
#include "engine/support/stream.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

std::vector<uint8_t> Bytes(std::string_view S) {
  return {S.begin(), S.end()};
}

TEST(MemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream S;
  S.WriteBuffer(Bytes("hello"));
  EXPECT_EQ(S.Size(), 5);
  EXPECT_EQ(S.Position(), 5);
  S.SetPosition(1);
  S.WriteBuffer(Bytes("EL"));
  EXPECT_EQ(S.Bytes(), Bytes("hELlo"));
  EXPECT_EQ(S.Seek(-2, soEnd), 3);
  EXPECT_EQ(S.ReadToEnd(), Bytes("lo"));
  // Seeks are clamped to the stream: 5 - 10 gives 0, and 99 gives the size, 5.
  EXPECT_EQ(S.Seek(-10, soCurrent), 0);
  EXPECT_EQ(S.Seek(99, soBeginning), 5);
  uint8_t Buffer[3];
  EXPECT_EQ(S.Read(Buffer), 0);
  EXPECT_THROW(S.ReadBuffer(Buffer), EStreamError);
  S.SetPosition(4);
  // Shrinking pulls the position back from 4 to 2; growing again fills with zeros.
  S.SetSize(2);
  EXPECT_EQ(S.Position(), 2);
  S.SetSize(4);
  EXPECT_EQ(S.Bytes(), (std::vector<uint8_t>{'h', 'E', 0, 0}));
}

TEST(MemoryStream, CopiesFromAnotherStream) {
  TMemoryStream Source(Bytes("abcdef"));
  TMemoryStream Dest;
  // A count of 0 copies the whole source.
  EXPECT_EQ(Dest.CopyFrom(Source, 0), 6);
  EXPECT_EQ(Dest.Bytes(), Bytes("abcdef"));
  Source.SetPosition(2);
  Dest.Clear();
  EXPECT_EQ(Dest.CopyFrom(Source, 3), 3);
  EXPECT_EQ(Dest.Bytes(), Bytes("cde"));
  // One byte is left after position 5.
  EXPECT_THROW(Dest.CopyFrom(Source, 5), EStreamError);
}

}  // namespace
}  // namespace cairn
