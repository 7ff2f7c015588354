// Fields of every type: their values through every accessor, texts and formats, checks, events
// and flags; default and persistent fields.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "engine/access/dataset/db_errors.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

// One column of the type; the value written through Value, posted, and read by a second dataset.
struct TRoundTrip {
  // Used as the last part of the test's name, so it must be unique in the list and made of
  // letters, digits or underscores, as GoogleTest requires.
  const char* Name;
  TFieldType Type;
  // Zero for the types whose columns take no size.
  int32_t Size;
  // May be of another kind than the column, such as the text "42" for an integer, so that the
  // conversion on writing is tested too.
  Variant Written;
  std::string AsString;
  std::string DisplayText;
  // Compared by value and by variant type, after whatever cutting, padding or rounding the column
  // does.
  Variant ReadBack;
};

// GoogleTest finds this function through the namespace of its argument and uses it to describe a
// case, instead of printing the raw bytes of the structure.
void PrintTo(const TRoundTrip& Case, std::ostream* Out) {
  *Out << FieldTypeName(Case.Type) << " column";
  if (Case.Size != 0) *Out << " of size " << Case.Size;
}

class FieldRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(FieldRoundTrip, StoresTheNativeValueAndReadsItBack) {
  const TRoundTrip& C = GetParam();
  auto Table = MakeTable({{"F", C.Type, C.Size}});
  {
    // The writer is gone before the reader is opened, so the value read below must have reached
    // the shared table and cannot come from the writer's own record buffer.
    TTestDataSet Writer(Table);
    Writer.Open();
    Writer.Append();
    Writer.FieldByName("F")->SetValue(C.Written);
    Writer.Post();
  }
  TTestDataSet Reader(Table);
  Reader.Open();
  TField* F = Reader.FieldByName("F");
  EXPECT_EQ(F->DataType(), C.Type);
  EXPECT_FALSE(F->IsNull());
  EXPECT_EQ(F->AsString(), C.AsString);
  EXPECT_EQ(F->DisplayText(), C.DisplayText);
  EXPECT_EQ(F->Value(), C.ReadBack);
  // A value of the right size in the wrong variant type is a failure too: a Smallint has to come
  // back as int16_t, not merely as -12.
  EXPECT_EQ(F->Value().VarType(), C.ReadBack.VarType());
}

const TDateTime Leap = EncodeDate(2024, 2, 29);
const TDateTime Afternoon = EncodeTime(13, 45, 30, 0);

// Several cases change the value on its way. "Hello world!" is cut to 10 characters. The BCD value
// 123450, scaled by 10000, is 12.345 and is rounded at two decimals to 12.35, or 123500. Bytes
// fills three bytes up to four with a zero, while VarBytes cuts five to four. The Largeint is 2 to
// the 53rd plus 1, which a double cannot hold, so a detour through floating point would show.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldRoundTrip,
    ::testing::Values(
        TRoundTrip{"String", ftString, 10, "Hello world!", "Hello worl", "Hello worl",
                   "Hello worl"},
        TRoundTrip{"FixedChar", ftFixedChar, 4, "ab", "ab", "ab", "ab"},
        TRoundTrip{"Guid", ftGuid, 38, "{A1B2C3D4-0000-1111-2222-333344445555}",
                   "{A1B2C3D4-0000-1111-2222-333344445555}",
                   "{A1B2C3D4-0000-1111-2222-333344445555}",
                   "{A1B2C3D4-0000-1111-2222-333344445555}"},
        TRoundTrip{"Smallint", ftSmallint, 0, -12, "-12", "-12", int16_t{-12}},
        TRoundTrip{"Integer", ftInteger, 0, "42", "42", "42", 42},
        TRoundTrip{"Word", ftWord, 0, 65535, "65535", "65535", uint16_t{65535}},
        TRoundTrip{"AutoInc", ftAutoInc, 0, 7, "7", "7", 7},
        TRoundTrip{"Largeint", ftLargeint, 0, int64_t{9007199254740993}, "9007199254740993",
                   "9007199254740993", int64_t{9007199254740993}},
        TRoundTrip{"Boolean", ftBoolean, 0, "t", "True", "True", true},
        TRoundTrip{"Float", ftFloat, 0, 1.5, "1.5", "1.5", 1.5},
        TRoundTrip{"Currency", ftCurrency, 0, 12.5, "12.5", "$12.50", 12.5},
        TRoundTrip{"BCD", ftBCD, 2, TCurrency::FromScaled(123450), "12.35", "12.35",
                   TCurrency::FromScaled(123500)},
        TRoundTrip{"Date", ftDate, 0, Variant::FromDateTime(Leap), "2/29/2024", "2/29/2024",
                   Variant::FromDateTime(Leap)},
        TRoundTrip{"Time", ftTime, 0, Variant::FromDateTime(Afternoon), "1:45:30 PM", "1:45:30 PM",
                   Variant::FromDateTime(Afternoon)},
        TRoundTrip{"DateTime", ftDateTime, 0, Variant::FromDateTime(Leap + Afternoon),
                   "2/29/2024 1:45:30 PM", "2/29/2024 1:45:30 PM",
                   Variant::FromDateTime(Leap + Afternoon)},
        TRoundTrip{"Bytes", ftBytes, 4, Variant::ByteArray({1, 2, 3}), std::string("\1\2\3\0", 4),
                   "(Bytes)", Variant::ByteArray({1, 2, 3, 0})},
        TRoundTrip{"VarBytes", ftVarBytes, 4, Variant::ByteArray({1, 2, 3, 4, 5}),
                   "\1\2\3\4", "(VarBytes)", Variant::ByteArray({1, 2, 3, 4})},
        TRoundTrip{"Memo", ftMemo, 0, "a long note", "a long note", "(MEMO)", "a long note"},
        TRoundTrip{"Blob", ftBlob, 0, Variant::ByteArray({0, 255, 7}), std::string("\0\377\7", 3),
                   "(BLOB)", std::string("\0\377\7", 3)},
        TRoundTrip{"Graphic", ftGraphic, 0, "GIF89a", "GIF89a", "(GRAPHIC)", "GIF89a"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Fields, DefaultFieldsAreMadeFromTheDefinitionsAndGoAwayOnClose) {
  auto Table = MakeTable({{"S", ftString, 5},
                          {"I", ftInteger},
                          {"W", ftWord},
                          {"L", ftLargeint},
                          {"F", ftFloat},
                          {"C", ftCurrency},
                          {"B", ftBCD, 2},
                          {"D", ftDate},
                          {"T", ftTime},
                          {"DT", ftDateTime},
                          {"Y", ftBoolean},
                          {"M", ftMemo},
                          {"G", ftGraphic},
                          {"X", ftBlob},
                          {"BY", ftBytes, 3},
                          {"VB", ftVarBytes, 3},
                          {"A", ftAutoInc},
                          {"SM", ftSmallint},
                          {"FC", ftFixedChar, 2}});
  TTestDataSet DS(Table);
  DS.Open();
  EXPECT_TRUE(DS.DefaultFields());
  // One field for each of the 19 columns, with none declared beforehand.
  ASSERT_EQ(DS.FieldCount(), 19);
  EXPECT_NE(dynamic_cast<TStringField*>(DS.FieldByName("S")), nullptr);
  EXPECT_NE(dynamic_cast<TIntegerField*>(DS.FieldByName("I")), nullptr);
  EXPECT_NE(dynamic_cast<TWordField*>(DS.FieldByName("W")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(DS.FieldByName("L")), nullptr);
  EXPECT_NE(dynamic_cast<TFloatField*>(DS.FieldByName("F")), nullptr);
  // Besides the class, this checks that a currency field starts with its currency flag on.
  EXPECT_TRUE(dynamic_cast<TCurrencyField*>(DS.FieldByName("C"))->Currency());
  EXPECT_NE(dynamic_cast<TBCDField*>(DS.FieldByName("B")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(DS.FieldByName("D")), nullptr);
  EXPECT_NE(dynamic_cast<TTimeField*>(DS.FieldByName("T")), nullptr);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(DS.FieldByName("DT")), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(DS.FieldByName("Y")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(DS.FieldByName("M")), nullptr);
  EXPECT_NE(dynamic_cast<TGraphicField*>(DS.FieldByName("G")), nullptr);
  // Compared by type rather than by class: memo and graphic fields can be used as TBlobField as
  // well, so a cast would not tell them apart.
  EXPECT_EQ(DS.FieldByName("X")->DataType(), ftBlob);
  EXPECT_NE(dynamic_cast<TBytesField*>(DS.FieldByName("BY")), nullptr);
  EXPECT_NE(dynamic_cast<TVarBytesField*>(DS.FieldByName("VB")), nullptr);
  EXPECT_NE(dynamic_cast<TAutoIncField*>(DS.FieldByName("A")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(DS.FieldByName("SM")), nullptr);
  // Fixed-length text is a setting of the text field and not a class of its own, so again the type
  // is what gets checked.
  EXPECT_EQ(DS.FieldByName("FC")->DataType(), ftFixedChar);
  EXPECT_EQ(DS.FieldByName("S")->Size(), 5);
  // Field numbers follow the columns and start at 1; "VB" is the sixteenth column declared above.
  EXPECT_EQ(DS.FieldByName("VB")->FieldNo(), 16);
  DS.Close();
  // Default fields are destroyed by Close, so pointers to them obtained while the dataset was open
  // must not be used after it.
  EXPECT_EQ(DS.FieldCount(), 0);
}

TEST(Fields, ATypeThatFollowsAPropertyFollowsEachChange) {
  // Fixed-length text is a type of the plain text field only; a BLOB field is of its BLOB kind.
  struct TCase {
    const char* Name;
    // Each case builds its own field, free of any dataset, so the type has to follow from the
    // property alone.
    std::function<std::unique_ptr<TField>()> Make;
    std::function<void(TField&)> Change;
    TFieldType Before, After;
  };
  auto Fixed = [](bool Value) {
    // The cast to a reference throws if the field is of another class. It therefore also proves
    // that wide text and GUID fields have the SetFixedChar property, even though it leaves their
    // type alone.
    return [Value](TField& F) { dynamic_cast<TStringField&>(F).SetFixedChar(Value); };
  };
  auto Kind = [](TFieldType Value) {
    return [Value](TField& F) { dynamic_cast<TBlobField&>(F).SetBlobType(Value); };
  };
  const TCase Cases[] = {
      {"text made fixed", [] { return std::make_unique<TStringField>(); }, Fixed(true), ftString,
       ftFixedChar},
      {"wide text made fixed", [] { return std::make_unique<TWideStringField>(); }, Fixed(true),
       ftWideString, ftWideString},
      {"GUID made fixed", [] { return std::make_unique<TGuidField>(); }, Fixed(true), ftGuid,
       ftGuid},
      {"BLOB made memo", [] { return std::make_unique<TBlobField>(); }, Kind(ftMemo), ftBlob,
       ftMemo},
      {"memo made graphic", [] { return std::make_unique<TMemoField>(); }, Kind(ftGraphic), ftMemo,
       ftGraphic},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TField> F = C.Make();
    EXPECT_EQ(F->DataType(), C.Before);
    // Taken before the change for comparison: switching the kind may alter the type a field
    // reports, but not the size of its data.
    const int32_t Size = F->DataSize();
    C.Change(*F);
    EXPECT_EQ(F->DataType(), C.After);
    EXPECT_EQ(F->DataSize(), Size);
  }
  TStringField Text;
  Text.SetFixedChar(true);
  Text.SetFixedChar(false);
  EXPECT_EQ(Text.DataType(), ftString) << "back to varying text";
  TBlobField Blob;
  // Any message will do here; the check is only that an error is raised at all.
  EXPECT_NE(ErrorOf([&] { Blob.SetBlobType(ftInteger); }), "no error");
  EXPECT_EQ(Blob.DataType(), ftBlob) << "a refused kind leaves the type";
}

TEST(Fields, PersistentFieldsAreTheOnlyOnesShownAndOutliveTheOpen) {
  auto Table = MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}, {"City", ftString, 20}},
                         {{1, "Ann", "Oslo"}});
  TTestDataSet DS(Table);
  // Declaring one field before the open is enough to turn default fields off: "ID" and "Name" get
  // none and cannot be found, though the table has them.
  auto* City = DS.Fields().Add<TStringField>("City");
  // The size must equal that of the column, or the open fails with a size mismatch.
  City->SetSize(20);
  City->SetDisplayLabel("Town");
  DS.Open();
  EXPECT_FALSE(DS.DefaultFields());
  EXPECT_EQ(DS.FieldCount(), 1);
  EXPECT_EQ(DS.FindField("Name"), nullptr);
  EXPECT_EQ(City->AsString(), "Oslo");
  // The number is the column's position in the table, 3, and not the field's place in the dataset,
  // where it is the only one. After Close it returns to 0, as the field is no longer bound to a
  // column.
  EXPECT_EQ(City->FieldNo(), 3);
  DS.Close();
  EXPECT_EQ(DS.FieldCount(), 1);
  EXPECT_EQ(City->DisplayName(), "Town");
  EXPECT_EQ(City->FieldNo(), 0);
}

TEST(Fields, PersistentFieldsThatDoNotFitTheDefinitionsFailTheOpen) {
  auto Table = MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}});
  struct TCase {
    // Adds one unsuitable field to a dataset that is still closed; the conflict comes to light
    // only in Open.
    std::function<void(TDataSet&)> Declare;
    std::string Message;
  };
  const std::vector<TCase> Cases = {
      {[](TDataSet& D) { D.Fields().Add<TIntegerField>("Missing"); },
       "Orders: Field 'Missing' not found"},
      {[](TDataSet& D) { D.Fields().Add<TStringField>("ID"); },
       "Type mismatch for field 'ID', expecting: String actual: Integer"},
      {[](TDataSet& D) { D.Fields().Add<TStringField>("Name")->SetSize(10); },
       "Size mismatch for field 'Name', expecting: 10 actual: 20"},
      {[](TDataSet& D) { D.Fields().Add<TStringField>("Look", fkLookup); },
       "Lookup information for field 'Look' is incomplete"},
  };
  for (const TCase& C : Cases) {
    // Every case gets a fresh dataset, because a declared field stays with its dataset and would
    // make the next open fail for the wrong reason.
    TTestDataSet DS(Table, "Orders");
    C.Declare(DS);
    EXPECT_EQ(ErrorOf([&] { DS.Open(); }), C.Message);
    // A failed open must leave the dataset closed.
    EXPECT_FALSE(DS.Active());
  }
}

TEST(Fields, NamesAreFoundWithoutRegardToCaseAndAreUnique) {
  auto Table = MakeTable({{"Last_Name", ftString, 20}});
  TTestDataSet DS(Table);
  DS.Open();
  // Both calls have to return the same field object, whatever the case of the name.
  EXPECT_EQ(DS.FieldByName("LAST_NAME"), DS.FindField("last_name"));
  EXPECT_EQ(DS.FindField("First_Name"), nullptr);
  DS.Close();
  DS.Fields().Add<TIntegerField>("Extra");
  EXPECT_EQ(ErrorOf([&] { DS.Fields().Add<TIntegerField>("EXTRA"); }),
            "Duplicate field name 'EXTRA'");
}

TEST(Fields, NumericFieldsCheckTheirRange) {
  auto Table = MakeTable({{"Age", ftInteger},
                          {"S", ftSmallint},
                          {"W", ftWord},
                          {"F", ftFloat},
                          {"B", ftBCD, 2},
                          {"L", ftLargeint}});
  TTestDataSet DS(Table);
  DS.Open();
  auto* Age = static_cast<TIntegerField*>(DS.FieldByName("Age"));
  Age->SetMinValue(0);
  Age->SetMaxValue(150);
  auto* F = static_cast<TFloatField*>(DS.FieldByName("F"));
  // Only the maximum is set here, and likewise for "L" below. The minimum then counts as 0, so -3
  // is refused later on although no lower limit was given.
  F->SetMaxValue(1.5);
  auto* B = static_cast<TBCDField*>(DS.FieldByName("B"));
  // Currency values are scaled by 10000, so these two limits are -1 and 1.
  B->SetMinValue(TCurrency::FromScaled(-10000));
  B->SetMaxValue(TCurrency::FromScaled(10000));
  auto* L = static_cast<TLargeintField*>(DS.FieldByName("L"));
  L->SetMaxValue(10);
  // Values can be assigned only while a record is being edited or added, so this comes before the
  // first attempt.
  DS.Append();
  EXPECT_EQ(ErrorOf([&] { Age->SetAsInteger(200); }),
            "200 is not a valid value for field 'Age'. The allowed range is 0 to 150");
  // Text goes through the same range check as a number, after it has been converted.
  EXPECT_EQ(ErrorOf([&] { Age->SetAsString("-1"); }),
            "-1 is not a valid value for field 'Age'. The allowed range is 0 to 150");
  // Without limits of its own a field still keeps to what its type can hold, here 16 bits with a
  // sign.
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("S")->SetAsInteger(40000); }),
            "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("W")->SetAsInteger(-1); }),
            "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535");
  EXPECT_EQ(ErrorOf([&] { F->SetAsFloat(2.25); }),
            "2.25 is not a valid value for field 'F'. The allowed range is 0 to 1.5");
  EXPECT_EQ(ErrorOf([&] { B->SetAsString("1.01"); }),
            "1.01 is not a valid value for field 'B'. The allowed range is -1 to 1");
  EXPECT_EQ(ErrorOf([&] { L->SetAsLargeInt(11); }),
            "11 is not a valid value for field 'L'. The allowed range is 0 to 10");
  // None of the refused values was stored. The next line shows that the upper limit itself is
  // allowed.
  EXPECT_TRUE(Age->IsNull());
  Age->SetAsInteger(150);
  // Either bound set makes both limits: the minimum 0 goes with the maximum given.
  EXPECT_EQ(ErrorOf([&] { F->SetAsFloat(-3); }),
            "-3 is not a valid value for field 'F'. The allowed range is 0 to 1.5");
  // The check has to come before the conversion to an integer: in C++, converting a double that is
  // out of the integer type's range is undefined.
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("S")->SetAsFloat(1e300); }),
            "1E300 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
}

TEST(Fields, TextsThatAreNotValuesAreRefusedAndEmptyTextClears) {
  auto Table = MakeTable(
      {{"N", ftInteger}, {"F", ftFloat}, {"Y", ftBoolean}, {"D", ftDate}, {"B", ftBCD, 2}});
  TTestDataSet DS(Table);
  DS.Open();
  DS.Append();
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("N")->SetAsString("12x"); }),
            "'12x' is not a valid integer value for field 'N'");
  // The comma is refused because the decimal separator in force here is a point; under other
  // format settings the same kind of text is accepted.
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("F")->SetAsString("1,5"); }),
            "'1,5' is not a valid floating point value for field 'F'");
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("B")->SetText("ten"); }),
            "'ten' is not a valid floating point value for field 'B'");
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("Y")->SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'Y'");
  // Unlike the messages above, the one for a date does not name the field.
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("D")->SetAsString("13/40/2024"); }),
            "'13/40/2024' is not a valid date");
  TField* N = DS.FieldByName("N");
  N->SetAsString("5");
  EXPECT_EQ(N->AsInteger(), 5);
  // Empty text is no error but clears the field. A null field then reads as 0 through AsInteger
  // and as empty text through AsString, so only IsNull tells it from a real zero.
  N->SetAsString("");
  EXPECT_TRUE(N->IsNull());
  EXPECT_EQ(N->AsInteger(), 0);
  EXPECT_EQ(N->AsString(), "");
  EXPECT_TRUE(N->Value().IsNull());
}

TEST(Fields, AccessorsAFieldDoesNotHaveAreRefused) {
  auto Table = MakeTable({{"D", ftDate}, {"Y", ftBoolean}, {"M", ftMemo}});
  TTestDataSet DS(Table);
  DS.Open();
  // The table has no rows, so the refusal can depend only on the type of the field and not on a
  // value.
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("D")->AsInteger(); }),
            "Cannot access field 'D' as type Integer");
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("Y")->AsFloat(); }),
            "Cannot access field 'Y' as type Float");
  EXPECT_EQ(ErrorOf([&] { DS.FieldByName("M")->AsDateTime(); }),
            "Cannot access field 'M' as type DateTime");
}

TEST(Fields, StringsConvertToOtherKindsAsText) {
  auto Table = MakeTable({{"S", ftString, 20}});
  TTestDataSet DS(Table);
  DS.Open();
  DS.Append();
  TField* S = DS.FieldByName("S");
  // A text field stores true as "T", yet on reading it also understands words such as "yes" and
  // "no".
  S->SetAsBoolean(true);
  EXPECT_EQ(S->AsString(), "T");
  EXPECT_TRUE(S->AsBoolean());
  S->SetAsString("yes");
  EXPECT_TRUE(S->AsBoolean());
  S->SetAsString("no");
  EXPECT_FALSE(S->AsBoolean());
  S->SetAsFloat(2.5);
  EXPECT_EQ(S->AsFloat(), 2.5);
  S->SetAsInteger(-7);
  EXPECT_EQ(S->AsInteger(), -7);
  // 15000 divided by the scale of 10000 is 1.5, written without trailing zeros.
  S->SetAsCurrency(TCurrency::FromScaled(15000));
  EXPECT_EQ(S->AsString(), "1.5");
  S->SetAsString("abc");
  // Nothing stops a text field from holding "abc"; the error comes only when the text is read as a
  // number.
  EXPECT_THROW(S->AsInteger(), EConvertError);
}

TEST(Fields, DisplayAndEditFormats) {
  auto Table = MakeTable(
      {{"I", ftInteger}, {"F", ftFloat}, {"B", ftBCD, 4}, {"D", ftDateTime}, {"Y", ftBoolean}},
      {{1234567, 0.5, TCurrency::FromScaled(-12345678),
        Variant::FromDateTime(EncodeDate(2024, 3, 5)), false}});
  TTestDataSet DS(Table);
  DS.Open();
  auto* I = static_cast<TIntegerField*>(DS.FieldByName("I"));
  auto* F = static_cast<TFloatField*>(DS.FieldByName("F"));
  auto* B = static_cast<TBCDField*>(DS.FieldByName("B"));
  auto* D = static_cast<TDateTimeField*>(DS.FieldByName("D"));
  auto* Y = static_cast<TBooleanField*>(DS.FieldByName("Y"));
  // The display format changes DisplayText only. Text, the form used for editing, stays plain
  // until SetEditFormat gives it a format too.
  I->SetDisplayFormat("#,##0");
  EXPECT_EQ(I->DisplayText(), "1,234,567");
  EXPECT_EQ(I->Text(), "1234567");
  I->SetEditFormat("0000000000");
  EXPECT_EQ(I->Text(), "0001234567");
  // The percent sign is plain text in a format: 0.5 is shown as 0.50% and is not multiplied by
  // 100.
  F->SetDisplayFormat("0.00%");
  EXPECT_EQ(F->DisplayText(), "0.50%");
  F->SetCurrency(true);
  // The currency form appears only once the display format is empty, since a format takes
  // precedence. The edit text has the two decimals but no currency sign.
  F->SetDisplayFormat("");
  EXPECT_EQ(F->DisplayText(), "$0.50");
  EXPECT_EQ(F->Text(), "0.50");
  EXPECT_EQ(B->AsString(), "-1234.5678");
  // The part after the semicolon is for negative values and replaces the minus sign, so -1234.5678
  // is rounded and shown as (1,234.57).
  B->SetDisplayFormat("#,##0.00;(#,##0.00)");
  EXPECT_EQ(B->DisplayText(), "(1,234.57)");
  B->SetCurrency(true);
  B->SetDisplayFormat("");
  EXPECT_EQ(B->DisplayText(), "($1,234.57)");
  EXPECT_EQ(D->DisplayText(), "3/5/2024");  // midnight: no time
  D->SetDisplayFormat("yyyy-mm-dd");
  EXPECT_EQ(D->DisplayText(), "2024-03-05");
  // The text for true comes first and the one for false second. On input, as the steps below show,
  // the first letter is enough, in either case.
  Y->SetDisplayValues("Yes;No");
  EXPECT_EQ(Y->DisplayText(), "No");
  DS.Edit();
  Y->SetAsString("y");
  EXPECT_TRUE(Y->AsBoolean());
  Y->SetText("N");
  EXPECT_FALSE(Y->AsBoolean());

  TFormatSettings Comma;
  Comma.DecimalSeparator = ',';
  Comma.ThousandSeparator = '.';
  // The override needs a name so that it lasts to the end of the test; a temporary would be gone
  // after its own line. It also applies to fields that already exist.
  TFormatSettingsOverride Local(Comma);
  // The comma in the format "#,##0" only marks the place for grouping; the character written there
  // comes from the settings, now a point.
  EXPECT_EQ(I->DisplayText(), "1.234.567");
  F->SetCurrency(false);
  EXPECT_EQ(F->DisplayText(), "0,5");
  // The settings govern reading as well as writing: the comma that another test sees refused is
  // the decimal separator here.
  F->SetAsString("2,25");
  EXPECT_EQ(F->AsFloat(), 2.25);
}

TEST(Fields, MemoDisplayTextShowsWhetherThereIsAValue) {
  auto Table = MakeTable({{"M", ftMemo}}, {{Null()}, {"text"}});
  TTestDataSet DS(Table);
  DS.Open();
  TField* M = DS.FieldByName("M");
  // Lower case stands for a null memo and upper case for one with a value, so the content itself
  // is never shown in the display text.
  EXPECT_EQ(M->DisplayText(), "(memo)");
  EXPECT_TRUE(M->IsNull());
  EXPECT_TRUE(M->AsBytes().empty());
  DS.Next();
  EXPECT_EQ(M->DisplayText(), "(MEMO)");
  EXPECT_EQ(M->Text(), "text");
  DS.Edit();
  TMemoryStream In(std::vector<uint8_t>{'n', 'e', 'w'});
  static_cast<TBlobField*>(M)->LoadFromStream(In);
  // Loading from a stream marks the BLOB as modified, and Post clears the mark. The bytes saved
  // afterwards are therefore those of the posted record.
  EXPECT_TRUE(static_cast<TBlobField*>(M)->Modified());
  DS.Post();
  EXPECT_FALSE(static_cast<TBlobField*>(M)->Modified());
  TMemoryStream Out;
  static_cast<TBlobField*>(M)->SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(Fields, ABlobChangeHandlerThatFailsIsReportedNotLost) {
  // Has to exist before the handler throws, as it collects the messages of exceptions that are
  // reported instead of passed on.
  TCapturedExceptions Captured;
  auto Table = MakeTable({{"M", ftMemo}});
  TTestDataSet DS(Table);
  DS.Open();
  DS.Append();
  DS.FieldByName("M")->SetOnChange([](TField&) { throw EDatabaseError("change refused"); });
  // The exception thrown by the change handler does not leave this call. The handler runs after
  // the change, so the new text stays in the field.
  DS.FieldByName("M")->SetAsString("x");
  EXPECT_EQ(Captured.Messages, (std::vector<std::string>{"change refused"}));
  EXPECT_EQ(DS.FieldByName("M")->AsString(), "x");
}

TEST(Fields, ValidateSeesTheNewValueAndCanRefuseIt) {
  auto Table = MakeTable({{"Name", ftString, 20}}, {{"Ann"}});
  TTestDataSet DS(Table);
  DS.Open();
  TField* Name = DS.FieldByName("Name");
  std::vector<std::string> Seen;
  Name->SetOnValidate([&](TField& F) {
    // During validation AsString already gives the new value, although the field has not accepted
    // it yet. If the handler throws, the old value remains, as the "Amy" after the refused "Bad"
    // shows.
    Seen.push_back(F.AsString());
    if (F.AsString() == "Bad") throw EDatabaseError("Names may not be Bad");
  });
  int32_t Changes = 0;
  Name->SetOnChange([&](TField&) { ++Changes; });
  DS.Edit();
  Name->SetAsString("Amy");
  EXPECT_EQ(ErrorOf([&] { Name->SetAsString("Bad"); }), "Names may not be Bad");
  EXPECT_EQ(Name->AsString(), "Amy");
  // Clearing is validated like an assignment, with the handler seeing an empty text.
  Name->Clear();
  EXPECT_EQ(Seen, (std::vector<std::string>{"Amy", "Bad", ""}));
  // "Amy" and the clearing count as changes; the refused "Bad" does not reach the change handler.
  EXPECT_EQ(Changes, 2);
}

TEST(Fields, TextEventsReplaceTheFieldsOwnTexts) {
  auto Table = MakeTable({{"Code", ftString, 5}}, {{"ab"}});
  TTestDataSet DS(Table);
  DS.Open();
  TField* Code = DS.FieldByName("Code");
  // One handler serves both texts, with Display telling them apart. It starts from AsString, which
  // these events do not replace: the last check reads "xy" without brackets.
  Code->SetOnGetText([](TField& F, std::string& Text, bool Display) {
    Text = (Display ? "[" : "") + AnsiUpperCase(F.AsString()) + (Display ? "]" : "");
  });
  // The handler has to store the value itself, here through SetAsString; SetText does nothing more
  // once the event is assigned.
  Code->SetOnSetText([](TField& F, std::string_view Text) { F.SetAsString(AnsiLowerCase(Text)); });
  EXPECT_EQ(Code->DisplayText(), "[AB]");
  EXPECT_EQ(Code->Text(), "AB");
  DS.Edit();
  Code->SetText("XY");
  EXPECT_EQ(Code->AsString(), "xy");
}

TEST(Fields, FlagsLabelsAndOrigins) {
  auto Table = MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}});
  TTestDataSet DS(Table);
  DS.IndexFieldName = "ID";
  // Both fields are declared before the open, because the test goes on using these pointers after
  // Close, when default fields would be gone.
  TField* ID = DS.Fields().Add<TIntegerField>("ID");
  // The open succeeds without a SetSize because a text field starts with size 20, the same as the
  // column. The display width below follows from it.
  TField* Name = DS.Fields().Add<TStringField>("Name");
  DS.Open();
  EXPECT_EQ(Name->DisplayLabel(), "Name");
  Name->SetDisplayLabel("Client name");
  EXPECT_EQ(Name->DisplayName(), "Client name");
  Name->SetOrigin("Clients.Name");
  EXPECT_EQ(Name->Origin(), "Clients.Name");
  EXPECT_EQ(Name->DisplayWidth(), 20);
  EXPECT_TRUE(ID->IsIndexField());
  EXPECT_FALSE(Name->IsIndexField());
  EXPECT_TRUE(Name->CanModify());
  Name->SetReadOnly(true);
  EXPECT_FALSE(Name->CanModify());
  // The dataset's flag blocks every field, even "ID", which is not read-only itself.
  DS.ReadOnly = true;
  EXPECT_FALSE(ID->CanModify());
  // The size is locked while the dataset is open. Once it is closed, the integer field still
  // refuses one, since its type has no size to set.
  EXPECT_EQ(ErrorOf([&] { Name->SetSize(30); }), SDataSetOpen);
  DS.Close();
  EXPECT_EQ(ErrorOf([&] { ID->SetSize(4); }), SInvalidFieldSize);
  EXPECT_EQ(Name->Index(), 1);
  // A new index moves the field within the dataset's list, so "Name" now comes before "ID".
  Name->SetIndex(0);
  EXPECT_EQ(DS.Fields()[0], Name);
}

TEST(Fields, FieldValuesReadAndWriteSeveralFieldsAtOnce) {
  auto Table = MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}}, {{1, "Ann"}});
  TTestDataSet DS(Table);
  DS.Open();
  // Several names give an array in the order of the names, while a single name gives the bare
  // value and not an array of one.
  EXPECT_EQ(DS.FieldValues("ID;Name"), VarArrayOf({1, "Ann"}));
  EXPECT_EQ(DS.FieldValues("name"), Variant("Ann"));
  DS.Edit();
  // A space after the semicolon is allowed in the list of names.
  DS.SetFieldValues("ID; Name", VarArrayOf({2, "Bea"}));
  EXPECT_EQ(DS.FieldValues("ID;Name"), VarArrayOf({2, "Bea"}));
  // A single value is not spread over two fields; the number of values must equal the number of
  // names.
  EXPECT_EQ(ErrorOf([&] { DS.SetFieldValues("ID;Name", 3); }),
            "The number of values does not match the fields 'ID;Name'");
  // Assign converts between the field types: the integer 2 arrives in the text field as "2".
  DS.FieldByName("Name")->Assign(*DS.FieldByName("ID"));
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "2");
}

}  // namespace
}  // namespace cairn::test
