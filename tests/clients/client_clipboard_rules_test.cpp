/*
 * Checks how clipboard text is put together: two pieces joined by a number of line breaks, then a
 * client block and an individual block built from named fields. Each test walks a table of cases
 * and compares the whole text, line breaks included. The two block tests feed plain maps through
 * Fields, so they need no database.
 */
#include "clients/client_clipboard_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace bv {
namespace {

TEST(ClipboardText, ConcatenationBySeparatorRows) {
  struct TCase {
    const char* Text;
    const char* Add;
    unsigned Rows;
    const char* Result;
  };
  // Rows counts the CR LF pairs between the pieces. Zero gives one blank instead, and the count
  // stops at five: 9 rows give the same text as 5. With either piece empty no separator is
  // written, so "" and "b" by 3 is just "b".
  const TCase Cases[] = {
      {"", "b", 3, "b"},
      {"", "", 1, ""},
      {"a", "", 2, "a"},
      {"a", "b", 0, "a b"},
      {"a", "b", 1, "a\r\nb"},
      {"a", "b", 4, "a\r\n\r\n\r\n\r\nb"},
      {"a", "b", 5, "a\r\n\r\n\r\n\r\n\r\nb"},
      {"a", "b", 9, "a\r\n\r\n\r\n\r\n\r\nb"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ConcatenateClipboardStuff(C.Text, C.Add, C.Rows), C.Result)
        << C.Text << "+" << C.Add << " by " << C.Rows;
}

using TRow = std::map<std::string, std::string, std::less<>>;
// The returned function refers to Row without copying it, so the row must outlive it. A name
// missing from the row reads as an empty string, just like a blank field.
TFieldText Fields(const TRow& Row) {
  return [&Row](std::string_view Name) {
    auto It = Row.find(Name);
    return It == Row.end() ? std::string() : It->second;
  };
}

const TRow Smith = {{"Pre_Name", "Mr"},         {"First_Name", "John"}, {"Last_Name", "Smith"},
                    {"Address1", "12 Oak St"},   {"City", "Springfield"}, {"State", "IL"},
                    {"ZIP", "62701"}};

TEST(ClipboardText, TheClientBlockByPostalFormat) {
  TRow Full = Smith;
  Full["Mid_Name"] = "Q";
  Full["Address2"] = "Apt 4";
  TRow NoCity = Smith;
  NoCity.erase("City");
  TRow NameOnly = {{"First_Name", "Ann"}};
  struct TCase {
    const TRow* Row;
    const char* Format;
    const char* Text;
  };
  // USA and CAN put a comma and two blanks after the city, and keep them when the city is missing.
  // UK moves the ZIP to its own line, and an unknown format such as XX uses blanks alone.
  const TCase Cases[] = {
      {&Smith, "USA", "Mr John Smith\r\n12 Oak St\r\nSpringfield,  IL 62701"},
      {&Smith, "CAN", "Mr John Smith\r\n12 Oak St\r\nSpringfield,  IL 62701"},
      {&Smith, "UK", "Mr John Smith\r\n12 Oak St\r\nSpringfield IL\r\n62701"},
      {&Smith, "XX", "Mr John Smith\r\n12 Oak St\r\nSpringfield IL 62701"},
      {&Full, "USA", "Mr John Q Smith\r\n12 Oak St\r\nApt 4\r\nSpringfield,  IL 62701"},
      {&NoCity, "USA", "Mr John Smith\r\n12 Oak St\r\n,  IL 62701"},
      {&NoCity, "UK", "Mr John Smith\r\n12 Oak St IL\r\n62701"},  // the state's own blank
      {&NameOnly, "XX", "Ann"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ClientNameAndAddressText(Fields(*C.Row), C.Format), C.Text) << C.Format;
}

TEST(ClipboardText, TheIndividualBlockHasNoCommaAndEndsWithTheSalutation) {
  TRow Person = Smith;
  Person["Organization"] = "Acme";
  TRow Greeted = Person;
  Greeted["Salutation"] = "Dear John";
  struct TCase {
    const TRow* Row;
    const char* Format;
    const char* Text;
  };
  // The individual block drops the "Mr" that Smith carries and puts the organization under the
  // name. A salutation follows after one empty line, hence the two CR LF pairs.
  const TCase Cases[] = {
      {&Person, "USA", "John Smith\r\nAcme\r\n12 Oak St\r\nSpringfield IL 62701"},
      {&Person, "UK", "John Smith\r\nAcme\r\n12 Oak St\r\nSpringfield IL\r\n62701"},
      {&Greeted, "CAN",
       "John Smith\r\nAcme\r\n12 Oak St\r\nSpringfield IL 62701\r\n\r\nDear John"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(IndividualNameAndAddressText(Fields(*C.Row), C.Format), C.Text) << C.Format;
}

}  // namespace
}  // namespace bv
