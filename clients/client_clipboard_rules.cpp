/*
 * Builds address blocks as plain text by appending one part at a time. The two public block
 * functions fetch each part through a TFieldText, usually from FieldTextOf, and Join and
 * AddCityStateZIP pass it to ConcatenateClipboardStuff, which decides on the separator. The order
 * of the parts is therefore the order of the block.
 */
#include "clients/client_clipboard_rules.h"

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

std::string ConcatenateClipboardStuff(std::string_view ClipboardString,
                                      std::string_view StringToAdd, unsigned RowsToAdd) {
  if (ClipboardString.empty()) return std::string(StringToAdd);
  if (StringToAdd.empty()) return std::string(ClipboardString);
  std::string Result(ClipboardString);
  if (RowsToAdd == 0) {
    Result += ' ';
  } else {
    for (unsigned I = 0; I < std::min(RowsToAdd, 5u); ++I) Result += "\r\n";
  }
  Result += StringToAdd;
  return Result;
}

TFieldText FieldTextOf(const cairn::TDataSet& DataSet) {
  // The function keeps a reference to the dataset, so the dataset must outlive it, and each call
  // reads the record current at that moment. A field the dataset lacks reads as empty text and so
  // drops out of the block.
  return [&DataSet](std::string_view Name) {
    const cairn::TField* Field = DataSet.FindField(Name);
    return Field == nullptr ? std::string() : Field->AsString();
  };
}

namespace {

struct TPart {
  const char* Field;
  unsigned Rows;
};

// Rows belongs to the separator before a part, not after it. With Pre_Name empty, "Ann" and "Lee"
// give "Ann Lee", and Address1 with 1 row then starts a new line.
std::string Join(const TFieldText& Field, std::initializer_list<TPart> Parts, std::string Text) {
  for (const TPart& P : Parts) Text = ConcatenateClipboardStuff(Text, Field(P.Field), P.Rows);
  return Text;
}

// City, state and ZIP by postal format; Comma puts ", " after the city in "USA" and "CAN".
std::string AddCityStateZIP(const TFieldText& Field, std::string_view PostalFormat, bool Comma,
                            std::string Text) {
  const bool NorthAmerican = PostalFormat == "USA" || PostalFormat == "CAN";
  // The comma is joined to the city before the emptiness test, so in "USA" and "CAN" this part is
  // never empty and its line break is always added after earlier text.
  const std::string City = Field("City") + (Comma && NorthAmerican ? ", " : "");
  Text = ConcatenateClipboardStuff(Text, City, 1);
  Text = ConcatenateClipboardStuff(Text, Field("State"), 0);
  return ConcatenateClipboardStuff(Text, Field("ZIP"), PostalFormat == "UK" ? 1 : 0);
}

}  // namespace

std::string ClientNameAndAddressText(const TFieldText& Field, std::string_view PostalFormat) {
  std::string Text = Join(Field,
                          {{"Pre_Name", 0},
                           {"First_Name", 0},
                           {"Mid_Name", 0},
                           {"Last_Name", 0},
                           {"Address1", 1},
                           {"Address2", 1}},
                          {});
  return AddCityStateZIP(Field, PostalFormat, true, std::move(Text));
}

std::string IndividualNameAndAddressText(const TFieldText& Field, std::string_view PostalFormat) {
  std::string Text = Join(Field,
                          {{"First_Name", 0},
                           {"Last_Name", 0},
                           {"Organization", 1},
                           {"Address1", 1},
                           {"Address2", 1}},
                          {});
  Text = AddCityStateZIP(Field, PostalFormat, false, std::move(Text));
  return ConcatenateClipboardStuff(Text, Field("Salutation"), 2);
}

}  // namespace bv
