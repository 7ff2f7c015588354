#pragma once
// The name-and-address blocks the main window copies to the clipboard: the client's, and an
// individual's of the relationships tab, laid out by the agency's postal format ("USA", "CAN",
// "UK" or another). Parts that are empty are left out with their separator.

#include <functional>
#include <string>
#include <string_view>

namespace cairn {
class TDataSet;
}

namespace bv {

// Text + separator + StringToAdd, the separator a blank for 0 rows and that many line breaks
// (at most five) otherwise; an empty side gives the other side alone.
std::string ConcatenateClipboardStuff(std::string_view ClipboardString,
                                      std::string_view StringToAdd, unsigned RowsToAdd);

// A field's text by name.
using TFieldText = std::function<std::string(std::string_view Name)>;
TFieldText FieldTextOf(const cairn::TDataSet& DataSet);

// Title, names, address lines, then city, state and ZIP (in "USA" and "CAN" the city is followed
// by ", " even when empty).
std::string ClientNameAndAddressText(const TFieldText& Field, std::string_view PostalFormat);
// Names, organisation, address lines, city, state and ZIP with no comma, then the salutation
// after an empty line.
std::string IndividualNameAndAddressText(const TFieldText& Field, std::string_view PostalFormat);

}  // namespace bv
