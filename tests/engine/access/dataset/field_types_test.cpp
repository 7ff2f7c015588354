// The conversion of framework field types to engine data types and back.

#include "engine/access/dataset/field_types.h"

#include <gtest/gtest.h>

#include "engine/support/utils.h"

namespace cairn {
namespace {

// The pair is data type and subtype. The subtype separates framework types that share a data type:
// ftInteger and ftAutoInc both give 6, with subtypes 0 and 29. A type with no engine equivalent
// gives {0, 0}, and so must the cast values 36 and 255.
TEST(FieldTypes, FrameworkTypesBecomeEngineTypes) {
  struct TCase {
    TFieldType Type;
    TEngineFieldType Engine;
  };
  const TCase Cases[] = {
      {ftUnknown, {0, 0}},
      {ftString, {1, 0}},
      {ftWideString, {1, 0}},
      {ftFixedChar, {1, 31}},
      {ftGuid, {1, 50}},
      {ftSmallint, {5, 0}},
      {ftInteger, {6, 0}},
      {ftAutoInc, {6, 29}},
      {ftWord, {12, 0}},
      {ftLargeint, {18, 0}},
      {ftBoolean, {4, 0}},
      {ftFloat, {7, 0}},
      {ftCurrency, {7, 21}},
      {ftBCD, {8, 0}},
      {ftDate, {2, 0}},
      {ftTime, {10, 0}},
      {ftDateTime, {11, 0}},
      {ftBytes, {9, 0}},
      {ftVarBytes, {15, 0}},
      {ftBlob, {3, 0}},
      {ftParadoxOle, {3, 0}},
      {ftDBaseOle, {3, 0}},
      {ftTypedBinary, {3, 0}},
      {ftOraBlob, {3, 0}},
      {ftOraClob, {3, 0}},
      {ftMemo, {3, 22}},
      {ftFmtMemo, {3, 22}},
      {ftGraphic, {3, 26}},
      {ftCursor, {17, 0}},
      {ftADT, {20, 0}},
      {ftArray, {21, 0}},
      {ftReference, {22, 0}},
      {ftDataSet, {23, 0}},
      {ftVariant, {0, 0}},
      {ftInterface, {0, 0}},
      {ftIDispatch, {0, 0}},
      {static_cast<TFieldType>(36), {0, 0}},
      {static_cast<TFieldType>(255), {0, 0}},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(FieldTypeToEngineType(C.Type), C.Engine) << "framework type " << int(C.Type);
}

// An unrecognised subtype falls back to the plain type of its data type, so {3, 99} is ftBlob and
// {1, 32} is ftString; an unrecognised data type such as 200 gives ftUnknown. Types 13 and 19 are
// accepted here although the forward table above yields neither.
TEST(FieldTypes, EngineTypesBecomeFrameworkTypes) {
  struct TCase {
    uint8_t DataType;
    uint8_t SubType;
    TFieldType Type;
  };
  const TCase Cases[] = {
      {0, 0, ftUnknown},  {1, 0, ftString},    {1, 32, ftString},    {1, 31, ftFixedChar},
      {1, 50, ftGuid},    {2, 0, ftDate},      {3, 0, ftBlob},       {3, 22, ftMemo},
      {3, 23, ftBlob},    {3, 24, ftMemo},     {3, 25, ftBlob},      {3, 26, ftGraphic},
      {3, 27, ftBlob},    {3, 32, ftBlob},     {3, 33, ftMemo},      {3, 34, ftBlob},
      {3, 36, ftBlob},    {3, 99, ftBlob},     {4, 0, ftBoolean},    {5, 0, ftSmallint},
      {6, 0, ftInteger},  {6, 29, ftAutoInc},  {7, 0, ftFloat},      {7, 21, ftCurrency},
      {8, 0, ftBCD},      {9, 0, ftBytes},     {10, 0, ftTime},      {11, 0, ftDateTime},
      {12, 0, ftWord},    {13, 0, ftInteger},  {14, 0, ftUnknown},   {15, 0, ftVarBytes},
      {16, 0, ftUnknown}, {17, 0, ftUnknown},  {18, 0, ftLargeint},  {19, 0, ftLargeint},
      {20, 0, ftADT},     {21, 0, ftArray},    {22, 0, ftReference}, {23, 0, ftDataSet},
      {24, 0, ftUnknown}, {200, 0, ftUnknown},
  };
  // The casts to int matter in the message: a uint8_t would be streamed as a character.
  for (const TCase& C : Cases)
    EXPECT_EQ(EngineTypeToFieldType(C.DataType, C.SubType), C.Type)
        << "engine type " << int(C.DataType) << "/" << int(C.SubType);
}

TEST(FieldTypes, EveryEngineFieldTypeSurvivesTheRoundTrip) {
  // Walks the enumeration by number, so a type added after ftGuid is not covered until the bound
  // moves.
  for (int T = ftUnknown; T <= ftGuid; ++T) {
    const auto Type = static_cast<TFieldType>(T);
    const TEngineFieldType Engine = FieldTypeToEngineType(Type);
    // 17 is what ftCursor converts to, but the way back gives ftUnknown, so a round trip cannot
    // hold for it.
    if (Engine.DataType == dtNone || Engine.DataType == 17) continue;
    const TFieldType Back = EngineTypeToFieldType(Engine.DataType, Engine.SubType);
    // Types without an engine type of their own come back as the type that shares it.
    if (Type == ftWideString || Type == ftParadoxOle || Type == ftDBaseOle ||
        Type == ftTypedBinary || Type == ftOraBlob || Type == ftOraClob || Type == ftFmtMemo) {
      // Compares engine pairs, not framework types: ftWideString gives {1, 0}, which returns as
      // ftString, and ftString gives {1, 0} again.
      EXPECT_EQ(FieldTypeToEngineType(Back), Engine) << T;
      continue;
    }
    EXPECT_EQ(Back, Type) << T;
  }
}

TEST(FieldTypes, NamesSizesAndKinds) {
  EXPECT_EQ(FieldTypeName(ftInteger), "Integer");
  EXPECT_EQ(FieldTypeName(ftGuid), "Guid");
  // A number outside the enumeration has to yield a name too.
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(40)), "Unknown");
  EXPECT_EQ(DefaultFieldSize(ftString), 20);
  EXPECT_EQ(DefaultFieldSize(ftBCD), 4);
  EXPECT_EQ(DefaultFieldSize(ftVarBytes), 16);
  EXPECT_EQ(DefaultFieldSize(ftArray), 10);
  EXPECT_EQ(DefaultFieldSize(ftGuid), 38);
  EXPECT_EQ(DefaultFieldSize(ftInteger), 0);
  // A string takes one byte more than its size, so 30 becomes 31, while ftVarBytes below keeps its
  // 10 unchanged.
  EXPECT_EQ(NativeFieldSize(ftString, 30), 31);
  EXPECT_EQ(NativeFieldSize(ftBoolean, 0), 2);
  EXPECT_EQ(NativeFieldSize(ftDate, 0), 4);
  EXPECT_EQ(NativeFieldSize(ftDateTime, 0), 8);
  EXPECT_EQ(NativeFieldSize(ftBCD, 2), 34);
  EXPECT_EQ(NativeFieldSize(ftVarBytes, 10), 10);
  // Memos have no fixed native size, which is why the test table sizes its BLOB columns itself.
  EXPECT_EQ(NativeFieldSize(ftMemo, 0), 0);
  EXPECT_TRUE(IsBlobFieldType(ftTypedBinary));
  EXPECT_TRUE(IsBlobFieldType(ftOraClob));
  EXPECT_FALSE(IsBlobFieldType(ftCursor));
  EXPECT_TRUE(IsStringFieldType(ftGuid));
  EXPECT_FALSE(IsStringFieldType(ftMemo));
}

}  // namespace
}  // namespace cairn
