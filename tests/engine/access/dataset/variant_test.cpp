// The variant: kinds, conversions, arrays and equality.

#include "engine/access/dataset/variant.h"

#include <gtest/gtest.h>

#include "engine/support/format_settings.h"

namespace cairn {
namespace {

// Pins down which kind a Variant takes from the value it is built with, how that kind converts to
// others, and how two variants compare. The cases use plain values and need no running engine. The
// kind set at construction runs through all of it: it decides whether a conversion succeeds, which
// type name an error quotes and whether two values can be equal. Empty and null are both clear but
// part ways later: empty converts to 0, null raises.
TEST(Variant, KeepsTheKindOfWhatItHolds) {
  EXPECT_EQ(Variant().VarType(), varEmpty);
  EXPECT_EQ(Null().VarType(), varNull);
  EXPECT_EQ(Variant(int16_t{1}).VarType(), varSmallint);
  EXPECT_EQ(Variant(1).VarType(), varInteger);
  EXPECT_EQ(Variant(int64_t{1}).VarType(), varInt64);
  EXPECT_EQ(Variant(1LL).VarType(), varInt64);
  EXPECT_EQ(Variant(uint8_t{1}).VarType(), varByte);
  EXPECT_EQ(Variant(uint16_t{1}).VarType(), varWord);
  EXPECT_EQ(Variant(1u).VarType(), varLongWord);
  EXPECT_EQ(Variant(1.0f).VarType(), varSingle);
  EXPECT_EQ(Variant(1.0).VarType(), varDouble);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant(TCurrency::FromScaled(1)).VarType(), varCurrency);
  EXPECT_EQ(Variant(TCairnBcd{}).VarType(), varBcd);
  EXPECT_EQ(Variant::FromDateTime(1.5).VarType(), varDate);
  EXPECT_EQ(Variant("x").VarType(), varString);
  // An array's kind is its element kind combined with the varArray flag, so both parts have to be
  // compared.
  EXPECT_EQ(Variant::ByteArray({1}).VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayOf({1, "a"}).VarType(), varArray | varVariant);
  EXPECT_TRUE(Variant().IsClear());
  EXPECT_TRUE(Null().IsClear());
  EXPECT_FALSE(Variant(0).IsClear());
}

TEST(Variant, ConvertsBetweenKinds) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant("12.5").AsInteger(), 12);  // half to even
  // Ties go to the even neighbour: 12.5 above falls to 12, 13.5 rises to 14, and the currency
  // 25000, which is 2.5, falls to 2.
  EXPECT_EQ(Variant(13.5).AsInteger(), 14);
  EXPECT_EQ(Variant(TCurrency::FromScaled(25000)).AsInteger(), 2);
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant("2.5").AsFloat(), 2.5);
  EXPECT_EQ(Variant(int64_t{1} << 40).AsFloat(), 1099511627776.0);
  // Currency counts ten-thousandths: 1.23456 is 12345.6 of them, rounded to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency(), TCurrency::FromScaled(12346));
  EXPECT_EQ(Variant("7.25").AsCurrency(), TCurrency::FromScaled(72500));
  EXPECT_EQ(Variant(3).AsCurrency(), TCurrency::FromScaled(30000));
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant(0.0).AsBoolean());
  EXPECT_EQ(Variant(12).AsString(), "12");
  EXPECT_EQ(Variant(0.1).AsString(), "0.1");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(TCurrency::FromScaled(15000)).AsString(), "1.5");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 1, 2)).AsString(), "1/2/2024");
  EXPECT_EQ(Variant("1/2/2024").AsDateTime(), EncodeDate(2024, 1, 2));
  EXPECT_EQ(Variant("ab").AsBytes(), (std::vector<uint8_t>{'a', 'b'}));
  // VarToStr accepts null and gives empty text, whereas AsString on null raises.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Variant()), "");
}

TEST(Variant, DecimalRecordsConvertExactly) {
  TCairnBcd Bcd;
  // -123450 is -12.345, and two decimals make it -12.35. This tie goes away from zero, unlike the
  // half-to-even rule of AsInteger.
  CurrencyToBcdValue(2, Bcd, TCurrency::FromScaled(-123450));
  const Variant V(Bcd);
  EXPECT_EQ(V.AsString(), "-12.35");
  EXPECT_EQ(V.AsCurrency(), TCurrency::FromScaled(-123500));
  EXPECT_EQ(V.AsFloat(), -12.35);
  EXPECT_EQ(V.AsInteger(), -12);
  EXPECT_EQ(BcdToText(TCairnBcd{}), "0");
  const Variant FromCurrency = Variant(TCurrency::FromScaled(5)).AsBcd();
  EXPECT_EQ(BcdToText(FromCurrency.AsBcd()), "0.0005");
  TFormatSettings Comma;
  Comma.DecimalSeparator = ',';
  // From here text uses a comma, yet AsFloat must still give the same number, so the separator may
  // not disturb it.
  TFormatSettingsOverride Local(Comma);
  EXPECT_EQ(V.AsString(), "-12,35");
  EXPECT_EQ(V.AsFloat(), -12.35);
}

TEST(Variant, RefusesConversionsItCannotMake) {
  // Returns the message of an EVariantError, or "no error" if nothing is thrown. Any other
  // exception type escapes and fails the test.
  auto Message = [](const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EVariantError& E) {
      return E.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(Message([] { Null().AsInteger(); }),
            "Could not convert variant of type (Null) into type (Integer)");
  EXPECT_EQ(Message([] { Variant("abc").AsFloat(); }),
            "Could not convert variant of type (String) into type (Double)");
  // 2^40 does not fit in 32 bits, so the conversion raises instead of cutting bits off.
  EXPECT_EQ(Message([] { Variant(int64_t{1} << 40).AsInteger(); }),
            "Could not convert variant of type (Int64) into type (Integer)");
  EXPECT_EQ(Message([] { Variant(1e300).AsCurrency(); }),
            "Could not convert variant of type (Double) into type (Currency)");
  EXPECT_EQ(Message([] { Variant("maybe").AsBoolean(); }),
            "Could not convert variant of type (String) into type (Boolean)");
  EXPECT_EQ(Message([] { Null().AsString(); }),
            "Could not convert variant of type (Null) into type (String)");
  // Index 1 is just past a one-element array. Indexing a variant that is no array gives the same
  // message.
  EXPECT_EQ(Message([] { VarArrayOf({1})[1]; }), "Variant or safe array index out of bounds");
  EXPECT_EQ(Message([] { Variant(1)[0]; }), "Variant or safe array index out of bounds");
}

TEST(Variant, ComparesByValue) {
  EXPECT_EQ(Variant(2), Variant(int64_t{2}));
  EXPECT_EQ(Variant(2), Variant(2.0));
  EXPECT_EQ(Variant(2), Variant(TCurrency::FromScaled(20000)));
  // Numeric kinds compare by value across types, but text and booleans never equal a number here.
  EXPECT_NE(Variant(2), Variant("2"));
  EXPECT_NE(Variant(true), Variant(1));
  EXPECT_EQ(Null(), Null());
  EXPECT_NE(Null(), Variant());
  EXPECT_NE(Variant(0), Variant());
  EXPECT_EQ(VarArrayOf({1, "a", Null()}), VarArrayOf({1, "a", Null()}));
  EXPECT_NE(VarArrayOf({1, "a"}), VarArrayOf({1, "b"}));
  EXPECT_NE(VarArrayOf({1}), Variant::ByteArray({1}));
  Variant A = VarArrayOf({1, 2});
  // Indexing yields the element itself, so an assignment may change its kind from integer to
  // string while the count stays 2.
  A[1] = "two";
  EXPECT_EQ(A[1], Variant("two"));
  EXPECT_EQ(A.ArrayCount(), 2);
}

}  // namespace
}  // namespace cairn
